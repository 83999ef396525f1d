// The full map frame built from a filled catalogue, and the adding of map
// records' layers to a map.
#ifndef ZOP_MAPNODEASSEMBLY_H
#define ZOP_MAPNODEASSEMBLY_H 1

#include "ConfigCatalog.h"
#include "zop/MapFrame.h"

#include <string>

namespace zop {

// The full map frame: map node with the enabled maps, frame information,
// viewpoints. Returned unreferenced (count 0) for the caller to adopt.
MapFrameResult* createMapFrame(ConfigCatalog& catalog, const std::string& referrer);

void addEnabledMapLayers(osgEarth::Map* map, MapFrameInfo& info);
void addNamedMapLayers(MapFrameInfo& info, osgEarth::Map* map, const std::string& name);

} // namespace zop

#endif
