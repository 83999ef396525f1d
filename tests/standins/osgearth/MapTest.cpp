/*
 * Exercises a map as a container of layers, and a map node as the scene graph built from one. The
 * tests make layers from option objects or key trees, add them to a map, and compare lookups,
 * visibility and revision numbers with hand-counted values. Adding a layer to the map also has
 * effects on the layer itself, such as giving a model layer its source, so the order of
 * construction, adding and checking matters. Objects are held by ref_ptr throughout, which keeps
 * the raw pointers used in the comparisons valid.
 */
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/Map>
#include <osgEarth/MapNode>
#include <osgEarth/ModelLayer>
#include <osgEarth/ModelSource>
#include <osgEarth/Registry>
#include <osgEarth/URI>

#include <osg/Group>

#include <gtest/gtest.h>

#include <set>

using namespace osgEarth;

namespace {
// An empty driver leaves the key out instead of adding an empty one, which gives the tests a layer
// that never gets a model source.
ModelLayerOptions modelOptions(const std::string& name, const std::string& driver)
{
    Config conf("model");
    conf.add("name", name);
    if (!driver.empty()) conf.add("driver", driver);
    return ModelLayerOptions(conf);
}

// Syncing a fresh Revision copies the source's current number into it, so the number can be read
// without changing the source.
int revisionOf(const ModelSource* source)
{
    Revision r;
    source->sync(r);
    return r;
}
} // namespace

TEST(Map, LayersAreFoundByUIDIndexAndName)
{
    osg::ref_ptr<Map> map = new Map();
    EXPECT_EQ(0, int(map->getDataModelRevision()));

    ImageLayerOptions io;
    io.name() = "base";
    osg::ref_ptr<ImageLayer> image = new ImageLayer(io);
    osg::ref_ptr<ElevationLayer> elevation = new ElevationLayer(ElevationLayerOptions("dem"));
    osg::ref_ptr<ModelLayer> roads = new ModelLayer(modelOptions("roads", ""));
    osg::ref_ptr<ModelLayer> towns = new ModelLayer(modelOptions("towns", ""));

    // UIDs are unique across the map and every kind of layer.
    std::set<UID> uids = {map->getUID(), image->getUID(), elevation->getUID(), roads->getUID(), towns->getUID()};
    // A set drops duplicates, so five entries remain only if no two of the five objects share a
    // UID.
    EXPECT_EQ(5u, uids.size());

    map->addImageLayer(image.get());
    map->addElevationLayer(elevation.get());
    map->addModelLayer(roads.get());
    // Null layers are ignored: they take no index and do not raise the revision.
    map->addModelLayer(0L);
    map->addImageLayer(0L);
    // Inserting at index 0 puts towns ahead of roads although it was added later, so the index
    // checks below can tell insertion from appending.
    map->insertModelLayer(towns.get(), 0);
    // Each real layer counts once: image, elevation, roads and towns make 4, and the two null
    // calls add nothing.
    EXPECT_EQ(4, int(map->getDataModelRevision()));

    EXPECT_EQ(image.get(), map->getImageLayerByUID(image->getUID()));
    EXPECT_EQ(elevation.get(), map->getElevationLayerByUID(elevation->getUID()));
    // UIDs are shared out across all kinds of layer, but each lookup searches one kind, so an
    // image layer's UID finds no elevation layer.
    EXPECT_EQ(nullptr, map->getElevationLayerByUID(image->getUID()));
    EXPECT_EQ(roads.get(), map->getModelLayerByUID(roads->getUID()));
    EXPECT_EQ(nullptr, map->getModelLayerByUID(-1));

    ASSERT_EQ(2, map->getNumModelLayers());
    EXPECT_EQ(towns.get(), map->getModelLayerAt(0));
    EXPECT_EQ(roads.get(), map->getModelLayerAt(1));
    // With two layers the valid indexes are 0 and 1; 2 is the first past the end, and both it and
    // a negative index give null.
    EXPECT_EQ(nullptr, map->getModelLayerAt(2));
    EXPECT_EQ(nullptr, map->getModelLayerAt(-1));
    EXPECT_EQ(roads.get(), map->getModelLayerByName("roads"));
    EXPECT_EQ(elevation.get(), map->getElevationLayerByName("dem"));
    EXPECT_EQ(image.get(), map->getImageLayerByName("base"));

    // Getters append.
    ModelLayerVector models;
    // The vector already holds one entry, so appending the map's two gives 3; a getter that
    // cleared it first would give 2.
    models.push_back(roads);
    Revision rev = map->getModelLayers(models);
    EXPECT_EQ(3u, models.size());
    EXPECT_EQ(4, int(rev));
    ElevationLayerVector elevations;
    map->getElevationLayers(elevations);
    ASSERT_EQ(1u, elevations.size());
    EXPECT_EQ(elevation.get(), elevations[0].get());
    ImageLayerVector images;
    map->getImageLayers(images);
    EXPECT_EQ(1u, images.size());

    // Removing a layer is a change of the map too, so the revision goes from 4 to 5.
    map->removeModelLayer(towns.get());
    EXPECT_EQ(1, map->getNumModelLayers());
    EXPECT_EQ(5, int(map->getDataModelRevision()));
}

