#include "ConfigReader.h"

#include <osgEarth/IOTypes>

namespace zop {

NullConfigReader& NullConfigReader::instance()
{
    static NullConfigReader reader;
    return reader;
}

} // namespace zop

void ZOPOSGEarthConfigReader::readMap(const char* name, std::string& out)
{
    readDocument(name, "", ".map", out);
}

void ZOPOSGEarthConfigReader::readOptions(const char* name, std::string& out)
{
    readDocument(name, "options/", ".opt", out);
}

void ZOPOSGEarthConfigReader::readEffect(const char* name, std::string& out)
{
    readDocument(name, "effects/", ".fx", out);
}

void ZOPOSGEarthConfigReader::readStyle(const char* name, std::string& out)
{
    readDocument(name, "", ".style", out);
}

void ZOPOSGEarthConfigReader::readScript(const char* name, std::string& out)
{
    readDocument(name, "", ".js", out);
}

void ZOPOSGEarthConfigReader::readDocument(const char* name, const char* prefix, const char* suffix,
                                           std::string& out)
{
    std::string location(prefix);
    if (name) location += name;
    location += suffix;

    // The caller's read options are deliberately not passed on: documents are
    // fetched plainly, relative to the frame document.
    const osgEarth::URI uri = context ? osgEarth::URI(location, *context) : osgEarth::URI(location);
    // An unreadable document is simply an empty text; callers report it. A
    // failed fetch may still carry a body (a server's error page): that is
    // not the document.
    const osgEarth::ReadResult result = uri.readString(nullptr, nullptr);
    if (result.code() == osgEarth::ReadResult::RESULT_OK) {
        out = result.getString();
    } else {
        out.clear();
    }
}
