#include "ConfigCatalog.h"

namespace zop {

ConfigCatalog::ConfigCatalog() : reader(&NullConfigReader::instance()) {}

// The source is borrowed from the read and is not deleted here.
ConfigCatalog::~ConfigCatalog() {}

} // namespace zop
