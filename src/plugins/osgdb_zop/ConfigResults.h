// The configuration results other than the full map frame, from a read
// catalogue: the description of a frame ("load_config": map records without
// layers, module records) and the loading of one more map into a frame the
// viewer already holds ("load_map").
#ifndef ZOP_CONFIGRESULTS_H
#define ZOP_CONFIGRESULTS_H 1

#include "ConfigCatalog.h"
#include "StyleCompiler.h"
#include "zop/MapFrame.h"

#include <string>

namespace zop {

// The description of the frame. Returned unreferenced (count 0).
MapFrameResult* createConfigResult(ConfigCatalog& catalog);

void describeMapRecords(ConfigCatalog& catalog, MapFrameInfo& info);
void describeModuleRecords(ConfigCatalog& catalog, MapFrameInfo& info);

// Builds map `name`'s layers into `info` and adds them to the viewer's map,
// shown (enabled, with the visibility asked for) whatever its document says.
void loadMapIntoFrame(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info, osgEarth::MapNode& mapNode,
                      const std::string& name, bool visible, const std::string& referrer);

} // namespace zop

#endif
