// The frame document: viewpoints, options, effects, modules and the maps it
// names, read into the catalogue of one read.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "JsonConfig.h"

#include <zop/ServerUrl.h>

#include <iterator>
#include <sstream>

namespace zop {

namespace {

// Components of a location's path; empty ones (leading, trailing or doubled
// slashes) do not count.
std::vector<std::string> pathComponents(const std::string& path)
{
    // For "/a//b" the search yields an empty piece, "a", another empty piece and "b", and the
    // result is {"a", "b"}. An empty path gives an empty list.
    std::vector<std::string> parts;
    size_t start = 0;
    // The start may equal the size, after a trailing slash or for an empty path. The piece is then
    // empty and dropped, and the step past the end stops the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Members the read looks at, sorted.
const std::vector<std::string> frameDocumentMembers = {"frame", "viewpoints"};
// The members readFrameDocument takes from the inner "frame" object. One that is newly read there
// belongs in this list too, at its sorted place.
const std::vector<std::string> frameMembers = {"effects", "maps", "modules", "options"};

// Parses the frame counting lines, so that its values and a failure have
// them. Reads exactly what a plain parse of `in` reads.
bool parseFrameCounted(std::istream& in, jsonxx::Object& frame, DiagnosticReport& report)
{
    // A stream without a buffer has nothing to wrap in the line counter, so it is given to the
    // plain parse, which deals with the stream's bad state itself.
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) return frame.parse(in);
    // Clears what an earlier parse left behind, so that a failure reported below belongs to this
    // frame.
    jsonxx::clearParseFailure();
    jsonxx::linenobuf lines(buffer);
    std::istream counted(&lines);
    // The wrapping stream starts out good whatever state `in` is in. Copying the state over makes
    // a stream that has already failed or ended behave as it would in a plain parse.
    counted.clear(in.rdstate());
    const bool ok = frame.parse(counted);
    // The parse worked on the wrapper, so its final state has to be carried back to `in`. clear()
    // stores the state before it throws, so the state arrives even when the exception is
    // swallowed.
    try {
        in.clear(counted.rdstate());
    } catch (...) {
        // As in a plain parse: the caller's exception mask turns nothing into a throw.
    }
    if (!ok) {
        // Only a string buffer can give its whole text back after the parse has consumed it. For a
        // file or other source the report gets a null text.
        const std::stringbuf* text = dynamic_cast<const std::stringbuf*>(buffer);
        const std::string copy = text ? text->str() : std::string();
        report.parseFailed(report.frameLocation, text ? &copy : nullptr, "frame",
                           "the frame is used as far as it was read");
    }
    return ok;
}

// Parses the rest of the stream's text as the frame: the parse from text
// reads the text in place, where a parse from the stream goes through it a
// character at a time; the tree is the same. Nothing reads the stream after.
void parseFrameText(std::istream& in, jsonxx::Object& frame)
{
    std::streambuf* buffer = in.rdbuf();
    // A stream that is not good goes to the stream parse, which respects its state. Reading the
    // buffer directly would ignore that state and could return text the stream would refuse to
    // give.
    if (!buffer || !in.good()) {
        frame.parse(in);
        return;
    }
    std::string text;
    char chunk[1 << 14];
    // Reads from the buffer in pieces of up to 16384 bytes until it yields nothing. This goes past
    // the stream object, so `in` gets no end-of-file flag. The parse result below is not checked,
    // since a partly read frame is used.
    for (std::streamsize n; (n = buffer->sgetn(chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    frame.parse(text);
}

// Says nothing when the key is absent. Callers can therefore use it whenever a typed look-up
// fails, and only a member that is present with the wrong type is reported.
void reportWrongKind(DiagnosticReport& report, const jsonxx::Object& object, const std::string& key,
                     const std::string& subject, const std::string& expected, const std::string& instead)
{
    auto it = object.members().find(key);
    if (it == object.members().end()) return;
    report.error("ignored-value", report.frameLocation, it->second->line(), subject,
                 quoteText(key) + " is " + kindName(*it->second) + ", not " + expected + "; it is ignored (" + instead +
                     ")");
}

// The index must be within the list, as it is read without a check. The message takes its line
// from the element itself.
void reportNotObject(DiagnosticReport& report, const jsonxx::Array& list, size_t i, const std::string& subject,
                     const std::string& what)
{
    const jsonxx::Value& element = *list.elements()[i];
    report.error("not-object", report.frameLocation, element.line(), subject,
                 what + " is " + kindName(element) + ", not an object; it is skipped");
}

} // namespace

void ConfigCatalog::readFrame(std::istream& in, const osgEarth::URIContext& context)
{
    // Only the path of the frame location matters: its second component
    // names the map folder on the server. Local names (a leading "/", a
    // drive letter) read as a host alone and give no folder.
    ServerUrl location;
    // Stays empty when the referrer can't be parsed as a server address. There are then no
    // components and the map folder keeps its default.
    std::string path;
    if (parseServerUrl(context.referrer().c_str(), location)) path = location.path;

    // Hides the catalogue's own `options` member for the rest of this method; here the name means
    // the settings passed along to the map and module steps.
    MapReadOptions options;
    const std::vector<std::string> parts = pathComponents(path);
    // Four components are needed before the second is taken: "/atlas/north/frames/main" gives
    // "north", while "/atlas/north/main" has three and gives no folder.
    if (parts.size() >= 4) options.mapFolder = parts[1];

    readFrameDocument(in, options);
}

// Reads viewpoints, options, effects, modules and maps, in that order. Modules must come before
// maps: the map loop changes readOptions.local, and the module step resolves paths with the same
// readOptions.
void ConfigCatalog::readFrameDocument(std::istream& in, MapReadOptions& readOptions)
{
    // Only the order is started afresh. Viewpoints are added to those already held, and options,
    // effects and maps already in the catalogue are not read again, as the find() tests below
    // show.
    mapOrder.clear();

    // A frame that fails to parse is used as far as it was read.
    jsonxx::Object frame;
    const bool diagnose = diagnostics.active();
    bool parsed = true; // with diagnostics on: a missing "frame" may just be a syntax error's doing
    if (diagnose)
        parsed = parseFrameCounted(in, frame, diagnostics);
    else
        parseFrameText(in, frame);
    if (diagnose)
        diagnostics.unknownMembers(frame, frameDocumentMembers, diagnostics.frameLocation, "frame",
                                   "the frame document");

    // Elements the document must give in a certain form are taken with the
    // guarded accessors; one that is wrong is skipped alone (AccessError),
    // the rest of the frame is read.
    if (frame.has<jsonxx::Array>("viewpoints")) {
        const jsonxx::Array& list = frame.get<jsonxx::Array>("viewpoints");
        for (size_t i = 0; i < list.size(); ++i) {
            // The try block stands inside the loop so that a wrong element costs only itself. The
            // viewpoint is added last, after the conversions, so an element that throws leaves
            // nothing in the list.
            try {
                osgEarth::Config conf;
                jsonToConfig(list.get<jsonxx::Object>(i), conf);
                viewpoints.push_back(osgEarth::Viewpoint(conf));
            } catch (const jsonxx::AccessError&) {
                if (diagnose) reportNotObject(diagnostics, list, i, "frame", "a viewpoint");
            }
        }
    } else if (diagnose) {
        // Also reached when there is no "viewpoints" at all, which is allowed and draws no report.
        reportWrongKind(diagnostics, frame, "viewpoints", "frame", "a list", "no viewpoints are read");
    }

    if (!frame.has<jsonxx::Object>("frame")) {
        // Reported only if the parse succeeded and the member is truly absent. A "frame" of the
        // wrong type is left to the call below, so one mistake gives one message. The line is 0
        // because there is no member to point at.
        if (diagnose && parsed && !frame.members().count("frame"))
            diagnostics.error("missing-member", diagnostics.frameLocation, 0, "frame",
                              "the frame document has no 'frame' object, so no options, effects, modules or maps "
                              "are read \xE2\x80\x94 put them in frame: { ... }");
        if (diagnose)
            reportWrongKind(diagnostics, frame, "frame", "frame", "an object",
                            "no options, effects, modules or maps are read");
        // The viewpoints read above are kept, as they stand outside the "frame" object.
        return;
    }
    const jsonxx::Object& body = frame.get<jsonxx::Object>("frame");
    // Has to run before the steps below, which ask for these documents one by one. The references
    // it works on lead into `frame`, which lives until this method returns.
    prefetchFrameDocuments(body);
    if (diagnose) diagnostics.unknownMembers(body, frameMembers, diagnostics.frameLocation, "frame", "'frame'");

    if (body.has<jsonxx::String>("options")) {
        const std::string& name = body.get<jsonxx::String>("options");
        // The document readers place their messages with this line, so it must be set before each
        // call that reads a document.
        diagnostics.entryLine = memberLine(body, "options");
        if (options.find(name) == options.end()) readOptionsDocument(name);
    } else if (diagnose) {
        reportWrongKind(diagnostics, body, "options", "frame", "a string (the options document's name)",
                        "the map takes the default options");
    }

    if (body.has<jsonxx::Array>("effects")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("effects");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& element = list.get<jsonxx::Object>(i);
                // One element may hold several effects, each member being an effect's name with
                // its settings. This differs from modules, where one element stands for one
                // module.
                for (const auto& member : element.members()) {
                    if (effects.find(member.first) != effects.end()) {
                        if (diagnose)
                            diagnostics.error(
                                "duplicate-effect", diagnostics.frameLocation, member.second->line(),
                                "effect " + quoteText(member.first),
                                "effect " + quoteText(member.first) +
                                    " is named again; these settings are not used, the first naming wins");
                        continue;
                    }
                    // The inner try covers a single effect, so a wrong one leaves its neighbours
                    // in the element to be read. The outer one catches an element that is not an
                    // object.
                    try {
                        diagnostics.entryLine = member.second->line();
                        readEffectDocument(element, member.first);
                    } catch (const jsonxx::AccessError&) {
                        if (diagnose)
                            diagnostics.error("not-object", diagnostics.frameLocation, member.second->line(),
                                              "effect " + quoteText(member.first),
                                              "the settings of effect " + quoteText(member.first) + " are " +
                                                  kindName(*member.second) + ", not an object; the effect is skipped");
                    }
                }
            } catch (const jsonxx::AccessError&) {
                if (diagnose) reportNotObject(diagnostics, list, i, "frame", "an element of 'effects'");
            }
        }
    } else if (diagnose) {
        reportWrongKind(diagnostics, body, "effects", "frame", "a list", "no effects are read");
    }

    if (body.has<jsonxx::Array>("modules")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("modules");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& element = list.get<jsonxx::Object>(i);
                // An empty element is passed over without a report. The test also protects the
                // line below, which would otherwise use the end of an empty map.
                if (element.empty()) continue;
                const auto first = element.members().begin();
                if (diagnose) {
                    // One module per element: members after the first (in name order) are not read.
                    for (auto extra = std::next(first); extra != element.members().end(); ++extra)
                        diagnostics.error("ignored-member", diagnostics.frameLocation, extra->second->line(),
                                          "module " + quoteText(extra->first),
                                          "module " + quoteText(extra->first) +
                                              " shares an element of 'modules' with " + quoteText(first->first) +
                                              ", which alone is read" + kDash + "give each module its own { }");
                    // A repeat whose settings are not an object is not merged at all; it is
                    // reported as an error by the catch below, so no warning about merging is
                    // given for it.
                    if (modules.count(first->first) && first->second->is<jsonxx::Object>())
                        diagnostics.warning("duplicate-module", diagnostics.frameLocation, first->second->line(),
                                            "module " + quoteText(first->first),
                                            "module " + quoteText(first->first) +
                                                " is named again; its settings are merged over the earlier ones");
                }
                try {
                    readModuleEntry(element, readOptions, first->first);
                } catch (const jsonxx::AccessError&) {
                    if (diagnose)
                        diagnostics.error("not-object", diagnostics.frameLocation, first->second->line(),
                                          "module " + quoteText(first->first),
                                          "the settings of module " + quoteText(first->first) + " are " +
                                              kindName(*first->second) + ", not an object; the module is skipped");
                }
            } catch (const jsonxx::AccessError&) {
                if (diagnose) reportNotObject(diagnostics, list, i, "frame", "an element of 'modules'");
            }
        }
    } else if (diagnose) {
        reportWrongKind(diagnostics, body, "modules", "frame", "a list", "no modules are read");
    }

