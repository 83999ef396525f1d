#include <osgEarth/Config>
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/MapNodeOptions>
#include <osgEarth/MapOptions>
#include <osgEarth/ModelLayer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace osgEarth;

namespace {
// key=value lines of a tree, depth-first, so order checks see nesting.
void flatten(const Config& conf, const std::string& prefix, std::vector<std::string>& out)
{
    for (const Config& c : conf.children()) {
        out.push_back(prefix + c.key() + "=" + c.value());
        flatten(c, prefix + c.key() + ".", out);
    }
}

std::vector<std::string> flat(const Config& conf)
{
    std::vector<std::string> out;
    flatten(conf, "", out);
    return out;
}

// The same with every node's referrer.
void flattenWithReferrers(const Config& conf, const std::string& prefix, std::vector<std::string>& out)
{
    for (const Config& c : conf.children()) {
        out.push_back(prefix + c.key() + "=" + c.value() + " @" + c.referrer());
        flattenWithReferrers(c, prefix + c.key() + ".", out);
    }
}

// An image layer entry as the configuration plug-in builds it.
Config imageLayerConfig()
{
    Config conf("image");
    conf.setReferrer("/data/atlas/frame.zop");
    conf.add("driver", "xyz");
    conf.add("max_level", "18");
    conf.add("name", "osm");
    conf.add("opacity", "0.7");
    conf.add("url", "tiles/{z}/{x}/{y}.png");
    Config profile("profile");
    profile.add("srs", "spherical-mercator");
    conf.add(profile);
    conf.add("visible", "false");
    return conf;
}

// The same under a relative referrer, with a child under one of its own:
// children concatenate such referrers.
Config relativeImageLayerConfig()
{
    Config relative = imageLayerConfig();
    relative.setReferrer("maps/atlas");
    Config nested("profile");
    nested.setReferrer("tiles");
    nested.add("srs", "wgs84");
    relative.add(nested);
    return relative;
}
// A tree whose sizes need more than one byte each where a layer keeps it
// compactly: texts of 128 bytes and more (any byte value), more than 127
// children, nested levels, empty keys and values, and children with
// referrers of their own beside the parent's.
Config largeLayerConfig()
{
    Config conf = relativeImageLayerConfig();
    std::string bytes;
    for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<char>(i % 256));
    conf.add("description", bytes);
    conf.add("", "");
    conf.add("attribution", "");
    Config many("tags");
    for (int i = 0; i < 300; ++i) many.add("tag", std::string(static_cast<std::size_t>(i), 'x'));
    conf.add(many);
    Config deep("a");
    Config middle("b");
    Config leaf("c");
    leaf.setReferrer("/elsewhere/doc.json");
    leaf.add("d", std::string(20000, 'y'));
    middle.add(leaf);
    deep.add(middle);
    conf.add(deep);
    return conf;
}
} // namespace

TEST(Options, ImageLayerOptionsReadKeysAndWriteThemBackLast)
{
    const Config source = imageLayerConfig();
    ImageLayerOptions options(source);

    EXPECT_EQ("osm", options.name());
    EXPECT_FLOAT_EQ(0.7f, options.opacity().get());
    EXPECT_TRUE(options.opacity().isSet());
    EXPECT_FALSE(options.visible().get());
    EXPECT_TRUE(options.enabled().get());
    EXPECT_FALSE(options.enabled().isSet());
    EXPECT_EQ(18u, options.maxLevel().get());
    ASSERT_TRUE(options.driver().isSet());
    EXPECT_EQ("xyz", options.driver()->getDriver());
    EXPECT_EQ("/data/atlas/frame.zop", options.referrer());

    // As 2.7: each key a class writes is removed and appended again (values
    // in its own spelling); the tile source's options, the whole entry with
    // "driver" moved last, are merged after the layer's, and the image
    // layer's own keys come last.
    const std::vector<std::string> written = {
        "max_level=18", "name=osm", "url=tiles/{z}/{x}/{y}.png",      "visible=false",
        "driver=xyz",   "profile=", "profile.srs=spherical-mercator", "opacity=0.69999998807907104492"};
    EXPECT_EQ(written, flat(options.getConfig()));
    EXPECT_EQ("/data/atlas/frame.zop", options.getConfig().referrer());

    // A layer key the driver's options also carry is reported with their value.
    options.name() = "osm2";
    options.opacity() = 0.5f;
    options.minLevel() = 2u;
    const std::vector<std::string> expected = {
        "min_level=2",   "max_level=18", "name=osm", "url=tiles/{z}/{x}/{y}.png",
        "visible=false", "driver=xyz",   "profile=", "profile.srs=spherical-mercator",
        "opacity=0.5"};
    EXPECT_EQ(expected, flat(options.getConfig()));
}

