// Map documents: normalisation, the frame entry as default, layer keys and
// the option trees handed to osgEarth.
#include "CatalogTestSupport.h"

#include <gtest/gtest.h>

using zoptest::CatalogFixture;
using zoptest::describe;
using zoptest::MessageCapture;

namespace {

// The index counts the layers stored after reading, so dropped entries shift those behind them.
// The reference points into the catalog, and operator[] adds an empty map when the name is
// unknown.
const jsonxx::Object& layerEntry(zop::ConfigCatalog& catalog, const std::string& map, size_t i)
{
    return catalog.maps[map].get<jsonxx::Array>("layers").get<jsonxx::Object>(i);
}

jsonxx::Object entryNamed(const std::string& text)
{
    jsonxx::Object entry;
    EXPECT_TRUE(entry.parse(text));
    return entry;
}

// Pairs each key with the layer's order, as in "mgood10@0". The number after the @ is the index of
// the created layer, which the end of the key repeats.
std::vector<std::string> layerKeys(const zop::MapInfo& record)
{
    std::vector<std::string> keys;
    for (const auto& layer : record.layers) keys.push_back(layer.first + "@" + std::to_string(layer.second->order));
    return keys;
}

// Picks the options getter by the record's dynamic type, since each layer kind has its own. A null
// record or another kind falls through to an empty Config.
osgEarth::Config layerConfig(zop::LayerInfo* record)
{
    if (auto* image = dynamic_cast<zop::ImageLayerInfo*>(record))
        return image->layer->getImageLayerOptions().getConfig();
    if (auto* elevation = dynamic_cast<zop::ElevationLayerInfo*>(record))
        return elevation->layer->getElevationLayerOptions().getConfig();
    if (auto* model = dynamic_cast<zop::ModelLayerInfo*>(record))
        return model->layer->getModelLayerOptions().getConfig();
    return osgEarth::Config();
}

// What is appended depends on the driver: tms gets /tms.xml, tfs gets /tfs.xml and tfsb gets
// /tfsb.mpb, while gdal, ogr and other drivers get the prefix alone. So 'f1' with tfs becomes
// "maps/f1/tfs.xml" for a served map and "f1/tfs.xml" for a local one.
TEST(MapDocument, LocationsAreNormalised)
{
    // Two-character locations show the server path prefix even without a
    // configured server ("maps/" + path); a local map keeps them as written.
    const char* document =
        "{ layers: [ { type: 'image', driver: 'tms', url: 'u1' },"
        " { name: 5, type: 'image', url: 'u2', driver: 'gdal' },"
        " { name: 'm', type: 'model', features: { driver: 'tfs', url: 'f1' } },"
        " { name: 'n', type: 'model', features: { driver: 'tfs', url: 'f2', format: 'xml' } },"
        " { name: 'o', type: 'model', features: { driver: 'tfsb', url: 'f3' } },"
        " { name: 'p', type: 'model', features: { driver: 'ogr', url: 'f4' } },"
        " { name: 'q', type: 'model', url: 12, features: { driver: 'other', url: 'f5', format: 3 } } ] }";
    for (bool local : {false, true}) {
        // Each pass has its own fixture, so the second reading starts from an empty catalog.
        CatalogFixture f;
        f.source.documents["map:base"] = document;
        zop::MapReadOptions options;
        options.local = local;
        f.readMapDocument("base", entryNamed("{ name: 'base' }"), options);
        const std::string prefix = local ? "" : "maps/";
        auto features = [&](size_t i) { return layerEntry(f.catalog, "base", i).get<jsonxx::Object>("features"); };

        // A layer without a name takes the name of its map.
        EXPECT_EQ(layerEntry(f.catalog, "base", 0).get<jsonxx::String>("name"), "base");
        EXPECT_EQ(layerEntry(f.catalog, "base", 0).get<jsonxx::String>("url"), prefix + "u1/tms.xml");
        EXPECT_EQ(layerEntry(f.catalog, "base", 1).get<jsonxx::String>("name"), "base"); // not a string: replaced
        EXPECT_EQ(layerEntry(f.catalog, "base", 1).get<jsonxx::String>("url"), prefix + "u2");
        EXPECT_EQ(features(2).get<jsonxx::String>("url"), prefix + "f1/tfs.xml");
        // tfs features without a format get "json"; the next layer shows that a format already
        // given is kept, and the tfsb layer that the default belongs to tfs.
        EXPECT_EQ(features(2).get<jsonxx::String>("format"), "json");
        EXPECT_EQ(features(3).get<jsonxx::String>("url"), prefix + "f2/tfs.xml");
        EXPECT_EQ(features(3).get<jsonxx::String>("format"), "xml");
        EXPECT_EQ(features(4).get<jsonxx::String>("url"), prefix + "f3/tfsb.mpb");
        EXPECT_FALSE(features(4).has<jsonxx::String>("format"));
        EXPECT_EQ(features(5).get<jsonxx::String>("url"), prefix + "f4");
        EXPECT_EQ(features(6).get<jsonxx::String>("url"), prefix + "f5");
        // The layer's own url and the one in its features are handled separately: the number 12
        // stays, while 'f5' in the same entry got its prefix.
        EXPECT_EQ(layerEntry(f.catalog, "base", 6).get<jsonxx::Number>("url"), 12); // not a string: untouched
    }
}

// Each entry but the last lacks something: 7 is no object, the tms, tfs and tfsb entries have no
// url, one has features without a driver, and the ogr url is not a string. The last has no driver
// but does have a url, which is enough for an image.
TEST(MapDocument, EntriesLackingRequiredMembersAreDropped)
{
    CatalogFixture f;
    f.source.documents["map:m"] = "{ layers: [ 7, { name: 'tms', type: 'image', driver: 'tms' },"
                                  " { name: 'nodriver', type: 'model', features: { url: 'x' } },"
                                  " { name: 'tfs', type: 'model', features: { driver: 'tfs' } },"
                                  " { name: 'tfsb', type: 'model', features: { driver: 'tfsb' } },"
                                  " { name: 'ogr', type: 'model', features: { driver: 'ogr', url: 3 } },"
                                  " { name: 'good', type: 'image', url: 'g.tif' } ] }";
    f.readMapDocument("m", entryNamed("{ name: 'm' }"), zop::MapReadOptions());

    const jsonxx::Array& layers = f.catalog.maps["m"].get<jsonxx::Array>("layers");
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers.get<jsonxx::Object>(0).get<jsonxx::String>("name"), "good");

