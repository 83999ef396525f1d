#include "StyleCompiler.h"

#include "StyleIncludes.h"
#include "StyleScriptEngine.h"

#include <osgEarthFeatures/ScriptEngine>

#include <cctype>
#include <utility>

namespace zop {

// With diagnostics on: the style being assembled, and for each line of the
// script the document and line it comes from.
struct StyleSource {
    std::string name;
    std::string location;
    std::vector<std::pair<std::string, unsigned>> lines;
};

namespace {

// Stands where a style document includes "util/style": binds the styling
// library of the engine's "style" module to the names style documents use.
const std::string kStylingPreamble = "                        var zopStylingLibrary = require(\"style\").zop_styling;"
                                     "                        var style = zopStylingLibrary.style;"
                                     "                        var attribute = zopStylingLibrary.attribute;"
                                     "                        var attributes = zopStylingLibrary.attributes;";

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

bool isIdentifier(const std::string& text)
{
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = std::isalpha(c) || c == '_' || c == '$';
        if (!letter && (i == 0 || !std::isdigit(c))) return false;
    }
    return true;
}

std::string notFoundReport(const std::string& name) { return "Style " + name + " not found\n"; }

std::string tooLongReport(const std::string& name)
{
    return "can't compile styles file '" + name + "'\nthe script is longer than " +
           std::to_string(StyleCompiler::kMaxStyleScript / (1024 * 1024)) + " MiB with its includes";
}

std::string noEngineReport(const std::string& name)
{
    return "can't compile styles file '" + name + "'\nno javascript script engine available";
}

const std::vector<LayerEntry>& entriesOf(const ConfigCatalog& catalog, const std::string& map)
{
    static const std::vector<LayerEntry> none;
    auto found = catalog.layerEntries.find(map);
    return found == catalog.layerEntries.end() ? none : found->second;
}

} // namespace

bool styleOfMap(const jsonxx::Object& document, const std::vector<LayerEntry>& entries, std::string& style)
{
    for (const LayerEntry& entry : entries) {
        if (!entry.styled) continue;
        style = document.get<jsonxx::String>("styles");
        return true;
    }
    return false;
}

void readStyleDocuments(ConfigCatalog& catalog, const std::vector<std::string>& mapNames)
{
    std::vector<std::string> styles;
    std::set<std::string> named;
    for (const std::string& name : mapNames) {
        auto map = catalog.maps.find(name);
        std::string style;
        if (map != catalog.maps.end() && styleOfMap(map->second, entriesOf(catalog, name), style) &&
            !catalog.styleDocuments.count(style) && named.insert(style).second)
            styles.push_back(style);
    }
    if (styles.empty()) return;
    std::vector<DocumentRequest> requests;
    for (const std::string& style : styles) requests.push_back({DocumentKind::Style, style});
    catalog.reader->prefetch(requests);
    for (const std::string& style : styles) readStyleDocument(catalog, style);
}

void readStyleDocument(ConfigCatalog& catalog, const std::string& name)
{
    if (catalog.styleDocuments.count(name)) return;
    StyleDocument& style = catalog.styleDocuments[name];
    HoldConfigMessages hold(style.messages);
    style.document = readDocument(catalog, DocumentKind::Style, name);
    for (const std::string& include : styleIncludes(style.document.text)) {
        if (catalog.scriptIncludes.count(include)) continue;
        Document read = readDocument(catalog, DocumentKind::Script, include);
        catalog.scriptIncludes[include] = std::move(read.text);
        read.text.clear();
        catalog.includeDocuments[include] = std::move(read);
    }
}

StyleCompiler::StyleCompiler(ConfigCatalog& catalog) : catalog_(catalog) {}

StyleCompiler::~StyleCompiler() {}

void StyleCompiler::prepare(const std::vector<std::string>& mapNames)
{
    // For each style in the order its maps come, who asks for it first and
    // the style functions its layers' classes call.
    std::vector<std::string> order;
    std::map<std::string, StyleUse> uses;
    std::map<std::string, std::set<std::string>> functions;
    for (const std::string& name : mapNames) {
        auto map = catalog_.maps.find(name);
        if (map == catalog_.maps.end()) continue;
        const jsonxx::Object& document = map->second;
        const std::vector<LayerEntry>& entries = entriesOf(catalog_, name);
        std::string style;
        if (!styleOfMap(document, entries, style)) continue;
        if (!uses.count(style)) {
            order.push_back(style);
            StyleUse& use = uses[style];
            if (catalog_.diagnostics.active())
                use = {catalog_.diagnostics.mapMemberLocation(name, "styles"), memberLine(document, "styles"),
                       "style " + quoteText(style) + " of map " + quoteText(name)};
        }
        const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].styled) continue;
            const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
            const std::string function =
                (layer.has<jsonxx::String>("style") ? layer.get<jsonxx::String>("style") : style) + "_style";
            if (isIdentifier(function)) functions[style].insert(function);
        }
    }
    if (order.empty()) return;

    // The runs go to a worker while the layers are built; the engines are
    // made here (the factory goes through osgDB's registry).
    selectStyleScriptEngine();
    for (const std::string& style : order)
        prepareStyle(style, uses[style], std::vector<std::string>(functions[style].begin(), functions[style].end()));
}

