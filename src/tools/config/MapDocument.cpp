// Map documents: read and normalised into the catalogue, then turned into a
// map record with one osgEarth layer per usable layer entry.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "JsonConfig.h"

#include <jsonxx.h>

#include <memory>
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

// Appends a child `key` holding the converted members of the entry's object
// `key`, when the entry has one.
void addObjectChild(const jsonxx::Object& layer, const std::string& key, osgEarth::Config& layerConf)
{
    if (!layer.has<jsonxx::Object>(key)) return;
    osgEarth::Config scratch;
    jsonToConfig(layer.get<jsonxx::Object>(key), scratch);
    osgEarth::Config child(key);
    child.add(scratch.children());
    layerConf.add(key, child);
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

void ConfigCatalog::buildMapLayers(MapFrameInfo& info, const std::string& name, const std::string& referrer)
{
    const jsonxx::Object document = maps[name];

    MapInfo* record = new MapInfo(name);
    storeRecord(info.getMapTable(), name, record);
    record->setOrder(0);
    if (document.has<jsonxx::Boolean>("enabled")) record->setEnabled(document.get<jsonxx::Boolean>("enabled"));
    if (document.has<jsonxx::Boolean>("visible")) record->setVisible(document.get<jsonxx::Boolean>("visible"));
    if (document.has<jsonxx::Boolean>("opacity"))
        record->setOpacity(document.get<jsonxx::Boolean>("opacity") ? 1.0f : 0.0f);

    if (!document.has<jsonxx::Array>("layers")) return;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");

    uint16_t index = 0;  // counts created layers only
    for (size_t i = 0; i < layers.size(); ++i) {
        std::unique_ptr<LayerInfo> layerRecord;
        std::string key;
        try {
            const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
            key = name + layer.get<jsonxx::String>("name") + "1" + std::to_string(index);
            if (!layer.has<jsonxx::String>("type")) continue;
            const std::string& type = layer.get<jsonxx::String>("type");

            if (type == "image" || type == "elevation") {
                osgEarth::Config conf;
                conf.setReferrer(referrer);
                jsonToConfig(layer, conf);
                conf.add("default_tile_size", std::string(type == "image" ? "256" : "15"));
                osgEarth::ConfigOptions configOptions(conf);
                if (type == "image") {
                    osgEarth::ImageLayerOptions layerOptions(configOptions);
                    layerOptions.name() = conf.value("name");
                    layerRecord.reset(new ImageLayerInfo(key, new osgEarth::ImageLayer(layerOptions)));
                } else {
                    osgEarth::ElevationLayerOptions layerOptions(configOptions);
                    layerOptions.name() = conf.value("name");
                    layerRecord.reset(new ElevationLayerInfo(key, new osgEarth::ElevationLayer(layerOptions)));
                }
            } else if (type == "model") {
                if (!layer.has<jsonxx::Object>("features")) continue;
                osgEarth::Config conf;
                conf.setReferrer(referrer);
                jsonScalarsToConfig(layer, conf, {"style"});

                // The feature source is named after the layer, whatever it says.
                osgEarth::Config features;
                jsonToConfig(layer.get<jsonxx::Object>("features"), features);
                features.remove("name");
                features.add("name", conf.value("name"));
                conf.add("features", features);

                addObjectChild(layer, "feature_indexing", conf);
                addObjectChild(layer, "layout", conf);
                addObjectChild(layer, "lighting", conf);

                std::string script;
                if (document.has<jsonxx::String>("styles") &&
                    compileStyles(document.get<jsonxx::String>("styles"), script)) {
                    const std::string styleClass = layer.has<jsonxx::String>("style")
                                                       ? layer.get<jsonxx::String>("style")
                                                       : document.get<jsonxx::String>("styles");
                    osgEarth::Config scriptConf;
                    scriptConf.add("language", std::string("javascript"));
                    scriptConf.value() = script;
                    osgEarth::Config selector;
                    selector.add("class_expr", styleClass + "_style()");
                    osgEarth::Config styles;
                    styles.add("script", scriptConf);
                    styles.add("selector", selector);
                    conf.add("styles", styles);
                }

                osgEarth::ConfigOptions configOptions(conf);
                osgEarth::ModelLayerOptions layerOptions(configOptions);
                layerOptions.name() = conf.value("name");
                layerRecord.reset(new ModelLayerInfo(key, new osgEarth::ModelLayer(layerOptions)));
            } else {
                continue;  // an unknown type uses no index
            }
        } catch (const jsonxx::AccessError&) {
            continue;
        }

        layerRecord->setOrder(index);
        storeRecord(record->getLayers(), key, layerRecord.release());
        ++index;
    }
}

} // namespace zop
