// The shape filter plug-in, loaded the way the viewer loads it (dlopen by
// name) and driven only through osgEarth's feature-filter registry.
#include <osgEarthFeatures/Feature>
#include <osgEarthFeatures/Filter>
#include <osgEarthFeatures/FilterContext>
#include <osgEarthFeatures/Session>
#include <osgEarthSymbology/Geometry>
#include <osgEarth/Config>
#include <osgEarth/SpatialReference>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

namespace {
// The distance checks depend on this radius agreeing with the one the filter works with. On a
// sphere of 6371000 m the same 500 m ring would come out about 0.56 m different, far outside the
// 1e-3 tolerance used for circles.
const double kEarth = 6378137.0;
const double kD2R = 3.141592653589793 / 180.0;

// Haversine distance between two points given in degrees, x as longitude and y as latitude. Height
// is ignored, so the tests compare z separately.
double greatCircleMetres(const osg::Vec3d& a, const osg::Vec3d& b)
{
    double lat1 = a.y() * kD2R, lat2 = b.y() * kD2R;
    double dlat = lat2 - lat1, dlon = (b.x() - a.x()) * kD2R;
    double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
               std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2.0 * kEarth * std::asin(std::sqrt(h));
}

// Signed metres east and north of `c` (small offsets).
double eastOf(const osg::Vec3d& p, const osg::Vec3d& c)
{
    // A degree of longitude shrinks with the cosine of the latitude, taken at the centre. At
    // latitude 46.5 an offset of 0.001 degrees is about 111.3 m northwards but only about 76.6 m
    // eastwards.
    return (p.x() - c.x()) * kD2R * kEarth * std::cos(c.y() * kD2R);
}
double northOf(const osg::Vec3d& p, const osg::Vec3d& c) { return (p.y() - c.y()) * kD2R * kEarth; }

// An argument left empty adds no option at all, so shapeConfig("") is a configuration without a
// type. A test that needs an option present with an empty value has to add it to the Config
// itself.
Config shapeConfig(const std::string& type, const std::string& radius = "", const std::string& width = "",
                   const std::string& height = "", const std::string& angle = "")
{
    Config conf("build_shape");
    const std::pair<const char*, std::string> options[] = {
        {"type", type}, {"radius", radius}, {"width", width}, {"height", height}, {"angle", angle}};
    for (const auto& o : options)
        if (!o.second.empty()) conf.add(o.first, o.second);
    return conf;
}

// Flattens the options to "key=value" strings so that two configurations can be compared in one
// step, order included.
std::vector<std::string> entries(const Config& conf)
{
    std::vector<std::string> out;
    for (const Config& c : conf.children()) out.push_back(c.key() + "=" + c.value());
    return out;
}

class ShapeFilterTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The handle is kept for the whole process and
    // not closed, because unloading could unmap code that the registry and the filters still use.
    static void SetUpTestSuite()
    {
        // as the viewer does: by name, found on the library path
        s_library = dlopen("libshapefilter.so", RTLD_NOW | RTLD_GLOBAL);
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without the
        // plug-in or the two references.
        ASSERT_NE(s_library, nullptr) << dlerror();
        wgs84 = SpatialReference::create("wgs84");
        merc = SpatialReference::create("spherical-mercator");
        ASSERT_TRUE(wgs84.valid() && merc.valid());
    }

    // The check is EXPECT because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    osg::ref_ptr<FeatureFilter> filter(const Config& conf)
    {
        osg::ref_ptr<FeatureFilter> f = FeatureFilterRegistry::instance()->create(conf);
        EXPECT_TRUE(f.valid()) << conf.key();
        return f;
    }

    // The feature comes back with no reference held on it: the caller must put it in a ref_ptr or
    // a FeatureList at once. The reference may be null, for a feature without a coordinate system.
    static Feature* pointFeature(const SpatialReference* srs, const osg::Vec3d& p)
    {
        Vec3dVector pts = {p};
        return new Feature(new PointSet(&pts), srs);
    }

    // Runs the filter over one feature and returns its new geometry.
    Geometry* apply(const Config& conf, Feature* feature)
    {
        // The list's reference ends with this function and the returned geometry belongs to the
        // feature, so the caller must hold its own ref_ptr to the feature for as long as it uses
        // the result.
        FeatureList list;
        list.push_back(feature);
        FilterContext context;
        filter(conf)->push(list, context);
        return feature->getGeometry();
    }

    static void* s_library;
    osg::ref_ptr<const SpatialReference> wgs84, merc;
};

