// Assembling the full map frame from a read catalogue: the map node made from
// the options document, the effect and module records, and the layers of
// every map (those of enabled maps added to the map).
#ifndef ZOP_MAPNODEASSEMBLY_H
#define ZOP_MAPNODEASSEMBLY_H 1

#include "ConfigCatalog.h"
#include "StyleCompiler.h"
#include "zop/MapFrame.h"

#include <string>

namespace zop {

// The full map frame: map node with the enabled maps, frame information,
// viewpoints. Returned unreferenced (count 0) for the caller to adopt. The
// styles of every map listed must have been prepared. The build consumes the
// catalogue: each map's document is let go once its last listing is built,
// and each style once its last layer is.
MapFrameResult* createMapFrame(ConfigCatalog& catalog, StyleCompiler& styles, const std::string& referrer);
osgEarth::MapNode* createMapNode(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info,
                                 const std::string& referrer);

void addEnabledMapLayers(osgEarth::Map* map, MapFrameInfo& info);
void addNamedMapLayers(MapFrameInfo& info, osgEarth::Map* map, const std::string& name);

} // namespace zop

#endif
