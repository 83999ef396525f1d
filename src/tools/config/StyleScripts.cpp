// Style documents: include expansion, one trial run on the script engine,
// and the per-read caches of compiled styles and includes.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "StyleIncludes.h"

#include <osgEarthFeatures/ScriptEngine>

namespace zop {

namespace {

// Stands where a style document includes "util/style": binds the styling
// library of the engine's "style" module to the names style documents use.
const std::string stylingPreamble = "                        var zopStylingLibrary = require(\"style\").zop_styling;"
                                    "                        var style = zopStylingLibrary.style;"
                                    "                        var attribute = zopStylingLibrary.attribute;"
                                    "                        var attributes = zopStylingLibrary.attributes;";

// The style that building map `document` compiles, if any: the map's
// "styles", when one of its layers is a model layer with features (the
// entries buildMapLayers gives a style script).
bool styleOfMap(const jsonxx::Object& document, std::string& style)
{
    if (!document.has<jsonxx::String>("styles") || !document.has<jsonxx::Array>("layers")) return false;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers.has<jsonxx::Object>(i)) continue;
        const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
        if (layer.has<jsonxx::String>("name") && layer.has<jsonxx::String>("type") &&
            layer.get<jsonxx::String>("type") == "model" && layer.has<jsonxx::Object>("features")) {
            style = document.get<jsonxx::String>("styles");
            return true;
        }
    }
    return false;
}

} // namespace

void ConfigCatalog::prefetchStyles(const std::vector<std::string>& mapNames)
{
    std::vector<DocumentRequest> requests;
    for (const std::string& name : mapNames) {
        auto map = maps.find(name);
        std::string style;
        if (map != maps.end() && styleOfMap(map->second, style) && compiledStyles.find(style) == compiledStyles.end())
            requests.push_back({DocumentKind::Style, style});
    }
    if (!requests.empty()) reader->prefetch(requests);
}

std::string ConfigCatalog::assembleStyleScript(const std::string& text)
{
    std::string script;
    size_t start = 0;
    while (start < text.size() && script.size() <= maxStyleScript) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        std::string include;
        const IncludeLine kind = parseIncludeLine(line, include);
        if (kind == IncludeLine::None) {
            script += line;
            script += '\n';
            continue;
        }
        if (kind == IncludeLine::Unnamed) continue; // no name: the directive is dropped

        if (include == stylingPreambleInclude) {
            script += stylingPreamble;
        } else {
            auto cached = scriptIncludes.find(include);
            if (cached == scriptIncludes.end()) {
                std::string body;
                reader->readScript(include.c_str(), body);
                cached = scriptIncludes.emplace(include, body).first;
            }
            script += cached->second;
        }
        script += '\n';
    }
    return script;
}

bool ConfigCatalog::compileStyles(const std::string& name, std::string& script)
{
    auto compiled = compiledStyles.find(name);
    if (compiled != compiledStyles.end()) {
        script = compiled->second;
        return true;
    }
    // A failure is not tried again within the read (a looping script or a
    // stalled server would cost as much for every layer), but each layer
    // that asks still reports it.
    auto failed = failedStyles.find(name);
    if (failed != failedStyles.end()) {
        reportConfigError(failed->second);
        return false;
    }
    auto fail = [&](const std::string& report) {
        failedStyles[name] = report;
        reportConfigError(report);
        return false;
    };

    std::string text;
    reader->readStyle(name.c_str(), text);
    if (text.empty()) return fail("Style " + name + " not found\n");

    const std::string assembled = assembleStyleScript(text);
    if (assembled.size() > maxStyleScript)
        return fail("can't compile styles file '" + name + "'\nthe script is longer than " +
                    std::to_string(maxStyleScript / (1024 * 1024)) + " MiB with its includes");

    // Each style runs on an engine of its own, as each layer's style sheet
    // does in the viewer: what one script leaves in its heap (or a script
    // that was stopped) cannot change how the next one runs.
    scriptEngine = osgEarth::Features::ScriptEngineFactory::create("javascript", "", false);
    if (!scriptEngine.valid())
        return fail("can't compile styles file '" + name + "'\nno javascript script engine available");

    const osgEarth::Features::ScriptResult result = scriptEngine->run(assembled, nullptr, nullptr);
    if (!result.success()) return fail("can't compile styles file '" + name + "'\n" + result.message());

    compiledStyles[name] = assembled;
    script = assembled;
    return true;
}

} // namespace zop