TEST(Map, ModelSourceExistsOnceALayerWithADriverIsAdded)
{
    osg::ref_ptr<Map> map = new Map();
    osg::ref_ptr<ModelLayer> withDriver = new ModelLayer(modelOptions("roads", "feature_geom"));
    osg::ref_ptr<ModelLayer> without = new ModelLayer(modelOptions("plain", ""));

    // Constructing the layer does not create its source; that happens when the layer is added to
    // the map.
    EXPECT_EQ(nullptr, withDriver->getModelSource());
    map->addModelLayer(withDriver.get());
    map->addModelLayer(without.get());

    ModelSource* source = withDriver->getModelSource();
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(nullptr, without->getModelSource());
    EXPECT_EQ("feature_geom", source->getOptions().getDriver());
    EXPECT_EQ("roads", std::string(source->getName()));

    // dirty() raises the revision by one each time; observers notice.
    Revision seen;
    source->sync(seen);
    EXPECT_FALSE(source->outOfSyncWith(seen));
    const int before = revisionOf(source);
    source->dirty();
    source->dirty();
    EXPECT_EQ(before + 2, revisionOf(source));
    // Nothing has synced this revision since the two calls, so it still holds the older number.
    EXPECT_TRUE(source->outOfSyncWith(seen));

    // A second initialisation keeps the same source.
    withDriver->initialize(map->getDBOptions());
    EXPECT_EQ(source, withDriver->getModelSource());
}

TEST(Map, VisibilityFollowsEnabledAndRuntimeOptions)
{
    Config conf("image");
    conf.add("name", "hidden");
    conf.add("enabled", "false");
    osg::ref_ptr<ImageLayer> disabled = new ImageLayer(ImageLayerOptions(conf));
    EXPECT_FALSE(disabled->getVisible());
    // Disabling wins over visibility: a layer with enabled set to false stays hidden whatever the
    // setter is told.
    disabled->setVisible(true);
    EXPECT_FALSE(disabled->getVisible());

    osg::ref_ptr<ElevationLayer> elevation = new ElevationLayer(ElevationLayerOptions("dem"));
    EXPECT_TRUE(elevation->getVisible());
    elevation->setVisible(false);
    EXPECT_FALSE(elevation->getVisible());
    // The setter writes to the runtime options, while the initial options below keep the default
    // of true.
    EXPECT_FALSE(elevation->getElevationLayerOptions().visible().get());
    EXPECT_TRUE(elevation->getInitialOptions().visible().get());

    osg::ref_ptr<ModelLayer> model = new ModelLayer(modelOptions("m", ""));
    EXPECT_TRUE(model->getVisible());
    model->setVisible(false);
    EXPECT_FALSE(model->getVisible());
    EXPECT_TRUE(model->getModelLayerOptions().visible().get()); // initial options unchanged
}

TEST(Map, TheMapCarriesItsReferrerToReads)
{
    Config conf("map");
    // The referrer is set on the tree alone; it must pass through the map options into the map's
    // database options, where a URIContext reads it back.
    conf.setReferrer("http://srv/atlas/frame.zop");
    osg::ref_ptr<Map> map = new Map(MapOptions(ConfigOptions(conf)));
    ASSERT_NE(nullptr, map->getDBOptions());
    EXPECT_EQ("http://srv/atlas/frame.zop", URIContext(map->getDBOptions()).referrer());

    osg::ref_ptr<Map> plain = new Map();
    EXPECT_TRUE(URIContext(plain->getDBOptions()).empty());
    ASSERT_NE(nullptr, plain->getSRS());
    EXPECT_TRUE(plain->getSRS()->isGeographic());
}

TEST(MapNode, OwnsTheMapAndBuildsModelGraphs)
{
    osg::ref_ptr<Map> map = new Map();
    osg::ref_ptr<osg::Group> content = new osg::Group();
    // This layer wraps a ready node, so it needs no driver to have content.
    osg::ref_ptr<ModelLayer> nodeLayer = new ModelLayer("ready", content.get());
    // Added before the map node exists, so the node's constructor has to pick up layers already in
    // the map.
    map->addModelLayer(nodeLayer.get());

    Config nodeConf;
    nodeConf.add("lighting", "false");
    osg::ref_ptr<MapNode> mapNode = new MapNode(map.get(), MapNodeOptions(nodeConf));
    EXPECT_EQ(map.get(), mapNode->getMap());
    EXPECT_FALSE(mapNode->getMapNodeOptions().enableLighting().get());
    EXPECT_EQ("osgEarth::MapNode", mapNode->getName());
    EXPECT_STREQ("MapNode", mapNode->className());

    osg::Node* graph = mapNode->getModelLayerNode(nodeLayer.get());
    ASSERT_NE(nullptr, graph);
    EXPECT_EQ(1u, mapNode->getModelLayerGroup()->getNumChildren());
    nodeLayer->setVisible(false);
    // Hiding keeps the graph in place and clears its node mask, which makes OSG traversals skip
    // it.
    EXPECT_EQ(0u, graph->getNodeMask());

    mapNode->externalConfig().add("sky", Config("sky"));
    EXPECT_TRUE(mapNode->externalConfig().hasChild("sky"));

    osg::ref_ptr<osg::Group> root = new osg::Group();
    osg::ref_ptr<osg::Group> middle = new osg::Group();
    root->addChild(middle.get());
    middle->addChild(mapNode.get());
    // The search goes down through any depth of groups: root, then middle, then the map node.
    EXPECT_EQ(mapNode.get(), MapNode::findMapNode(root.get()));
    EXPECT_EQ(nullptr, MapNode::findMapNode(content.get()));

    // The cast gives the null a type, which selects the constructor taking a map. The node then
    // makes an empty map of its own, so getMap() is not null here.
    osg::ref_ptr<MapNode> orphan = new MapNode(static_cast<Map*>(0L));
    ASSERT_NE(nullptr, orphan->getMap());
    EXPECT_EQ(0, orphan->getMap()->getNumModelLayers());
}