// A key the entry carries twice (its own value, then one appended after it)
// must come back twice, in order, each with its own value.
TEST(Options, RepeatedKeysKeepTheirOwnValuesInOrder)
{
    Config conf = imageLayerConfig();
    conf.add("default_tile_size", "512");
    conf.add("default_tile_size", "256");

    ImageLayerOptions options(conf);
    ASSERT_TRUE(options.driver().isSet());

    const std::vector<std::string> expected = {"max_level=18",
                                               "name=osm",
                                               "url=tiles/{z}/{x}/{y}.png",
                                               "visible=false",
                                               "default_tile_size=512",
                                               "default_tile_size=256",
                                               "driver=xyz",
                                               "profile=",
                                               "profile.srs=spherical-mercator",
                                               "opacity=0.69999998807907104492"};
    EXPECT_EQ(expected, flat(options.getConfig()));

    // Reading the written tree again changes nothing.
    EXPECT_EQ(expected, flat(ImageLayerOptions(options.getConfig()).getConfig()));
}

TEST(Options, CopiesAndLayersKeepTheTree)
{
    ImageLayerOptions options(imageLayerConfig());
    options.name() = "renamed";

    ImageLayerOptions copy(options);
    EXPECT_EQ("renamed", copy.name());
    EXPECT_EQ(flat(options.getConfig()), flat(copy.getConfig()));

    ImageLayerOptions assigned;
    assigned = options;
    EXPECT_EQ("renamed", assigned.name());
    EXPECT_FLOAT_EQ(0.7f, assigned.opacity().get());

    // The layer runs without a cache: its runtime options say so, first
    // since the driver's options are merged after it.
    osg::ref_ptr<ImageLayer> layer = new ImageLayer(options);
    EXPECT_EQ("renamed", layer->getName());
    std::vector<std::string> runtime = {"cache_policy=", "cache_policy.usage=no_cache"};
    for (const std::string& entry : flat(options.getConfig())) runtime.push_back(entry);
    EXPECT_EQ(runtime, flat(layer->getImageLayerOptions().getConfig()));
    EXPECT_TRUE(layer->isNoCache());
    // The initial options are a terrain layer's copy: the image keys are not re-appended.
    const TerrainLayerOptions initial(options);
    EXPECT_EQ(flat(initial.getConfig()), flat(layer->getInitialOptions().getConfig()));
    EXPECT_NE(flat(options.getConfig()), flat(initial.getConfig()));
}

namespace {
// The tree an option object holds (not its write-back): what a merge takes.
std::vector<std::string> stored(const ConfigOptions& options, bool referrers = false)
{
    ConfigOptions probe;
    probe.merge(options);
    std::vector<std::string> out;
    if (referrers)
        flattenWithReferrers(probe.getConfig(), "", out);
    else
        flatten(probe.getConfig(), "", out);
    return out;
}

std::vector<std::string> written(const ConfigOptions& options)
{
    std::vector<std::string> out;
    flattenWithReferrers(options.getConfig(), "", out);
    return out;
}

// The tree written back from c, and the tree held by a copy changed through
// touch (so that it writes back again).
template <class Options, class Touch>
std::pair<std::vector<std::string>, std::vector<std::string>> writtenTwice(const Config& c, Touch touch)
{
    Options copy{Options(c)};
    touch(copy);
    return std::make_pair(written(Options(c)), stored(Options(copy), true));
}

// An image layer's source options with a value of their own that they
// change directly, as an application's option class may.
struct ApplicationSourceOptions : public TileSourceOptions {
    optional<int> level;
    Config getConfig() const override
    {
        Config conf = TileSourceOptions::getConfig();
        conf.updateIfSet("level", level);
        return conf;
    }
};

} // namespace

