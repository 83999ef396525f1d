#include "MapNodeAssembly.h"

#include "JsonConfig.h"
#include "MapLayers.h"

#include <osgEarth/MapNodeOptions>
#include <osgEarth/MapOptions>

#include <map>
#include <memory>

namespace zop {

namespace {

// Adds the map's layers in layer order, each with the map's visibility.
void addMapRecordLayers(osgEarth::Map* map, MapInfo& record)
{
    std::vector<LayerInfo*> layers;
    record.getSortedLayerRecords(layers);
    for (LayerInfo* layer : layers) {
        if (LayerAdder* adder = dynamic_cast<LayerAdder*>(layer)) adder->addTo(map);
        if (LayerVisible* visible = dynamic_cast<LayerVisible*>(layer)) visible->setVisible(map, record.getVisible());
    }
    record.setAdded(true);
}

} // namespace

MapFrameResult* createMapFrame(ConfigCatalog& catalog, StyleCompiler& styles, const std::string& referrer)
{
    osg::ref_ptr<MapFrameResult> result = new MapFrameResult();
    std::unique_ptr<MapFrameInfo> info(new MapFrameInfo());
    result->mapNode = createMapNode(catalog, styles, *info, referrer);
    result->viewpoints = catalog.viewpoints;
    result->frameInfo = info.release(); // the receiver owns it from here
    return result.release();
}

osgEarth::MapNode* createMapNode(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info,
                                 const std::string& referrer)
{
    osgEarth::Config root;
    root.setReferrer(referrer);
    const jsonxx::Object& document = catalog.options[catalog.optionsName];
    jsonToConfig(document, root);

    const osgEarth::ConfigOptions configOptions(root);
    const osgEarth::MapOptions mapOptions(configOptions);
    const osgEarth::MapNodeOptions mapNodeOptions(root);
    osg::ref_ptr<osgEarth::Map> map = new osgEarth::Map(mapOptions);
    osg::ref_ptr<osgEarth::MapNode> mapNode = new osgEarth::MapNode(map.get(), mapNodeOptions);

    // Effects, then modules, each in name order; only their scalar settings
    // reach osgEarth and the records.
    for (const auto& effect : catalog.effects) {
        osgEarth::Config conf;
        jsonScalarsToConfig(effect.second, conf);
        storeRecord<EffectInfo>(info.getEffectTable(), effect.first, new EffectConfig(effect.first, conf));
        mapNode->externalConfig().add(effect.first, conf);
    }
    for (const auto& module : catalog.modules) {
        osgEarth::Config conf;
        jsonScalarsToConfig(module.second, conf);
        storeRecord<ModuleInfo>(info.getModuleTable(), module.first, new ModuleConfig(module.first, conf));
        mapNode->externalConfig().add(module.first, conf);
    }

    // A name listed twice is built twice; the second record replaces the first.
    // Once its last listing is built, a map's document is not read again: it
    // leaves the catalogue, so documents and built layers do not all peak
    // together. So does a style once the last layer that asks for it is built.
    const std::vector<std::string> order = catalog.mapOrder;
    std::map<std::string, size_t> lastListing;
    for (size_t i = 0; i < order.size(); ++i) lastListing[order[i]] = i;
    styles.releaseIncludes(); // the styles of every map were prepared before the build
    styles.countStyleUses(order);
    for (size_t i = 0; i < order.size(); ++i) {
        buildMapLayers(catalog, styles, info, order[i], referrer);
        styles.releaseSpentStyle(order[i]);
        if (lastListing[order[i]] == i) {
            catalog.maps.erase(order[i]);
            catalog.layerEntries.erase(order[i]);
        }
    }

    addEnabledMapLayers(map.get(), info);
    return mapNode.release();
}

void addEnabledMapLayers(osgEarth::Map* map, MapFrameInfo& info)
{
    if (!map) return;
    std::vector<MapInfo*> records;
    info.getSortedMapRecords(records);
    for (MapInfo* record : records) {
        if (record->getEnabled()) addMapRecordLayers(map, *record);
    }
}

void addNamedMapLayers(MapFrameInfo& info, osgEarth::Map* map, const std::string& name)
{
    if (!map) return;
    auto it = info.getMapTable().find(name);
    if (it == info.getMapTable().end() || !it->second || !it->second->getEnabled()) return;
    addMapRecordLayers(map, *it->second);
}

} // namespace zop
