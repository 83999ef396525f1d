// The JSON form of what a read of a frame configuration gives the viewer.
// Every key is always written, in a fixed order; absent objects are null.
#ifndef ZOPGLOBE_FRAMEJSON_H
#define ZOPGLOBE_FRAMEJSON_H 1

#include "JsonWriter.h"

#include <zop/MapFrame.h>

namespace zopglobe {

// {"key", "value", "children": [...]}
void writeConfig(JsonWriter& json, const osgEarth::Config& config);

// {"imageLayers", "elevationLayers", "modelLayers", "externalConfig"} or null.
void writeMapNode(JsonWriter& json, const osgEarth::MapNode* mapNode);

// {"maps", "effects", "modules"} or null.
void writeFrameInfo(JsonWriter& json, zop::MapFrameInfo* frameInfo);

// {"mapNode", "frameInfo", "viewpoints"} or null. The frame information is
// passed apart: the result does not own it.
void writeResult(JsonWriter& json, const zop::MapFrameResult* result, zop::MapFrameInfo* frameInfo);

} // namespace zopglobe

#endif
