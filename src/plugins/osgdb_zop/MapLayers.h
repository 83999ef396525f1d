// Building the layers of a map: one osgEarth layer per usable layer entry of
// the catalogue's map document, gathered in a new map record of the frame
// information. Entries the read classified as unusable are reported and
// skipped; model layers get their map's compiled style.
#ifndef ZOP_MAPLAYERS_H
#define ZOP_MAPLAYERS_H 1

#include "ConfigCatalog.h"
#include "StyleCompiler.h"
#include "zop/MapFrame.h"

#include <string>

namespace zop {

void buildMapLayers(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info, const std::string& name,
                    const std::string& referrer);

// With diagnostics on: map flags (and "styles", and with `layersToo`
// "layers") of a kind the read ignores.
void diagnoseMapFlags(DiagnosticReport& diagnostics, const jsonxx::Object& document, const std::string& name,
                      bool layersToo);

} // namespace zop

#endif
