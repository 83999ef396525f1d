#include "ConfigReader.h"

#include "ConfigMessages.h"
#include "StyleIncludes.h"

#include <algorithm>
#include <cctype>

namespace zop {

NullConfigReader& NullConfigReader::instance()
{
    static NullConfigReader reader;
    return reader;
}

namespace {

// An http or https URL: what a server hands out.
bool isServerLocation(const std::string& location)
{
    const size_t colon = location.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = location.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

} // namespace

bool isPlainRelative(const std::string& location)
{
    // Segments that resolving leaves as they are: none empty, "." or "..",
    // no drive, scheme or backslash.
    if (location.empty() || location.find_first_of(":\\") != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(location.find('/', start), location.size());
        const size_t length = end - start;
        if (length == 0 || (length == 1 && location[start] == '.') ||
            (length == 2 && location.compare(start, 2, "..") == 0))
            return false;
        if (end == location.size()) return true;
        start = end + 1;
    }
}

std::string fetchFailureText(const osgEarth::ReadResult& result)
{
    if (!result.errorDetail().empty()) return result.errorDetail();
    switch (result.code()) {
    case osgEarth::ReadResult::RESULT_OK: return std::string();
    case osgEarth::ReadResult::RESULT_NOT_FOUND: return "not found";
    case osgEarth::ReadResult::RESULT_TIMEOUT: return "timed out";
    case osgEarth::ReadResult::RESULT_CANCELED: return "canceled";
    case osgEarth::ReadResult::RESULT_SERVER_ERROR: return "server error";
    default: return result.getResultCodeString();
    }
}

} // namespace zop

void ZOPOSGEarthConfigReader::readMap(const char* name, std::string& out)
{
    readDocument(zop::DocumentKind::Map, name, out);
}

void ZOPOSGEarthConfigReader::readOptions(const char* name, std::string& out)
{
    readDocument(zop::DocumentKind::Options, name, out);
}

void ZOPOSGEarthConfigReader::readEffect(const char* name, std::string& out)
{
    readDocument(zop::DocumentKind::Effect, name, out);
}

void ZOPOSGEarthConfigReader::readStyle(const char* name, std::string& out)
{
    readDocument(zop::DocumentKind::Style, name, out);
}

void ZOPOSGEarthConfigReader::readScript(const char* name, std::string& out)
{
    readDocument(zop::DocumentKind::Script, name, out);
}

osgEarth::URI ZOPOSGEarthConfigReader::locate(zop::DocumentKind kind, const std::string& name) const
{
    std::string location;
    switch (kind) {
    case zop::DocumentKind::Map: location = name + ".map"; break;
    case zop::DocumentKind::Options: location = "options/" + name + ".opt"; break;
    case zop::DocumentKind::Effect: location = "effects/" + name + ".fx"; break;
    case zop::DocumentKind::Style: location = name + ".style"; break;
    case zop::DocumentKind::Script: location = name + ".js"; break;
    }
    if (!context) return osgEarth::URI(location);
    // Resolving a location against a local frame resolves the frame's path
    // through the file system (a system call per folder on the way), the
    // same for every document: a plain relative location is the frame's
    // folder, resolved once, plus the location.
    if (zop::isPlainRelative(location) && context->referrer().find("://") == std::string::npos) {
        if (!frameFolderKnown_) {
            frameFolderKnown_ = true;
            const std::string probe = osgEarth::URI("_", *context).full();
            if (probe.size() > 2 && probe.compare(probe.size() - 2, 2, "/_") == 0)
                frameFolder_ = probe.substr(0, probe.size() - 1);
        }
        if (!frameFolder_.empty()) return osgEarth::URI(frameFolder_ + location, *context);
    }
    return osgEarth::URI(location, *context);
}

bool ZOPOSGEarthConfigReader::allowed(const osgEarth::URI& location) const
{
    // Whoever serves a frame controls every name in it and in the documents
    // it leads to: those names may lead to other server documents, never to
    // this machine's files (an absolute path, a file: URL).
    return !context || !zop::isServerLocation(context->referrer()) || zop::isServerLocation(location.full());
}

void ZOPOSGEarthConfigReader::readDocument(zop::DocumentKind kind, const char* name, std::string& out)
{
    const osgEarth::URI location = locate(kind, name ? name : "");
    if (!allowed(location)) {
        zop::reportConfigDebug("refused '" + location.full() + "': documents from the server " + context->referrer() +
                               " may not name local files");
        out.clear();
        lastLocation_ = location.full();
        lastFailure_ = "refused: a document from a server may not name a local file";
        return;
    }
    // The catalogue asks for each document once and keeps what it needs of
    // it (an include's text, for every style that names it): the store
    // keeps no copy.
    out = store_.take(location);
    lastLocation_ = location.full();
    lastFailure_ = store_.failure(location);
}

void ZOPOSGEarthConfigReader::prefetch(const std::vector<zop::DocumentRequest>& requests)
{
    // Room made first: a location is a large object that growing copies.
    std::vector<osgEarth::URI> locations;
    std::vector<osgEarth::URI> styles;
    locations.reserve(requests.size());
    styles.reserve(requests.size());
    for (const zop::DocumentRequest& request : requests) {
        const osgEarth::URI location = locate(request.kind, request.name);
        if (!allowed(location)) continue; // refused (and reported) when asked for
        locations.push_back(location);
        if (request.kind == zop::DocumentKind::Style) styles.push_back(location);
    }
    store_.gather(locations);

    // A style that can be read includes its scripts when it is compiled:
    // they are the next level.
    std::vector<osgEarth::URI> scripts;
    scripts.reserve(styles.size());
    for (const osgEarth::URI& style : styles) {
        const std::string& text = store_.text(style);
        if (text.empty()) continue;
        for (const std::string& include : zop::styleIncludes(text)) {
            const osgEarth::URI location = locate(zop::DocumentKind::Script, include);
            if (allowed(location)) scripts.push_back(location);
        }
    }
    store_.gather(scripts);
}

void ZOPOSGEarthConfigReader::lastRead(std::string& location, std::string& failure) const
{
    location = lastLocation_;
    failure = lastFailure_;
}
