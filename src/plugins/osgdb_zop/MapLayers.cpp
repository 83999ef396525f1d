/*
 * Turns one map's JSON document into osgEarth layers and the records that hold them.
 * buildMapLayers walks the document's "layers" side by side with the entries classified when the
 * map was read; each usable one becomes an osgEarth::Config, then layer options, then a layer
 * wrapped in a record stored under a key made from names and position. Nothing is added to an
 * osgEarth map here: createMapNode does that after it has built the listed maps. The checking
 * functions only write to the diagnostics report, so the same layers come out whether diagnostics
 * are on or off.
 */
#include "MapLayers.h"

#include "EarthOptionNames.h"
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
    // An absent member and one that is not an object are treated alike: the layer simply gets no
    // such child.
    if (!layer.has<jsonxx::Object>(key)) return;
    // Built apart and moved in: the layer's tree takes it without a copy.
    osgEarth::Config child(key);
    jsonToConfig(layer.get<jsonxx::Object>(key), child);
    layerConf.add(std::move(child));
}

// Explains a rejected 'type' in one of three ways: it is missing, it is not a string, or it is a
// string that names no known type. The order matters, because the string may only be read once the
// first two cases are ruled out.
void reportLayerType(DiagnosticReport& diagnostics, const jsonxx::Object& layer, const std::string& location,
                     unsigned line, const std::string& subject)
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
        // An empty answer means no type is close enough to suggest, so the message lists the valid
        // types instead.
        const std::string closest = closestName(type, types);
        message += closest.empty() ? "the type is 'image', 'elevation' or 'model'"
                                   : "did you mean " + quoteText(closest) + "?";
    }
    // Points at the line of the 'type' value when there is one; a missing member has no line, so
    // the layer's own line stands in.
    diagnostics.error("layer-type", location, it == layer.members().end() ? line : it->second->line(), subject,
                      message);
}

// A layer's key in its map's record: map name, layer name, 1, and the
// layer's index among the layers created.
std::string layerKey(const std::string& map, const std::string& layer, uint16_t index)
{
    // Map "m" with layer "roads" at index 2 gives "mroads12". The parts are joined without a
    // separator, so different names can give the same key; buildMapLayers checks for that before
    // it stores a layer.
    return map + layer + "1" + std::to_string(index);
}

// The name of the layer built before under `key`, from the names of the
// layers built so far, by index.
const std::string& layerWithKey(const std::vector<const std::string*>& built, const std::string& map,
                                const std::string& key)
{
    // Rebuilds each earlier key from its name and position, so `built` must hold exactly one name
    // per created layer, in creation order. The cast matches the type of the counter the keys were
    // first made with. The first match wins.
    for (size_t index = 0; index < built.size(); ++index)
        if (layerKey(map, *built[index], static_cast<uint16_t>(index)) == key) return *built[index];
    // Static because the function returns a reference, which must outlive the call.
    static const std::string unknown;
    return unknown;
}

// Member `key` of map `name`'s document, when given, must hold a T.
template <class T>
void checkMapFlag(DiagnosticReport& diagnostics, const jsonxx::Object& document, const std::string& name,
                  const LazySubject& subject, const char* key, const char* expected, const char* instead)
{
    // An absent member is fine and goes unreported; only one that is present with the wrong kind
    // of value is an error.
    auto it = document.members().find(std::string_view(key));
    if (it == document.members().end() || it->second->is<T>()) return;
    std::string message =
        quoteText(key) + " is " + kindName(*it->second) + ", not " + expected + "; it is ignored and " + instead;
    if (it->second->is<jsonxx::String>()) {
        const std::string& text = it->second->get<jsonxx::String>();
        if (text == "true" || text == "false")
            message += std::string(kDash) + "write " + key + ": " + text + " without quotes";
    }
    diagnostics.error("ignored-value", diagnostics.mapMemberLocation(name, key), it->second->line(), subject, message);
}

