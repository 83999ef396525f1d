// Map documents: read and normalised into the catalogue.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"

#include <jsonxx.h>

#include <string>

namespace zop {

namespace {

// Normalises one layer entry of map `name` in place. Throws
// jsonxx::AccessError when a member the entry must have is missing.
void normaliseLayerEntry(jsonxx::Object& layer, const std::string& name, const MapReadOptions& readOptions)
{
    if (!layer.has<jsonxx::String>("name")) layer.set("name", jsonxx::Value(name));

    resolveUrlMember(layer, "url", readOptions);
    if (layer.has<jsonxx::String>("driver") && layer.get<jsonxx::String>("driver") == "tms") {
        const std::string url = layer.get<jsonxx::String>("url") + "/tms.xml";
        layer.set("url", jsonxx::Value(url));
    }

    if (!layer.has<jsonxx::Object>("features")) return;
    jsonxx::Object& features = layer.get<jsonxx::Object>("features");
    resolveUrlMember(features, "url", readOptions);
    const std::string driver = features.get<jsonxx::String>("driver");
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

    std::string text;
    reader->readMap(name.c_str(), text);
    jsonxx::Object document;
    if (!document.parse(text)) {
        reportConfigDebug("can't parse map '" + name + "'\n" + jsonxx::parseErrorText());
        return;
    }

    if (document.has<jsonxx::Array>("layers")) {
        // Entries that lack what they must have are dropped here, so they are
        // never built half-normalised.
        const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
        jsonxx::Array kept;
        for (size_t i = 0; i < layers.size(); ++i) {
            try {
                jsonxx::Object layer = layers.get<jsonxx::Object>(i);
                normaliseLayerEntry(layer, name, readOptions);
                kept.append(jsonxx::Value(std::move(layer)));
            } catch (const jsonxx::AccessError&) {
            }
        }
        document.set("layers", jsonxx::Value(kept));
    }

    maps[name].merge(document);
}

} // namespace zop
