/*
 * Reduces a layer record of any kind to one plain summary. The record's concrete class picks the
 * type label and the typed layer pointer, and a shared template then copies the layer's name and
 * visibility and looks it up in the map.
 */
#include "LayerRecord.h"

#include <typeinfo>

namespace zopglobe {

namespace {

// The lookup goes by UID, so another layer of the same name does not count.
bool holds(const osgEarth::Map* map, const osgEarth::ImageLayer* layer)
{
    return map->getImageLayerByUID(layer->getUID()) != nullptr;
}

bool holds(const osgEarth::Map* map, const osgEarth::ElevationLayer* layer)
{
    return map->getElevationLayerByUID(layer->getUID()) != nullptr;
}

bool holds(const osgEarth::Map* map, const osgEarth::ModelLayer* layer)
{
    return map->getModelLayerByUID(layer->getUID()) != nullptr;
}

// The type is set even when the record holds no layer; the other fields then keep their defaults.
template <class Info> void summarize(Info* info, const char* type, const osgEarth::Map* map, LayerRecordSummary& out)
{
    out.type = type;
    if (info->layer.valid()) {
        out.hasLayer = true;
        out.name = info->layer->getName();
        out.visible = info->layer->getVisible();
        out.inMap = map && holds(map, info->layer.get());
    }
}

template <class Info>
bool summarizeAs(zop::LayerInfo* record, const char* type, const osgEarth::Map* map, LayerRecordSummary& out)
{
    auto* info = dynamic_cast<Info*>(record);
    if (!info) return false;
    summarize(info, type, map, out);
    return true;
}

} // namespace

LayerRecordSummary summarizeLayerRecord(zop::LayerInfo* record, const osgEarth::Map* map)
{
    LayerRecordSummary summary;
    // Must come before typeid, which throws std::bad_typeid on a dereferenced null pointer.
    if (!record) return summary;
    // The plug-in's own classes, the usual case, by their exact type: a cast
    // across the record's bases walks its whole hierarchy.
    const std::type_info& exact = typeid(*record);
    // An exact match makes the static casts valid. Classes derived from these three fail it and
    // are caught by the dynamic casts at the end; if those fail too, the type stays null.
    if (exact == typeid(zop::ImageLayerInfo))
        summarize(static_cast<zop::ImageLayerInfo*>(record), "image", map, summary);
    else if (exact == typeid(zop::ElevationLayerInfo))
        summarize(static_cast<zop::ElevationLayerInfo*>(record), "elevation", map, summary);
    else if (exact == typeid(zop::ModelLayerInfo))
        summarize(static_cast<zop::ModelLayerInfo*>(record), "model", map, summary);
    else if (!summarizeAs<zop::ImageLayerInfo>(record, "image", map, summary) &&
             !summarizeAs<zop::ElevationLayerInfo>(record, "elevation", map, summary))
        summarizeAs<zop::ModelLayerInfo>(record, "model", map, summary);
    return summary;
}

} // namespace zopglobe
