/*
 * Writes the result of a read as one JSON object, going down from writeResult through the map
 * node, the frame records and the viewpoints. Each function writes exactly one complete value, so
 * it can be called right after a key or inside an array without upsetting the nesting. Configs of
 * layers, effects, modules and viewpoints end in writeConfig and writeConfigChildren, which call
 * each other down the tree. A missing result, map or frame information becomes null, while null
 * entries in the record containers are left out.
 */
#include "FrameJson.h"

namespace zopglobe {

namespace {

// Leaves out the key and value of config itself. The recursion ends at a Config without children,
// which gives an empty array.
void writeConfigChildren(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginArray();
    for (const osgEarth::Config& child : config.children()) writeConfig(json, child);
    json.endArray();
}

// The layer types hand out their options through differently named getters, so the caller fetches
// the config and the template needs only the name and visibility. The layer must not be null;
// callers test it first.
template <class Layer>
void writeLayer(JsonWriter& json, const Layer* layer, const osgEarth::Config& config)
{
    json.beginObject();
    json.key("name");
    json.value(layer->getName());
    json.key("visible");
    json.value(layer->getVisible());
    json.key("config");
    writeConfig(json, config);
    json.endObject();
}

// The kind is found by casting, so a new record class needs a branch here or it is written with a
// null type and name. The record itself must not be null.
void writeLayerRecord(JsonWriter& json, zop::LayerInfo* record)
{
    const char* type = nullptr;
    const char* name = nullptr;
    if (auto* image = dynamic_cast<zop::ImageLayerInfo*>(record)) {
        type = "image";
        if (image->layer.valid()) name = image->layer->getName().c_str();
    } else if (auto* elevation = dynamic_cast<zop::ElevationLayerInfo*>(record)) {
        type = "elevation";
        if (elevation->layer.valid()) name = elevation->layer->getName().c_str();
    } else if (auto* model = dynamic_cast<zop::ModelLayerInfo*>(record)) {
        type = "model";
        if (model->layer.valid()) name = model->layer->getName().c_str();
    }

    json.beginObject();
    json.key("key");
    json.value(record->name);
    json.key("order");
    // The cast fixes which overload of value is chosen, whatever the width of the field.
    json.value(static_cast<int64_t>(record->order));
    json.key("type");
    json.value(type);  // null for a record of no known kind
    json.key("name");
    json.value(name);  // null when the record holds no layer
    json.endObject();
}

void writeMapRecord(JsonWriter& json, zop::MapInfo* map)
{
    json.beginObject();
    json.key("name");
    json.value(map->name);
    json.key("enabled");
    json.value(map->enabled);
    json.key("visible");
    json.value(map->visible);
    json.key("added");
    json.value(map->added);
    json.key("opacity");
    json.value(static_cast<double>(map->opacity));
    json.key("order");
    json.value(static_cast<int64_t>(map->order));
    json.key("layers");
    json.beginArray();
    // Layers come in the container's iteration order, so a consumer that needs the layer order
    // must use each record's "order". Null entries are skipped, and the array can be shorter than
    // the container.
    for (auto& entry : map->layers)
        if (entry.second) writeLayerRecord(json, entry.second);
    json.endArray();
    json.endObject();
}

void writeEffectRecord(JsonWriter& json, zop::EffectInfo* effect)
{
    json.beginObject();
    json.key("name");
    json.value(effect->name);
    json.key("config");
    // The settings are reached through a second type that a record may or may not have. Without it
    // an empty array is written, so "config" is an array either way.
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
    json.key("name");
    json.value(module->name);
    json.key("path");
    json.value(module->path);
    json.key("extension");
    json.value(module->extension);
    json.key("config");
    // Unlike an effect, a module without settings gets null, which keeps it apart from one whose
    // Config merely has no children.
    if (auto* conf = dynamic_cast<zop::GetModulesConf*>(module))
        writeConfigChildren(json, conf->getModulesConf());
    else
        json.null();  // a plain module record of a description
    json.endObject();
}

} // namespace

// All three members are written even when empty, so every node has the same shape. A Config "name"
// with value "roads" gives key "name", value "roads" and an empty children array.
void writeConfig(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginObject();
    json.key("key");
    json.value(config.key());
    json.key("value");
    json.value(config.value());
    json.key("children");
    writeConfigChildren(json, config);
    json.endObject();
}

void writeMapNode(JsonWriter& json, const osgEarth::MapNode* mapNode)
{
    // A missing node and a node without a map are treated alike. Past the test below, mapNode is
    // known not to be null.
    const osgEarth::Map* map = mapNode ? mapNode->getMap() : nullptr;
    if (!map) {
        json.null();
        return;
    }

    // The map fills these vectors with counted references, which keep the layers alive while they
    // are written.
    osgEarth::ImageLayerVector images;
    osgEarth::ElevationLayerVector elevations;
    osgEarth::ModelLayerVector models;
    map->getImageLayers(images);
    map->getElevationLayers(elevations);
    map->getModelLayers(models);

    json.beginObject();
    json.key("imageLayers");
    json.beginArray();
    for (const auto& layer : images)
        if (layer.valid()) writeLayer(json, layer.get(), layer->getImageLayerOptions().getConfig());
    json.endArray();
    json.key("elevationLayers");
    json.beginArray();
    for (const auto& layer : elevations)
        if (layer.valid()) writeLayer(json, layer.get(), layer->getElevationLayerOptions().getConfig());
    json.endArray();
    json.key("modelLayers");
    json.beginArray();
    for (const auto& layer : models)
        if (layer.valid()) writeLayer(json, layer.get(), layer->getModelLayerOptions().getConfig());
    json.endArray();
    json.key("externalConfig");
    // Only the children are written, so this member is an array, unlike a layer's "config", which
    // is a whole node.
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
    json.key("maps");
    json.beginArray();
    for (auto& entry : frameInfo->maps)
        if (entry.second) writeMapRecord(json, entry.second);
    json.endArray();
    json.key("effects");
    json.beginArray();
    for (auto& entry : frameInfo->effects)
        if (entry.second) writeEffectRecord(json, entry.second);
    json.endArray();
    json.key("modules");
    json.beginArray();
    for (auto& entry : frameInfo->modules)
        if (entry.second) writeModuleRecord(json, entry.second);
    json.endArray();
    json.endObject();
}

// frameInfo is passed beside the result and not taken from it; when it is null, only that member
// becomes null and the rest is still written.
void writeResult(JsonWriter& json, const zop::MapFrameResult* result, zop::MapFrameInfo* frameInfo)
{
    if (!result) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("mapNode");
    writeMapNode(json, result->mapNode.get());
    json.key("frameInfo");
    writeFrameInfo(json, frameInfo);
    json.key("viewpoints");
    json.beginArray();
    // A viewpoint is written through its Config, so it has the same key, value and children form
    // as the other configs.
    for (const osgEarth::Viewpoint& viewpoint : result->viewpoints) writeConfig(json, viewpoint.getConfig());
    json.endArray();
    json.endObject();
}

} // namespace zopglobe
