#include "LayerRecord.h"

namespace zopglobe {

namespace {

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

template <class Info>
bool summarizeAs(zop::LayerInfo* record, const char* type, const osgEarth::Map* map, LayerRecordSummary& out)
{
    auto* info = dynamic_cast<Info*>(record);
    if (!info) return false;
    out.type = type;
    if (info->layer.valid()) {
        out.hasLayer = true;
        out.name = info->layer->getName();
        out.visible = info->layer->getVisible();
        out.inMap = map && holds(map, info->layer.get());
    }
    return true;
}

} // namespace

LayerRecordSummary summarizeLayerRecord(zop::LayerInfo* record, const osgEarth::Map* map)
{
    LayerRecordSummary summary;
    if (!summarizeAs<zop::ImageLayerInfo>(record, "image", map, summary) &&
        !summarizeAs<zop::ElevationLayerInfo>(record, "elevation", map, summary))
        summarizeAs<zop::ModelLayerInfo>(record, "model", map, summary);
    return summary;
}

} // namespace zopglobe