    if (body.has<jsonxx::Array>("maps")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("maps");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& entry = list.get<jsonxx::Object>(i);
                const std::string name = entry.get<jsonxx::String>("name");
                // A map listed twice is entered twice here, although its document is read once.
                mapOrder.push_back(name);
                // Set anew for each entry, so that a local map does not make the next one local. A
                // value that is not a boolean counts as false.
                readOptions.local = entry.has<jsonxx::Boolean>("local") && entry.get<jsonxx::Boolean>("local");
                if (diagnose) diagnoseMapEntry(entry, list.elements()[i]->line(), name);
                // A map listed again keeps the document (and "local") of its first entry.
                if (maps.find(name) == maps.end()) readMapDocument(name, entry, readOptions);
            } catch (const jsonxx::AccessError&) {
                if (!diagnose) continue;
                // The exception does not say which look-up failed, so the entry is tested again:
                // either the element is no object, or its "name" is missing or not a string.
                if (!list.has<jsonxx::Object>(i)) {
                    reportNotObject(diagnostics, list, i, "frame", "an element of 'maps'");
                } else {
                    const jsonxx::Object& entry = list.get<jsonxx::Object>(i);
                    const auto found = entry.members().find("name");
                    diagnostics.error(
                        "map-without-name", diagnostics.frameLocation, list.elements()[i]->line(), "frame",
                        found == entry.members().end() ? std::string("a map entry has no 'name'; it is skipped") +
                                                             kDash + "give the map's name, e.g. name: 'base'"
                                                       : "the 'name' of a map entry is " + kindName(*found->second) +
                                                             ", not a string; the entry is skipped");
                }
            }
        }
    } else if (diagnose) {
        reportWrongKind(diagnostics, body, "maps", "frame", "a list", "no maps are read");
    }
}

