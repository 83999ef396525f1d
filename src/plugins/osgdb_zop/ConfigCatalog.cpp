#include "ConfigCatalog.h"

namespace zop {

ConfigCatalog::ConfigCatalog() : reader(&NullConfigReader::instance()) {}

// The source is borrowed from the read and is not deleted here.
ConfigCatalog::~ConfigCatalog() {}

void ConfigCatalog::fetch(void (ConfigReader::*read)(const char*, std::string&), const std::string& name,
                          std::string& text, std::string& location, std::string& failure)
{
    (reader->*read)(name.c_str(), text);
    if (!diagnostics.active()) return;
    reader->lastRead(location, failure);
    if (location.empty()) location = name;
    diagnostics.documentRead(location);
}

} // namespace zop
