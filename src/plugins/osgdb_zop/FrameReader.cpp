/*
 * Reads a frame document, JSON that lists viewpoints, options, effects, modules and maps, into a
 * ConfigCatalog. readFrame derives the map folder from the frame's location and passes on to
 * readFrameDocument, which parses the text, takes the viewpoints, sorts the rest into entries with
 * frameEntries, announces the documents to fetch, and then reads options, effects, modules and
 * maps in that order. frameEntries compares names with the catalog, so it has to run before those
 * reads add to it. Its entries point into the parsed tree and must not outlive it. Faulty input is
 * skipped or partly used, and reported when diagnostics are on.
 */
#include "FrameReader.h"

#include "ConfigMessages.h"
#include "EarthOptionNames.h"
#include "JsonConfig.h"
#include "LocationChecks.h"
#include "MapDocumentReader.h"

#include <zop/ServerUrl.h>

#include <iterator>
#include <optional>
#include <set>

namespace zop {

namespace {

// Components of a location's path; empty ones (leading, trailing or doubled
// slashes) do not count.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive so that the piece after the last slash is handled too. For
    // "/atlas//base/" the pieces are "", "atlas", "", "base" and "", and the length test below
    // keeps "atlas" and "base". An empty path makes one pass and gives nothing.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Members the read looks at, sorted.
const std::vector<std::string> kFrameDocumentMembers = {"frame", "viewpoints"};
// These are the keys that frameEntries looks up in the 'frame' object. A key added there belongs
// here as well, or the check for unknown members is handed a list that lacks it.
const std::vector<std::string> kFrameMembers = {"effects", "maps", "modules", "options"};

// Parses the rest of the stream's text as the frame, keeping the text for a
// report of a failure. The parse from text reads the text in place, where a
// parse from the stream goes through it a character at a time; the tree and
// its lines are the same.
bool parseFrame(std::istream& in, jsonxx::Object& frame, std::string& text)
{
    std::streambuf* buffer = in.rdbuf();
    // On this path text stays empty, which readFrameDocument takes to mean that there is no text
    // to show in a report.
    if (!buffer || !in.good()) {
        jsonxx::clearParseFailure();
        return frame.parse(in);
    }
    char chunk[1 << 14];
    // Reads until sgetn delivers nothing more; a short chunk does not end the loop. A text of
    // 40000 bytes comes as 16384, 16384 and 7232, then 0. Reading from the buffer directly leaves
    // the stream's own state flags as they were.
    for (std::streamsize n; (n = buffer->sgetn(chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    return frame.parse(text);
}

// Does nothing when the key is absent, so a caller can use it as soon as a typed has<>() fails,
// without telling a missing member from a misplaced one. It does not check the kind itself:
// calling it for a member of the right kind would report that member.
void reportWrongKind(DiagnosticReport& report, const jsonxx::Object& object, const std::string& key,
                     const LazySubject& subject, const std::string& expected, const std::string& instead)
{
    auto it = object.members().find(key);
    if (it == object.members().end()) return;
    report.error("ignored-value", report.frameLocation, it->second->line(), subject,
                 quoteText(key) + " is " + kindName(*it->second) + ", not " + expected + "; it is ignored (" + instead +
                     ")");
}

// For list elements that have no usable name: the line comes from the element itself and the
// caller supplies the subject. Callers test that diagnostics are on before they come here.
void reportNotObject(DiagnosticReport& report, const jsonxx::Value& element, const std::string& subject,
                     const std::string& what)
{
    report.error("not-object", report.frameLocation, element.line(), subject,
                 what + " is " + kindName(element) + ", not an object; it is skipped");
}

} // namespace

void readFrame(ConfigCatalog& catalog, std::istream& in, const osgEarth::URIContext& context)
{
    // Only the path of the frame location matters: its second component
    // names the map folder on the server. Local names (a leading "/", a
    // drive letter) read as a host alone and give no folder.
    ServerUrl location;
    std::string path;
    if (parseServerUrl(context.referrer().c_str(), location)) path = location.path;

    MapReadOptions options;
    const std::vector<std::string> parts = pathComponents(path);
    // With fewer than four components the folder keeps its default. "/maps/europe/conf/frame.json"
    // has four and gives "europe"; "/maps/europe/frame.json" has three and gives none.
    if (parts.size() >= 4) options.mapFolder = parts[1];

    readFrameDocument(catalog, in, options);
}

// Decides for each listed item whether it will be read, without changing the catalog or reporting
// anything. The prefetch and the readers work from the same verdicts, so they agree on what is
// skipped. The element and value pointers refer into body's tree.
FrameEntries frameEntries(const ConfigCatalog& catalog, const jsonxx::Object& body)
{
    FrameEntries found;
    const auto& members = body.members();
    // Returns null both for an absent list and for a member of another kind; wrongKind tells the
    // two apart, so that the caller can report the second and pass over the first.
    auto list = [&](const char* key, FrameEntries::List& into) -> const jsonxx::Array* {
        auto it = members.find(key);
        if (it == members.end()) return nullptr;
        if (!it->second->is<jsonxx::Array>()) {
            into.wrongKind = true;
            return nullptr;
        }
        return &it->second->get<jsonxx::Array>();
    };
    auto entry = [](const jsonxx::Value* element, const jsonxx::Value* value, const std::string& name, unsigned line,
                    FrameEntry::Skip skip) {
        FrameEntry made;
        made.name = name;
        made.element = element;
        made.value = value;
        made.line = line;
        made.skip = skip;
        return made;
    };

    // An 'options' member that is not a string leaves hasOptions false, just like a missing one.
    // readFrameDocument tells them apart when it reports.
    if (body.has<jsonxx::String>("options")) {
        found.hasOptions = true;
        found.optionsName = body.get<jsonxx::String>("options");
        found.optionsLine = memberLine(body, "options");
    }

    if (const jsonxx::Array* effects = list("effects", found.effects)) {
        std::set<std::string> named;
        for (const jsonxx::Value* element : effects->elements()) {
            if (!element->is<jsonxx::Object>()) {
                // Passing the same pointer as element and value marks that the element itself is
                // not an object. The readers compare the two to tell this from a named member
                // whose settings are not an object, since both carry NotObject.
                found.effects.entries.push_back(
                    entry(element, element, std::string(), element->line(), FrameEntry::Skip::NotObject));
                continue;
            }
            // Each member of an element is an effect; the first naming wins.
            for (const auto& member : element->get<jsonxx::Object>().members()) {
                FrameEntry::Skip skip = FrameEntry::Skip::None;
                // The repeat test comes before the kind test, and a name is recorded once it has
                // been accepted. For [{"a": 1}, {"a": {}}, {"a": 2}] the first is NotObject, the
                // second is read, and the third is RepeatedEffect. Names already in the catalog
                // from before this frame count as repeats too.
                if (named.count(member.first) || catalog.effects.count(member.first))
                    skip = FrameEntry::Skip::RepeatedEffect;
                else if (!member.second->is<jsonxx::Object>())
                    skip = FrameEntry::Skip::NotObject;
                else
                    named.insert(member.first);
                found.effects.entries.push_back(
                    entry(element, member.second, member.first, member.second->line(), skip));
            }
        }
    }

    if (const jsonxx::Array* modules = list("modules", found.modules)) {
        for (const jsonxx::Value* element : modules->elements()) {
            if (!element->is<jsonxx::Object>()) {
                found.modules.entries.push_back(
                    entry(element, element, std::string(), element->line(), FrameEntry::Skip::NotObject));
                continue;
            }
            // One module per element: its first member (in name order).
            const jsonxx::Object& object = element->get<jsonxx::Object>();
            // Without this branch, begin() below would be dereferenced on an object with no
            // members. The entry gets a null value, so readers have to test for EmptyModule before
            // they use it.
            if (object.empty()) {
                found.modules.entries.push_back(
                    entry(element, nullptr, std::string(), element->line(), FrameEntry::Skip::EmptyModule));
                continue;
            }
            const auto first = object.members().begin();
            found.modules.entries.push_back(
                entry(element, first->second, first->first, first->second->line(),
                      first->second->is<jsonxx::Object>() ? FrameEntry::Skip::None : FrameEntry::Skip::NotObject));
        }
    }

    if (const jsonxx::Array* maps = list("maps", found.maps)) {
        for (const jsonxx::Value* element : maps->elements()) {
            // Repeated names are not marked here, unlike for effects: a map listed again still
            // counts for the map order, so readMaps has to see it.
            FrameEntry::Skip skip = FrameEntry::Skip::None;
            std::string name;
            if (!element->is<jsonxx::Object>())
                skip = FrameEntry::Skip::NotObject;
            else if (!element->get<jsonxx::Object>().has<jsonxx::String>("name"))
                skip = FrameEntry::Skip::WithoutName;
            else
                name = element->get<jsonxx::Object>().get<jsonxx::String>("name");
            found.maps.entries.push_back(entry(element, element, name, element->line(), skip));
        }
    }
    return found;
}

namespace {

// Announces the options, effect and map documents the frame's entries name
// that the read will ask for (the ones not read yet).
void prefetchFrameDocuments(ConfigCatalog& catalog, const FrameEntries& entries)
{
    // The conditions below have to match those of the readers, or documents are fetched that
    // nobody reads. Repeated effects are already marked by frameEntries, but a map listed twice
    // and not yet read is requested twice. Modules have no document of their own and add no
    // request.
    std::vector<DocumentRequest> requests;
    if (entries.hasOptions && !catalog.options.count(entries.optionsName))
        requests.push_back({DocumentKind::Options, entries.optionsName});
    for (const FrameEntry& effect : entries.effects.entries)
        if (effect.skip == FrameEntry::Skip::None) requests.push_back({DocumentKind::Effect, effect.name});
    for (const FrameEntry& map : entries.maps.entries)
        if (map.skip == FrameEntry::Skip::None && !catalog.maps.count(map.name))
            requests.push_back({DocumentKind::Map, map.name});
    if (!requests.empty()) catalog.reader->prefetch(requests);
}

// With diagnostics on: what a map entry of the frame holds that the read
// will not use as written.
void diagnoseMapEntry(DiagnosticReport& diagnostics, const jsonxx::Object& entry, unsigned line,
                      const std::string& name)
{
    const LazySubject subject = LazySubject::named("map", name);
    diagnostics.unknownMembers(entry, mapMembers(), diagnostics.frameLocation, subject, "the map's entry");
    // A 'local' of another kind, such as the string "true", counts as false in readMaps.
    if (entry.members().count("local") && !entry.has<jsonxx::Boolean>("local"))
        reportWrongKind(diagnostics, entry, "local", subject, "true or false", "the map is not local");

    // try_emplace leaves an existing record alone, so later listings are compared with the first
    // one, whose settings are the ones in use.
    const auto [first, isFirst] = diagnostics.maps.try_emplace(name);
    if (isFirst) {
        first->second.entry = &entry;
        first->second.entryLine = line;
        return;
    }
    // An identical repeat changes nothing but the order and is a warning. If 'base' is listed
    // plainly and then again with local: true, the second settings are lost, which makes it an
    // error.
    if (first->second.entry && sameJson(*first->second.entry, entry))
        diagnostics.warning("duplicate-map", diagnostics.frameLocation, line, subject,
                            "map " + quoteText(name) + " is listed again (first on line " +
                                std::to_string(first->second.entryLine) + "); the map is ordered by its last entry");
    else
        diagnostics.error("duplicate-map", diagnostics.frameLocation, line, subject,
                          "map " + quoteText(name) +
                              " is listed again with other settings; only the first entry (line " +
                              std::to_string(first->second.entryLine) + ") is used");
}

// Reads the effects that frameEntries accepted and reports the others. readEffectDocument gets the
// whole element rather than the value, because it looks the settings up by name again.
void readEffects(ConfigCatalog& catalog, const FrameEntries::List& effects)
{
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();
    for (const FrameEntry& effect : effects.entries) {
        const std::string subject = "effect " + quoteText(effect.name);
        switch (effect.skip) {
        case FrameEntry::Skip::None:
            readEffectDocument(catalog, effect.element->get<jsonxx::Object>(), effect.name, effect.line);
            break;
        case FrameEntry::Skip::RepeatedEffect:
            if (diagnose)
                diagnostics.error("duplicate-effect", diagnostics.frameLocation, effect.line, subject,
                                  "effect " + quoteText(effect.name) +
                                      " is named again; these settings are not used, the first naming wins");
            break;
        default:
            if (!diagnose) break;
            // Equal pointers mean the list element was no object and has no name to report;
            // otherwise the element was an object and this one member's settings were of the wrong
            // kind.
            if (effect.element == effect.value)
                reportNotObject(diagnostics, *effect.element, "frame", "an element of 'effects'");
            else
                diagnostics.error("not-object", diagnostics.frameLocation, effect.line, subject,
                                  "the settings of effect " + quoteText(effect.name) + " are " +
                                      kindName(*effect.value) + ", not an object; the effect is skipped");
            break;
        }
    }
}

// Unlike effects, a module named again is not skipped: its settings are merged over the earlier
// ones. Empty elements are passed over without a report.
void readModules(ConfigCatalog& catalog, const FrameEntries::List& modules, MapReadOptions& readOptions)
{
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();
    for (const FrameEntry& module : modules.entries) {
        // This has to come first, since the value of such an entry is null and the steps below
        // count on a first member.
        if (module.skip == FrameEntry::Skip::EmptyModule) continue;
        if (module.element == module.value) {
            if (diagnose) reportNotObject(diagnostics, *module.element, "frame", "an element of 'modules'");
            continue;
        }
        const std::string subject = "module " + quoteText(module.name);
        if (diagnose) {
            // One module per element: members after the first (in name order) are not read.
            const auto& members = module.element->get<jsonxx::Object>().members();
            // Starts at the second member; there is a first one, as empty elements were passed
            // over above. For {"panorama": {}, "compass": {}} the module read is compass, and
            // panorama is reported here, whatever order they were written in.
            for (auto extra = std::next(members.begin()); extra != members.end(); ++extra)
                diagnostics.error("ignored-member", diagnostics.frameLocation, extra->second->line(),
                                  "module " + quoteText(extra->first),
                                  "module " + quoteText(extra->first) + " shares an element of 'modules' with " +
                                      quoteText(module.name) + ", which alone is read" + kDash +
                                      "give each module its own { }");
            // Has to run before readModuleEntry, which adds the name to the catalog and would make
            // a first naming look like a repeat.
            if (catalog.modules.count(module.name) && module.skip == FrameEntry::Skip::None)
                diagnostics.warning("duplicate-module", diagnostics.frameLocation, module.line, subject,
                                    "module " + quoteText(module.name) +
                                        " is named again; its settings are merged over the earlier ones");
        }
        if (module.skip == FrameEntry::Skip::None) {
            readModuleEntry(catalog, module.element->get<jsonxx::Object>(), readOptions, module.name);
        } else if (diagnose) {
            diagnostics.error("not-object", diagnostics.frameLocation, module.line, subject,
                              "the settings of module " + quoteText(module.name) + " are " + kindName(*module.value) +
                                  ", not an object; the module is skipped");
        }
    }
}

// Records the map order and reads the document of each map not yet in the catalog. The kind of an
// element is tested first, because the code after it takes the element as an object.
void readMaps(ConfigCatalog& catalog, const FrameEntries::List& maps, MapReadOptions& readOptions)
{
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();
    for (const FrameEntry& map : maps.entries) {
        if (map.skip == FrameEntry::Skip::NotObject) {
            if (diagnose) reportNotObject(diagnostics, *map.element, "frame", "an element of 'maps'");
            continue;
        }
        const jsonxx::Object& entry = map.element->get<jsonxx::Object>();
        if (map.skip == FrameEntry::Skip::WithoutName) {
            if (!diagnose) continue;
            const auto found = entry.members().find("name");
            diagnostics.error("map-without-name", diagnostics.frameLocation, map.line, "frame",
                              found == entry.members().end()
                                  ? std::string("a map entry has no 'name'; it is skipped") + kDash +
                                        "give the map's name, e.g. name: 'base'"
                                  : "the 'name' of a map entry is " + kindName(*found->second) +
                                        ", not a string; the entry is skipped");
            continue;
        }
        // Repeats are added as well: base, roads, base gives three names in mapOrder, while the
        // document of base is read once.
        catalog.mapOrder.push_back(map.name);
        // Set anew for each map, because readOptions is shared by the loop: without the reset a
        // local map would make the ones after it local too. The value of the last map remains in
        // the caller's options.
        readOptions.local = entry.has<jsonxx::Boolean>("local") && entry.get<jsonxx::Boolean>("local");
        if (diagnose) diagnoseMapEntry(diagnostics, entry, map.line, map.name);
        // A map listed again keeps the document (and "local") of its first entry.
        if (!catalog.maps.count(map.name)) readMapDocument(catalog, map.name, entry, readOptions);
    }
    // The entries go with the frame's tree.
    for (auto& source : diagnostics.maps) source.second.entry = nullptr;
}

} // namespace

// Fills the catalog from one frame. The map order starts afresh, while viewpoints, effects,
// modules and maps are added to what the catalog already holds. A missing or misplaced part is
// left out and the rest is still read.
void readFrameDocument(ConfigCatalog& catalog, std::istream& in, MapReadOptions& readOptions)
{
    catalog.mapOrder.clear();
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();

    // A frame that fails to parse is used as far as it was read.
    jsonxx::Object frame;
    std::string text;
    std::optional<jsonxx::RepeatedMembers> repeats;
    if (diagnostics.detailed()) repeats.emplace();
    const bool parsed = parseFrame(in, frame, text);
    if (diagnose) {
        // The text is empty when the parse went straight from the stream, and then there is
        // nothing to pass on. A failed parse is reported even so, with a null text.
        if (parsed && !text.empty())
            diagnostics.parsedDocument(diagnostics.frameLocation, text, repeats ? &*repeats : nullptr, "frame");
        if (!parsed)
            diagnostics.parseFailed(diagnostics.frameLocation, text.empty() ? nullptr : &text, "frame",
                                    "the frame is used as far as it was read");
        diagnostics.unknownMembers(frame, kFrameDocumentMembers, diagnostics.frameLocation, "frame",
                                   "the frame document");
    }
    // Swapping with an empty string gives the memory back, where clear() may keep the capacity.
    // The reports above are the last to use the text, and the documents still to be read can be
    // many.
    std::string().swap(text);

    // Viewpoints stand beside 'frame', not inside it, and are taken before the check for 'frame'
    // below, so a document without that object still gives its viewpoints.
    if (frame.has<jsonxx::Array>("viewpoints")) {
        for (const jsonxx::Value* element : frame.get<jsonxx::Array>("viewpoints").elements()) {
            if (!element->is<jsonxx::Object>()) {
                if (diagnose) reportNotObject(diagnostics, *element, "frame", "a viewpoint");
                continue;
            }
            if (diagnose)
                checkViewpoint(diagnostics, element->get<jsonxx::Object>(), diagnostics.frameLocation, element->line());
            osgEarth::Config conf;
            jsonToConfig(element->get<jsonxx::Object>(), conf);
            catalog.viewpoints.push_back(osgEarth::Viewpoint(conf));
        }
    } else if (diagnose) {
        reportWrongKind(diagnostics, frame, "viewpoints", "frame", "a list", "no viewpoints are read");
    }

    if (!frame.has<jsonxx::Object>("frame")) {
        // Reported as missing only after a full parse, since a parse that broke off may have
        // stopped before reaching 'frame'. If the member is there but of another kind, the report
        // that follows covers it, so the two do not both appear.
        if (diagnose && parsed && !frame.members().count("frame"))
            diagnostics.error("missing-member", diagnostics.frameLocation, 0, "frame",
                              "the frame document has no 'frame' object, so no options, effects, modules or maps "
                              "are read \xE2\x80\x94 put them in frame: { ... }");
        if (diagnose)
            reportWrongKind(diagnostics, frame, "frame", "frame", "an object",
                            "no options, effects, modules or maps are read");
        return;
    }
    const jsonxx::Object& body = frame.get<jsonxx::Object>("frame");
    // Taken before the readers run: once this frame's effects were in the catalog, they would be
    // marked as repeats. The pointers in entries stay valid because frame lives until this
    // function returns.
    const FrameEntries entries = frameEntries(catalog, body);
    prefetchFrameDocuments(catalog, entries);
    if (diagnose) diagnostics.unknownMembers(body, kFrameMembers, diagnostics.frameLocation, "frame", "'frame'");

    if (entries.hasOptions) {
        if (!catalog.options.count(entries.optionsName))
            readOptionsDocument(catalog, entries.optionsName, entries.optionsLine);
    } else if (diagnose) {
        // Reached for a missing name too, for which reportWrongKind stays silent.
        reportWrongKind(diagnostics, body, "options", "frame", "a string (the options document's name)",
                        "the map takes the default options");
    }

    readEffects(catalog, entries.effects);
    if (diagnose && entries.effects.wrongKind)
        reportWrongKind(diagnostics, body, "effects", "frame", "a list", "no effects are read");
    // Modules come before maps so far as the shared readOptions go: readMaps overwrites its local
    // setting, and here the modules still see the caller's value.
    readModules(catalog, entries.modules, readOptions);
    if (diagnose && entries.modules.wrongKind)
        reportWrongKind(diagnostics, body, "modules", "frame", "a list", "no modules are read");
    readMaps(catalog, entries.maps, readOptions);
    if (diagnose && entries.maps.wrongKind)
        reportWrongKind(diagnostics, body, "maps", "frame", "a list", "no maps are read");
}

// Reads the named options document into the catalog and makes it the current one. It does not test
// whether the name was read before; the caller does. The line is where the frame names the
// document, for reports.
void readOptionsDocument(ConfigCatalog& catalog, const std::string& name, unsigned line)
{
    // The entry is created before the document is read, so a name whose document fails is still
    // present, with empty options, and later lookups by name do not fetch it again.
    jsonxx::Object& entry = catalog.options[name];
    catalog.optionsName = name;
    const Document document = readDocument(catalog, DocumentKind::Options, name);

    // What was read before a parse failure is kept.
    jsonxx::Object parsed;
    DiagnosticReport& diagnostics = catalog.diagnostics;
    std::optional<jsonxx::RepeatedMembers> repeats;
    if (diagnostics.detailed()) repeats.emplace();
    if (parsed.parse(document.text)) {
        if (diagnostics.active())
            diagnostics.parsedDocument(document.location, document.text, repeats ? &*repeats : nullptr,
                                       "options " + quoteText(name));
    } else {
        reportConfigError("can't parse options file " + name);
        // reportConfigError has been called by now, whether or not diagnostics are on. A document
        // that could not be fetched is reported at the frame's line that names it; one that
        // arrived but did not parse is reported at its own location.
        if (!diagnostics.active()) {
        } else if (!document.failure.empty()) {
            diagnostics.error("unreadable", diagnostics.frameLocation, line, "options " + quoteText(name),
                              cannotRead("options document", document.location, document.failure) +
                                  "; the map takes the default options");
        } else {
            diagnostics.parseFailed(document.location, &document.text, "options " + quoteText(name),
                                    "the options before this point are used");
        }
    }
    // Runs after success and failure alike, so options read before a syntax error still take
    // effect.
    entry.merge(parsed);
}

// Builds an effect in two layers, first the settings written in the frame and then the effect's
// own document over them. The frame's layer is merged before the fetch, so it stands whatever
// becomes of the document.
void readEffectDocument(ConfigCatalog& catalog, const jsonxx::Object& element, const std::string& name, unsigned line)
{
    // Returns before catalog.effects[name] would create an entry, so settings of the wrong kind
    // leave no empty effect behind.
    if (!element.has<jsonxx::Object>(name)) return;
    jsonxx::Object& entry = catalog.effects[name];
    entry.merge(element.get<jsonxx::Object>(name));
    const Document document = readDocument(catalog, DocumentKind::Effect, name);

    // The effect document overrides the frame's settings, but only whole:
    // a document that does not parse leaves the settings alone, silently.
    jsonxx::Object parsed;
    DiagnosticReport& diagnostics = catalog.diagnostics;
    std::optional<jsonxx::RepeatedMembers> repeats;
    if (diagnostics.detailed()) repeats.emplace();
    const std::string subject = diagnostics.active() ? "effect " + quoteText(name) : std::string();
    if (parsed.parse(document.text)) {
        if (diagnostics.active())
            diagnostics.parsedDocument(document.location, document.text, repeats ? &*repeats : nullptr, subject);
        entry.merge(parsed);
        return;
    }
    if (!diagnostics.active()) return;
    // Effects may live in the frame alone: a missing document is worth a
    // note, one that could not be fetched a warning.
    const std::string alone = "; the frame's settings are used alone";
    // An empty failure means the text arrived but did not parse. Otherwise the fetch failed, and
    // documentAbsent separates a document that does not exist from one that could not be reached.
    if (document.failure.empty())
        diagnostics.parseFailed(document.location, &document.text, subject, "the effect document is not used");
    else if (documentAbsent(document.failure))
        diagnostics.note("unreadable", diagnostics.frameLocation, line, subject,
                         "effect " + quoteText(name) + " has no effect document (" + document.location + ": " +
                             document.failure + ")" + alone);
    else
        diagnostics.warning("unreadable", diagnostics.frameLocation, line, subject,
                            cannotRead("effect document", document.location, document.failure) + alone);
}

// Merges one module's settings into the catalog and, for the panorama module, replaces its path
// with the resolved one. The path checks after that serve the diagnostics and change no settings.
void readModuleEntry(ConfigCatalog& catalog, const jsonxx::Object& element, MapReadOptions& readOptions,
                     const std::string& name)
{
    if (!element.has<jsonxx::Object>(name)) return;
    const jsonxx::Object& settings = element.get<jsonxx::Object>(name);
    jsonxx::Object& entry = catalog.modules[name];
    entry.merge(settings);

    // Tests the settings of this element, not the merged entry, so a path resolved for an earlier
    // naming of the module is not resolved a second time.
    if (!settings.has<jsonxx::String>("path")) return;
    const std::string& path = settings.get<jsonxx::String>("path");
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const unsigned line = memberLine(settings, "path");
    const LazySubject subject = LazySubject::named("module", name);
    // Only the panorama viewer lives on the atlas server next to the maps.
    const std::string resolved = name == "panorama" ? resolveServerPath(path, readOptions) : path;
    if (name == "panorama") {
        reportServerPath(diagnostics, path, resolved, diagnostics.frameLocation, line, subject);
        // Must follow the merge, which puts the path as written into the entry. It is done with
        // diagnostics off as well, since the catalog has to hold the resolved path either way.
        entry.set("path", jsonxx::Value(resolved));
    }
    if (!diagnostics.active()) return;
    checkUrlScheme(diagnostics, path, resolved, diagnostics.frameLocation, line, subject);
    checkLocalFile(diagnostics, resolved, "the module's path", diagnostics.frameLocation, line, subject);
}

} // namespace zop