void StyleCompiler::releaseIncludes()
{
    std::map<std::string, std::string>().swap(catalog_.scriptIncludes);
    std::map<std::string, Document>().swap(catalog_.includeDocuments);
}

void StyleCompiler::prepareStyle(const std::string& name, const StyleUse& use, std::vector<std::string> functions)
{
    if (catalog_.compiledStyles.count(name) || failedStyles_.count(name) || prepared_.count(name)) return;
    DiagnosticReport& diagnostics = catalog_.diagnostics;
    const bool diagnose = diagnostics.active();
    PreparedStyle prepared;
    std::string assembled;
    {
        auto read = catalog_.styleDocuments.find(name);
        if (read != catalog_.styleDocuments.end()) { prepared.messages = std::move(read->second.messages); }
        HoldConfigMessages hold(prepared.messages);
        static const Document unread;
        const Document& document = read == catalog_.styleDocuments.end() ? unread : read->second.document;
        if (document.text.empty()) {
            if (diagnose)
                diagnostics.error("unreadable", use.location, use.line, use.subject,
                                  (document.failure.empty()
                                       ? "the style document " + document.location + " is empty"
                                       : cannotRead("style document", document.location, document.failure)) +
                                      "; the map's model layers are not styled");
            prepared.failure = notFoundReport(name);
        } else {
            if (diagnose) prepared.source.reset(new StyleSource{name, document.location, {}});
            assembled = assembleScript(document.text, prepared.source.get());
            if (assembled.size() > kMaxStyleScript) {
                if (diagnose)
                    diagnostics.error("style-compile", document.location, 0, "style " + quoteText(name),
                                      "the style with its includes is longer than " +
                                          std::to_string(kMaxStyleScript / (1024 * 1024)) +
                                          " MiB and is not compiled; the map's model layers are not styled");
                prepared.failure = tooLongReport(name);
            }
        }
        // Assembled: the text is not needed again (where it was read stays).
        if (read != catalog_.styleDocuments.end()) std::string().swap(read->second.document.text);
    }
    if (prepared.failure.empty()) {
        // Each style runs on an engine of its own, as each layer's style sheet
        // does in the viewer: what one script leaves in its heap (or a script
        // that was stopped) cannot change how the next one runs. The engine
        // is our driver's, whichever osgEarth runs the read.
        // The trial holds the engine alone: its heap goes on the worker.
        const osg::ref_ptr<osgEarth::Features::ScriptEngine> engine =
            osgEarth::Features::ScriptEngineFactory::create("javascript", "", false);
        if (engine.valid()) {
            styleTrials_.add(name, engine, std::move(assembled), std::move(functions));
        } else {
            if (diagnose)
                diagnostics.error("style-compile", prepared.source->location, 0, "style " + quoteText(name),
                                  "no JavaScript engine is available to compile the style; the map's model layers "
                                  "are not styled");
            prepared.failure = noEngineReport(name);
        }
    }
    prepared_.emplace(name, std::move(prepared));
}

std::string StyleCompiler::assembleStyleScript(const std::string& text) { return assembleScript(text, nullptr); }

std::string StyleCompiler::assembleScript(const std::string& text, StyleSource* source)
{
    DiagnosticReport& diagnostics = catalog_.diagnostics;
    std::string script;
    size_t start = 0;
    unsigned number = 0;
    while (start < text.size() && script.size() <= kMaxStyleScript) {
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

        if (include == kStylingPreambleInclude) {
            script += kStylingPreamble;
            if (source) source->lines.emplace_back(source->location, number);
        } else {
            // An include the read did not gather is empty, as one that could
            // not be read.
            const std::string& body = catalog_.scriptIncludes[include];
            const Document& read = catalog_.includeDocuments[include];
            if (read.location.empty()) catalog_.includeDocuments[include].location = include;
            const bool first = includesMet_.insert(include).second;
            if (source && first) {
                const std::string subject = "include " + quoteText(include) + " of style " + quoteText(source->name);
                if (!read.failure.empty())
                    diagnostics.error("unreadable", source->location, number, subject,
                                      cannotRead("script include", read.location, read.failure) +
                                          "; an empty line stands in its place");
                else if (body.empty())
                    diagnostics.warning("unreadable", source->location, number, subject,
                                        "the script include " + read.location + " is empty");
            }
            script += body;
            if (source) {
                unsigned lines = 1;
                for (char c : body) lines += c == '\n';
                for (unsigned k = 1; k <= lines; ++k) source->lines.emplace_back(read.location, k);
            }
        }
        script += '\n';
    }
    return script;
}

