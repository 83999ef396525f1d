/*
 * Writes the outcome of a read as nested JSON, from the result down to the single layer, record
 * and configuration node. The order of the calls is the order of the keys in the output.
 * Configuration trees of layers, effects, modules and viewpoints all go through writeConfig and
 * writeConfigChildren, which call each other down the tree. Layers and records are first gathered
 * into a list without null entries, which writeElements then writes, so the functions for a single
 * layer or record dereference their pointer without a test.
 */
#include "FrameJson.h"

#include "LayerRecord.h"
#include "ListRuns.h"

#include <map>
#include <string>
#include <vector>

namespace zopglobe {

namespace {

// The members of every tree node: most of a full read's output.
const JsonWriter::Name keyName("key");
const JsonWriter::Name valueName("value");
const JsonWriter::Name childrenName("children");

// Writes only the array of children, not the key and value of `config` itself. The recursion ends
// at a node without children, which gives [], and goes as deep as the tree does.
void writeConfigChildren(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginArray();
    for (const osgEarth::Config& child : config.children()) writeConfig(json, child);
    json.endArray();
}

// The type of `value` picks the overload of JsonWriter::value, so callers cast where they want a
// number written as int64_t or double.
template <class T> void writeMember(JsonWriter& json, const char* key, const T& value)
{
    json.key(key);
    json.value(value);
}

// These overloads give writeLayer one name for three differently named getters; another kind of
// layer needs its own overload here.
const osgEarth::ImageLayerOptions& optionsOf(const osgEarth::ImageLayer* layer)
{
    return layer->getImageLayerOptions();
}
const osgEarth::ElevationLayerOptions& optionsOf(const osgEarth::ElevationLayer* layer)
{
    return layer->getElevationLayerOptions();
}
const osgEarth::ModelLayerOptions& optionsOf(const osgEarth::ModelLayer* layer)
{
    return layer->getModelLayerOptions();
}

template <class Layer> void writeLayer(JsonWriter& json, const Layer* layer)
{
    json.beginObject();
    writeMember(json, "name", layer->getName());
    writeMember(json, "visible", layer->getVisible());
    json.key("config");
    writeConfig(json, optionsOf(layer).getConfig());
    json.endObject();
}

// An array of the records of a catalogue (name to record), skipping empty entries.
template <class Record>
void writeRecords(JsonWriter& json, const char* key, const std::map<std::string, Record*>& records,
                  void (*writeRecord)(JsonWriter&, Record*))
{
    // std::map iterates in ascending order of its keys, so the output is sorted by name and does
    // not depend on the order of insertion.
    json.key(key);
    json.beginArray();
    // With records a, null and c this list holds a and c. The pointers are borrowed: the catalogue
    // must keep its records until writeElements returns.
    std::vector<Record*> present;
    present.reserve(records.size());
    for (const auto& entry : records)
        if (entry.second) present.push_back(entry.second);
    writeElements(json, present, writeRecord);
    json.endArray();
}

// A full read's layers and map records are most of its output, and writing
// a layer is mostly reading its options back into a tree: long lists are
// written on two threads (ListRuns.h).
template <class Layers> void writeLayers(JsonWriter& json, const char* key, const Layers& layers)
{
    using Layer = const typename Layers::value_type::element_type;
    json.key(key);
    json.beginArray();
    // The raw pointers stay good because `layers` holds its references until this function
    // returns. The order of the layers is kept.
    std::vector<Layer*> valid;
    valid.reserve(layers.size());
    for (const auto& layer : layers)
        if (layer.valid()) valid.push_back(layer.get());
    // `Layer` is already const, while writeLayer adds const to its own parameter, so it is given
    // the bare element type; both then mean the same pointer type. As the callback may run on two
    // threads, it must not change shared state.
    writeElements<Layer>(json, valid, &writeLayer<typename Layers::value_type::element_type>);
    json.endArray();
}

void writeLayerRecord(JsonWriter& json, zop::LayerInfo* record)
{
    // The summary has to stay in a local, because the name written below is a pointer into its
    // string.
    const LayerRecordSummary summary = summarizeLayerRecord(record);
    json.beginObject();
    writeMember(json, "key", record->name);
    writeMember(json, "order", static_cast<int64_t>(record->order));
    writeMember(json, "type", summary.type);                                      // null for a record of no known kind
    writeMember(json, "name", summary.hasLayer ? summary.name.c_str() : nullptr); // null when the record holds no layer
    json.endObject();
}

void writeMapRecord(JsonWriter& json, zop::MapInfo* map)
{
    json.beginObject();
    writeMember(json, "name", map->name);
    writeMember(json, "enabled", map->enabled);
    writeMember(json, "visible", map->visible);
    writeMember(json, "added", map->added);
    writeMember(json, "opacity", static_cast<double>(map->opacity));
    writeMember(json, "order", static_cast<int64_t>(map->order));
    writeRecords(json, "layers", map->layers, writeLayerRecord);
    json.endObject();
}

void writeEffectRecord(JsonWriter& json, zop::EffectInfo* effect)
{
    json.beginObject();
    writeMember(json, "name", effect->name);
    json.key("config");
    // The cast finds out whether the record also offers a configuration. If it does not, the
    // output is [], the same as for an empty configuration.
    if (auto* conf = dynamic_cast<zop::GetEffectConf*>(effect)) {
        writeConfigChildren(json, conf->getEffectConf());
    } else {
        json.beginArray();
        json.endArray();
    }
    json.endObject();
}

void writeModuleRecord(JsonWriter& json, zop::ModuleInfo* module)
{
    json.beginObject();
    writeMember(json, "name", module->name);
    writeMember(json, "path", module->path);
    writeMember(json, "extension", module->extension);
    json.key("config");
    // Unlike for an effect, a missing configuration is null here, so it can be told from an empty
    // one, which gives [].
    if (auto* conf = dynamic_cast<zop::GetModulesConf*>(module))
        writeConfigChildren(json, conf->getModulesConf());
    else
        json.null(); // a plain module record of a description
    json.endObject();
}

} // namespace

// A node with key "opacity", value "0.5" and no children becomes {"key": "opacity", "value":
// "0.5", "children": []}.
void writeConfig(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginObject();
    json.member(keyName, config.key());
    json.member(valueName, config.value());
    json.key(childrenName);
    writeConfigChildren(json, config);
    json.endObject();
}

void writeMapNode(JsonWriter& json, const osgEarth::MapNode* mapNode)
{
    // A missing node and a node without a map both end as null.
    const osgEarth::Map* map = mapNode ? mapNode->getMap() : nullptr;
    if (!map) {
        json.null();
        return;
    }

    // The getters fill these vectors with counted references, which keep the layers alive while
    // they are written.
    osgEarth::ImageLayerVector images;
    osgEarth::ElevationLayerVector elevations;
    osgEarth::ModelLayerVector models;
    map->getImageLayers(images);
    map->getElevationLayers(elevations);
    map->getModelLayers(models);

    json.beginObject();
    writeLayers(json, "imageLayers", images);
    writeLayers(json, "elevationLayers", elevations);
    writeLayers(json, "modelLayers", models);
    json.key("externalConfig");
    // Only the children of the external configuration appear; its own key and value are left out.
    writeConfigChildren(json, mapNode->externalConfig());
    json.endObject();
}

void writeFrameInfo(JsonWriter& json, zop::MapFrameInfo* frameInfo)
{
    if (!frameInfo) {
        json.null();
        return;
    }
    json.beginObject();
    writeRecords(json, "maps", frameInfo->maps, writeMapRecord);
    writeRecords(json, "effects", frameInfo->effects, writeEffectRecord);
    writeRecords(json, "modules", frameInfo->modules, writeModuleRecord);
    json.endObject();
}

void writeResult(JsonWriter& json, const zop::MapFrameResult* result, zop::MapFrameInfo* frameInfo)
{
    if (!result) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("mapNode");
    // A result without a map node is still an object, with null under this key.
    writeMapNode(json, result->mapNode.get());
    json.key("frameInfo");
    writeFrameInfo(json, frameInfo);
    json.key("viewpoints");
    json.beginArray();
    for (const osgEarth::Viewpoint& viewpoint : result->viewpoints) writeConfig(json, viewpoint.getConfig());
    json.endArray();
    json.endObject();
}

} // namespace zopglobe