// A copy holds its source's write-back and is not written back again while
// nothing changes it; after any change, the next copy holds the changed
// object's write-back.
TEST(Options, CopiesAfterAChangeHoldTheChangedWriteBack)
{
    const std::vector<std::pair<std::string, std::function<void(ImageLayerOptions&)>>> changes = {
        {"terrain value", [](ImageLayerOptions& o) { o.minLevel() = 2u; }},
        {"image value", [](ImageLayerOptions& o) { o.opacity() = 0.25f; }},
        {"value unset", [](ImageLayerOptions& o) { o.opacity().unset(); }},
        {"name", [](ImageLayerOptions& o) { o.name() = "renamed"; }},
        {"driver value", [](ImageLayerOptions& o) { o.driver()->tileSize() = 512; }},
        {"driver name", [](ImageLayerOptions& o) { o.driver()->setDriver("wms"); }},
        {"merge",
         [](ImageLayerOptions& o) {
             Config more;
             more.add("min_level", "4");
             o.merge(ConfigOptions(more));
         }},
        {"assignment", [](ImageLayerOptions& o) { o = ImageLayerOptions(Config("image")); }},
    };
    for (const auto& change : changes) {
        const ImageLayerOptions source(imageLayerConfig());
        ImageLayerOptions copy(source);
        const ImageLayerOptions unchanged(copy);
        EXPECT_EQ(flat(source.getConfig()), stored(unchanged)) << change.first;

        change.second(copy);
        const ImageLayerOptions again(copy);
        EXPECT_EQ(flat(copy.getConfig()), stored(again)) << change.first;
        EXPECT_EQ(flat(copy.getConfig()), flat(again.getConfig())) << change.first;
    }

    // A terrain layer's copy of image layer options is written back as a
    // terrain layer's when copied again.
    const ImageLayerOptions image{ImageLayerOptions(imageLayerConfig())};
    const TerrainLayerOptions sliced(image);
    EXPECT_EQ(flat(sliced.getConfig()), stored(TerrainLayerOptions(sliced)));

    // A class of the application's own is written back on every copy.
    ApplicationSourceOptions app;
    app.setDriver("xyz");
    ApplicationSourceOptions appCopy(app);
    appCopy.level = 3;
    EXPECT_EQ((std::vector<std::string>{"driver=xyz", "level=3"}), stored(ApplicationSourceOptions(appCopy)));
}

// Copies rely on it: writing back a written-back tree with the same values
// gives it again, whatever the tree holds (repeated keys, legacy spellings,
// a relative referrer that children concatenate, a layer key the driver's
// options replace).
TEST(Options, WritingBackAWrittenTreeGivesItAgain)
{
    Config repeated = imageLayerConfig();
    repeated.add("default_tile_size", "512");
    repeated.add("default_tile_size", "256");
    Config legacy("elevation");
    legacy.add("driver", "gdal");
    legacy.add("nodata_min", "-100");
    legacy.add("vsrs", "egm96");
    legacy.add("cache_only", "true");
    legacy.add("nodata_policy", "msl");
    const Config relative = relativeImageLayerConfig();
    Config model("model");
    model.add("driver", "feature_geom");
    model.add("name", "roads");
    model.add("visible", "false");
    Config mask("mask");
    mask.add("driver", "feature");
    model.add(mask);

    // Written back once from a tree, then by a copy changed through a no-op
    // accessor call (so that it writes back again).
    const auto imageTwice = [](const Config& c) {
        return writtenTwice<ImageLayerOptions>(c, [](ImageLayerOptions& o) { o.minLevel(); });
    };
    const auto elevationTwice = [](const Config& c) {
        return writtenTwice<ElevationLayerOptions>(c, [](ElevationLayerOptions& o) { o.offset(); });
    };
    const auto modelTwice = [](const Config& c) {
        return writtenTwice<ModelLayerOptions>(c, [](ModelLayerOptions& o) { o.opacity(); });
    };
    const auto sourceTwice = [](const Config& c) {
        return writtenTwice<TileSourceOptions>(c, [](TileSourceOptions& o) { o.tileSize(); });
    };
    const std::vector<std::pair<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>>> cases = {
        {"image", imageTwice(imageLayerConfig())},
        {"repeated keys", imageTwice(repeated)},
        {"relative referrer", imageTwice(relative)},
        {"legacy keys", elevationTwice(legacy)},
        {"tile source", sourceTwice(legacy)},
        {"model", modelTwice(model)},
        {"elevation from image", elevationTwice(repeated)}};
    for (const auto& c : cases) EXPECT_EQ(c.second.first, c.second.second) << c.first;
}

