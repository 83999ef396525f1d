// What the read hands to osgEarth, checked against what osgEarth 2.7 reads:
// the option names of the layer kinds, of the drivers an atlas names, of
// viewpoints and of the "build_shape" filter, and whether a driver plug-in
// can be found for each driver name. osgEarth may know keys these tables do
// not, so a name they lack is a warning; a driver nothing can load is an error.
#ifndef ZOP_EARTHOPTIONNAMES_H
#define ZOP_EARTHOPTIONNAMES_H 1

#include "ConfigCatalog.h"
#include "DiagnosticReport.h"

#include <jsonxx.h>

#include <string>

namespace zop {

// A layer entry about to be built as `kind`, at `location` (its map's
// document or the frame).
void checkLayerOptions(DiagnosticReport& report, const jsonxx::Object& layer, LayerEntry::Kind kind,
                       const std::string& location, const LazySubject& subject);

// One element of the frame's "viewpoints": member names and coordinates.
void checkViewpoint(DiagnosticReport& report, const jsonxx::Object& viewpoint, const std::string& location,
                    unsigned line);

// The file name osgDB looks for to load the osgEarth driver of `extension`
// (".osgearth_<driver>", "osgearth_model_<driver>", ...), and whether it can
// find it (or a loaded reader already takes the extension).
bool earthDriverAvailable(const std::string& extension);

} // namespace zop

#endif
