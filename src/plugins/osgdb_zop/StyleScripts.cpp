// Style documents: include expansion, one trial run on the script engine
// (ahead, on StyleTrials' worker, when the read announced the style), and
// the per-read caches of compiled styles and includes.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "StyleIncludes.h"
#include "StyleScriptEngine.h"

#include <osgEarthFeatures/ScriptEngine>

#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace zop {

namespace {

// Stands where a style document includes "util/style": binds the styling
// library of the engine's "style" module to the names style documents use.
const std::string stylingPreamble = "                        var zopStylingLibrary = require(\"style\").zop_styling;"
                                    "                        var style = zopStylingLibrary.style;"
                                    "                        var attribute = zopStylingLibrary.attribute;"
                                    "                        var attributes = zopStylingLibrary.attributes;";

// The style that building map `document` compiles, if any.
bool styleOfMap(const jsonxx::Object& document, std::string& style)
{
    if (styledLayerCount(document) == 0) return false;
    style = document.get<jsonxx::String>("styles");
    return true;
}

// A line that reads as a comment although its author probably meant an
// include: "//@include", "  // @include", ...
bool looksLikeInclude(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 2, "//") != 0) return false;
    at = line.find_first_not_of(" \t", at + 2);
    return at != std::string::npos && line.compare(at, 8, "@include") == 0;
}

// The engine's line in a message such as "SyntaxError: ... (line 7)".
unsigned engineLine(const std::string& message)
{
    const size_t at = message.find("(line ");
    if (at == std::string::npos) return 0;
    unsigned line = 0;
    for (size_t i = at + 6; i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])); ++i)
        line = line * 10 + static_cast<unsigned>(message[i] - '0');
    return line;
}

std::string notFoundReport(const std::string& name) { return "Style " + name + " not found\n"; }

std::string tooLongReport(const std::string& name)
{
    return "can't compile styles file '" + name + "'\nthe script is longer than " +
           std::to_string(ConfigCatalog::maxStyleScript / (1024 * 1024)) + " MiB with its includes";
}

std::string noEngineReport(const std::string& name)
{
    return "can't compile styles file '" + name + "'\nno javascript script engine available";
}

} // namespace

// With diagnostics on: the style being assembled, and for each line of the
// script the document and line it comes from.
struct StyleSource {
    std::string name;
    std::string location;
    std::vector<std::pair<std::string, unsigned>> lines;
};

void ConfigCatalog::prefetchStyles(const std::vector<std::string>& mapNames)
{
    std::vector<DocumentRequest> requests;
    for (const std::string& name : mapNames) {
        auto map = maps.find(name);
        std::string style;
        if (map != maps.end() && styleOfMap(map->second, style) && compiledStyles.find(style) == compiledStyles.end())
            requests.push_back({DocumentKind::Style, style});
    }
    if (requests.empty()) return;
    reader->prefetch(requests);

    // The runs go to a worker while the layers are built. With diagnostics
    // on, compiling reports what it finds as it goes and keeps each engine
    // for the layers' questions: it stays with the layers.
    if (diagnostics.active()) return;
    selectStyleScriptEngine();
    for (const DocumentRequest& request : requests) prepareStyle(request.name);
}

void ConfigCatalog::prepareStyle(const std::string& name)
{
    if (compiledStyles.count(name) || failedStyles.count(name) || preparedStyles_.count(name)) return;
    PreparedStyle prepared;
    std::string assembled;
    {
        HoldConfigMessages hold(prepared.messages);
        std::string text, location, failure;
        fetch(&ConfigReader::readStyle, name, text, location, failure);
        noteStyleRead(name, text);
        if (text.empty())
            prepared.failure = notFoundReport(name);
        else if ((assembled = assembleScript(text, nullptr)).size() > maxStyleScript)
            prepared.failure = tooLongReport(name);
    }
    if (prepared.failure.empty()) {
        const osg::ref_ptr<osgEarth::Features::ScriptEngine> engine =
            osgEarth::Features::ScriptEngineFactory::create("javascript", "", false);
        if (engine.valid())
            styleTrials_.add(name, engine, std::move(assembled));
        else
            prepared.failure = noEngineReport(name);
    }
    preparedStyles_.emplace(name, std::move(prepared));
}

std::string ConfigCatalog::assembleStyleScript(const std::string& text) { return assembleScript(text, nullptr); }