// With diagnostics on: why a layer entry makes no layer.
void reportSkippedLayer(DiagnosticReport& diagnostics, const LayerEntry& entry, const jsonxx::Value& element,
                        const std::string& location, const std::string& map)
{
    const unsigned line = element.line();
    switch (entry.skip) {
    case LayerEntry::Skip::None: return;
    // This case and the next name the map as their subject, since neither has a layer name to
    // give.
    case LayerEntry::Skip::NotObject:
        diagnostics.error("not-object", location, line, "map " + quoteText(map),
                          "an element of 'layers' is " + kindName(element) + ", not an object; it is skipped");
        return;
    case LayerEntry::Skip::WithoutName:
        diagnostics.error("missing-member", location, line, "map " + quoteText(map),
                          "a layer has no 'name' (a string); it is skipped");
        return;
    // The reasons left all concern an element that is an object with a string name, which is what
    // the two reads below depend on. A new skip reason that does not promise both needs its own
    // case above.
    default: break;
    }
    const jsonxx::Object& layer = element.get<jsonxx::Object>();
    const std::string subject = layerSubject(layer.get<jsonxx::String>("name"), map);
    if (entry.skip != LayerEntry::Skip::ModelWithoutFeatures) {
        reportLayerType(diagnostics, layer, location, line, subject);
        return;
    }
    // Separates 'features' of the wrong kind from 'features' that are absent, since only the
    // second calls for an example of what to write.
    diagnostics.error("model-without-features", location, line, subject,
                      layer.members().count("features")
                          ? "the model layer's 'features' are " + kindName(*layer.members().at("features")) +
                                ", not an object; the layer is skipped"
                          : "the model layer has no 'features' (its feature source); it is skipped" +
                                std::string(kDash) + "give features: { driver: ..., url: ... }");
}

// With diagnostics on: the layer's style class and whether the map's style
// defines the function it calls.
void diagnoseStyleClass(DiagnosticReport& diagnostics, const StyleCompiler& styles, const jsonxx::Object& layer,
                        const std::string& style, const std::string& styleClass, const std::string& location,
                        unsigned line, const LazySubject& subject)
{
    // `value` stays null when the layer names no class of its own, which is not an error.
    const auto given = layer.members().find(std::string_view("style"));
    const jsonxx::Value* value = given == layer.members().end() ? nullptr : given->second;
    if (value && !value->is<jsonxx::String>())
        diagnostics.error("ignored-value", location, value->line(), subject,
                          "the layer's 'style' is " + kindName(*value) + ", not a style class name; the class " +
                              quoteText(style) + " is used instead");
    // When the layer names its class, the report points at that name; otherwise the class was not
    // written in the layer's 'style', and the layer's line is the nearest place to show.
    const unsigned classLine = value && value->is<jsonxx::String>() ? value->line() : line;
    const std::string function = styleClass + "_style";
    // The selector calls CLASS_style(): the compiled script must define it.
    // Its trial run answered that.
    if (!styles.definesFunction(style, function))
        diagnostics.error("undefined-style", location, classLine, subject,
                          "style " + quoteText(style) + " defines no function " + printable(function, 60) +
                              "(), which the layer's style class " + quoteText(styleClass) +
                              " calls; the layer is not styled as meant" + kDash + "define it or name another class");
}

// The model layer's "styles": the compiled script and the selector that calls
// the layer's style class.
void addStyles(osgEarth::Config& conf, std::string script, const std::string& styleClass)
{
    // For class "road" the tree becomes styles { script { language: javascript, the compiled text
    // as its value }, selector { class_expr: "road_style()" } }. The "_style" suffix must match
    // the one diagnoseStyleClass looks up.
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

} // namespace

