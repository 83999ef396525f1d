// The frame model: records, their tables and ordering, the layer records'
// add and visibility operations, and the result object.
#include <zop/MapFrame.h>

#include <osgEarth/ModelSource>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records that count their destruction, to see what the tables delete.
int destroyed = 0;

// The destructor raises the shared counter, and `override` compiles only because the base
// destructor is virtual, so a table that deletes through a zop::MapInfo pointer still gets here.
// The counter outlives a single test, so a test that reads it must first set it to zero.
struct CountedMap : zop::MapInfo {
    using zop::MapInfo::MapInfo;
    ~CountedMap() override { ++destroyed; }
};
struct CountedLayer : zop::LayerInfo {
    using zop::LayerInfo::LayerInfo;
    ~CountedLayer() override { ++destroyed; }
};
// Built on zop::EffectConfig but stored below as a zop::EffectInfo pointer, so the count also
// shows that deletion works through that base.
struct CountedEffect : zop::EffectConfig {
    using zop::EffectConfig::EffectConfig;
    ~CountedEffect() override { ++destroyed; }
};
struct CountedModule : zop::ModuleInfo {
    using zop::ModuleInfo::ModuleInfo;
    ~CountedModule() override { ++destroyed; }
};

// Creates no node: the visibility test needs just the revision counter that a model source
// inherits, which sync() and inSyncWith() compare.
class NullSource : public osgEarth::ModelSource {
public:
    osg::Node* createNodeImplementation(const osgEarth::Map*, osgEarth::ProgressCallback*) override { return nullptr; }
};

// Writes each record as "name:order", so that one vector comparison checks the sequence and the
// numbers together. Each pointer is dereferenced, so a null entry left in the list would crash
// here.
template <class Record> std::vector<std::string> names(const std::vector<Record*>& records)
{
    std::vector<std::string> out;
    for (const Record* record : records) out.push_back(record->name + ":" + std::to_string(record->order));
    return out;
}

TEST(MapFrame, NewMapRecord)
{
    // A record made from a name alone starts enabled and visible but not yet added, since it has
    // no layers and no map has received it.
    zop::MapInfo map("roads");
    EXPECT_EQ("roads", map.name);
    EXPECT_TRUE(map.enabled);
    EXPECT_TRUE(map.visible);
    EXPECT_FALSE(map.added);
    EXPECT_FLOAT_EQ(1.0f, map.opacity);
    EXPECT_EQ(0, map.order);
    EXPECT_TRUE(map.layers.empty());
}

TEST(MapFrame, SortsByOrderNumberThenName)
{
    zop::MapFrameInfo info;
    zop::MapInfo holder("holder");
    // The input is out of order on purpose. "e" and "c" share number 1 with "e" stored first, so
    // only the name can put "c" ahead. 65535 is the largest uint16_t; read as a signed 16-bit
    // number it would be -1 and sort before 0.
    const std::pair<const char*, uint16_t> records[] = {{"e", 1}, {"a", 2}, {"d", 65535}, {"b", 0}, {"c", 1}};
    for (const auto& [name, order] : records) {
        auto* map = new zop::MapInfo(name);
        map->setOrder(order);
        zop::storeRecord(info.getMapTable(), name, map);

        auto* layer = new zop::LayerInfo(name);
        layer->setOrder(order);
        zop::storeRecord(holder.layers, name, layer);
    }
    const std::vector<std::string> expected = {"b:0", "c:1", "e:1", "a:2", "d:65535"};

    std::vector<zop::MapInfo*> sortedMaps = {nullptr}; // emptied first
    info.getSortedMapRecords(sortedMaps);
    EXPECT_EQ(expected, names(sortedMaps));

    std::vector<zop::LayerInfo*> sortedLayers = {nullptr};
    holder.getSortedLayerRecords(sortedLayers);
    EXPECT_EQ(expected, names(sortedLayers));
}