namespace {
// What an option object shows: its write-back (with referrers), the tree it
// holds, a copy's write-back, emptiness, and an in-memory object of the tree.
std::vector<std::string> shown(const ConfigOptions& options)
{
    std::vector<std::string> out = written(options);
    for (const std::string& s : stored(options, true)) out.push_back("stored " + s);
    for (const std::string& s : written(ConfigOptions(options))) out.push_back("copy " + s);
    out.push_back(options.empty() ? "empty" : "not empty");
    out.push_back(options.getConfig().getNonSerializable<osg::Referenced>("object") ? "object" : "no object");
    return out;
}

template <class Options, class Layer> void expectLayerShowsCopies(const Config& conf, const std::string& what)
{
    Options options(conf);
    options.name() = conf.hasValue("name") ? conf.value("name") : "unnamed";
    osg::ref_ptr<Layer> layer = new Layer(options);

    // What a layer holds, made here by copies: its initial options are a
    // terrain layer's copy, its runtime ones a copy told to run uncached.
    const Options copy(options);
    const TerrainLayerOptions initial(copy);
    Options runtime(copy);
    runtime.cachePolicy() = CachePolicy::NO_CACHE;
    EXPECT_EQ(shown(initial), shown(layer->getInitialOptions())) << what;
    EXPECT_EQ(shown(runtime), shown(layer->getTerrainLayerRuntimeOptions())) << what;

    // Changed afterwards, they still hold what they held.
    layer->setVisible(false);
    runtime.visible() = false;
    EXPECT_EQ(shown(runtime), shown(layer->getTerrainLayerRuntimeOptions())) << what;
    Options merged(Config("merged"));
    merged.merge(layer->getTerrainLayerRuntimeOptions());
    Options mergedCopy(Config("merged"));
    mergedCopy.merge(runtime);
    EXPECT_EQ(shown(mergedCopy), shown(merged)) << what;
}
} // namespace

// Layers keep one tree for all their option objects where they can (their
// driver's, with the keys written after it); nothing they show differs from
// plain copies.
TEST(Options, LayerOptionsShowWhatCopiesShow)
{
    osg::ref_ptr<osg::Referenced> object = new osg::Referenced();
    Config withObject = imageLayerConfig();
    withObject.addNonSerializable("object", object.get());
    Config repeated = imageLayerConfig();
    repeated.add("opacity", "0.5");
    repeated.add("name", "second");
    Config unnamed = imageLayerConfig();
    unnamed.remove("name");
    Config noDriver = imageLayerConfig();
    noDriver.remove("driver");
    const Config relative = relativeImageLayerConfig();
    const Config large = largeLayerConfig();
    Config elevation("elevation");
    elevation.setReferrer("/data/atlas/frame.zop");
    elevation.add("driver", "gdal");
    elevation.add("name", "dem");
    elevation.add("nodata_policy", "default");
    elevation.add("offset", "1");
    elevation.add("url", "dem.tif");
    elevation.add("vdatum", "egm96");
    // Legacy keys: the layer writes keys its driver's tree does not hold.
    Config legacy = elevation;
    legacy.add("nodata_min", "-100");
    legacy.add("vsrs", "egm96");
    legacy.remove("vdatum");
    legacy.add("cache_only", "true");

    const std::vector<std::pair<std::string, Config>> images = {{"image", imageLayerConfig()},
                                                                {"in-memory object", withObject},
                                                                {"repeated keys", repeated},
                                                                {"name not in the tree", unnamed},
                                                                {"no driver", noDriver},
                                                                {"relative referrer", relative},
                                                                {"long texts, many children", large},
                                                                {"empty", Config()}};
    for (const auto& c : images) expectLayerShowsCopies<ImageLayerOptions, ImageLayer>(c.second, c.first);
    expectLayerShowsCopies<ElevationLayerOptions, ElevationLayer>(elevation, "elevation");
    expectLayerShowsCopies<ElevationLayerOptions, ElevationLayer>(legacy, "legacy elevation");
    expectLayerShowsCopies<ElevationLayerOptions, ElevationLayer>(imageLayerConfig(), "elevation from image");
    expectLayerShowsCopies<ElevationLayerOptions, ElevationLayer>(large, "elevation, long texts");
}

