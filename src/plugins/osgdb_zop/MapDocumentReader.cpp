/*
 * Reads one map's document into the catalogue, merged over the map's entry in the frame, and sorts
 * its layers into kinds. readMapDocument drives it: it stores the entry, parses the document,
 * normalises or drops each layer, merges, and classifies the stored result. Normalising changes a
 * layer in place and takes a LayerDiagnosis pointer that is null with diagnostics off, so the same
 * steps run either way. A document that cannot be parsed leaves the stored entry standing.
 */
#include "MapDocumentReader.h"

#include "ConfigMessages.h"
#include "LocationChecks.h"

#include <jsonxx.h>

#include <optional>
#include <string>
#include <utility>

namespace zop {

namespace {

// With diagnostics on: where a layer entry being normalised is.
struct LayerDiagnosis {
    // Binds references to the caller's report, location and map name, which must outlive the
    // object; readMapDocument makes one for each element of 'layers'. The subject starts as the
    // map, which is what a report on an element that is not an object goes by, as no layer name is
    // known then.
    LayerDiagnosis(DiagnosticReport& report_, const std::string& location_, const std::string& map_, unsigned line_)
        : report(report_), location(location_), map(map_), subject(LazySubject::named("map", map_)), line(line_)
    {}
    DiagnosticReport& report;
    const std::string& location;
    const std::string& map;
    LazySubject subject; // "layer 'x' of map 'y'", once the name is known
    unsigned line = 0;   // the entry's
    std::string layer;   // the layer's name, for the subject
    // Lines of the layer's and its features' "url" as written (setting a
    // value while normalising drops its line).
    unsigned urlLine = 0, featuresUrlLine = 0;
};

// What a layer entry lacks that normalising it needs: it is dropped.
enum class Lacking { Nothing, Url, FeaturesDriver, FeaturesUrl };

// resolveUrlMember, saying how a server path was resolved.
void resolveUrl(jsonxx::Object& object, const MapReadOptions& readOptions, LayerDiagnosis* diagnosis,
                unsigned LayerDiagnosis::*urlLine)
{
    auto url = object.members().find("url");
    if (!diagnosis || url == object.members().end() || !url->second->is<jsonxx::String>()) {
        resolveUrlMember(object, "url", readOptions);
        return;
    }
    const unsigned line = url->second->line();
    // The member pointer picks urlLine or featuresUrlLine, so one function serves the layer and
    // its features; checkLocalData reads the lines back once normalising is done.
    diagnosis->*urlLine = line;
    // Most locations give nothing to say: no scheme, and how a server path
    // resolves is a warning or a note.
    const bool sayServerPath = diagnosis->report.detailed() && !readOptions.local;
    // A url with "://" goes on even without detailed reports, because checkUrlScheme gives an
    // unknown scheme as an error at that level too.
    if (!sayServerPath && url->second->get<jsonxx::String>().find("://") == std::string::npos) {
        resolveUrlMember(object, "url", readOptions);
        return;
    }
    const std::string written = url->second->get<jsonxx::String>();
    resolveUrlMember(object, "url", readOptions);
    const std::string& resolved = object.get<jsonxx::String>("url");
    checkUrlScheme(diagnosis->report, written, resolved, diagnosis->location, line, diagnosis->subject);
    if (!readOptions.local)
        reportServerPath(diagnosis->report, written, resolved, diagnosis->location, line, diagnosis->subject);
}

// A local map's data are files beside the frame: say which are not there.
void checkLocalData(const jsonxx::Object& layer, const LayerDiagnosis& diagnosis)
{
    // Runs on the normalised layer, so what is looked for is the url with its suffix: a "tms"
    // layer is checked for its tms.xml, not for the folder.
    for (const jsonxx::Object* object :
         {&layer, layer.has<jsonxx::Object>("features") ? &layer.get<jsonxx::Object>("features") : nullptr}) {
        if (!object || !object->has<jsonxx::String>("url")) continue;
        const bool own = object == &layer;
        checkLocalFile(diagnosis.report, object->get<jsonxx::String>("url"),
                       own ? "the layer's data file" : "the layer's features file", diagnosis.location,
                       own ? diagnosis.urlLine : diagnosis.featuresUrlLine, diagnosis.subject);
    }
}

// Appends `suffix` to the object's string "url"; false when it has none.
bool appendToUrl(jsonxx::Object& object, const char* suffix)
{
    if (!object.has<jsonxx::String>("url")) return false;
    object.set("url", jsonxx::Value(object.get<jsonxx::String>("url") + suffix));
    return true;
}

// Normalises one layer entry of map `name` in place; what it lacks, when it
// must be dropped.
Lacking normaliseLayerEntry(jsonxx::Object& layer, const std::string& name, const MapReadOptions& readOptions,
                            LayerDiagnosis* diagnosis)
{
    if (!layer.has<jsonxx::String>("name")) {
        if (diagnosis && layer.members().count("name"))
            diagnosis->report.error("ignored-value", diagnosis->location, memberLine(layer, "name"),
                                    "map " + quoteText(name),
                                    "the 'name' of a layer is " + kindName(*layer.members().at("name")) +
                                        ", not a string; the map's name " + quoteText(name) + " is used instead");
        else if (diagnosis && diagnosis->report.detailed())
            diagnosis->report.warning("layer-without-name", diagnosis->location, diagnosis->line,
                                      "map " + quoteText(name),
                                      "the layer has no 'name', so it takes the map's name " + quoteText(name) +
                                          std::string(kDash) + "give each layer a name of its own");
        // From here on the layer has a string name, which the diagnosis below relies on and which
        // keeps classifyLayers from skipping it as WithoutName.
        layer.set("name", jsonxx::Value(name));
    }
    if (diagnosis) {
        diagnosis->layer = layer.get<jsonxx::String>("name");
        diagnosis->subject = LazySubject(diagnosis->layer, diagnosis->map);
    }

    resolveUrl(layer, readOptions, diagnosis, &LayerDiagnosis::urlLine);
    // The suffix goes on after resolving, and only for "tms", as the && stops before appendToUrl
    // for other drivers. A missing url drops a "tms" layer; with another driver or none it may be
    // absent.
    if (layer.has<jsonxx::String>("driver") && layer.get<jsonxx::String>("driver") == "tms" &&
        !appendToUrl(layer, "/tms.xml"))
        return Lacking::Url;

    if (!layer.has<jsonxx::Object>("features")) return Lacking::Nothing;
    jsonxx::Object& features = layer.get<jsonxx::Object>("features");
    resolveUrl(features, readOptions, diagnosis, &LayerDiagnosis::featuresUrlLine);
    // Features need a driver of some name, but one not listed below passes as it is, with or
    // without a url.
    if (!features.has<jsonxx::String>("driver")) return Lacking::FeaturesDriver;
    const std::string driver = features.get<jsonxx::String>("driver");
    if (driver == "tfs") {
        if (!features.has<jsonxx::String>("url")) return Lacking::FeaturesUrl;
        // A format that is not a string counts as missing and is replaced by "json" too.
        if (!features.has<jsonxx::String>("format")) features.set("format", jsonxx::Value("json"));
        appendToUrl(features, "/tfs.xml");
    } else if (driver == "tfsb") {
        if (!appendToUrl(features, "/tfsb.mpb")) return Lacking::FeaturesUrl;
    } else if (driver == "ogr") {
        // ogr reads the url as given; it must be there all the same.
        if (!features.has<jsonxx::String>("url")) return Lacking::FeaturesUrl;
    }
    return Lacking::Nothing;
}

// The object inside the element may have been moved out by the time this runs, so only its kind
// and line are used, and the layer is named by the diagnosis's subject. For an element that is not
// an object `lacking` is still Nothing, which is why the kind is tested first.
void reportDroppedLayer(const jsonxx::Value& element, Lacking lacking, const LayerDiagnosis& diagnosis)
{
    DiagnosticReport& diagnostics = diagnosis.report;
    if (!element.is<jsonxx::Object>()) {
        diagnostics.error("not-object", diagnosis.location, element.line(), diagnosis.subject,
                          "an element of 'layers' is " + kindName(element) + ", not an object; it is skipped");
        return;
    }
    std::string message;
    if (lacking == Lacking::Url)
        message = "the layer has driver 'tms' but no 'url' (a string); it is skipped" + std::string(kDash) +
                  "give the tile service's location";
    else if (lacking == Lacking::FeaturesDriver)
        message = "the layer's 'features' have no 'driver' (a string); the layer is skipped" + std::string(kDash) +
                  "give e.g. driver: 'ogr'";
    else
        message = "the layer's 'features' have no 'url' (a string), which their driver needs; the layer is skipped";
    diagnostics.error("missing-member", diagnosis.location, element.line(), diagnosis.subject, message);
}

// Has to run before the frame entry is merged in: source.members then lists only what the document
// itself wrote. The source may exist already, and its entryLine is left as it is.
void diagnoseMapDocument(DiagnosticReport& diagnostics, const jsonxx::Object& document, const std::string& name,
                         const std::string& location)
{
    DiagnosticReport::MapSource& source = diagnostics.maps[name];
    source.location = location;
    source.parsed = true;
    source.members.clear();
    source.members.reserve(document.size());
    for (const auto& member : document.members()) source.members.push_back(member.first); // in order

    const LazySubject subject = LazySubject::named("map", name);
    diagnostics.unknownMembers(document, mapMembers(), location, subject, "the map document");
    if (document.members().count("local"))
        diagnostics.error("ignored-member", location, memberLine(document, "local"), subject,
                          "'local' is read only from the map's entry in the frame; here it is ignored" +
                              std::string(kDash) + "move it to the frame's { name: " + quoteText(name) + " } entry");
}

} // namespace

const std::vector<std::string>& mapMembers()
{
    static const std::vector<std::string> members = {"enabled", "layers", "local",  "name",
                                                     "opacity", "styles", "visible"};
    return members;
}

// Gives one entry per element, skipped ones included, so entries[i] describes element i of
// 'layers'; a document without such an array gives none. The first thing found lacking decides the
// skip. Normalising does not look at 'type', so a layer that was kept there can still be skipped
// here.
std::vector<LayerEntry> classifyLayers(const jsonxx::Object& document)
{
    std::vector<LayerEntry> entries;
    if (!document.has<jsonxx::Array>("layers")) return entries;
    const bool styles = document.has<jsonxx::String>("styles");
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
    entries.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        LayerEntry& entry = entries[i];
        const jsonxx::Value& element = *layers.elements()[i];
        if (!element.is<jsonxx::Object>()) {
            entry.skip = LayerEntry::Skip::NotObject;
            continue;
        }
        const jsonxx::Object& layer = element.get<jsonxx::Object>();
        if (!layer.has<jsonxx::String>("name")) {
            entry.skip = LayerEntry::Skip::WithoutName;
            continue;
        }
        if (!layer.has<jsonxx::String>("type")) {
            entry.skip = LayerEntry::Skip::WithoutType;
            continue;
        }
        const std::string& type = layer.get<jsonxx::String>("type");
        if (type == "image") {
            entry.kind = LayerEntry::Kind::Image;
        } else if (type == "elevation") {
            entry.kind = LayerEntry::Kind::Elevation;
        } else if (type == "model") {
            entry.kind = LayerEntry::Kind::Model;
            // The kind stays Model for a skipped layer; `styled` is set only for one that has
            // features, in a document whose 'styles' is a string.
            if (!layer.has<jsonxx::Object>("features"))
                entry.skip = LayerEntry::Skip::ModelWithoutFeatures;
            else
                entry.styled = styles;
        } else {
            entry.skip = LayerEntry::Skip::UnknownType;
        }
    }
    return entries;
}