TEST(MapFrame, TablesOwnAndReplaceTheirRecords)
{
    // Deletions counted earlier in the process must not leak into the totals below.
    destroyed = 0;
    {
        zop::MapFrameInfo info;
        auto* roads = new CountedMap("roads");
        // The casts in this test hand storeRecord the pointer type of the table. The layer goes
        // into the map's own table, so deleting the map must delete the layer too.
        zop::storeRecord(roads->layers, "roads_a_1_0", static_cast<zop::LayerInfo*>(new CountedLayer("roads_a_1_0")));
        zop::storeRecord(info.maps, "roads", static_cast<zop::MapInfo*>(roads));
        // Storing the pointer the table already holds must not delete it, or the table would be
        // left with a dead record.
        zop::storeRecord(info.maps, "roads", static_cast<zop::MapInfo*>(roads)); // the same record again
        EXPECT_EQ(0, destroyed);

        // a map listed twice: the earlier record (and its layer) is deleted
        zop::storeRecord(info.maps, "roads", static_cast<zop::MapInfo*>(new CountedMap("roads")));
        EXPECT_EQ(2, destroyed);
        // The old record is gone by now, so only its address is compared. The new record was
        // allocated while the old one still existed, so the two addresses must differ.
        EXPECT_NE(roads, info.maps.at("roads"));

        zop::storeRecord(info.effects, "sky", static_cast<zop::EffectInfo*>(new CountedEffect("sky", {})));
        zop::storeRecord(info.modules, "pano", static_cast<zop::ModuleInfo*>(new CountedModule("pano", "p", "e")));
        zop::storeRecord(info.modules, "pano", static_cast<zop::ModuleInfo*>(new CountedModule("pano")));
        // The map replacement gave 2 and the first "pano" module makes 3. The effect was new to
        // its table, so storing it deleted nothing.
        EXPECT_EQ(3, destroyed);
    }
    EXPECT_EQ(6, destroyed); // map, effect and module deleted with the frame information
}

TEST(MapFrame, EffectAndModuleRecords)
{
    osgEarth::Config conf("fog");
    conf.add(osgEarth::Config("density", "2"));
    zop::EffectConfig effect("fog", conf);
    // The configuration is read through the interface rather than the record's field, as a caller
    // that knows just the interface would do.
    zop::GetEffectConf& effectConf = effect;
    EXPECT_EQ("2", effectConf.getEffectConf().value("density"));
    conf.add(osgEarth::Config("color", "red"));
    EXPECT_FALSE(effect.conf.hasChild("color")); // copied, not shared

    // "color" was added to conf before this record was built, so the module has it while the
    // earlier effect does not. This constructor takes no path or extension, and both stay empty.
    zop::ModuleConfig module("pano", conf);
    zop::GetModulesConf& moduleConf = module;
    EXPECT_EQ("red", moduleConf.getModulesConf().value("color"));
    EXPECT_EQ("", module.path);
    EXPECT_EQ("", module.extension);

    zop::ModuleInfo described("pano", "maps/pano/index.html", "html");
    EXPECT_EQ("maps/pano/index.html", described.path);
    EXPECT_EQ("html", described.extension);
}

class LayerRecords : public ::testing::Test {
protected:
    // Each test gets a new, empty map, so the layer counts start from 0.
    void SetUp() override { map = new osgEarth::Map(); }

    // The cast looks for the interface in the object's real type. Pass only records that implement
    // it: a failed pointer cast gives null, and the result is dereferenced at once.
    static zop::LayerAdder& adder(zop::LayerInfo* record) { return *dynamic_cast<zop::LayerAdder*>(record); }
    static zop::LayerVisible& visible(zop::LayerInfo* record) { return *dynamic_cast<zop::LayerVisible*>(record); }

    osg::ref_ptr<osgEarth::Map> map;
};

TEST_F(LayerRecords, AddingTwice)
{
    zop::ImageLayerInfo image("m_img_1_0", new osgEarth::ImageLayer(osgEarth::ImageLayerOptions("img")));
    zop::ElevationLayerInfo elevation("m_dem_1_1",
                                      new osgEarth::ElevationLayer(osgEarth::ElevationLayerOptions("dem")));
    zop::ModelLayerInfo model("m_mod_1_2", new osgEarth::ModelLayer(osgEarth::ModelLayerOptions("mod")));

    // The list names each record twice, so the second half repeats the adds on a map that already
    // holds the layers.
    for (zop::LayerInfo* record : std::vector<zop::LayerInfo*>{&image, &elevation, &model, &image, &elevation, &model})
        adder(record).addTo(map.get());

    // A repeated add appends the image layer again, giving 2, while elevation and model layers
    // stay at 1.
    EXPECT_EQ(2, map->getNumImageLayers());
    EXPECT_EQ(1, map->getNumElevationLayers());
    EXPECT_EQ(1, map->getNumModelLayers());
    // Index 1 is the second entry, and it is the very layer the record holds, not a copy.
    EXPECT_EQ(image.layer.get(), map->getImageLayerAt(1));
}