void* ShapeFilterTest::s_library = 0L;
} // namespace

TEST_F(ShapeFilterTest, RegistersBuildShapeWithTheRegistry)
{
    // Creation succeeds without any options; a missing type only shows its effect when features
    // are pushed.
    osg::ref_ptr<FeatureFilter> made = FeatureFilterRegistry::instance()->create(Config("build_shape"));
    EXPECT_TRUE(made.valid());
    // The name must match exactly, case included. Any other result here would mean the plug-in
    // answers for names that are not its own.
    EXPECT_EQ(FeatureFilterRegistry::instance()->create(Config("Build_Shape")), nullptr);
    EXPECT_EQ(FeatureFilterRegistry::instance()->create(Config("buffer")), nullptr);
}

TEST_F(ShapeFilterTest, ConfigurationRoundTrip)
{
    Config conf = shapeConfig("circle", "[size] * 2");
    // Added directly, since shapeConfig would drop the empty value and leave nothing to test.
    conf.add("width", std::string("")); // present but empty: absent
    Config out = filter(conf)->getConfig();

    EXPECT_EQ(out.key(), "build_shape");
    ASSERT_EQ(out.children().size(), 2u);
    EXPECT_EQ(out.children().front().key(), "type");
    EXPECT_EQ(out.children().front().value(), "circle");
    EXPECT_EQ(out.children().back().key(), "radius");
    // The expression comes back as its source text, not as an evaluated number.
    EXPECT_EQ(out.children().back().value(), "[size] * 2");

    // all five, in option order whatever the input order
    Config full("build_shape");
    full.add("angle", std::string("30"));
    full.add("height", std::string("2"));
    full.add("type", std::string("rectangle"));
    full.add("width", std::string("1"));
    full.add("radius", std::string("5"));
    Config fullOut = filter(full)->getConfig();
    std::vector<std::string> keys;
    for (const Config& c : fullOut.children()) keys.push_back(c.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "radius", "width", "height", "angle"}));
    EXPECT_EQ(entries(filter(fullOut)->getConfig()), entries(fullOut)) << "reading it back gives an equal filter";
}

TEST_F(ShapeFilterTest, CircleAroundGeographicPoint)
{
    const osg::Vec3d c(7.25, 46.5, 100.0);
    osg::ref_ptr<Feature> f = pointFeature(wgs84.get(), c);
    Geometry* g = apply(shapeConfig("circle", "500"), f.get());

    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getType(), Geometry::TYPE_POLYGON);
    // The count does not follow the radius: the 10-unit circles of the multi-part test also have
    // 51 points.
    EXPECT_EQ(g->size(), 51u) << "segment count chosen by the factory";
    for (const osg::Vec3d& p : g->asVector()) {
        EXPECT_NEAR(greatCircleMetres(c, p), 500.0, 1e-3);
        EXPECT_EQ(p.z(), c.z());
    }
}

TEST_F(ShapeFilterTest, RectangleInGeographicReference)
{
    const osg::Vec3d c(7.25, 46.5, 12.0);
    struct Case {
        const char* angle;
        double alongNorth; // half extent north-south
        double alongEast;  // half extent east-west
        // expected sign (east, north) of each corner, in order
        int signs[4][2];
    };
    const Case cases[] = {
        // width 200 along the bearing, height 100 across it
        {"0", 100.0, 50.0, {{-1, -1}, {-1, +1}, {+1, +1}, {+1, -1}}},  // SW NW NE SE
        {"90", 50.0, 100.0, {{-1, +1}, {+1, +1}, {+1, -1}, {-1, -1}}}, // NW NE SE SW
    };
    // At angle 0 corner 0 lies 50 m west and 100 m south. Turned 90 degrees clockwise it lies 100
    // m west and 50 m north, which is corner 0 of the second case. The corner order therefore
    // turns with the shape and does not restart at the south-west.
    for (const Case& k : cases) {
        osg::ref_ptr<Feature> f = pointFeature(wgs84.get(), c);
        Geometry* g = apply(shapeConfig("rectangle", "", "200", "100", k.angle), f.get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->getType(), Geometry::TYPE_POLYGON);
        ASSERT_EQ(g->size(), 4u) << "four corners, not closed";
        for (int i = 0; i < 4; ++i) {
            const osg::Vec3d& p = (*g)[i];
            // Half a metre leaves room for the flat approximation in eastOf and northOf, yet is
            // far below the 50 m error that swapped width and height would give.
            EXPECT_NEAR(eastOf(p, c), k.signs[i][0] * k.alongEast, 0.5) << "angle " << k.angle << " corner " << i;
            EXPECT_NEAR(northOf(p, c), k.signs[i][1] * k.alongNorth, 0.5) << "angle " << k.angle << " corner " << i;
            EXPECT_EQ(p.z(), c.z());
        }
    }
}

