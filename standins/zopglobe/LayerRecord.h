// What the viewer shows of a frame's layer record, whatever its kind.
#ifndef ZOPGLOBE_LAYERRECORD_H
#define ZOPGLOBE_LAYERRECORD_H 1

#include <zop/MapFrame.h>

#include <string>

namespace zopglobe {

struct LayerRecordSummary {
    const char* type = nullptr; // "image", "elevation" or "model"; null for a record of no known kind
    bool hasLayer = false;      // the record holds a layer; the fields below describe it
    std::string name;
    bool visible = false;
    bool inMap = false; // the map holds this very layer
};

// map may be null: the layer then counts as not in it.
LayerRecordSummary summarizeLayerRecord(zop::LayerInfo* record, const osgEarth::Map* map = nullptr);

} // namespace zopglobe

#endif