    zop::MapFrameInfo info;
    f.buildMapLayers(info, "m", "");
    // The surviving layer was seventh in the document but gets index 0, so indexes are given after
    // the drop. The key is the map's name, the layer's name, a "1" and the index: m, good, 1, 0.
    EXPECT_EQ(layerKeys(*info.maps["m"]), std::vector<std::string>{"mgood10@0"});
}

// The document's members are laid over those of the frame entry, one top-level member at a time. A
// member the document lacks keeps the entry's value, and a document that can't be parsed leaves
// the entry as it was.
TEST(MapDocument, FrameEntryIsTheDefaultDocument)
{
    MessageCapture capture;
    CatalogFixture f;
    f.source.documents["map:a"] = "{ visible: false }";
    f.source.documents["map:b"] = "{ enabled: true, layers: [ { name: 'x', type: 'image' } ] }";
    f.source.documents["map:c"] = "{\n  layers: [\n    { name: 'x', type: # }\n  ]\n}";
    f.readMapDocument("a", entryNamed("{ name: 'a', enabled: false, layers: [ { type: 'image', url: 'u' } ] }"),
                      zop::MapReadOptions());
    f.readMapDocument("b", entryNamed("{ name: 'b', enabled: false, layers: [ { name: 'y', type: 'image' } ] }"),
                      zop::MapReadOptions());
    f.readMapDocument("c", entryNamed("{ name: 'c', opacity: false }"), zop::MapReadOptions());

    zop::MapFrameInfo info;
    for (const char* name : {"a", "b", "c"}) f.buildMapLayers(info, name, "");
    // a: disabled by its entry, the entry's layers used as written (no name: skipped).
    EXPECT_FALSE(info.maps["a"]->enabled);
    // From the document, which has no "enabled"; both flags are false, but each comes from a
    // different source.
    EXPECT_FALSE(info.maps["a"]->visible);
    EXPECT_TRUE(info.maps["a"]->layers.empty());
    // The document has no name, so this one comes from the entry.
    EXPECT_EQ(f.catalog.maps["a"].get<jsonxx::String>("name"), "a");
    // b: the document's "enabled" and "layers" replace the entry's.
    EXPECT_TRUE(info.maps["b"]->enabled);
    // The key holds x and not y: the two layer lists are not joined.
    EXPECT_EQ(layerKeys(*info.maps["b"]), std::vector<std::string>{"bx10@0"});
    // c: unparsable, reported at debug level with the parse error's line.
    EXPECT_FLOAT_EQ(info.maps["c"]->opacity, 0.0f);
    // One message for three maps, so the other two documents must be read without a report. The
    // stray # stands on the third line of the text, which gives the line number below.
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].first, zop::NOTIFY_DEBUG);
    EXPECT_EQ(capture.messages[0].second, "[zop]  can't parse map 'c'\nerror on line: 3\n\n");
}

