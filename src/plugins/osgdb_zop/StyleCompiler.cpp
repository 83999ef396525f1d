#include "StyleCompiler.h"

#include "StyleIncludes.h"
#include "StyleSamples.h"
#include "StyleScriptEngine.h"

#include <osgEarthFeatures/ScriptEngine>

#include <cctype>
#include <utility>

namespace zop {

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

// A style's message in a plain read, worded as the check words its finding:
// where (when a document line is known), what it concerns, what happened.
std::string styleReport(const std::string& location, unsigned line, const std::string& subject,
                        const std::string& message)
{
    std::string report;
    if (!location.empty()) report = printable(location, 400) + (line ? ":" + std::to_string(line) : "") + ": ";
    return report + subject + ": " + message;
}

const char* const kNotStyled = "; the map's model layers are not styled";

// What a plain read writes for a style that fails, in the words the viewer's
// log has always had (log readers match them): a style that cannot be read
// or is empty is "not found"; one that does not run gives the engine's own
// message (or why it was not run) on the second line.
std::string notFoundReport(const std::string& name) { return "Style " + name + " not found\n"; }
std::string compileReport(const std::string& name, const std::string& why)
{
    return "can't compile styles file '" + name + "'\n" + why;
}

const std::vector<LayerEntry>& entriesOf(const ConfigCatalog& catalog, const std::string& map)
{
    static const std::vector<LayerEntry> none;
    auto found = catalog.layerEntries.find(map);
    return found == catalog.layerEntries.end() ? none : found->second;
}

} // namespace

std::vector<StyledMap> styledMaps(const ConfigCatalog& catalog, const std::vector<std::string>& mapNames)
{
    std::vector<StyledMap> found;
    for (const std::string& name : mapNames) {
        auto map = catalog.maps.find(name);
        if (map == catalog.maps.end()) continue;
        const std::vector<LayerEntry>& entries = entriesOf(catalog, name);
        for (const LayerEntry& entry : entries) {
            if (!entry.styled) continue;
            found.push_back({&name, &map->second, &entries, &map->second.get<jsonxx::String>("styles")});
            break;
        }
    }
    return found;
}

const std::string& styleClassOf(const jsonxx::Object& layer, const std::string& mapStyle)
{
    return layer.has<jsonxx::String>("style") ? layer.get<jsonxx::String>("style") : mapStyle;
}

void readStyleDocuments(ConfigCatalog& catalog, const std::vector<std::string>& mapNames)
{
    std::vector<std::string> styles;
    std::set<std::string> named;
    for (const StyledMap& map : styledMaps(catalog, mapNames))
        if (!catalog.styleDocuments.count(*map.style) && named.insert(*map.style).second) styles.push_back(*map.style);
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
    std::map<std::string, std::set<std::pair<std::string, std::string>>> calls; // function, sample
    const std::string& frame = catalog_.diagnostics.frameLocation;
    for (const StyledMap& map : styledMaps(catalog_, mapNames)) {
        const std::string& name = *map.map;
        const jsonxx::Object& document = *map.document;
        const std::vector<LayerEntry>& entries = *map.entries;
        const std::string& style = *map.style;
        if (!uses.count(style)) {
            order.push_back(style);
            StyleUse& use = uses[style];
            use.subject = "style " + quoteText(style) + " of map " + quoteText(name);
            if (catalog_.diagnostics.active())
                use.location = catalog_.diagnostics.mapMemberLocation(name, "styles"),
                use.line = memberLine(document, "styles");
        }
        const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].styled) continue;
            const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
            const std::string function = styleClassOf(layer, style) + "_style";
            if (!isIdentifier(function)) continue;
            functions[style].insert(function);
            calls[style].emplace(function, localFeatureData(frame, layer));
        }
    }
    if (order.empty()) return;

    // The runs go to a worker while the layers are built; the engines are
    // made here (the factory goes through osgDB's registry).
    selectStyleScriptEngine();
    for (const std::string& style : order) {
        std::vector<StyleTrials::Call> styleCalls;
        for (const auto& call : calls[style]) styleCalls.push_back({call.first, call.second});
        prepareStyle(style, uses[style], std::vector<std::string>(functions[style].begin(), functions[style].end()),
                     std::move(styleCalls));
    }
}

void StyleCompiler::releaseIncludes()
{
    std::map<std::string, std::string>().swap(catalog_.scriptIncludes);
    std::map<std::string, Document>().swap(catalog_.includeDocuments);
}

