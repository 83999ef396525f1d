// Registration of the reader with osgDB: added when the module is loaded,
// removed when it is unloaded.
#include "ReaderWriterZop.h"
#include "StyleScriptEngine.h"

#include <osgDB/Registry>

REGISTER_OSGPLUGIN(zop, ReaderWriterZop)

namespace {

// From the moment the module loads, "javascript" engines in the process are
// the one style documents need, ahead of any driver loaded later. osgDB
// holds its plug-in lock while it loads the module; the selection takes no
// lock of ours under it, and the reads only read its outcome.
[[maybe_unused]] const bool styleScriptEngineSelected = zop::selectStyleScriptEngine();

} // namespace