namespace {
// What option objects show beyond their trees: the values, flags and
// defaults of the optionals a layer's setters change, and a few others.
template <typename T> std::string optionalShown(const optional<T>& o)
{
    return std::string(o.isSet() ? "set " : "unset ") + toString(o.get()) + "/" + toString(o.defaultValue());
}

std::vector<std::string> values(const TerrainLayerOptions& o)
{
    std::vector<std::string> out = shown(o);
    out.push_back("name " + o.name());
    out.push_back("visible " + optionalShown(o.visible()));
    out.push_back("enabled " + optionalShown(o.enabled()));
    out.push_back("max_level " + optionalShown(o.maxLevel()));
    out.push_back("vdatum " + optionalShown(o.verticalDatum()));
    out.push_back(std::string("cache_policy ") + (o.cachePolicy().isSet() ? "set " : "unset ") +
                  o.cachePolicy()->usageString());
    out.push_back(std::string("driver ") + (o.driver().isSet() ? "set " + o.driver()->getDriver() : "unset"));
    return out;
}

template <class Layer> void changeLayer(Layer* layer, int change)
{
    switch (change) {
    case 1: layer->setVisible(false); break;
    case 2: layer->setName("renamed"); break;
    case 3:
        layer->setVisible(false);
        layer->setName("renamed");
        layer->setVisible(true);
        layer->setName("again");
        break;
    default: break;
    }
}
} // namespace

// A layer's initial options show what a terrain layer's copy of the options
// it was given shows, whatever the layer's setters changed before they are
// first asked for, and whichever thread asks.
TEST(Options, InitialOptionsAreWhatTheLayerWasGiven)
{
    Config cached = imageLayerConfig();
    Config policy("cache_policy");
    policy.add("usage", "read_only");
    cached.add(policy);
    Config legacy = imageLayerConfig();
    legacy.add("cache_enabled", "false");
    legacy.add("vsrs", "egm96");
    Config hidden = imageLayerConfig();
    hidden.remove("visible");
    const std::vector<std::pair<std::string, Config>> configs = {{"image", imageLayerConfig()},
                                                                 {"cache policy", cached},
                                                                 {"legacy cache switch", legacy},
                                                                 {"visible not in the tree", hidden},
                                                                 {"relative referrer", relativeImageLayerConfig()},
                                                                 {"empty", Config()}};
    const std::vector<std::string> changes = {"none", "visibility", "name", "both, twice", "opacity"};
    for (const auto& c : configs) {
        for (size_t change = 0; change < changes.size(); ++change) {
            const std::string what = c.first + ", " + changes[change];
            const ImageLayerOptions options(c.second);
            const std::vector<std::string> expected = values(TerrainLayerOptions(options));

            osg::ref_ptr<ImageLayer> image = new ImageLayer(options);
            changeLayer(image.get(), static_cast<int>(change));
            if (change == 4) image->setOpacity(0.25f);
            EXPECT_EQ(expected, values(image->getInitialOptions())) << what;
            changeLayer(image.get(), 3);
            EXPECT_EQ(expected, values(image->getInitialOptions())) << what << ", asked again";

            osg::ref_ptr<ElevationLayer> elevation = new ElevationLayer(ElevationLayerOptions(options.getConfig()));
            const std::vector<std::string> elevationExpected =
                values(TerrainLayerOptions(ElevationLayerOptions(options.getConfig())));
            changeLayer(elevation.get(), static_cast<int>(change));
            EXPECT_EQ(elevationExpected, values(elevation->getInitialOptions())) << "elevation, " << what;
        }
    }

    // A terrain layer of the application's own class changes its runtime
    // options as it likes: its initial options are still what it was given.
    struct ApplicationLayer : public TerrainLayer {
        explicit ApplicationLayer(const TerrainLayerOptions& options)
            : TerrainLayer(options, &runtime), runtime(options)
        {
            runtime.visible() = false;
            runtime.name() = "changed";
        }
        TerrainLayerOptions runtime;
    };
    const TerrainLayerOptions given{ImageLayerOptions(imageLayerConfig())};
    osg::ref_ptr<ApplicationLayer> application = new ApplicationLayer(given);
    EXPECT_EQ(values(TerrainLayerOptions(given)), values(application->getInitialOptions()));

    // Asked for by two threads while a third changes the layer: one object,
    // made from what the layer was given.
    const ImageLayerOptions options(cached);
    const std::vector<std::string> expected = values(TerrainLayerOptions(options));
    osg::ref_ptr<ImageLayer> layer = new ImageLayer(options);
    const TerrainLayerOptions* seen[2] = {0L, 0L};
    std::thread first([&] { seen[0] = &layer->getInitialOptions(); });
    std::thread second([&] { seen[1] = &layer->getInitialOptions(); });
    std::thread changer([&] {
        for (int i = 0; i < 100; ++i) {
            changeLayer(layer.get(), 3);
            layer->setOpacity(i / 100.0f);
        }
    });
    first.join();
    second.join();
    changer.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(expected, values(*seen[0]));
}

