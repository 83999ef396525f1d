// Building the results of a read from a filled catalogue.
#ifndef ZOP_MAPFRAMEBUILDER_H
#define ZOP_MAPFRAMEBUILDER_H 1

#include "ConfigCatalog.h"
#include "zop/MapFrame.h"

#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <istream>
#include <string>

namespace zop {

// The full map frame: map node with the enabled maps, frame information,
// viewpoints. Returned unreferenced (count 0) for the caller to adopt.
MapFrameResult* createMapFrame(ConfigCatalog& catalog, const std::string& referrer);

// The description of the frame: map records without layers, module records.
// Returned unreferenced (count 0).
MapFrameResult* createConfigResult(ConfigCatalog& catalog);

void addEnabledMapLayers(osgEarth::Map* map, MapFrameInfo& info);
void addNamedMapLayers(MapFrameInfo& info, osgEarth::Map* map, const std::string& name);

// The read from a stream: reads the frame and dispatches on the options'
// plug-in data. Always FILE_LOADED.
osgDB::ReaderWriter::ReadResult readConfigStream(std::istream& in, const osgDB::Options* options);

} // namespace zop

#endif