// Opacity is a float in the record but a boolean in the document: false gives 0 and true gives 1.
// Values of another type are ignored rather than converted, so 'false', 0 and 0.5 leave the
// defaults of true, true and 1.
TEST(MapDocument, MapFlagsAcceptBooleansOnly)
{
    const struct {
        const char* document;
        bool enabled;
        bool visible;
        float opacity;
    } cases[] = {
        {"{}", true, true, 1.0f},
        {"{ enabled: false, visible: false, opacity: false }", false, false, 0.0f},
        {"{ opacity: true }", true, true, 1.0f},
        {"{ enabled: 'false', visible: 0, opacity: 0.5 }", true, true, 1.0f},
    };
    for (const auto& c : cases) {
        CatalogFixture f;
        f.source.documents["map:m"] = c.document;
        f.readMapDocument("m", entryNamed("{ name: 'm' }"), zop::MapReadOptions());
        zop::MapFrameInfo info;
        f.buildMapLayers(info, "m", "");
        const zop::MapInfo& record = *info.maps["m"];
        EXPECT_EQ(record.enabled, c.enabled) << c.document;
        EXPECT_EQ(record.visible, c.visible) << c.document;
        EXPECT_FLOAT_EQ(record.opacity, c.opacity) << c.document;
        EXPECT_EQ(record.order, 0);
        EXPECT_FALSE(record.added);
    }
}

// Keys join the map's name, the layer's name, "1" and the index without separators, so different
// layers can meet in one key: a, b1, 1, 0 and a, b, 1, 10 both spell "ab110". The document is
// built to produce that clash.
TEST(MapDocument, LayerKeysCountCreatedLayersOnly)
{
    CatalogFixture f;
    std::string layers =
        "{ name: 'b1', type: 'image' }, { type: 'Image' }, { name: 'n', type: 7 }, { name: 'm', type: 'model' }";
    // f1 to f9 take indexes 1 to 9, which puts the layer named 'b' at index 10. Three entries
    // before them create no layer: 'Image' differs in case, 7 is no string, and the model has no
    // features.
    for (int i = 1; i < 10; ++i) layers += ", { name: 'f" + std::to_string(i) + "', type: 'elevation' }";
    layers += ", { name: 'b', type: 'image' }, { type: 'image' }";
    f.source.documents["map:a"] = "{ layers: [ " + layers + " ] }";
    f.readMapDocument("a", entryNamed("{ name: 'a' }"), zop::MapReadOptions());

    zop::MapFrameInfo info;
    f.buildMapLayers(info, "a", "");
    const zop::MapInfo& record = *info.maps["a"];
    // "b1" at index 0 and "b" at index 10 share the key ab110: the later one stays.
    ASSERT_EQ(record.layers.count("ab110"), 1u);
    EXPECT_EQ(record.layers.at("ab110")->order, 10);
    EXPECT_NE(dynamic_cast<zop::ImageLayerInfo*>(record.layers.at("ab110")), nullptr);
    EXPECT_EQ(record.layers.at("aa111")->order, 11); // the unnamed layer takes the map's name
    EXPECT_EQ(record.layers.at("af111")->order, 1);  // skipped entries used no index
    // Twelve layers were created, with indexes 0 to 11, but two share a key.
    EXPECT_EQ(record.layers.size(), 11u);
}