void StyleCompiler::prepareStyle(const std::string& name, const StyleUse& use, std::vector<std::string> functions,
                                 std::vector<StyleTrials::Call> calls)
{
    if (catalog_.compiledStyles.count(name) || failedStyles_.count(name) || prepared_.count(name)) return;
    DiagnosticReport& diagnostics = catalog_.diagnostics;
    PreparedStyle prepared;
    // A failure before the run: found by the check, said by a plain read
    // (when the style's first layer asks) in the same words.
    auto failure = [&](const char* code, const std::string& location, unsigned line, const std::string& subject,
                       const std::string& message, const std::string& why) {
        diagnostics.error(code, location, line, subject, message);
        prepared.failure = compileReport(name, why);
    };
    // Where a map names its style is known with diagnostics on only: the
    // plain read's message, which must not depend on them, goes without.
    auto unusable = [&](const std::string& subject, const std::string& message) {
        diagnostics.error("unreadable", use.location, use.line, subject, message);
        prepared.failure = notFoundReport(name);
    };
    const std::string subject = "style " + quoteText(name);
    std::string assembled;
    {
        auto read = catalog_.styleDocuments.find(name);
        if (read != catalog_.styleDocuments.end()) { prepared.messages = std::move(read->second.messages); }
        HoldConfigMessages hold(prepared.messages);
        static const Document unread;
        const Document& document = read == catalog_.styleDocuments.end() ? unread : read->second.document;
        const std::string& useSubject = use.subject.empty() ? subject : use.subject;
        // An empty document is not a missing one: each is said as what it is.
        if (!document.failure.empty()) {
            unusable(useSubject, cannotRead("style document", document.location.empty() ? name : document.location,
                                            document.failure) +
                                     kNotStyled);
        } else if (document.text.empty()) {
            unusable(useSubject, "the style document " +
                                     printable(document.location.empty() ? name : document.location, 400) +
                                     " is empty" + kNotStyled);
        } else {
            if (document.byteOrderMark)
                diagnostics.note("encoding", document.location, 1, subject,
                                 "the style document starts with a UTF-8 byte-order mark, which the read skips");
            prepared.source.reset(new StyleSource(name, document.location));
            assembled = assembleScript(document.text, prepared.source.get());
            if (assembled.size() > kMaxStyleScript)
                failure("style-compile", document.location, 0, subject,
                        "the style with its includes is longer than " +
                            std::to_string(kMaxStyleScript / (1024 * 1024)) + " MiB and is not compiled" + kNotStyled,
                        "the script is longer than " + std::to_string(kMaxStyleScript / (1024 * 1024)) +
                            " MiB with its includes");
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
        if (engine.valid())
            styleTrials_.add(name, engine, std::move(assembled), std::move(functions), std::move(calls));
        else
            failure("style-compile", prepared.source->location(), 0, subject,
                    "no JavaScript engine is available to compile the style" + std::string(kNotStyled),
                    "no javascript script engine available");
    }
    prepared_.emplace(name, std::move(prepared));
}

namespace {

// Includes are expanded in style documents only: an include line inside an
// included script stays a comment, and what it names is not read.
void reportNestedIncludes(DiagnosticReport& diagnostics, const std::string& body, const std::string& location,
                          const std::string& subject)
{
    if (!diagnostics.detailed() || body.find("@include") == std::string::npos) return;
    size_t start = 0;
    for (unsigned number = 1; start < body.size(); ++number) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        std::string name;
        if (parseIncludeLine(line, name) == IncludeLine::Named)
            diagnostics.warning("nested-include", location, number, subject,
                                "an include inside an included script is not read: " + quoteText(name) +
                                    " is left out" + std::string(kDash) + "include it from the style document itself");
        else if (looksLikeInclude(line))
            diagnostics.warning("nested-include", location, number, subject,
                                "an include line inside an included script is not read" + std::string(kDash) +
                                    "put the include in the style document itself");
    }
}

} // namespace

std::string StyleCompiler::assembleStyleScript(const std::string& text) { return assembleScript(text, nullptr); }

