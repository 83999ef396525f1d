// The layers of a map: one osgEarth layer per usable layer entry of the
// catalogue's map document, gathered in a new map record.
#include "ConfigCatalog.h"
#include "DiagnosticReport.h"
#include "JsonConfig.h"
#include "MapRecord.h"

#include <jsonxx.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace zop {

namespace {

// Appends a child `key` holding the converted members of the entry's object
// `key`, when the entry has one.
void addObjectChild(const jsonxx::Object& layer, const std::string& key, osgEarth::Config& layerConf)
{
    if (!layer.has<jsonxx::Object>(key)) return;
    // Built apart and moved in: the layer's tree takes it without a copy.
    osgEarth::Config child(key);
    jsonToConfig(layer.get<jsonxx::Object>(key), child);
    layerConf.add(std::move(child));
}

} // namespace

void ConfigCatalog::buildMapLayers(MapFrameInfo& info, const std::string& name, const std::string& referrer)
{
    const jsonxx::Object& document = maps[name];
    const bool diagnose = diagnostics.active();
    if (diagnose) diagnoseMapFlags(document, name, true);

    MapInfo* record = storeMapRecord(info, name, document, 0);

    if (!document.has<jsonxx::Array>("layers")) return;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");

    // With diagnostics on: the layers built so far, by key and by name.
    const std::string& layersLocation = diagnose ? diagnostics.mapMemberLocation(name, "layers") : referrer;
    std::map<std::string, std::string> builtKeys;
    std::map<std::string, unsigned> builtNames;

    uint16_t index = 0; // counts created layers only
    for (size_t i = 0; i < layers.size(); ++i) {
        std::unique_ptr<LayerInfo> layerRecord;
        std::string key;
        const unsigned line = layers.elements()[i]->line();
        std::string subject;
        try {
            const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
            key = name + layer.get<jsonxx::String>("name") + "1" + std::to_string(index);
            if (diagnose) subject = layerSubject(layer.get<jsonxx::String>("name"), name);
            if (!layer.has<jsonxx::String>("type")) {
                if (diagnose) reportLayerType(layer, layersLocation, line, subject);
                continue;
            }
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
                if (!layer.has<jsonxx::Object>("features")) {
                    if (diagnose)
                        diagnostics.error("model-without-features", layersLocation, line, subject,
                                          layer.members().count("features")
                                              ? "the model layer's 'features' are " +
                                                    kindName(*layer.members().at("features")) +
                                                    ", not an object; the layer is skipped"
                                              : "the model layer has no 'features' (its feature source); it is "
                                                "skipped" +
                                                    std::string(kDash) + "give features: { driver: ..., url: ... }");
                    continue;
                }
                osgEarth::Config conf;
                conf.setReferrer(referrer);
                jsonScalarsToConfig(layer, conf, {"style"});
                // The layer still gets built as the document says; an osgEarth
                // model layer without a driver makes no model source, though.
                if (diagnose && !conf.hasValue("driver"))
                    diagnostics.error("model-without-driver", layersLocation, line, subject,
                                      "the model layer has no 'driver', so osgEarth makes no model source for it "
                                      "and it shows nothing" +
                                          std::string(kDash) +
                                          "give the layer its model driver, e.g. driver: "
                                          "'feature_geom'");

                // The feature source is named after the layer, whatever it says.
                osgEarth::Config features;
                jsonToConfig(layer.get<jsonxx::Object>("features"), features);
                features.remove("name");
                features.add("name", conf.value("name"));
                conf.add("features", std::move(features));

                addObjectChild(layer, "feature_indexing", conf);
                addObjectChild(layer, "layout", conf);
                addObjectChild(layer, "lighting", conf);

                std::string script;
                if (diagnose && document.has<jsonxx::String>("styles")) {
                    const std::string& style = document.get<jsonxx::String>("styles");
                    diagnostics.styleUse = {diagnostics.mapMemberLocation(name, "styles"),
                                            memberLine(document, "styles"),
                                            "style " + quoteText(style) + " of map " + quoteText(name)};
                }
                if (document.has<jsonxx::String>("styles") &&
                    compileStyles(document.get<jsonxx::String>("styles"), script)) {
                    const std::string styleClass = layer.has<jsonxx::String>("style")
                                                       ? layer.get<jsonxx::String>("style")
                                                       : document.get<jsonxx::String>("styles");
                    if (diagnose) diagnoseStyleClass(layer, document, styleClass, layersLocation, line, subject);
                    osgEarth::Config scriptConf;
                    scriptConf.add("language", std::string("javascript"));
                    scriptConf.value() = std::move(script);
                    osgEarth::Config selector;
                    selector.add("class_expr", styleClass + "_style()");
                    osgEarth::Config styles;
                    styles.add("script", std::move(scriptConf));
                    styles.add("selector", std::move(selector));
                    conf.add("styles", std::move(styles));
                }

                osgEarth::ConfigOptions configOptions(conf);
                osgEarth::ModelLayerOptions layerOptions(configOptions);
                layerOptions.name() = conf.value("name");
                layerRecord.reset(new ModelLayerInfo(key, new osgEarth::ModelLayer(layerOptions)));
                if (diagnose && !document.has<jsonxx::String>("styles") && layer.members().count("style"))
                    diagnostics.error("unused-style", layersLocation, memberLine(layer, "style"), subject,
                                      "the layer names a style class, but map " + quoteText(name) +
                                          " has no 'styles' document; the layer is not styled" + std::string(kDash) +
                                          "give the map styles: '<style document>'");
            } else {
                if (diagnose) reportLayerType(layer, layersLocation, line, subject);
                continue; // an unknown type uses no index
            }
        } catch (const jsonxx::AccessError&) {
            if (diagnose) {
                const jsonxx::Value& element = *layers.elements()[i];
                if (!element.is<jsonxx::Object>())
                    diagnostics.error("not-object", layersLocation, line, "map " + quoteText(name),
                                      "an element of 'layers' is " + kindName(element) +
                                          ", not an object; it is skipped");
                else
                    diagnostics.error("missing-member", layersLocation, line, "map " + quoteText(name),
                                      "a layer has no 'name' (a string); it is skipped");
            }
            continue;
        }

        if (diagnose) {
            const std::string& layerName = layers.get<jsonxx::Object>(i).get<jsonxx::String>("name");
            auto built = builtKeys.find(key);
            if (built != builtKeys.end())
                diagnostics.error("key-collision", layersLocation, line, subject,
                                  "the layer's key " + quoteText(key) +
                                      " (map name, layer name, 1, index) is also that of "
                                      "layer " +
                                      quoteText(built->second) + ", which this layer replaces" + kDash +
                                      "rename one of them");
            else if (builtNames.count(layerName))
                diagnostics.warning("duplicate-layer", layersLocation, line, subject,
                                    "another layer of map " + quoteText(name) + " is named " + quoteText(layerName) +
                                        " (line " + std::to_string(builtNames[layerName]) +
                                        "); the viewer lists both under one name");
            builtKeys[key] = layerName;
            builtNames.emplace(layerName, line);
        }

        layerRecord->setOrder(index);
        storeRecord(record->getLayers(), key, layerRecord.release());
        ++index;
    }
}

