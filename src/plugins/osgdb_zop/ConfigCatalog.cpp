#include "ConfigCatalog.h"

namespace zop {

ConfigCatalog::ConfigCatalog() : reader(&NullConfigReader::instance()) {}

// The source is borrowed from the read and is not deleted here.
ConfigCatalog::~ConfigCatalog() {}

Document readDocument(ConfigCatalog& catalog, DocumentKind kind, const std::string& name)
{
    Document document = catalog.reader->read(kind, name);
    if (document.location.empty()) document.location = name;
    catalog.diagnostics.documentRead(document.location);
    return document;
}

} // namespace zop