std::string ConfigCatalog::assembleScript(const std::string& text, StyleSource* source)
{
    std::string script;
    size_t start = 0;
    unsigned number = 0;
    while (start < text.size() && script.size() <= maxStyleScript) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;

        std::string include;
        const IncludeLine kind = parseIncludeLine(line, include);
        if (kind == IncludeLine::None) {
            script += line;
            script += '\n';
            if (source) {
                source->lines.emplace_back(source->location, number);
                if (looksLikeInclude(line))
                    diagnostics.warning("include-syntax", source->location, number, "style " + quoteText(source->name),
                                        "this line reads as a comment, not an include" + std::string(kDash) +
                                            "an include line begins with exactly '// @include ' and the name in "
                                            "double quotes");
            }
            continue;
        }
        if (kind == IncludeLine::Unnamed) {
            // no name: the directive is dropped
            if (source)
                diagnostics.error("include-syntax", source->location, number, "style " + quoteText(source->name),
                                  "the include line names nothing and is dropped" + std::string(kDash) +
                                      "put the name in double quotes: // @include \"lib/colors\"");
            continue;
        }

        if (include == stylingPreambleInclude) {
            script += stylingPreamble;
            if (source) source->lines.emplace_back(source->location, number);
        } else {
            auto cached = scriptIncludes.find(include);
            if (cached == scriptIncludes.end()) {
                std::string body, location, failure;
                fetch(&ConfigReader::readScript, include, body, location, failure);
                if (source) {
                    includeLocations_[include] = location;
                    const std::string subject =
                        "include " + quoteText(include) + " of style " + quoteText(source->name);
                    if (!failure.empty())
                        diagnostics.error("unreadable", source->location, number, subject,
                                          cannotRead("script include", location, failure) +
                                              "; an empty line stands in its place");
                    else if (body.empty())
                        diagnostics.warning("unreadable", source->location, number, subject,
                                            "the script include " + location + " is empty");
                }
                cached = scriptIncludes.emplace(include, body).first;
            }
            script += cached->second;
            if (source) {
                const std::string& location = includeLocations_[include];
                unsigned lines = 1;
                for (char c : cached->second) lines += c == '\n';
                for (unsigned k = 1; k <= lines; ++k) source->lines.emplace_back(location, k);
            }
        }
        script += '\n';
    }
    return script;
}

bool ConfigCatalog::compileStyles(const std::string& name, std::string& script)
{
    // The last layer the build counted for the style takes its script;
    // the ones before get copies.
    const bool last = spendStyleUse(name);
    auto compiled = compiledStyles.find(name);
    if (compiled != compiledStyles.end()) {
        if (!last) {
            script = compiled->second;
            return true;
        }
        script = std::move(compiled->second);
        compiledStyles.erase(compiled);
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

    // Read, assembled and queued ahead: what is left is what the serial
    // path below would write and conclude, here.
    auto prepared = preparedStyles_.find(name);
    if (prepared != preparedStyles_.end()) {
        const PreparedStyle ready = std::move(prepared->second);
        preparedStyles_.erase(prepared);
        for (const HeldConfigMessage& message : ready.messages)
            writeConfigMessage(message.severity, message.prefix, message.text);
        if (!ready.failure.empty()) return fail(ready.failure);
        std::string assembled, message;
        if (!styleTrials_.take(name, assembled, message))
            return fail("can't compile styles file '" + name + "'\n" + message);
        if (!last) compiledStyles[name] = assembled;
        script = std::move(assembled);
        return true;
    }

    std::string text, location, failure;
    fetch(&ConfigReader::readStyle, name, text, location, failure);
    noteStyleRead(name, text);
    const bool diagnose = diagnostics.active();
    if (text.empty()) {
        if (diagnose) {
            const DiagnosticReport::StyleUse& use = diagnostics.styleUse;
            diagnostics.error("unreadable", use.location, use.line, use.subject,
                              (failure.empty() ? "the style document " + location + " is empty"
                                               : cannotRead("style document", location, failure)) +
                                  "; the map's model layers are not styled");
        }
        return fail(notFoundReport(name));
    }

    std::unique_ptr<StyleSource> source;
    if (diagnose) source.reset(new StyleSource{name, location, {}});
    std::string assembled = assembleScript(text, source.get());
    if (assembled.size() > maxStyleScript) {
        if (diagnose)
            diagnostics.error("style-compile", location, 0, "style " + quoteText(name),
                              "the style with its includes is longer than " +
                                  std::to_string(maxStyleScript / (1024 * 1024)) +
                                  " MiB and is not compiled; the map's model layers are not styled");
        return fail(tooLongReport(name));
    }

    // Each style runs on an engine of its own, as each layer's style sheet
    // does in the viewer: what one script leaves in its heap (or a script
    // that was stopped) cannot change how the next one runs. The engine is
    // our driver's, whichever osgEarth runs the read.
    selectStyleScriptEngine();
    scriptEngine = osgEarth::Features::ScriptEngineFactory::create("javascript", "", false);
    if (!scriptEngine.valid()) {
        if (diagnose)
            diagnostics.error("style-compile", location, 0, "style " + quoteText(name),
                              "no JavaScript engine is available to compile the style; the map's model layers are "
                              "not styled");
        return fail(noEngineReport(name));
    }

    const osgEarth::Features::ScriptResult result = scriptEngine->run(assembled, nullptr, nullptr);
    if (!result.success()) {
        if (diagnose) {
            // The engine counts lines of the assembled script: place them in
            // the document (style or include) they come from.
            const unsigned line = engineLine(result.message());
            const bool placed = line > 0 && line <= source->lines.size();
            diagnostics.error("style-compile", placed ? source->lines[line - 1].first : location,
                              placed ? source->lines[line - 1].second : 0, "style " + quoteText(name),
                              "the style does not compile: " + printable(result.message()) +
                                  "; the map's model layers are not styled");
        }
        return fail("can't compile styles file '" + name + "'\n" + result.message());
    }

    // With diagnostics on, the style's engine stays to answer which style
    // classes the script defines.
    if (diagnose) styleEngines_[name] = scriptEngine;
    if (!last) compiledStyles[name] = assembled;
    script = std::move(assembled);
    return true;
}

} // namespace zop