// Collects the documents the frame will need and asks the reader for them together. Modules are
// left out because readModuleEntry fetches no document. These tests must be kept in step with the
// ones in readFrameDocument.
void ConfigCatalog::prefetchFrameDocuments(const jsonxx::Object& body)
{
    // The same entries, in the same forms, as the steps below read.
    std::vector<DocumentRequest> requests;
    if (body.has<jsonxx::String>("options")) {
        const std::string& name = body.get<jsonxx::String>("options");
        if (options.find(name) == options.end()) requests.push_back({DocumentKind::Options, name});
    }
    if (body.has<jsonxx::Array>("effects")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("effects");
        for (size_t i = 0; i < list.size(); ++i) {
            // Wrong elements are skipped without a report, since the step that reads them reports
            // them later.
            if (!list.has<jsonxx::Object>(i)) continue;
            const jsonxx::Object& element = list.get<jsonxx::Object>(i);
            for (const auto& member : element.members()) {
                // An effect whose settings are not an object is rejected before its document is
                // fetched, so there is no use in requesting it.
                if (effects.find(member.first) == effects.end() && element.has<jsonxx::Object>(member.first))
                    requests.push_back({DocumentKind::Effect, member.first});
            }
        }
    }
    if (body.has<jsonxx::Array>("maps")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("maps");
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list.has<jsonxx::Object>(i)) continue;
            const jsonxx::Object& entry = list.get<jsonxx::Object>(i);
            if (!entry.has<jsonxx::String>("name")) continue;
            const std::string& name = entry.get<jsonxx::String>("name");
            if (maps.find(name) == maps.end()) requests.push_back({DocumentKind::Map, name});
        }
    }
    if (!requests.empty()) reader->prefetch(requests);
}