// Leaves the map in catalog.maps whether or not its document can be read and, unless only the
// description is wanted, fills layerEntries to match. `entry` is copied only when no map of that
// name is stored; otherwise the document is merged over what is there.
void readMapDocument(ConfigCatalog& catalog, const std::string& name, const jsonxx::Object& entry,
                     const MapReadOptions& readOptions)
{
    // The frame entry stands for the document until one has been read.
    if (!catalog.maps.count(name)) catalog.maps[name] = entry;

    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();
    const Document read = readDocument(catalog, DocumentKind::Map, name);
    jsonxx::Object document;
    std::optional<jsonxx::RepeatedMembers> repeats;
    if (diagnostics.detailed()) repeats.emplace();
    if (!document.parse(read.text)) {
        reportConfigDebug("can't parse map '" + name + "'\n" + jsonxx::parseErrorText());
        if (diagnose) {
            DiagnosticReport::MapSource& source = diagnostics.maps[name];
            source.location = read.location;
            // A failure text means the document could not be read, which is reported at the map's
            // entry in the frame; without one, the text was read but did not parse, and the
            // document itself is reported.
            if (!read.failure.empty())
                diagnostics.error("unreadable", diagnostics.frameLocation, source.entryLine, "map " + quoteText(name),
                                  cannotRead("map document", read.location, read.failure) +
                                      "; the map has only its entry in the frame" + kDash + "check the map's name");
            else
                diagnostics.parseFailed(read.location, &read.text, "map " + quoteText(name),
                                        "the map document is not used, the map has only its entry in the frame");
        }
        // On a first read this classifies the frame's entry as written: its layers have not been
        // normalised and can turn out to lack a name.
        if (!catalog.descriptionOnly) catalog.layerEntries[name] = classifyLayers(catalog.maps[name]);
        return;
    }
    if (diagnose) {
        diagnostics.parsedDocument(read.location, read.text, repeats ? &*repeats : nullptr,
                                   LazySubject::named("map", name));
        diagnoseMapDocument(diagnostics, document, name, read.location);
    }

    if (catalog.descriptionOnly && !diagnostics.detailed() && document.has<jsonxx::Array>("layers")) {
        // An empty list, not a removed member: the merge below would fill a missing 'layers' from
        // the frame's entry.
        document.set(std::string("layers"), jsonxx::Value(jsonxx::Array()));
    } else if (document.has<jsonxx::Array>("layers")) {
        // Entries that lack what they must have are dropped here, so they are
        // never built half-normalised. The entries move: the parsed array is
        // replaced by what is kept.
        jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
        // Positions close up after a dropped entry: if the second of three is dropped, the third
        // becomes element 1 of `kept`, and classifyLayers later counts by the new positions.
        jsonxx::Array kept;
        for (jsonxx::Value* element : layers.elements()) {
            LayerDiagnosis diagnosis(diagnostics, read.location, name, element->line());
            Lacking lacking = Lacking::Nothing;
            if (element->is<jsonxx::Object>()) {
                // Moved out: a dropped entry is reported by its line alone.
                jsonxx::Object layer(std::move(element->get<jsonxx::Object>()));
                lacking = normaliseLayerEntry(layer, name, readOptions, diagnose ? &diagnosis : nullptr);
                if (lacking == Lacking::Nothing) {
                    // Has to come before the layer is moved into its value.
                    if (diagnose && readOptions.local) checkLocalData(layer, diagnosis);
                    // Kept with the line it started on, for what is said of it later.
                    jsonxx::Value normalised(std::move(layer));
                    normalised.setLine(element->line());
                    kept.append(std::move(normalised));
                    continue;
                }
            }
            if (diagnose) reportDroppedLayer(*element, lacking, diagnosis);
        }
        // Read before the set, which replaces the array: after it `layers` must not be used, and
        // the new value has no line until it is given this one.
        const unsigned line = memberLine(document, "layers");
        document.set(std::string("layers"), jsonxx::Value(std::move(kept)));
        document.members().at("layers")->setLine(line);
    }

    // The document's members win over the entry's, as a merge would have
    // it; the document itself moves into the catalogue instead of being copied.
    jsonxx::Object& stored = catalog.maps[name];
    // Only members the document lacks are copied: an entry with visible true and opacity 0.5 and a
    // document with opacity 1 give visible true and opacity 1. The loop adds to `document`, not to
    // `stored`, so the members being walked do not change.
    for (const auto& member : stored.members())
        if (document.members().find(member.first) == document.members().end())
            document.set(member.first, *member.second);
    stored = std::move(document);
    // Comes after the merge because 'layers' and 'styles' may each have come from the entry;
    // classifying the document earlier would miss them.
    if (!catalog.descriptionOnly) catalog.layerEntries[name] = classifyLayers(stored);
}

} // namespace zop
