// Map documents: read and normalised into the catalogue.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"

#include <jsonxx.h>

#include <memory>
#include <string>

namespace zop {

const std::vector<std::string>& mapMembers()
{
    static const std::vector<std::string> members = {"enabled", "layers", "local",  "name",
                                                     "opacity", "styles", "visible"};
    return members;
}

// With diagnostics on: where a layer entry being normalised is, and what it
// lacks when it is dropped.
struct LayerDiagnosis {
    DiagnosticReport& report;
    const std::string& location;
    std::string subject;      // "layer 'x' of map 'y'", once the name is known
    const char* lacking = ""; // "url", "driver" or "features url"
};

namespace {

// resolveUrlMember, saying how a server path was resolved.
void resolveUrl(jsonxx::Object& object, const MapReadOptions& readOptions, LayerDiagnosis* diagnosis)
{
    if (!diagnosis || readOptions.local || !object.has<jsonxx::String>("url")) {
        resolveUrlMember(object, "url", readOptions);
        return;
    }
    const std::string written = object.get<jsonxx::String>("url");
    const unsigned line = memberLine(object, "url");
    resolveUrlMember(object, "url", readOptions);
    reportServerPath(diagnosis->report, written, object.get<jsonxx::String>("url"), diagnosis->location, line,
                     diagnosis->subject);
}

// Normalises one layer entry of map `name` in place. Throws
// jsonxx::AccessError when a member the entry must have is missing.
void normaliseLayerEntry(jsonxx::Object& layer, const std::string& name, const MapReadOptions& readOptions,
                         LayerDiagnosis* diagnosis)
{
    if (!layer.has<jsonxx::String>("name")) {
        if (diagnosis && layer.members().count("name"))
            diagnosis->report.error("ignored-value", diagnosis->location, memberLine(layer, "name"),
                                    "map " + quoteText(name),
                                    "the 'name' of a layer is " + kindName(*layer.members().at("name")) +
                                        ", not a string; the map's name " + quoteText(name) + " is used instead");
        layer.set("name", jsonxx::Value(name));
    }
    if (diagnosis) diagnosis->subject = layerSubject(layer.get<jsonxx::String>("name"), name);

    resolveUrl(layer, readOptions, diagnosis);
    if (layer.has<jsonxx::String>("driver") && layer.get<jsonxx::String>("driver") == "tms") {
        if (diagnosis) diagnosis->lacking = "url";
        const std::string url = layer.get<jsonxx::String>("url") + "/tms.xml";
        layer.set("url", jsonxx::Value(url));
    }

    if (!layer.has<jsonxx::Object>("features")) return;
    jsonxx::Object& features = layer.get<jsonxx::Object>("features");
    resolveUrl(features, readOptions, diagnosis);
    if (diagnosis) diagnosis->lacking = "driver";
    const std::string driver = features.get<jsonxx::String>("driver");
    if (diagnosis) diagnosis->lacking = "features url";
    if (driver == "tfs") {
        if (!features.has<jsonxx::String>("format")) features.set("format", jsonxx::Value("json"));
        const std::string url = features.get<jsonxx::String>("url") + "/tfs.xml";
        features.set("url", jsonxx::Value(url));
    } else if (driver == "tfsb") {
        const std::string url = features.get<jsonxx::String>("url") + "/tfsb.mpb";
        features.set("url", jsonxx::Value(url));
    } else if (driver == "ogr") {
        // ogr reads the url as given; it must be there all the same.
        features.get<jsonxx::String>("url");
    }
}

} // namespace

void ConfigCatalog::readMapDocument(const std::string& name, const jsonxx::Object& entry,
                                    const MapReadOptions& readOptions)
{
    // The frame entry stands for the document until one has been read.
    if (maps.find(name) == maps.end()) maps[name] = entry;

    std::string text, location, failure;
    fetch(&ConfigReader::readMap, name, text, location, failure);
    const bool diagnose = diagnostics.active();
    jsonxx::Object document;
    if (!document.parse(text)) {
        reportConfigDebug("can't parse map '" + name + "'\n" + jsonxx::parseErrorText());
        if (diagnose) {
            DiagnosticReport::MapSource& source = diagnostics.maps[name];
            source.location = location;
            if (!failure.empty())
                diagnostics.error("unreadable", diagnostics.frameLocation, source.entryLine, "map " + quoteText(name),
                                  cannotRead("map document", location, failure) +
                                      "; the map has only its entry in the frame" + kDash + "check the map's name");
            else
                diagnostics.parseFailed(location, &text, "map " + quoteText(name),
                                        "the map document is not used, the map has only its entry in the frame");
        }
        return;
    }
    if (diagnose) diagnoseMapDocument(document, name, location);

    if (descriptionOnly && !diagnose && document.has<jsonxx::Array>("layers")) {
        document.set(std::string("layers"), jsonxx::Value(jsonxx::Array()));
    } else if (document.has<jsonxx::Array>("layers")) {
        // Entries that lack what they must have are dropped here, so they are
        // never built half-normalised.
        // The entries move: the parsed array is replaced by what is kept.
        jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
        jsonxx::Array kept;
        for (size_t i = 0; i < layers.size(); ++i) {
            std::unique_ptr<LayerDiagnosis> diagnosis;
            if (diagnose) diagnosis.reset(new LayerDiagnosis{diagnostics, location, "map " + quoteText(name)});
            try {
                // Moved out unless diagnostics may still look at the entry.
                jsonxx::Object layer = diagnose ? jsonxx::Object(layers.get<jsonxx::Object>(i))
                                                : jsonxx::Object(std::move(layers.get<jsonxx::Object>(i)));
                normaliseLayerEntry(layer, name, readOptions, diagnosis.get());
                // Kept with the line it started on, for what is said of it later.
                jsonxx::Value normalised(std::move(layer));
                normalised.setLine(layers.elements()[i]->line());
                kept.append(std::move(normalised));
            } catch (const jsonxx::AccessError&) {
                if (diagnose) reportDroppedLayer(layers, i, *diagnosis);
            }
        }
        const unsigned line = memberLine(document, "layers");
        document.set(std::string("layers"), jsonxx::Value(std::move(kept)));
        document.members().at("layers")->setLine(line);
    }

    // The document's members win over the entry's, as a merge would have
    // it; the document itself moves into the catalogue instead of being copied.
    jsonxx::Object& stored = maps[name];
    for (const auto& member : stored.members())
        if (document.members().find(member.first) == document.members().end())
            document.set(member.first, *member.second);
    stored = std::move(document);
}

void ConfigCatalog::diagnoseMapDocument(const jsonxx::Object& document, const std::string& name,
                                        const std::string& location)
{
    DiagnosticReport::MapSource& source = diagnostics.maps[name];
    source.location = location;
    source.parsed = true;
    for (const auto& member : document.members()) source.members.insert(member.first);

    const std::string subject = "map " + quoteText(name);
    diagnostics.unknownMembers(document, mapMembers(), location, subject, "the map document");
    if (document.members().count("local"))
        diagnostics.error("ignored-member", location, memberLine(document, "local"), subject,
                          "'local' is read only from the map's entry in the frame; here it is ignored" +
                              std::string(kDash) + "move it to the frame's { name: " + quoteText(name) + " } entry");
}

void ConfigCatalog::reportDroppedLayer(const jsonxx::Array& layers, size_t i, const LayerDiagnosis& diagnosis)
{
    const unsigned line = layers.elements()[i]->line();
    if (!layers.has<jsonxx::Object>(i)) {
        diagnostics.error("not-object", diagnosis.location, line, diagnosis.subject,
                          "an element of 'layers' is " + kindName(*layers.elements()[i]) +
                              ", not an object; it is skipped");
        return;
    }
    const std::string lacking = diagnosis.lacking;
    std::string message;
    if (lacking == "url")
        message = "the layer has driver 'tms' but no 'url' (a string); it is skipped" + std::string(kDash) +
                  "give the tile service's location";
    else if (lacking == "driver")
        message = "the layer's 'features' have no 'driver' (a string); the layer is skipped" + std::string(kDash) +
                  "give e.g. driver: 'ogr'";
    else
        message = "the layer's 'features' have no 'url' (a string), which their driver needs; the layer is skipped";
    diagnostics.error("missing-member", diagnosis.location, line, diagnosis.subject, message);
}

} // namespace zop
