#include "ConfigReader.h"

#include "ConfigMessages.h"
#include "StyleIncludes.h"

#include <jsonxx.h>

#include <algorithm>

namespace zop {

NullConfigReader& NullConfigReader::instance()
{
    static NullConfigReader reader;
    return reader;
}

Document ConfigReader::read(DocumentKind kind, const std::string& name)
{
    Document document;
    document.location = name;
    switch (kind) {
    case DocumentKind::Map: readMap(name.c_str(), document.text); break;
    case DocumentKind::Options: readOptions(name.c_str(), document.text); break;
    case DocumentKind::Effect: readEffect(name.c_str(), document.text); break;
    case DocumentKind::Style: readStyle(name.c_str(), document.text); break;
    case DocumentKind::Script: readScript(name.c_str(), document.text); break;
    }
    // Editors on the authors' desktops write one; no kind of document means
    // anything by it.
    document.byteOrderMark = jsonxx::stripByteOrderMark(document.text);
    return document;
}

std::string documentLocation(DocumentKind kind, const std::string& name)
{
    switch (kind) {
    case DocumentKind::Map: return name + ".map";
    case DocumentKind::Options: return "options/" + name + ".opt";
    case DocumentKind::Effect: return "effects/" + name + ".fx";
    case DocumentKind::Style: return name + ".style";
    case DocumentKind::Script: return name + ".js";
    }
    return name;
}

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

} // namespace zop

void ZOPOSGEarthConfigReader::readMap(const char* name, std::string& out)
{
    out = read(zop::DocumentKind::Map, name ? name : "").text;
}

void ZOPOSGEarthConfigReader::readOptions(const char* name, std::string& out)
{
    out = read(zop::DocumentKind::Options, name ? name : "").text;
}

void ZOPOSGEarthConfigReader::readEffect(const char* name, std::string& out)
{
    out = read(zop::DocumentKind::Effect, name ? name : "").text;
}

void ZOPOSGEarthConfigReader::readStyle(const char* name, std::string& out)
{
    out = read(zop::DocumentKind::Style, name ? name : "").text;
}

void ZOPOSGEarthConfigReader::readScript(const char* name, std::string& out)
{
    out = read(zop::DocumentKind::Script, name ? name : "").text;
}

osgEarth::URI ZOPOSGEarthConfigReader::locate(zop::DocumentKind kind, const std::string& name) const
{
    const std::string location = zop::documentLocation(kind, name);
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
    return !context || !zop::isRemoteLocation(context->referrer()) || zop::isRemoteLocation(location.full());
}

zop::Document ZOPOSGEarthConfigReader::read(zop::DocumentKind kind, const std::string& name)
{
    const osgEarth::URI location = locate(kind, name);
    zop::Document document;
    document.location = location.full();
    if (!allowed(location)) {
        zop::reportConfigDebug("refused '" + location.full() + "': documents from the server " + context->referrer() +
                               " may not name local files");
        document.failure = "refused: a document from a server may not name a local file";
        return document;
    }
    // The catalogue asks for each document once and keeps what it needs of
    // it (an include's text, for every style that names it): the store
    // keeps no copy.
    document.text = store_.take(location);
    document.failure = store_.failure(location);
    document.byteOrderMark = jsonxx::stripByteOrderMark(document.text);
    return document;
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