void ConfigCatalog::diagnoseMapEntry(const jsonxx::Object& entry, unsigned line, const std::string& name)
{
    const std::string subject = "map " + quoteText(name);
    diagnostics.unknownMembers(entry, mapMembers(), diagnostics.frameLocation, subject, "the map's entry");
    if (entry.members().count("local") && !entry.has<jsonxx::Boolean>("local"))
        reportWrongKind(diagnostics, entry, "local", subject, "true or false", "the map is not local");

    // The first entry of a name is recorded and later ones are compared with it. Listing { name:
    // 'base' } twice gives a warning, as nothing is lost; adding local: true to the second gives
    // an error, as that setting is ignored.
    auto first = diagnostics.maps.find(name);
    if (first == diagnostics.maps.end()) {
        DiagnosticReport::MapSource& source = diagnostics.maps[name];
        source.entry = entry;
        source.entryLine = line;
        return;
    }
    if (sameJson(first->second.entry, entry))
        diagnostics.warning("duplicate-map", diagnostics.frameLocation, line, subject,
                            "map " + quoteText(name) + " is listed again (first on line " +
                                std::to_string(first->second.entryLine) + "); the map is ordered by its last entry");
    else
        diagnostics.error("duplicate-map", diagnostics.frameLocation, line, subject,
                          "map " + quoteText(name) +
                              " is listed again with other settings; only the first entry (line " +
                              std::to_string(first->second.entryLine) + ") is used");
}