// Model layers keep their runtime state beside their initial options, which
// the setters never change.
TEST(Options, ModelLayerSettersChangeOnlyTheRuntimeState)
{
    Config conf("model");
    conf.add("name", "roads");
    conf.add("opacity", "0.5");
    const ModelLayerOptions options(conf);
    osg::ref_ptr<ModelLayer> layer = new ModelLayer(options);
    const std::vector<std::string> initial = shown(layer->getModelLayerOptions());
    EXPECT_EQ(shown(options), initial);
    EXPECT_FLOAT_EQ(0.5f, layer->getOpacity());
    EXPECT_TRUE(layer->isLightingEnabled());
    EXPECT_EQ(CachePolicy::USAGE_READ_WRITE, layer->getCachePolicy().usage().get());

    layer->setOpacity(2.0f);
    layer->setLightingEnabled(false);
    layer->setVisible(false);
    layer->setCachePolicy(CachePolicy::NO_CACHE);
    EXPECT_FLOAT_EQ(1.0f, layer->getOpacity());
    EXPECT_FALSE(layer->isLightingEnabled());
    EXPECT_FALSE(layer->getVisible());
    EXPECT_EQ(CachePolicy::USAGE_NO_CACHE, layer->getCachePolicy().usage().get());
    EXPECT_EQ("roads", layer->getName());
    EXPECT_EQ(initial, shown(layer->getModelLayerOptions()));
    EXPECT_FALSE(layer->getModelLayerOptions().lightingEnabled().isSet());
}

TEST(Options, ModelLayerOptionsNameIsOptionalAndDriverKeepsNestedChildren)
{
    Config conf("model");
    conf.add("driver", "feature_geom");
    Config features("features");
    features.add("driver", "ogr");
    features.add("url", "roads.shp");
    conf.add(features);
    conf.add("lighting", "false");

    ModelLayerOptions options(conf);
    EXPECT_FALSE(options.name().isSet());
    EXPECT_EQ("", options.name().get());
    EXPECT_FALSE(options.lightingEnabled().get());
    ASSERT_TRUE(options.driver().isSet());
    EXPECT_EQ("feature_geom", options.driver()->getDriver());
    EXPECT_EQ("roads.shp", options.driver()->getConfig().child("features").value("url"));

    // A new tree: the layer's keys, then the driver's options (the whole
    // entry, "driver" last) replacing same-key children.
    options.name() = "roads";
    const std::vector<std::string> expected = {
        "name=roads",     "features=",          "features.driver=ogr", "features.url=roads.shp",
        "lighting=false", "driver=feature_geom"};
    EXPECT_EQ(expected, flat(options.getConfig()));

    // Without a layer-level driver only the layer's own options are
    // reported, and the layer makes no model source.
    Config bare("model");
    bare.add("name", "pins");
    bare.add("opacity", "0.5");
    bare.add(features);
    ModelLayerOptions noDriver(bare);
    EXPECT_FALSE(noDriver.driver().isSet());
    EXPECT_EQ((std::vector<std::string>{"name=pins", "opacity=0.5"}), flat(noDriver.getConfig()));
    osg::ref_ptr<ModelLayer> layer = new ModelLayer(noDriver);
    layer->initialize(0L);
    EXPECT_EQ(0L, layer->getModelSource());
    EXPECT_TRUE(flat(ModelLayerOptions(Config("model")).getConfig()).empty());
}