TEST_F(LayerRecords, ImageAndModelVisibility)
{
    zop::ImageLayerInfo image("i", new osgEarth::ImageLayer(osgEarth::ImageLayerOptions("img")));
    zop::ModelLayerInfo model("m", new osgEarth::ModelLayer(osgEarth::ModelLayerOptions("mod")));

    // Neither layer has been added to the map; the switch acts on the layer held by the record.
    visible(&image).setVisible(map.get(), false);
    visible(&model).setVisible(map.get(), false);
    EXPECT_FALSE(image.layer->getVisible());
    EXPECT_FALSE(model.layer->getVisible());
    visible(&image).setVisible(map.get(), true);
    EXPECT_TRUE(image.layer->getVisible());
    // only the elevation record adds its layer when switching it
    EXPECT_EQ(0, map->getNumImageLayers());
    EXPECT_EQ(0, map->getNumModelLayers());
}

TEST_F(LayerRecords, ElevationVisibilityMarksModelSourcesDirty)
{
    osg::ref_ptr<NullSource> source = new NullSource;
    // The first model layer has no source, so the elevation switch meets a null source and has to
    // pass over it to reach the second layer.
    map->addModelLayer(new osgEarth::ModelLayer(osgEarth::ModelLayerOptions("without source")));
    map->addModelLayer(new osgEarth::ModelLayer(osgEarth::ModelLayerOptions("with source"), source.get()));
    osgEarth::Revision seen;
    // sync() copies the source's current revision into `seen`. Its number is kept as the base for
    // counting later marks.
    source->sync(seen);
    const int start = seen;

    zop::ElevationLayerInfo elevation("dem", new osgEarth::ElevationLayer(osgEarth::ElevationLayerOptions("dem")));
    // The next step sets the layer to visible, which tests "no change" only if the layer is
    // visible already.
    ASSERT_TRUE(elevation.layer->getVisible());

    // the visibility it already has: appended, nothing marked
    visible(&elevation).setVisible(map.get(), true);
    ASSERT_EQ(1, map->getNumElevationLayers());
    EXPECT_EQ(elevation.layer.get(), map->getElevationLayerAt(0));
    EXPECT_TRUE(source->inSyncWith(seen));

    visible(&elevation).setVisible(map.get(), false);
    EXPECT_FALSE(elevation.layer->getVisible());
    // The layer was appended by the first call, so this switch must not append it a second time.
    EXPECT_EQ(1, map->getNumElevationLayers());
    ASSERT_TRUE(source->outOfSyncWith(seen));
    source->sync(seen);
    // One change of visibility raises the revision by exactly one, and switching back below raises
    // it once more, to start + 2.
    EXPECT_EQ(start + 1, static_cast<int>(seen));

    visible(&elevation).setVisible(map.get(), true);
    source->sync(seen);
    EXPECT_EQ(start + 2, static_cast<int>(seen));
}

TEST(MapFrameResult, IdentityAndCopies)
{
    // Held by a plain pointer because the result does not own it; the test deletes it at the end.
    zop::MapFrameInfo* info = new zop::MapFrameInfo;
    zop::storeRecord(info->maps, "roads", new zop::MapInfo("roads"));

    osg::ref_ptr<zop::MapFrameResult> result = new zop::MapFrameResult;
    EXPECT_STREQ("MapFrameResult", result->className());
    EXPECT_STREQ("config", result->libraryName());
    result->setName("frame");
    result->mapNode = new osgEarth::MapNode();
    result->frameInfo = info;
    result->viewpoints.push_back(osgEarth::Viewpoint());

    // Even a deep copy carries over the object's name but not the map node, frame information or
    // viewpoints. With a null frameInfo in the copy, two receivers cannot both delete the same
    // information.
    osg::ref_ptr<osg::Object> copy = result->clone(osg::CopyOp::DEEP_COPY_ALL);
    auto* copied = dynamic_cast<zop::MapFrameResult*>(copy.get());
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ("frame", copied->getName());
    EXPECT_FALSE(copied->mapNode.valid());
    EXPECT_EQ(nullptr, copied->frameInfo);
    EXPECT_TRUE(copied->viewpoints.empty());

    osg::ref_ptr<osg::Object> empty = result->cloneType();
    EXPECT_TRUE(result->isSameKindAs(empty.get()));
    EXPECT_FALSE(result->isSameKindAs(result->mapNode.get()));

    // the result never deletes the frame information: the receiver does
    result = nullptr;
    copy = nullptr;
    // Both results are released by now, so reading the table shows that neither took the
    // information with it.
    ASSERT_EQ(1u, info->maps.size());
    EXPECT_EQ("roads", info->maps.at("roads")->name);
    delete info;
}

} // namespace