// Builds the layers in document order. The map's document and entries are used by reference
// throughout, so the caller may drop them only after the call, as createMapNode does once a name's
// last listing is built. It also releases spent styles only after this returns.
void buildMapLayers(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info, const std::string& name,
                    const std::string& referrer)
{
    const jsonxx::Object& document = catalog.maps[name];
    DiagnosticReport& diagnostics = catalog.diagnostics;
    const bool diagnose = diagnostics.active();
    if (diagnose) diagnoseMapFlags(diagnostics, document, name, true);

    // The record is made before the layers are looked at, so a map without usable layers still has
    // one.
    MapInfo* record = storeMapRecord(info, name, document, 0);

    auto found = catalog.layerEntries.find(name);
    if (found == catalog.layerEntries.end() || !document.has<jsonxx::Array>("layers")) return;
    // Entry i describes element i of "layers". The two lists must keep the same order and length,
    // or a layer would be built by another one's classification.
    const std::vector<LayerEntry>& entries = found->second;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
    // Null when the map has no "styles" or it is not a string; the model layers are then built
    // unstyled.
    const std::string* style =
        document.has<jsonxx::String>("styles") ? &document.get<jsonxx::String>("styles") : nullptr;

    // With diagnostics on: the names of the layers built so far, by index,
    // and (for the warnings) by name with their lines.
    const std::string& layersLocation = diagnose ? diagnostics.mapMemberLocation(name, "layers") : referrer;
    // Points at names inside the document instead of copying them, which holds because the
    // document is not changed during the loop.
    std::vector<const std::string*> builtLayers;
    std::map<std::string, unsigned> builtNames;
    if (diagnose) builtLayers.reserve(entries.size());

    // Skipped entries leave no gap: in map "m" with layers A, an unusable one, and C, the keys are
    // "mA10" and "mC11". Making the middle entry usable would therefore change the key of C.
    uint16_t index = 0; // counts created layers only
    for (size_t i = 0; i < entries.size() && i < layers.size(); ++i) {
        const LayerEntry& entry = entries[i];
        const jsonxx::Value& element = *layers.elements()[i];
        if (entry.skip != LayerEntry::Skip::None) {
            if (diagnose) reportSkippedLayer(diagnostics, entry, element, layersLocation, name);
            continue;
        }
        const jsonxx::Object& layer = element.get<jsonxx::Object>();
        const std::string& layerName = layer.get<jsonxx::String>("name");
        const std::string key = layerKey(name, layerName, index);
        const unsigned line = element.line();
        const LazySubject lazySubject(layerName, name);
        // Owns the record until it is stored, so it is freed if anything in between throws.
        std::unique_ptr<LayerInfo> layerRecord;
        if (diagnose) checkLayerOptions(diagnostics, layer, entry.kind, layersLocation, lazySubject);

        // Image and elevation layers take their whole JSON object as configuration. Model layers,
        // in the other branch, take scalar members first and then chosen objects one by one.
        if (entry.kind != LayerEntry::Kind::Model) {
            const bool image = entry.kind == LayerEntry::Kind::Image;
            osgEarth::Config conf;
            conf.setReferrer(referrer);
            jsonToConfig(layer, conf);
            conf.add("default_tile_size", std::string(image ? "256" : "15"));
            osgEarth::ConfigOptions configOptions(conf);
            if (image) {
                osgEarth::ImageLayerOptions layerOptions(configOptions);
                layerOptions.name() = conf.value("name");
                layerRecord.reset(new ImageLayerInfo(key, new osgEarth::ImageLayer(layerOptions)));
            } else {
                osgEarth::ElevationLayerOptions layerOptions(configOptions);
                layerOptions.name() = conf.value("name");
                layerRecord.reset(new ElevationLayerInfo(key, new osgEarth::ElevationLayer(layerOptions)));
            }
        } else {
            osgEarth::Config conf;
            conf.setReferrer(referrer);
            // Nested objects do not come across here. Those a model layer needs are added by name
            // below, so a new object setting has to be added there too.
            jsonScalarsToConfig(layer, conf, {"style"});
            // The layer still gets built as the document says; an osgEarth
            // model layer without a driver makes no model source, though.
            if (diagnose && !conf.hasValue("driver"))
                diagnostics.error("model-without-driver", layersLocation, line, lazySubject,
                                  "the model layer has no 'driver', so osgEarth makes no model source for it "
                                  "and it shows nothing" +
                                      std::string(kDash) +
                                      "give the layer its model driver, e.g. driver: "
                                      "'feature_geom'");

            // The feature source is named after the layer, whatever it says.
            osgEarth::Config features;
            // Reading 'features' as an object relies on the classification having skipped model
            // layers without one.
            jsonToConfig(layer.get<jsonxx::Object>("features"), features);
            // Removed first because add() appends: otherwise a name given in 'features' would stay
            // beside the layer's own.
            features.remove("name");
            features.add("name", conf.value("name"));
            conf.add("features", std::move(features));

            addObjectChild(layer, "feature_indexing", conf);
            addObjectChild(layer, "layout", conf);
            addObjectChild(layer, "lighting", conf);

            std::string script;
            // `style` may be null, so entry.styled has to be tested first and must be set only
            // when the map has a string "styles". If compiling fails, the layer is still built,
            // without styles.
            if (entry.styled && styles.compileStyles(*style, script)) {
                // The class is checked only after compileStyles has succeeded, because the check
                // asks what that script defines. The script is moved away last.
                const std::string& styleClass = styleClassOf(layer, *style);
                if (diagnose)
                    diagnoseStyleClass(diagnostics, styles, layer, *style, styleClass, layersLocation, line,
                                       lazySubject);
                addStyles(conf, std::move(script), styleClass);
            }

            // The options take their own copy of conf, so every child must have been added before
            // this point.
            osgEarth::ConfigOptions configOptions(conf);
            osgEarth::ModelLayerOptions layerOptions(configOptions);
            layerOptions.name() = conf.value("name");
            layerRecord.reset(new ModelLayerInfo(key, new osgEarth::ModelLayer(layerOptions)));
            // `style` is null here, so the branch above did not run and a class named by the layer
            // has nothing to refer to.
            if (diagnose && !style && layer.members().count("style"))
                diagnostics.error("unused-style", layersLocation, memberLine(layer, "style"), lazySubject,
                                  "the layer names a style class, but map " + quoteText(name) +
                                      " has no 'styles' document; the layer is not styled" + std::string(kDash) +
                                      "give the map styles: '<style document>'");
        }

        if (diagnose) {
            // Must run before the record is stored, or every layer would collide with itself.
            // Layer "x" at index 11 and layer "x1" at index 1 both end in "x111", for example. A
            // collision is reported in place of the milder duplicate-name warning.
            if (record->getLayers().count(key))
                diagnostics.error("key-collision", layersLocation, line, lazySubject,
                                  "the layer's key " + quoteText(key) +
                                      " (map name, layer name, 1, index) is also that of "
                                      "layer " +
                                      quoteText(layerWithKey(builtLayers, name, key)) + ", which this layer replaces" +
                                      kDash + "rename one of them");
            else if (diagnostics.detailed() && builtNames.count(layerName))
                diagnostics.warning("duplicate-layer", layersLocation, line, lazySubject,
                                    "another layer of map " + quoteText(name) + " is named " + quoteText(layerName) +
                                        " (line " + std::to_string(builtNames[layerName]) +
                                        "); the viewer lists both under one name");
            // Done for colliding layers too, so that a name's position stays equal to its layer's
            // index, as layerWithKey needs.
            builtLayers.push_back(&layerName);
            if (diagnostics.detailed()) builtNames.emplace(layerName, line);
        }

        // The order is what later sorts the layers when they are added to the osgEarth map.
        layerRecord->setOrder(index);
        storeRecord(record->getLayers(), key, layerRecord.release());
        ++index;
    }
}

