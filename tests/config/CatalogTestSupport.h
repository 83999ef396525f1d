// A catalogue with a scripted configuration source, for the tests that run
// the reader's operations directly.
#ifndef ZOP_TESTS_CATALOGTESTSUPPORT_H
#define ZOP_TESTS_CATALOGTESTSUPPORT_H 1

#include "ConfigCatalog.h"
#include "ReadsTestSupport.h"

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

struct CatalogFixture {
    ScriptedReader source;
    zop::ConfigCatalog catalog;

    CatalogFixture() { catalog.reader = &source; }

    void readFrame(const std::string& frameText, const std::string& referrer = std::string())
    {
        std::istringstream in(frameText);
        catalog.readFrame(in, osgEarth::URIContext(referrer));
    }
};

} // namespace zoptest

#endif
