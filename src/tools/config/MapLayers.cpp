// The layers of a map: one osgEarth layer per usable layer entry of the
// catalogue's map document, gathered in a new map record.
#include "ConfigCatalog.h"
#include "JsonConfig.h"
#include "MapRecord.h"

#include <jsonxx.h>

#include <memory>
#include <string>

namespace zop {

namespace {

// Appends a child `key` holding the converted members of the entry's object
// `key`, when the entry has one.
void addObjectChild(const jsonxx::Object& layer, const std::string& key, osgEarth::Config& layerConf)
{
    if (!layer.has<jsonxx::Object>(key)) return;
    osgEarth::Config scratch;
    // Converted into a scratch Config first, because only its children are wanted: they are moved
    // under a child that carries the key.
    jsonToConfig(layer.get<jsonxx::Object>(key), scratch);
    osgEarth::Config child(key);
    child.add(scratch.children());
    layerConf.add(key, child);
}

} // namespace

void ConfigCatalog::buildMapLayers(MapFrameInfo& info, const std::string& name, const std::string& referrer)
{
    // A name the catalogue lacks gives an empty document, so its record is stored and the method
    // ends before the loop.
    const jsonxx::Object document = maps[name];

    // Stored before the layers are looked at, so a map without any still has its record.
    MapInfo* record = storeMapRecord(info, name, document, 0);

    if (!document.has<jsonxx::Array>("layers")) return;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");

    uint16_t index = 0;  // counts created layers only
    for (size_t i = 0; i < layers.size(); ++i) {
        // Owns the record until it is stored, so leaving the iteration early frees it.
        std::unique_ptr<LayerInfo> layerRecord;
        std::string key;
        try {
            const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
            // The index keeps keys apart when two layers share a name: map "base" with two layers
            // "roads" gives "baseroads10" and "baseroads11". The name can be missing here, since a
            // frame entry standing in for an unparsed document was not normalised; get then throws
            // and the entry is skipped.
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
                // A model layer without a feature source is not built and uses no index.
                if (!layer.has<jsonxx::Object>("features")) continue;
                osgEarth::Config conf;
                conf.setReferrer(referrer);
                jsonScalarsToConfig(layer, conf, {"style"});

                // The feature source is named after the layer, whatever it says.
                osgEarth::Config features;
                jsonToConfig(layer.get<jsonxx::Object>("features"), features);
                // Removed first, because add appends and would leave two children called "name".
                features.remove("name");
                features.add("name", conf.value("name"));
                conf.add("features", features);

                addObjectChild(layer, "feature_indexing", conf);
                addObjectChild(layer, "layout", conf);
                addObjectChild(layer, "lighting", conf);

                std::string script;
                // A map without "styles", or with a style that does not compile, still gets its
                // layer, only without a style sheet. compileStyles keeps its result by name, so
                // further layers of the map reuse the script.
                if (document.has<jsonxx::String>("styles") &&
                    compileStyles(document.get<jsonxx::String>("styles"), script)) {
                    // The script is the map's for all its layers; the layer's "style" only chooses
                    // the function called in it. With "styles" set to "city", a layer with style
                    // "roads" calls roads_style(), and one without a style calls city_style().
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
            // Only this entry is lost; the next one takes the same index.
            continue;
        }

        // The order is the number that ends the key, so index may grow only after both are used.
        layerRecord->setOrder(index);
        storeRecord(record->getLayers(), key, layerRecord.release());
        ++index;
    }
}

} // namespace zop
