// The description of a frame ("load_config"), built from a filled catalogue.
#ifndef ZOP_CONFIGRESULTS_H
#define ZOP_CONFIGRESULTS_H 1

#include "ConfigCatalog.h"
#include "zop/MapFrame.h"

namespace zop {

// The description of the frame: map records without layers, module records.
// Returned unreferenced (count 0).
MapFrameResult* createConfigResult(ConfigCatalog& catalog);

} // namespace zop

#endif