// Only reports; the document is left as it is. Each member is checked on its own, so one call can
// report several.
void diagnoseMapFlags(DiagnosticReport& diagnostics, const jsonxx::Object& document, const std::string& name,
                      bool layersToo)
{
    const LazySubject subject = LazySubject::named("map", name);
    checkMapFlag<jsonxx::Boolean>(diagnostics, document, name, subject, "enabled", "true or false",
                                  "the map is enabled");
    checkMapFlag<jsonxx::Boolean>(diagnostics, document, name, subject, "visible", "true or false",
                                  "the map is visible");
    checkMapFlag<jsonxx::Boolean>(diagnostics, document, name, subject, "opacity", "true or false",
                                  "the map is fully opaque (opacity is true for 1.0 or false for 0.0)");
    // Tests for the same kind as buildMapLayers does when it looks for the map's style; the two
    // have to change together.
    checkMapFlag<jsonxx::String>(diagnostics, document, name, subject, "styles", "the name of a style document",
                                 "the map's model layers are not styled");
    // Matches the test that makes buildMapLayers return early, which is why the message says the
    // map has no layers.
    if (layersToo)
        checkMapFlag<jsonxx::Array>(diagnostics, document, name, subject, "layers", "a list", "the map has no layers");
}

} // namespace zop
