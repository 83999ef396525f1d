// Map node assembly, the configuration result and the loading of one map.
#include "CatalogTestSupport.h"
#include "ConfigResults.h"
#include "MapNodeAssembly.h"

#include <gtest/gtest.h>

using zoptest::CatalogFixture;
using zoptest::describe;

namespace {

// Holds a returned result together with its two kinds of ownership: the result is reference
// counted, while frameInfo is a plain pointer that the receiver has to delete.
struct FrameResult {
    osg::ref_ptr<zop::MapFrameResult> result;
    std::unique_ptr<zop::MapFrameInfo> info; // the receiver owns it

    // Taking the reference here raises the count from 0 to 1, which is the count the tests expect
    // afterwards. A null result leaves info null too, so a test should check result before it
    // reads info.
    explicit FrameResult(zop::MapFrameResult* r) : result(r), info(r ? r->frameInfo : nullptr) {}
};

// Names the image layers in the map's own order and marks invisible ones, so that one comparison
// covers both order and visibility.
std::vector<std::string> imageLayers(osgEarth::Map* map)
{
    osgEarth::ImageLayerVector layers;
    map->getImageLayers(layers);
    std::vector<std::string> names;
    for (const auto& layer : layers) names.push_back(layer->getName() + (layer->getVisible() ? "" : "(hidden)"));
    return names;
}

std::vector<std::string> elevationLayers(osgEarth::Map* map)
{
    osgEarth::ElevationLayerVector layers;
    map->getElevationLayers(layers);
    std::vector<std::string> names;
    for (const auto& layer : layers) names.push_back(layer->getName() + (layer->getVisible() ? "" : "(hidden)"));
    return names;
}

// Puts documents into the fixture's source under "kind:name" keys, then reads a frame that refers
// to them. The maps are listed out of name order, one of them twice, one is disabled and one
// invisible, so a single frame exercises sorting, duplicates and both switches.
void addFrame(CatalogFixture& f)
{
    f.source.documents["options:o"] = "{ name: 'atlas', lighting: false }";
    // Laid together with the color that the frame gives for sky, this yields
    // {color=red,density=3}; nested is an object and is dropped.
    f.source.documents["effect:sky"] = "{ density: 3, nested: { x: 1 } }";
    f.source.documents["map:zeta"] = "{ layers: [ { name: 'z', type: 'image' } ] }";
    // Layer x has a type that is neither image nor elevation and must not turn up in the assembled
    // map, where A and B then follow each other directly.
    f.source.documents["map:alpha"] =
        "{ layers: [ { name: 'A', type: 'image' }, { name: 'x', type: 'vector' }, { name: 'B', type: 'image' },"
        " { name: 'e', type: 'elevation' } ] }";
    f.source.documents["map:off"] = "{ enabled: false, layers: [ { name: 'o', type: 'image' } ] }";
    f.source.documents["map:dim"] =
        "{ visible: false, layers: [ { name: 'd', type: 'image' }, { name: 'h', type: 'elevation' } ] }";
    f.readFrame(
        "{ viewpoints: [ { name: 'v1', lat: 1, long: 2 }, { name: 'v2', lat: 3, long: 4 } ],"
        " frame: { options: 'o', effects: [ { sky: { color: 'red' }, fog: { d: 1 } } ],"
        " modules: [ { search: { path: 's/', extension: 'js', n: 2, o: { p: 1 } } }, { alpha: { x: 'y' } } ],"
        " maps: [ { name: 'zeta' }, { name: 'alpha' }, { name: 'off' }, { name: 'dim' }, { name: 'zeta' } ] } }",
        "/atlas/main.zop");
}

TEST(MapNodeAssembly, FullMapFrame)
{
    CatalogFixture f;
    addFrame(f);
    FrameResult frame(zop::createMapFrame(f.catalog, f.styles, "/atlas/main.zop"));
    ASSERT_TRUE(frame.result.valid());
    EXPECT_EQ(frame.result->referenceCount(), 1); // returned unreferenced
    ASSERT_TRUE(frame.result->mapNode.valid());
    osgEarth::Map* map = frame.result->mapNode->getMap();
    ASSERT_NE(map, nullptr);

    // Maps in name order (all order numbers 0); layers in layer order.
    EXPECT_EQ(imageLayers(map), (std::vector<std::string>{"A", "B", "d(hidden)", "z"}));
    EXPECT_EQ(elevationLayers(map), (std::vector<std::string>{"e", "h(hidden)"}));
    EXPECT_EQ(map->getNumModelLayers(), 0);
    EXPECT_EQ(map->getMapOptions().name().get(), "atlas");

    const zop::MapTable& maps = frame.info->maps;
    // The frame lists five maps, but zeta appears twice and shares one record, which leaves four.
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_TRUE(maps.at("alpha")->added);
    EXPECT_FALSE(maps.at("off")->added);
    EXPECT_FALSE(maps.at("off")->enabled);
    EXPECT_EQ(maps.at("off")->layers.size(), 1u); // built, not added
    EXPECT_FALSE(maps.at("dim")->visible);
    EXPECT_TRUE(maps.at("zeta")->added);

    // External configuration: effects then modules, each in name order,
    // scalar members only.
    EXPECT_EQ(describe(frame.result->mapNode->externalConfig()),
              "{fog{d=1},sky{color=red,density=3},alpha{x=y},search{extension=js,n=2,path=s/}}");
    ASSERT_EQ(frame.info->effects.size(), 2u);
    // The table hands out base pointers. The cast checks that a full frame stores the derived
    // record, the one that carries the Config.
    auto* sky = dynamic_cast<zop::EffectConfig*>(frame.info->effects.at("sky"));
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(describe(sky->getEffectConf()), "{color=red,density=3}");
    auto* search = dynamic_cast<zop::ModuleConfig*>(frame.info->modules.at("search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(describe(search->getModulesConf()), "{extension=js,n=2,path=s/}");
    EXPECT_TRUE(search->path.empty()); // a full frame's module records carry the Config

    ASSERT_EQ(frame.result->viewpoints.size(), 2u);
    EXPECT_EQ(frame.result->viewpoints[1].name().get(), "v2");
}

TEST(MapNodeAssembly, EmptyFrameStillGivesAMapNode)
{
    CatalogFixture f;
    // With no frame content at all the assembly must still deliver a node with an empty map, not a
    // null one.
    f.readFrame("");
    FrameResult frame(zop::createMapFrame(f.catalog, f.styles, ""));
    ASSERT_TRUE(frame.result->mapNode.valid());
    EXPECT_EQ(frame.result->mapNode->getMap()->getNumImageLayers(), 0);
    EXPECT_TRUE(frame.info->maps.empty());
    EXPECT_TRUE(frame.result->viewpoints.empty());
}

TEST(MapNodeAssembly, NamedMapLayersOnlyForEnabledMaps)
{
    CatalogFixture f;
    addFrame(f);
    zop::MapFrameInfo info;
    // The records have to be built first, since addNamedMapLayers looks them up by name in info.
    f.buildMapLayers(info, "off", "");
    f.buildMapLayers(info, "alpha", "");
    osg::ref_ptr<osgEarth::Map> map = new osgEarth::Map();
    zop::addNamedMapLayers(info, map.get(), "off");
    // A name without a record adds nothing and is no failure.
    zop::addNamedMapLayers(info, map.get(), "missing");
    EXPECT_EQ(map->getNumImageLayers(), 0);
    EXPECT_FALSE(info.maps["off"]->added);
    zop::addNamedMapLayers(info, map.get(), "alpha");
    zop::addNamedMapLayers(info, map.get(), "alpha"); // image layers are appended again, elevation once
    EXPECT_EQ(imageLayers(map.get()), (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(elevationLayers(map.get()), std::vector<std::string>{"e"});
    EXPECT_TRUE(info.maps["alpha"]->added);
}

TEST(ConfigResult, DescribesMapsAndModules)
{
    CatalogFixture f;
    f.source.documents["map:a"] = "{ enabled: false, opacity: false, layers: [ { name: 'l', type: 'image' } ] }";
    // Of the two opacity values only the false of map a shows in the records, as 0; map b is
    // expected at 1 despite its 0.5.
    f.source.documents["map:b"] = "{ visible: false, opacity: 0.5 }";
    f.readFrame("{ viewpoints: [ { name: 'v', lat: 1, long: 1 } ], frame: { effects: [ { sky: {} } ],"
                " modules: [ { m: { path: 'm/', extension: 'html', x: 1 } }, { nopath: { extension: 'js' } },"
                " { noext: { path: 'p/' } } ],"
                " maps: [ { name: 'a' }, { name: 'b' }, { name: 'a' }, { name: 'c' } ] } }");
    // This call only describes the frame: the viewpoint and the effect in the text do not come
    // back, there is no map node, and the map records have no layers.
    FrameResult frame(zop::createConfigResult(f.catalog));
    ASSERT_TRUE(frame.result.valid());
    EXPECT_EQ(frame.result->referenceCount(), 1);
    EXPECT_FALSE(frame.result->mapNode.valid());
    EXPECT_TRUE(frame.result->viewpoints.empty());
    EXPECT_TRUE(frame.info->effects.empty());

    const zop::MapTable& maps = frame.info->maps;
    // Four listings give three records. The order is the position in the list counted from 0: a
    // stands at 0 and 2 and ends with 2, b has 1 and c has 3.
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps.at("a")->order, 2); // its last listing
    EXPECT_EQ(maps.at("b")->order, 1);
    EXPECT_EQ(maps.at("c")->order, 3);
    EXPECT_FALSE(maps.at("a")->enabled);
    EXPECT_FLOAT_EQ(maps.at("a")->opacity, 0.0f);
    EXPECT_FALSE(maps.at("b")->visible);
    EXPECT_FLOAT_EQ(maps.at("b")->opacity, 1.0f);
    // Map c has no document in the source, yet it gets a record and counts as enabled.
    EXPECT_TRUE(maps.at("c")->enabled);
    for (const auto& map : maps) EXPECT_TRUE(map.second->layers.empty());

    // Modules without a path or an extension get no record.
    ASSERT_EQ(frame.info->modules.size(), 1u);
    const zop::ModuleInfo& module = *frame.info->modules.at("m");
    EXPECT_EQ(module.path, "m/");
    EXPECT_EQ(module.extension, "html");
    // Unlike in a full frame, the record here is the plain base type, with path and extension in
    // its own fields.
    EXPECT_EQ(dynamic_cast<const zop::ModuleConfig*>(&module), nullptr);
}

TEST(ConfigResult, LoadMapIntoFrameShowsTheMapWithTheGivenVisibility)
{
    CatalogFixture f;
    // The document disables the map, but loading it by name overrides that: the record is expected
    // to be enabled and its layers added.
    f.source.documents["map:m"] =
        "{ enabled: false, layers: [ { name: 'i', type: 'image' }, { name: 'e', type: 'elevation' } ] }";
    f.readFrame("{ frame: { maps: [ { name: 'x' }, { name: 'm' } ] } }");

    zop::MapFrameInfo info;
    // A record present before the load shows that loading m extends the table and does not replace
    // it, hence two records afterwards.
    info.maps["x"] = new zop::MapInfo("x");
    osg::ref_ptr<osgEarth::MapNode> node = new osgEarth::MapNode();
    // The false is the requested visibility. It must reach the record and both layers, which are
    // therefore listed as hidden.
    f.loadMapIntoFrame(info, *node, "m", false, "/atlas/main.zop");

    const zop::MapInfo& record = *info.maps.at("m");
    EXPECT_TRUE(record.enabled);
    EXPECT_FALSE(record.visible);
    EXPECT_TRUE(record.added);
    // The frame lists m second, at position 1, but a map loaded this way does not take its order
    // from the list.
    EXPECT_EQ(record.order, 0);
    EXPECT_EQ(record.layers.size(), 2u);
    EXPECT_EQ(imageLayers(node->getMap()), std::vector<std::string>{"i(hidden)"});
    EXPECT_EQ(elevationLayers(node->getMap()), std::vector<std::string>{"e(hidden)"});
    EXPECT_EQ(info.maps.size(), 2u);

    // A map the frame does not know: an empty record, nothing added.
    f.loadMapIntoFrame(info, *node, "unknown", true, "");
    EXPECT_TRUE(info.maps.at("unknown")->layers.empty());
    // The flag is set even though there were no layers to add, so it does not prove that the map
    // gained anything.
    EXPECT_TRUE(info.maps.at("unknown")->added);
    // Still just layer i from the earlier load of m.
    EXPECT_EQ(node->getMap()->getNumImageLayers(), 1);
}

} // namespace
