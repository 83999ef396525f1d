// A catalogue with a scripted configuration source, for the tests that run
// the reader's operations directly.
#ifndef ZOP_TESTS_CATALOGTESTSUPPORT_H
#define ZOP_TESTS_CATALOGTESTSUPPORT_H 1

#include "ConfigCatalog.h"
#include "ConfigResults.h"
#include "FrameReader.h"
#include "MapDocumentReader.h"
#include "MapLayers.h"
#include "ReadsTestSupport.h"
#include "StyleCompiler.h"
#include "StyleIncludes.h"

#include <sstream>

namespace zoptest {

// Serves documents from a table keyed "kind:name" (kind: map, options,
// effect, style, script) and records every request in order.
struct ScriptedReader : public zop::ConfigReader {
    std::map<std::string, std::string> documents;
    std::vector<std::string> requests;

    void readMap(const char* name, std::string& out) override { fetch("map", name, out); }
    void readOptions(const char* name, std::string& out) override { fetch("options", name, out); }
    void readEffect(const char* name, std::string& out) override { fetch("effect", name, out); }
    void readStyle(const char* name, std::string& out) override { fetch("style", name, out); }
    void readScript(const char* name, std::string& out) override { fetch("script", name, out); }

    size_t count(const std::string& request) const
    {
        size_t n = 0;
        for (const std::string& r : requests) n += r == request;
        return n;
    }

private:
    void fetch(const char* kind, const char* name, std::string& out)
    {
        const std::string key = std::string(kind) + ":" + name;
        requests.push_back(key);
        auto it = documents.find(key);
        out = it == documents.end() ? std::string() : it->second;
    }
};

// The read's phases on one catalogue. The style steps read what they need
// first, as a read gathers it before its build.
struct CatalogFixture {
    ScriptedReader source;
    zop::ConfigCatalog catalog;
    zop::StyleCompiler styles{catalog};

    CatalogFixture() { catalog.reader = &source; }

    void readFrame(const std::string& frameText, const std::string& referrer = std::string())
    {
        std::istringstream in(frameText);
        zop::readFrame(catalog, in, osgEarth::URIContext(referrer));
    }

    void readMapDocument(const std::string& name, const jsonxx::Object& entry, const zop::MapReadOptions& options)
    {
        zop::readMapDocument(catalog, name, entry, options);
    }

    // Reads and prepares the styles of the named maps, as a read does
    // before it builds them.
    void prefetchStyles(const std::vector<std::string>& mapNames)
    {
        zop::readStyleDocuments(catalog, mapNames);
        styles.prepare(mapNames);
    }

    void buildMapLayers(zop::MapFrameInfo& info, const std::string& name, const std::string& referrer)
    {
        prefetchStyles({name});
        zop::buildMapLayers(catalog, styles, info, name, referrer);
    }

    void loadMapIntoFrame(zop::MapFrameInfo& info, osgEarth::MapNode& node, const std::string& name, bool visible,
                          const std::string& referrer)
    {
        prefetchStyles({name});
        zop::loadMapIntoFrame(catalog, styles, info, node, name, visible, referrer);
    }

    bool compileStyles(const std::string& name, std::string& script)
    {
        zop::readStyleDocument(catalog, name);
        return styles.compileStyles(name, script);
    }

    std::string assembleStyleScript(const std::string& text)
    {
        for (const std::string& include : zop::styleIncludes(text))
            if (!catalog.scriptIncludes.count(include))
                catalog.scriptIncludes[include] = zop::readDocument(catalog, zop::DocumentKind::Script, include).text;
        return styles.assembleStyleScript(text);
    }
};

} // namespace zoptest

#endif