TEST_F(ShapeFilterTest, RectangleInProjectedOrNoReferenceIsAxisAligned)
{
    const osg::Vec3d c(1000.0, 2000.0, 3.0);
    // Here width runs along x and height along y: 1000 ± 100 and 2000 ± 50. The corners go
    // counter-clockwise from the lower left, whereas the geographic rectangle goes clockwise.
    const std::vector<osg::Vec3d> expected = {
        {900.0, 1950.0, 3.0}, {1100.0, 1950.0, 3.0}, {1100.0, 2050.0, 3.0}, {900.0, 2050.0, 3.0}};

    // The cast gives both list elements the same type, which the braced list needs for deduction.
    for (const SpatialReference* srs : {merc.get(), (const SpatialReference*)0L}) {
        // Both angles must give the same corners, as the angle has no effect outside a geographic
        // reference.
        for (const char* angle : {"0", "45"}) {
            osg::ref_ptr<Feature> f = pointFeature(srs, c);
            Geometry* g = apply(shapeConfig("rectangle", "", "200", "100", angle), f.get());
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(g->size(), 4u);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ((*g)[i], expected[i])
                    << (srs ? "projected" : "no reference") << ", angle " << angle << ", corner " << i;
        }
    }
}

TEST_F(ShapeFilterTest, ExpressionsReadEachFeaturesAttributes)
{
    FeatureList list;
    const double sizes[] = {10.0, 25.0};
    for (double s : sizes) {
        Feature* f = pointFeature(merc.get(), osg::Vec3d(0, 0, 0));
        // Stored as "Size" but read as [size], so the lookup must not depend on case.
        f->set("Size", s);
        list.push_back(f);
    }
    Feature* missing = pointFeature(merc.get(), osg::Vec3d(0, 0, 0));
    list.push_back(missing);

    FilterContext context;
    filter(shapeConfig("circle", "[size] * 2 + 1"))->push(list, context);

    const double radii[] = {21.0, 51.0, 1.0}; // a missing attribute counts as 0
    int i = 0;
    for (const osg::ref_ptr<Feature>& f : list) {
        ASSERT_NE(f->getGeometry(), nullptr);
        // The centre is the origin with z 0, so a vertex's length is the radius itself: 10 * 2 + 1
        // = 21 for the first feature.
        EXPECT_NEAR(f->getGeometry()->front().length(), radii[i], 1e-9) << "feature " << i;
        ++i;
    }

    osg::ref_ptr<Feature> rect = pointFeature(0L, osg::Vec3d(0, 0, 0));
    rect->set("w", 8);
    // A numeric string counts as a number. Half the width is 8 / 2 = 4 and half the height is (6 /
    // 2) / 2 = 1.5, which gives corner 2, the upper right.
    rect->set("h", std::string("6"));
    Geometry* g = apply(shapeConfig("rectangle", "", "[w]", "[h] / 2"), rect.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ((*g)[2], osg::Vec3d(4.0, 1.5, 0.0));
}

TEST_F(ShapeFilterTest, UnknownOrMissingTypeRemovesGeometry)
{
    // Type names are case-sensitive, and the last entry leaves the type out. The sizes are all
    // valid, so the type alone decides the outcome.
    for (const char* type : {"Circle", "RECTANGLE", "square", ""}) {
        osg::ref_ptr<Feature> f = pointFeature(wgs84.get(), osg::Vec3d(1, 2, 0));
        EXPECT_EQ(apply(shapeConfig(type, "500", "10", "10"), f.get()), nullptr) << "'" << type << "'";
    }
}

TEST_F(ShapeFilterTest, LinesAndPolygonsUseTheirFirstVertex)
{
    Vec3dVector pts = {{10, 20, 1}, {50, 60, 1}, {10, 90, 1}};
    Polygon* poly = new Polygon(&pts);
    Vec3dVector holePts = {{20, 40, 1}, {30, 40, 1}, {25, 50, 1}};
    // If the hole counted as a part of its own, the result would be a multi-geometry with a second
    // shape around (20, 40).
    poly->getHoles().push_back(new Ring(&holePts));

    Geometry* inputs[] = {new LineString(&pts), poly};
    for (Geometry* input : inputs) {
        osg::ref_ptr<Feature> f = new Feature(input, merc.get());
        Geometry* g = apply(shapeConfig("rectangle", "", "2", "4"), f.get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->getType(), Geometry::TYPE_POLYGON) << "one shape; holes belong to their polygon";
        // Centre (10, 20) with width 2 and height 4 spans 9 to 11 in x and 18 to 22 in y; the
        // later vertices play no part.
        EXPECT_EQ((*g)[0], osg::Vec3d(9, 18, 1));
        EXPECT_EQ((*g)[2], osg::Vec3d(11, 22, 1));
    }
}

TEST_F(ShapeFilterTest, EmptyPartsAndFeaturesWithoutGeometry)
{
    // no points at all: the geometry stays as it was
    osg::ref_ptr<Feature> empty = new Feature(new PointSet(), wgs84.get());
    Geometry* before = empty->getGeometry();
    EXPECT_EQ(apply(shapeConfig("circle", "5"), empty.get()), before);
    // An unknown type normally removes the geometry, but with no points to work from even that
    // leaves it alone.
    EXPECT_EQ(apply(shapeConfig("bogus"), empty.get()), before);

    osg::ref_ptr<Feature> none = new Feature(0L, wgs84.get());
    EXPECT_EQ(apply(shapeConfig("circle", "5"), none.get()), nullptr);

    // an empty part beside a non-empty one is skipped
    MultiGeometry* multi = new MultiGeometry();
    multi->add(new LineString());
    Vec3dVector pts = {{3, 4, 0}};
    multi->add(new PointSet(&pts));
    osg::ref_ptr<Feature> mixed = new Feature(multi, 0L);
    Geometry* g = apply(shapeConfig("rectangle", "", "2", "2"), mixed.get());
    ASSERT_NE(g, nullptr);
    // With one usable part left, the result is a plain polygon and not a collection of one.
    EXPECT_EQ(g->getType(), Geometry::TYPE_POLYGON);
    EXPECT_EQ((*g)[0], osg::Vec3d(2, 3, 0));
}

TEST_F(ShapeFilterTest, MultiPartFeatureKeepsOneShapePerPart)
{
    Vec3dVector a = {{0, 0, 0}};
    Vec3dVector b = {{100, 0, 0}};
    // Two vertices, of which only (0, 100) becomes a centre.
    Vec3dVector c = {{0, 100, 0}, {5, 5, 0}};
    MultiGeometry* inner = new MultiGeometry();
    inner->add(new PointSet(&b));
    inner->add(new Polygon(&c));
    MultiGeometry* multi = new MultiGeometry();
    multi->add(new PointSet(&a));
    multi->add(inner);

    osg::ref_ptr<Feature> f = new Feature(multi, merc.get());
    f->set("r", 10);
    Geometry* g = apply(shapeConfig("circle", "[r]"), f.get());

    ASSERT_NE(g, nullptr);
    // Fatal, because the static_cast below is only valid for a multi-geometry.
    ASSERT_EQ(g->getType(), Geometry::TYPE_MULTI);
    const GeometryCollection& parts = static_cast<MultiGeometry*>(g)->getComponents();
    // The nested collection is flattened: three shapes side by side, not two components with one
    // of them nested.
    ASSERT_EQ(parts.size(), 3u);
    const osg::Vec3d centres[] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}; // in the parts' own order
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i]->getType(), Geometry::TYPE_POLYGON);
        EXPECT_EQ(parts[i]->size(), 51u);
        for (const osg::Vec3d& p : parts[i]->asVector())
            EXPECT_NEAR((p - centres[i]).length(), 10.0, 1e-9) << "part " << i;
    }
}

TEST_F(ShapeFilterTest, KeepsListAndReturnsContextUnchanged)
{
    osg::ref_ptr<Session> session = new Session(0L);
    session->setName("layer");
    FilterContext context(session.get());

    FeatureList list;
    Feature* first = pointFeature(merc.get(), osg::Vec3d(0, 0, 0));
    Feature* second = pointFeature(merc.get(), osg::Vec3d(1, 1, 0));
    list.push_back(first);
    list.push_back(second);

    // The features are changed in place, so the list must still hold the same two objects in the
    // same order, and the returned context the same session and history.
    FilterContext out = filter(shapeConfig("circle", "1"))->push(list, context);
    EXPECT_EQ(out.getSession(), session.get());
    EXPECT_EQ(out.getHistory(), context.getHistory());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().get(), first);
    EXPECT_EQ(list.back().get(), second);
}