void ConfigCatalog::readOptionsDocument(const std::string& name)
{
    // The entry is made before the document is fetched, so a name whose document fails still has
    // an entry, possibly empty, and is not fetched again.
    jsonxx::Object& entry = options[name];
    optionsName = name;

    std::string text, location, failure;
    fetch(&ConfigReader::readOptions, name, text, location, failure);

    // What was read before a parse failure is kept.
    jsonxx::Object parsed;
    if (!parsed.parse(text)) {
        // Reported whether or not diagnostics are active; the detailed messages below are added
        // only when they are.
        reportConfigError("can't parse options file " + name);
        if (!diagnostics.active()) {
        } else if (!failure.empty()) {
            // A non-empty failure means the document could not be fetched, so the text holds
            // nothing worth a parse message. Otherwise the text did arrive and its syntax is at
            // fault.
            diagnostics.error(
                "unreadable", diagnostics.frameLocation, diagnostics.entryLine, "options " + quoteText(name),
                cannotRead("options document", location, failure) + "; the map takes the default options");
        } else {
            diagnostics.parseFailed(location, &text, "options " + quoteText(name),
                                    "the options before this point are used");
        }
    }
    // Runs after a failed parse as well, which is how the options before the error are kept.
    entry.merge(parsed);
}

void ConfigCatalog::readEffectDocument(const jsonxx::Object& element, const std::string& name)
{
    // Taken before the entry is made, so a bad element leaves no trace.
    const jsonxx::Object& settings = element.get<jsonxx::Object>(name);
    jsonxx::Object& entry = effects[name];
    // The frame's settings go in first so that the document can be merged over them. With { a: 1,
    // b: 2 } in the frame and { b: 5 } in the document, the effect ends with a 1 and b 5.
    entry.merge(settings);

    std::string text, location, failure;
    fetch(&ConfigReader::readEffect, name, text, location, failure);

    // The effect document overrides the frame's settings, but only whole:
    // a document that does not parse leaves the settings alone, silently.
    jsonxx::Object parsed;
    if (parsed.parse(text)) {
        entry.merge(parsed);
    } else if (diagnostics.active()) {
        // Effects may live in the frame alone: a missing document is
        // worth a note, one that could not be fetched a warning.
        const std::string subject = "effect " + quoteText(name);
        const std::string alone = "; the frame's settings are used alone";
        // The order of the tests matters: an empty failure means the text was fetched but is
        // malformed, and only after that is it asked whether the document is absent or out of
        // reach.
        if (failure.empty())
            diagnostics.parseFailed(location, &text, subject, "the effect document is not used");
        else if (documentAbsent(failure))
            diagnostics.note("unreadable", diagnostics.frameLocation, diagnostics.entryLine, subject,
                             "effect " + quoteText(name) + " has no effect document (" + location + ": " + failure +
                                 ")" + alone);
        else
            diagnostics.warning("unreadable", diagnostics.frameLocation, diagnostics.entryLine, subject,
                                cannotRead("effect document", location, failure) + alone);
    }
}

void ConfigCatalog::readModuleEntry(const jsonxx::Object& element, MapReadOptions& readOptions, const std::string& name)
{
    // Throws AccessError when the settings are not an object. As this comes before the entry is
    // made, a wrong module adds nothing to the catalogue.
    const jsonxx::Object& settings = element.get<jsonxx::Object>(name);
    jsonxx::Object& entry = modules[name];
    // A module named again merges into its existing entry: { a: 1, b: 2 } followed by { b: 3 }
    // leaves a 1 and b 3.
    entry.merge(settings);

    // Only the panorama viewer lives on the atlas server next to the maps.
    if (name == "panorama" && settings.has<jsonxx::String>("path")) {
        // The path is taken from this element's settings, not from the merged entry, so a path
        // resolved for an earlier element is not resolved a second time.
        const std::string& path = settings.get<jsonxx::String>("path");
        const std::string resolved = resolveServerPath(path, readOptions);
        reportServerPath(diagnostics, path, resolved, diagnostics.frameLocation, memberLine(settings, "path"),
                         "module " + quoteText(name));
        // Must follow the merge above, which has just put the unresolved path into the entry.
        entry.set("path", jsonxx::Value(resolved));
    }
}

} // namespace zop
