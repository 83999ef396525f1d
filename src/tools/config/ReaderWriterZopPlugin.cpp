// Registration of the reader with osgDB: added when the module is loaded,
// removed when it is unloaded.
#include "ReaderWriterZop.h"

#include <osgDB/Registry>

REGISTER_OSGPLUGIN(zop, ReaderWriterZop)
