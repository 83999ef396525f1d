#include <osgEarth/Config>
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/MapNodeOptions>
#include <osgEarth/MapOptions>
#include <osgEarth/ModelLayer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace osgEarth;

namespace
{
    // key=value lines of a tree, depth-first, so order checks see nesting.
    void flatten(const Config& conf, const std::string& prefix, std::vector<std::string>& out)
    {
        for (const Config& c : conf.children())
        {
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
}

TEST(Options, ImageLayerOptionsReadKeysAndRoundTripInPlace)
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

    // Unchanged options give back the tree exactly as built.
    EXPECT_EQ(flat(source), flat(options.getConfig()));
    EXPECT_EQ("/data/atlas/frame.zop", options.getConfig().referrer());

    // Changed values are written where they stood; new ones are appended.
    options.name() = "osm2";
    options.opacity() = 0.5f;
    options.minLevel() = 2u;
    const std::vector<std::string> changed = flat(options.getConfig());
    const std::vector<std::string> expected = {
        "driver=xyz", "max_level=18", "name=osm2", "opacity=0.5", "url=tiles/{z}/{x}/{y}.png",
        "profile=", "profile.srs=spherical-mercator", "visible=false", "min_level=2"
    };
    EXPECT_EQ(expected, changed);
}

// A key the entry carries twice (its own value, then one appended after it)
// must come back twice, in order, each with its own value: the driver's
// copy of the tree is written back by occurrence, not onto the first match.
TEST(Options, RepeatedKeysKeepTheirOwnValuesInOrder)
{
    Config conf = imageLayerConfig();
    conf.add("default_tile_size", "512");
    conf.add("default_tile_size", "256");

    ImageLayerOptions options(conf);
    ASSERT_TRUE(options.driver().isSet());

    const std::vector<std::string> expected = {
        "driver=xyz", "max_level=18", "name=osm", "opacity=0.7", "url=tiles/{z}/{x}/{y}.png",
        "profile=", "profile.srs=spherical-mercator", "visible=false",
        "default_tile_size=512", "default_tile_size=256"
    };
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

    osg::ref_ptr<ImageLayer> layer = new ImageLayer(options);
    EXPECT_EQ("renamed", layer->getName());
    EXPECT_EQ(flat(options.getConfig()), flat(layer->getImageLayerOptions().getConfig()));
    EXPECT_EQ(flat(options.getConfig()), flat(layer->getInitialOptions().getConfig()));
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

    options.name() = "roads";
    const std::vector<std::string> expected = {
        "driver=feature_geom", "features=", "features.driver=ogr", "features.url=roads.shp",
        "lighting=false", "name=roads"
    };
    EXPECT_EQ(expected, flat(options.getConfig()));

    ModelLayerOptions noDriver(Config("model"));
    EXPECT_FALSE(noDriver.driver().isSet());
    EXPECT_TRUE(flat(noDriver.getConfig()).empty());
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
    EXPECT_EQ(flat(elevation), flat(eo.getConfig()));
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
    EXPECT_EQ(flat(map), flat(mo.getConfig()));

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
