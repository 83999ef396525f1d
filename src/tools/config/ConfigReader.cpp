/*
 * Turns a document's kind and name into a URI and takes its text from store_. The read methods
 * differ only in the kind they hand to readDocument, so the naming rules live in locate alone.
 * prefetch uses locate too, so the URIs it gathers are the ones later reads ask for.
 */
#include "ConfigReader.h"

#include "StyleIncludes.h"

namespace zop {

NullConfigReader& NullConfigReader::instance()
{
    // Built on the first call. It holds no state, so catalogues can share it.
    static NullConfigReader reader;
    return reader;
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
    // An effect named "fog" gives "effects/fog.fx". There is no default: a new kind needs its own
    // case, or its location stays empty.
    switch (kind) {
    case zop::DocumentKind::Map: location = name + ".map"; break;
    case zop::DocumentKind::Options: location = "options/" + name + ".opt"; break;
    case zop::DocumentKind::Effect: location = "effects/" + name + ".fx"; break;
    case zop::DocumentKind::Style: location = name + ".style"; break;
    case zop::DocumentKind::Script: location = name + ".js"; break;
    }
    return context ? osgEarth::URI(location, *context) : osgEarth::URI(location);
}

void ZOPOSGEarthConfigReader::readDocument(zop::DocumentKind kind, const char* name, std::string& out)
{
    // A null name counts as an empty one. The previous content of out is replaced.
    out = store_.text(locate(kind, name ? name : ""));
}

void ZOPOSGEarthConfigReader::prefetch(const std::vector<zop::DocumentRequest>& requests)
{
    std::vector<osgEarth::URI> locations;
    std::vector<osgEarth::URI> styles;
    for (const zop::DocumentRequest& request : requests) {
        locations.push_back(locate(request.kind, request.name));
        if (request.kind == zop::DocumentKind::Style) styles.push_back(locations.back());
    }
    store_.gather(locations);

    // A style that can be read includes its scripts when it is compiled:
    // they are the next level.
    std::vector<osgEarth::URI> scripts;
    for (const osgEarth::URI& style : styles) {
        const std::string& text = store_.text(style);
        // Without text there are no includes to look for.
        if (text.empty()) continue;
        for (const std::string& include : zop::styleIncludes(text))
            scripts.push_back(locate(zop::DocumentKind::Script, include));
    }
    // One level is enough: assembleStyleScript inserts an included script as it is, without
    // looking for includes inside it.
    store_.gather(scripts);
}