std::string StyleCompiler::assembleScript(const std::string& text, StyleSource* source)
{
    DiagnosticReport& diagnostics = catalog_.diagnostics;
    const bool diagnose = source && diagnostics.active();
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
            if (source) source->addStyleLine(number);
            // A warning: a collector of errors alone spends nothing on it.
            if (source && diagnostics.detailed()) {
                if (looksLikeInclude(line))
                    diagnostics.warning("include-syntax", source->location(), number,
                                        "style " + quoteText(source->name()),
                                        "this line reads as a comment, not an include" + std::string(kDash) +
                                            "an include line begins with exactly '// @include ' and the name in "
                                            "double quotes");
            }
            continue;
        }
        if (kind == IncludeLine::Unnamed) {
            // no name: the directive is dropped
            if (diagnose)
                diagnostics.error("include-syntax", source->location(), number, "style " + quoteText(source->name()),
                                  "the include line names nothing and is dropped" + std::string(kDash) +
                                      "put the name in double quotes: // @include \"lib/colors\"");
            continue;
        }

        if (include == kStylingPreambleInclude) {
            script += kStylingPreamble;
            if (source) source->addStyleLine(number);
        } else {
            // An include the read did not gather is empty, as one that could
            // not be read.
            const std::string& body = catalog_.scriptIncludes[include];
            const Document& read = catalog_.includeDocuments[include];
            if (read.location.empty()) catalog_.includeDocuments[include].location = include;
            const bool first = includesMet_.insert(include).second;
            if (diagnose && first) {
                const std::string subject = "include " + quoteText(include) + " of style " + quoteText(source->name());
                if (read.byteOrderMark)
                    diagnostics.note("encoding", read.location, 1, subject,
                                     "the script include starts with a UTF-8 byte-order mark, which the read skips");
                if (!read.failure.empty())
                    diagnostics.error("unreadable", source->location(), number, subject,
                                      cannotRead("script include", read.location, read.failure) +
                                          "; an empty line stands in its place");
                else if (body.empty())
                    diagnostics.warning("unreadable", source->location(), number, subject,
                                        "the script include " + read.location + " is empty");
                reportNestedIncludes(diagnostics, body, read.location, subject);
            }
            script += body;
            if (source) {
                unsigned lines = 1;
                for (char c : body) lines += c == '\n';
                source->addIncludeLines(include, read.location, lines);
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
        prepareStyle(name, StyleUse(), {}, {});
    }
    auto prepared = prepared_.find(name);
    const PreparedStyle ready = std::move(prepared->second);
    prepared_.erase(prepared);
    for (const HeldConfigMessage& message : ready.messages)
        writeConfigMessage(message.severity, message.prefix, message.text);
    if (!ready.failure.empty()) return fail(name, ready.failure);

    const std::string subject = "style " + quoteText(name);
    const StyleSource& source = *ready.source;
    StyleTrials::Outcome outcome;
    if (!styleTrials_.take(name, outcome))
        return fail(name, compileReport(name, "no javascript script engine available"));
    if (!outcome.success) {
        // The engine counts lines of the assembled script: the finding and
        // the message name the document (style or include) and its line.
        const StyleSource::Place place = source.place(engineLine(outcome.message));
        const std::string& location = place.line ? place.location : source.location();
        const std::string message =
            "the style does not compile: " + printable(source.relocate(outcome.message)) + kNotStyled;
        catalog_.diagnostics.error("style-compile", location, place.line, subject, message);
        return fail(name, compileReport(name, outcome.message));
    }
    reportFaults(source, outcome.faults);
    defined_[name] = std::move(outcome.defined);
    if (!last) catalog_.compiledStyles[name] = outcome.script;
    script = std::move(outcome.script);
    return true;
}

void StyleCompiler::reportFaults(const StyleSource& source, const std::vector<StyleTrials::Fault>& faults)
{
    // The style compiles and its layers get it: a function that throws for
    // a feature leaves that feature without its style when the viewer draws
    // it. On the layer's own data that is an error; on a feature without
    // attributes it may only be a function that needs an attribute every
    // real feature has.
    const std::string subject = "style " + quoteText(source.name());
    for (const StyleTrials::Fault& fault : faults) {
        const StyleSource::Place place = source.place(fault.line);
        const std::string& location = place.line ? place.location : source.location();
        const bool own = !fault.call.sample.empty();
        const std::string message = "the style function " + printable(fault.call.function, 60) +
                                    "() throws when run on " +
                                    (own ? "the first feature of " + printable(fault.call.sample, 400)
                                         : std::string("a feature without attributes")) +
                                    ": " + printable(fault.message) +
                                    (own ? "; the viewer draws such features without their style"
                                         : "; the viewer draws features that lack what it reads without their style");
        if (own)
            catalog_.diagnostics.error("style-runtime", location, place.line, subject, message);
        else
            catalog_.diagnostics.warning("style-runtime", location, place.line, subject, message);
        // The viewer's read still builds the layers with the style: said
        // only at debug detail.
        reportConfigDebug(styleReport(location, place.line, subject, message));
    }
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