void ConfigCatalog::diagnoseMapFlags(const jsonxx::Object& document, const std::string& name, bool layersToo)
{
    const std::string subject = "map " + quoteText(name);
    auto check = [&](const char* key, bool wanted, const std::string& expected, const std::string& instead) {
        auto it = document.members().find(key);
        if (it == document.members().end() || wanted) return;
        std::string message =
            quoteText(key) + " is " + kindName(*it->second) + ", not " + expected + "; it is ignored and " + instead;
        if (it->second->is<jsonxx::String>()) {
            const std::string& text = it->second->get<jsonxx::String>();
            if (text == "true" || text == "false")
                message += std::string(kDash) + "write " + key + ": " + text + " without quotes";
        }
        diagnostics.error("ignored-value", diagnostics.mapMemberLocation(name, key), it->second->line(), subject,
                          message);
    };
    check("enabled", document.has<jsonxx::Boolean>("enabled"), "true or false", "the map is enabled");
    check("visible", document.has<jsonxx::Boolean>("visible"), "true or false", "the map is visible");
    check("opacity", document.has<jsonxx::Boolean>("opacity"), "true or false",
          "the map is fully opaque (opacity is true for 1.0 or false for 0.0)");
    check("styles", document.has<jsonxx::String>("styles"), "the name of a style document",
          "the map's model layers are not styled");
    if (layersToo) check("layers", document.has<jsonxx::Array>("layers"), "a list", "the map has no layers");
}

void ConfigCatalog::reportLayerType(const jsonxx::Object& layer, const std::string& location, unsigned line,
                                    const std::string& subject)
{
    static const std::vector<std::string> types = {"elevation", "image", "model"};
    auto it = layer.members().find("type");
    std::string message;
    if (it == layer.members().end()) {
        message = "the layer has no 'type'; it is skipped" + std::string(kDash) +
                  "give type: 'image', 'elevation' or 'model'";
    } else if (!it->second->is<jsonxx::String>()) {
        message =
            "the layer's 'type' is " + kindName(*it->second) + ", not 'image', 'elevation' or 'model'; it is skipped";
    } else {
        const std::string& type = it->second->get<jsonxx::String>();
        message = "unknown layer type " + quoteText(type) + "; the layer is skipped" + std::string(kDash);
        const std::string closest = closestName(type, types);
        message += closest.empty() ? "the type is 'image', 'elevation' or 'model'"
                                   : "did you mean " + quoteText(closest) + "?";
    }
    diagnostics.error("layer-type", location, it == layer.members().end() ? line : it->second->line(), subject,
                      message);
}

namespace {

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

} // namespace

void ConfigCatalog::diagnoseStyleClass(const jsonxx::Object& layer, const jsonxx::Object& document,
                                       const std::string& styleClass, const std::string& location, unsigned line,
                                       const std::string& subject)
{
    const std::string& style = document.get<jsonxx::String>("styles");
    if (layer.members().count("style") && !layer.has<jsonxx::String>("style"))
        diagnostics.error("ignored-value", location, memberLine(layer, "style"), subject,
                          "the layer's 'style' is " + kindName(*layer.members().at("style")) +
                              ", not a style class name; the class " + quoteText(style) + " is used instead");
    const unsigned classLine = layer.has<jsonxx::String>("style") ? memberLine(layer, "style") : line;
    const std::string function = styleClass + "_style";
    // The selector calls CLASS_style(): the compiled script must define it.
    // The engine ran the script, so it knows.
    bool defined = false;
    auto engine = styleEngines_.find(style);
    if (isIdentifier(function) && engine != styleEngines_.end() && engine->second.valid()) {
        osgEarth::Features::ScriptResult result = engine->second->run("typeof " + function, nullptr, nullptr);
        defined = result.success() && result.asString() == "function";
    }
    if (!defined)
        diagnostics.error("undefined-style", location, classLine, subject,
                          "style " + quoteText(style) + " defines no function " + printable(function, 60) +
                              "(), which the layer's style class " + quoteText(styleClass) +
                              " calls; the layer is not styled as meant" + kDash + "define it or name another class");
}

} // namespace zop