bool StyleCompiler::fail(const std::string& name, const std::string& report)
{
    failedStyles_[name] = report;
    reportConfigError(report);
    return false;
}

bool StyleCompiler::compileStyles(const std::string& name, std::string& script)
{
    // The last layer the build counted for the style takes its script;
    // the ones before get copies.
    const bool last = spendStyleUse(name);
    auto compiled = catalog_.compiledStyles.find(name);
    if (compiled != catalog_.compiledStyles.end()) {
        if (!last) {
            script = compiled->second;
            return true;
        }
        script = std::move(compiled->second);
        catalog_.compiledStyles.erase(compiled);
        return true;
    }
    // A failure is not tried again within the read (a looping script or a
    // stalled server would cost as much for every layer), but each layer
    // that asks still reports it.
    auto failed = failedStyles_.find(name);
    if (failed != failedStyles_.end()) {
        reportConfigError(failed->second);
        return false;
    }

    // A style not prepared for its maps is prepared now, from what the read
    // gathered (nothing is fetched here).
    if (!prepared_.count(name)) {
        selectStyleScriptEngine();
        prepareStyle(name, StyleUse(), {});
    }
    auto prepared = prepared_.find(name);
    const PreparedStyle ready = std::move(prepared->second);
    prepared_.erase(prepared);
    for (const HeldConfigMessage& message : ready.messages)
        writeConfigMessage(message.severity, message.prefix, message.text);
    if (!ready.failure.empty()) return fail(name, ready.failure);

    StyleTrials::Outcome outcome;
    if (!styleTrials_.take(name, outcome)) return fail(name, noEngineReport(name));
    if (!outcome.success) {
        if (ready.source) {
            // The engine counts lines of the assembled script: place them in
            // the document (style or include) they come from.
            const StyleSource& source = *ready.source;
            const unsigned line = engineLine(outcome.message);
            const bool placed = line > 0 && line <= source.lines.size();
            catalog_.diagnostics.error("style-compile", placed ? source.lines[line - 1].first : source.location,
                                       placed ? source.lines[line - 1].second : 0, "style " + quoteText(name),
                                       "the style does not compile: " + printable(outcome.message) +
                                           "; the map's model layers are not styled");
        }
        return fail(name, "can't compile styles file '" + name + "'\n" + outcome.message);
    }
    defined_[name] = std::move(outcome.defined);
    if (!last) catalog_.compiledStyles[name] = outcome.script;
    script = std::move(outcome.script);
    return true;
}

bool StyleCompiler::definesFunction(const std::string& name, const std::string& function) const
{
    auto found = defined_.find(name);
    return found != defined_.end() && found->second.count(function) != 0;
}

void StyleCompiler::countStyleUses(const std::vector<std::string>& mapNames)
{
    styleUses_.clear();
    for (const std::string& name : mapNames) {
        auto map = catalog_.maps.find(name);
        if (map == catalog_.maps.end()) continue;
        size_t uses = 0;
        for (const LayerEntry& entry : entriesOf(catalog_, name)) uses += entry.styled;
        if (uses) styleUses_[map->second.get<jsonxx::String>("styles")] += uses;
    }
}

bool StyleCompiler::spendStyleUse(const std::string& name)
{
    auto uses = styleUses_.find(name);
    if (uses == styleUses_.end() || uses->second == 0) return false; // not counted: kept as before
    return --uses->second == 0;
}

void StyleCompiler::releaseSpentStyle(const std::string& name)
{
    auto map = catalog_.maps.find(name);
    if (map == catalog_.maps.end() || !map->second.has<jsonxx::String>("styles")) return;
    const std::string style = map->second.get<jsonxx::String>("styles");
    auto uses = styleUses_.find(style);
    if (uses == styleUses_.end() || uses->second != 0) return;
    styleUses_.erase(uses);

    catalog_.compiledStyles.erase(style);
    failedStyles_.erase(style);
    prepared_.erase(style);
    defined_.erase(style);
}

bool StyleCompiler::holdsAnything() const
{
    return !catalog_.compiledStyles.empty() || !failedStyles_.empty() || !prepared_.empty() || !defined_.empty() ||
           !catalog_.scriptIncludes.empty();
}

} // namespace zop