namespace {
// The tree a layer's options hold, read directly (as a class derived from
// them may).
struct HeldTree : ModelLayerOptions {
    explicit HeldTree(const ModelLayerOptions& options) : ModelLayerOptions(options) {}
    const Config& held() const { return _conf; }
};
} // namespace

// A model layer keeps its tree compactly; reading it directly, from several
// threads at once, or changing a copy of it shows and changes what the
// options it was given would.
TEST(Options, ModelLayerTreeReadDirectlyIsTheTreeGiven)
{
    Config conf = largeLayerConfig();
    conf.add("driver", "feature_geom");
    const ModelLayerOptions options(conf);
    osg::ref_ptr<ModelLayer> layer = new ModelLayer(options);
    const std::vector<std::string> expected = flat(options.getConfig());
    const HeldTree view(layer->getModelLayerOptions());

    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> readers;
    for (auto& s : seen) readers.emplace_back([&view, &s] { s = flat(view.held()); });
    for (auto& t : readers) t.join();
    for (const auto& s : seen) EXPECT_EQ(flat(HeldTree(options).held()), s);

    Config changed = view.held();
    changed.remove("tags");
    changed.mutable_child("a")->add("e", "f");
    EXPECT_EQ(seen.front(), flat(view.held()));
    EXPECT_EQ(expected, flat(layer->getModelLayerOptions().getConfig()));
    EXPECT_FALSE(changed.hasChild("tags"));
    EXPECT_EQ("f", changed.child("a").value("e"));
}

TEST(Options, ElevationMapAndMapNodeOptions)
{
    Config elevation("elevation");
    elevation.add("name", "dem");
    elevation.add("driver", "gdal");
    elevation.add("nodata_policy", "msl");
    elevation.add("vsrs", "egm96");
    ElevationLayerOptions eo(elevation);
    EXPECT_EQ("dem", eo.name());
    EXPECT_EQ(NODATA_MSL, eo.noDataPolicy().get());
    EXPECT_EQ("egm96", eo.verticalDatum().get());
    // "vdatum" is the key written; "vsrs" stays as a key the class does not write.
    EXPECT_EQ((std::vector<std::string>{"vdatum=egm96", "name=dem", "vsrs=egm96", "driver=gdal", "nodata_policy=msl"}),
              flat(eo.getConfig()));
    eo.noDataPolicy() = NODATA_INTERPOLATE;
    EXPECT_EQ("interpolate", eo.getConfig().value("nodata_policy"));

    Config map("map");
    map.add("name", "World");
    map.add("type", "flat");
    map.add("elevation_interpolation", "nearest");
    MapOptions mo(map);
    ASSERT_TRUE(mo.name().isSet());
    EXPECT_EQ("World", mo.name().get());
    EXPECT_EQ(MapOptions::CSTYPE_PROJECTED, mo.coordSysType().get());
    EXPECT_FALSE(mo.isGeocentric());
    EXPECT_EQ(INTERP_NEAREST, mo.elevationInterpolation().get());
    EXPECT_FALSE(mo.elevationTileSize().isSet());
    EXPECT_EQ(17u, mo.elevationTileSize().get());
    // Spellings as 2.7 writes them.
    EXPECT_EQ((std::vector<std::string>{"name=World", "type=projected", "elevation_interpolation=nearest"}),
              flat(mo.getConfig()));

    Config node;
    node.add("lighting", "false");
    Config terrain("terrain");
    terrain.add("driver", "mp");
    node.add(terrain);
    MapNodeOptions mno(node);
    EXPECT_FALSE(mno.enableLighting().get());
    EXPECT_TRUE(mno.overlayBlending().get());
    EXPECT_EQ(4096u, mno.overlayTextureSize().get());
    ASSERT_TRUE(mno.terrainOptions().isSet());
    EXPECT_EQ("mp", mno.terrainOptions()->value("driver"));
    EXPECT_EQ("options", mno.getConfig().key());
    EXPECT_EQ(flat(node), flat(mno.getConfig()));
}

TEST(Options, DriverConfigOptionsFallsBackToType)
{
    Config conf;
    conf.add("type", "tms");
    DriverConfigOptions d(conf);
    EXPECT_EQ("tms", d.getDriver());
    d.setDriver("wms");
    EXPECT_EQ("wms", d.getConfig().value("driver"));
}
