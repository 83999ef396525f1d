// Style documents: include expansion, one trial run on the script engine,
// and the per-read caches of compiled styles and includes.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"

#include <osgEarthFeatures/ScriptEngine>

namespace zop {

namespace {

const char* const includePrefix = "// @include ";

// Stands where a style document includes "util/style": binds the styling
// library of the engine's "style" module to the names style documents use.
const std::string stylingPreamble =
    "                        var zopStylingLibrary = require(\"style\").zop_styling;"
    "                        var style = zopStylingLibrary.style;"
    "                        var attribute = zopStylingLibrary.attribute;"
    "                        var attributes = zopStylingLibrary.attributes;";

} // namespace

std::string ConfigCatalog::assembleStyleScript(const std::string& text)
{
    std::string script;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        if (line.compare(0, 12, includePrefix) != 0) {
            script += line;
            script += '\n';
            continue;
        }

        const size_t first = line.find('"');
        const size_t last = line.rfind('"');
        if (first == std::string::npos || first == last) continue;  // no name: the directive is dropped
        const std::string include = line.substr(first + 1, last - first - 1);

        if (include == "util/style") {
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

    std::string text;
    reader->readStyle(name.c_str(), text);
    if (text.empty()) {
        reportConfigError("Style " + name + " not found\n");
        return false;
    }

    const std::string assembled = assembleStyleScript(text);

    if (!scriptEngine.valid()) scriptEngine = osgEarth::Features::ScriptEngineFactory::create("javascript", "", false);
    if (!scriptEngine.valid()) {
        reportConfigError("can't compile styles file '" + name + "'\nno javascript script engine available");
        return false;
    }

    const osgEarth::Features::ScriptResult result = scriptEngine->run(assembled, nullptr, nullptr);
    if (!result.success()) {
        // Not cached: every layer that asks again tries (and reports) again.
        reportConfigError("can't compile styles file '" + name + "'\n" + result.message());
        return false;
    }

    compiledStyles[name] = assembled;
    script = assembled;
    return true;
}

} // namespace zop