TEST(MapDocument, ImageAndElevationOptionTrees)
{
    CatalogFixture f;
    f.source.documents["map:base"] =
        "{ layers: [ { name: 'relief', type: 'image', driver: 'gdal', url: 'relief.tif', default_tile_size: 512,"
        " cache_policy: { usage: 'no_cache' }, visible: false },"
        " { name: 'dem', type: 'elevation', driver: 'gdal', url: 'dem.tif' } ] }";
    f.readMapDocument("base", entryNamed("{ name: 'base' }"), zop::MapReadOptions());
    zop::MapFrameInfo info;
    // The third argument is the frame's location. It has to arrive as the referrer of the layer's
    // options, which osgEarth uses to resolve relative locations.
    f.buildMapLayers(info, "base", "/atlas/main.zop");

    auto* image = dynamic_cast<zop::ImageLayerInfo*>(info.maps["base"]->layers.at("baserelief10"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layer->getName(), "relief");
    const osgEarth::Config imageConf = image->layer->getImageLayerOptions().getConfig();
    EXPECT_EQ(imageConf.referrer(), "/atlas/main.zop");
    std::vector<std::string> keys;
    for (const auto& child : imageConf.children()) keys.push_back(child.key() + "=" + child.value());
    // Written back as 2.7 does: the driver's options (the whole entry) are
    // merged last, with the driver key moved to their end.
    const std::vector<std::string> expected = {
        "cache_policy=",  "default_tile_size=512", "name=relief",           "type=image",
        "url=relief.tif", "visible=false",         "default_tile_size=256", "driver=gdal"};
    // Compares just the leading children; std::min keeps the range inside keys when there are
    // fewer. Order and repeats count: default_tile_size appears first with the document's 512 and
    // again with the driver options' 256.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + std::min(keys.size(), expected.size())), expected)
        << describe(imageConf);
    // The list above shows cache_policy with an empty value because its content is in a child, so
    // that is checked here.
    EXPECT_EQ(imageConf.child("cache_policy").value("usage"), "no_cache");

    auto* elevation = dynamic_cast<zop::ElevationLayerInfo*>(info.maps["base"]->layers.at("basedem11"));
    ASSERT_NE(elevation, nullptr);
    const osgEarth::Config elevationConf = elevation->layer->getElevationLayerOptions().getConfig();
    // The document sets no tile size for this layer, so the value comes from the elevation
    // options.
    EXPECT_EQ(elevationConf.value("default_tile_size"), "15") << describe(elevationConf);
    EXPECT_EQ(elevation->layer->getName(), "dem");
}

// Follows a style from the map document to the layer's options: the map names the script, and a
// layer may choose another function within it. The houses entry also carries members of several
// kinds to show which ones reach osgEarth.
TEST(MapDocument, ModelOptionTreeAndStyles)
{
    CatalogFixture f;
    f.source.documents["style:city"] = "function city_style() { return 1; }\nfunction roads_style() { return 2; }";
    f.source.documents["map:base"] =
        "{ styles: 'city', layers: ["
        " { name: 'houses', type: 'model', driver: 'feature_geom', style: 'roads', altitude: 12.5, nested: { q: 1 },"
        "   list: [ 1 ], features: { driver: 'ogr', url: 'h.shp', name: 'other', query: { limit: 3 } },"
        "   layout: { tile_size: 2 }, lighting: { on: true }, feature_indexing: { enabled: false } },"
        " { name: 'poi', type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: 'p.shp' } } ] }";
    f.source.documents["map:plain"] = "{ layers: [ { name: 'poi', type: 'model', driver: 'feature_geom', features: { "
                                      "driver: 'ogr', url: 'p.shp' } } ] }";
    f.readMapDocument("base", entryNamed("{ name: 'base' }"), zop::MapReadOptions());
    f.readMapDocument("plain", entryNamed("{ name: 'plain' }"), zop::MapReadOptions());
    zop::MapFrameInfo info;
    f.buildMapLayers(info, "base", "");
    f.buildMapLayers(info, "plain", "");

    const osgEarth::Config houses = layerConfig(info.maps["base"]->layers.at("basehouses10"));
    // The scalars come first, and "style", "nested" and "list" are not passed on. The name inside
    // features is replaced by the layer's own, so 'other' becomes 'houses'. The script is shown by
    // its length: 35 and 36 characters for the two functions plus two newlines make 73.
    EXPECT_EQ(describe(houses, 20),
              "{altitude=12.5,name=houses,type=model,"
              "features{driver=ogr,query{limit=3},url=h.shp,name=houses},"
              "feature_indexing{enabled=false},layout{tile_size=2},lighting{on=true},"
              "styles{script=<73 chars>{language=javascript},selector{class_expr=roads_style()}},driver=feature_geom}");
    // Compilation adds a newline at the end, and the script holds both functions even though the
    // layer selects one.
    EXPECT_EQ(houses.child("styles").child("script").value(), f.source.documents["style:city"] + "\n");

    const osgEarth::Config poi = layerConfig(info.maps["base"]->layers.at("basepoi11"));
    EXPECT_EQ(poi.child("styles").value("selector"), "");
    // This layer names no style, so the map's own is used: 'city' gives city_style(), just as
    // 'roads' gave roads_style() for the other layer.
    EXPECT_EQ(poi.child("styles").child("selector").value("class_expr"), "city_style()");
    EXPECT_EQ(f.source.count("style:city"), 1u); // compiled once for both layers

    const osgEarth::Config plain = layerConfig(info.maps["plain"]->layers.at("plainpoi10"));
    // Without a style on the map or the layer, no empty styles entry may appear in its place.
    EXPECT_FALSE(plain.hasChild("styles"));
    EXPECT_EQ(dynamic_cast<zop::ModelLayerInfo*>(info.maps["plain"]->layers.at("plainpoi10"))->layer->getName(), "poi");
}

TEST(MapDocument, RebuildingAMapReplacesItsRecord)
{
    CatalogFixture f;
    f.source.documents["map:m"] = "{ layers: [ { name: 'x', type: 'image' } ] }";
    f.readMapDocument("m", entryNamed("{ name: 'm' }"), zop::MapReadOptions());
    zop::MapFrameInfo info;
    f.buildMapLayers(info, "m", "");
    // Marks the record so that the second build can be told apart: if the old record were reused,
    // the flag would still be set.
    info.maps["m"]->added = true;
    f.buildMapLayers(info, "m", ""); // the earlier record is deleted (ASan checks the leak)
    EXPECT_FALSE(info.maps["m"]->added);
    EXPECT_EQ(info.maps.size(), 1u);

    // A name that was not read must not fail, and the caller still finds a record under it.
    f.buildMapLayers(info, "unknown", ""); // no document: an empty record
    EXPECT_TRUE(info.maps["unknown"]->layers.empty());
}

} // namespace
