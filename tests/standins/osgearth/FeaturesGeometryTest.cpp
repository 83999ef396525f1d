/*
 * Checks the geometry types, the iterator that walks them and the factory that builds circles. The
 * iterator tests build nested geometries whose first x coordinate serves as a label, then compare
 * the visited labels with the expected order. The circle tests measure each vertex against the
 * centre, along a great circle for geographic coordinates and in a straight line otherwise.
 * Parents hold their parts by reference count, so the tests keep only the outermost geometry in a
 * ref_ptr.
 */
#include <osgEarthSymbology/Geometry>
#include <osgEarthSymbology/GeometryFactory>
#include <osgEarth/SpatialReference>
#include <osgEarth/Units>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace osgEarth;
using namespace osgEarth::Symbology;

namespace {
// Each geometry tags itself by its first point's x, so the walk order is readable.
Geometry* tagged(Geometry* g, double tag)
{
    g->push_back(tag, 0.0);
    return g;
}

// Holes are appended in the order of holeTags, which the reversed order expected from the iterator
// depends on.
Polygon* polygonWithHoles(double tag, std::vector<double> holeTags)
{
    Polygon* p = static_cast<Polygon*>(tagged(new Polygon(), tag));
    for (double h : holeTags) p->getHoles().push_back(static_cast<Ring*>(tagged(new Ring(), h)));
    return p;
}

// Lists the visited parts as "type:label". It reads the first point of every part, so each part
// the iterator yields must have at least one point.
std::vector<std::string> walk(Geometry* g, bool holes)
{
    std::vector<std::string> out;
    GeometryIterator it(g, holes);
    while (it.hasMore()) {
        Geometry* part = it.next();
        out.push_back(Geometry::toString(part->getType()) + ":" + std::to_string((int)part->front().x()));
    }
    return out;
}

// Haversine distance on a sphere. x is the longitude and y the latitude, both in degrees; z is
// ignored. The form stays accurate for the short distances measured here.
double greatCircleMetres(const osg::Vec3d& a, const osg::Vec3d& b, double radius)
{
    const double d2r = osg::PI / 180.0;
    double lat1 = a.y() * d2r, lat2 = b.y() * d2r;
    double dlat = lat2 - lat1, dlon = (b.x() - a.x()) * d2r;
    double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
               std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2.0 * radius * std::asin(std::sqrt(h));
}
} // namespace

TEST(GeometryIterator, WalksMultiPartsAndHolesLastFirst)
{
    // Multi[ P1(h2,h3), L4, Multi[ S5, <empty multi> ] ]
    osg::ref_ptr<MultiGeometry> multi = new MultiGeometry();
    multi->add(polygonWithHoles(1, {2, 3}));
    multi->add(tagged(new LineString(), 4));
    // The nested multi ends with an empty one, which must be passed over without yielding a part
    // or ending the walk.
    MultiGeometry* inner = new MultiGeometry();
    inner->add(tagged(new PointSet(), 5));
    inner->add(new MultiGeometry());
    multi->add(inner);

    // The order is that of a stack: the last child comes out first, and a polygon comes before its
    // own holes. So the nested 5 leads, then 4, then polygon 1 with hole 3 before hole 2.
    EXPECT_EQ(walk(multi.get(), true),
              (std::vector<std::string>{"pointset:5", "linestring:4", "polygon:1", "ring:3", "ring:2"}));
    EXPECT_EQ(walk(multi.get(), false), (std::vector<std::string>{"pointset:5", "linestring:4", "polygon:1"}));
}

TEST(GeometryIterator, SingleAndNullGeometries)
{
    osg::ref_ptr<Polygon> poly = polygonWithHoles(7, {8});
    EXPECT_EQ(walk(poly.get(), true), (std::vector<std::string>{"polygon:7", "ring:8"}));

    // A null geometry is allowed and simply has no parts.
    GeometryIterator none(0L);
    EXPECT_FALSE(none.hasMore());

    osg::ref_ptr<MultiGeometry> empty = new MultiGeometry();
    EXPECT_TRUE(walk(empty.get(), true).empty());

    ConstGeometryIterator cit(poly.get(), true);
    int count = 0;
    while (cit.hasMore()) {
        cit.next();
        ++count;
    }
    // The const iterator also visits holes: one polygon plus one ring.
    EXPECT_EQ(count, 2);
}

TEST(Geometry, KindsCloneAndRingClosure)
{
    // The last point repeats the first, so the ring stores three of the four.
    Vec3dVector pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    osg::ref_ptr<Ring> ring = new Ring(&pts);
    EXPECT_EQ(ring->size(), 3u) << "the closing point is implied";
    EXPECT_TRUE(ring->isOpen());

    osg::ref_ptr<Geometry> line = ring->cloneAs(Geometry::TYPE_LINESTRING);
    ASSERT_TRUE(line.valid());
    EXPECT_EQ(line->getType(), Geometry::TYPE_LINESTRING);
    // A line has no implied closing edge, so the clone gets the first point again at the end: 3 +
    // 1 = 4.
    EXPECT_EQ(line->size(), 4u) << "a ring cloned as a line closes it";

    osg::ref_ptr<Polygon> poly = polygonWithHoles(1, {2});
    osg::ref_ptr<Geometry> copy = poly->clone();
    ASSERT_EQ(copy->getType(), Geometry::TYPE_POLYGON);
    ASSERT_EQ(static_cast<Polygon*>(copy.get())->getHoles().size(), 1u);
    EXPECT_NE(static_cast<Polygon*>(copy.get())->getHoles()[0].get(), poly->getHoles()[0].get())
        << "holes are deep-copied";

    osg::ref_ptr<MultiGeometry> multi = new MultiGeometry();
    // A multi geometry without parts is invalid and has no component type; adding a part settles
    // both.
    EXPECT_FALSE(multi->isValid());
    EXPECT_EQ(multi->getComponentType(), Geometry::TYPE_UNKNOWN);
    multi->add(new Point(osg::Vec3d(1, 2, 3)));
    EXPECT_TRUE(multi->isValid());
    EXPECT_EQ(multi->getComponentType(), Geometry::TYPE_POINTSET);
    // Creating a multi geometry from a plain list of points is refused with null.
    EXPECT_EQ(Geometry::create(Geometry::TYPE_MULTI, &pts), nullptr);
}

TEST(GeometryFactory, CircleInGeographicReference)
{
    osg::ref_ptr<const SpatialReference> wgs84 = SpatialReference::create("wgs84");
    ASSERT_TRUE(wgs84.valid());
    // The measuring sphere uses the equatorial radius; with another radius the distances below
    // would miss the 1 mm tolerance.
    const double earth = wgs84->getEllipsoid()->getRadiusEquator();

    GeometryFactory factory(wgs84.get());
    const osg::Vec3d center(11.5, 48.1, 520.0);
    osg::ref_ptr<Geometry> circle = factory.createCircle(center, Distance(500.0, Units::METERS));

    ASSERT_TRUE(circle.valid());
    EXPECT_EQ(circle->getType(), Geometry::TYPE_POLYGON);
    // Without a segment count the factory produces 51 points here. The closing point is not
    // repeated, as a polygon ring implies it.
    ASSERT_EQ(circle->size(), 51u);
    for (const osg::Vec3d& p : circle->asVector()) {
        EXPECT_NEAR(greatCircleMetres(center, p, earth), 500.0, 1e-3);
        EXPECT_EQ(p.z(), center.z());
    }
    // the first point lies just west of north, the last is due north
    EXPECT_NEAR(circle->back().x(), center.x(), 1e-9);
    // Points run counter-clockwise and end at bearing 0. With 51 segments the step is 360 / 51,
    // about 7.06 degrees, so the first point lies at about 352.94 degrees.
    EXPECT_GT(circle->back().y(), center.y());
    EXPECT_LT(circle->front().x(), center.x());

    // kilometres are converted
    osg::ref_ptr<Geometry> km = factory.createCircle(center, Distance(2.0, Units::KILOMETERS), 8);
    ASSERT_EQ(km->size(), 8u);
    EXPECT_NEAR(greatCircleMetres(center, km->front(), earth), 2000.0, 1e-3);
}

TEST(GeometryFactory, CircleInProjectedOrNoReference)
{
    osg::ref_ptr<const SpatialReference> merc = SpatialReference::create("spherical-mercator");
    ASSERT_TRUE(merc.valid());

    // A null reference is treated like a projected one, with plain x/y arithmetic. The cast gives
    // both list elements the same type, which the loop needs.
    for (const SpatialReference* srs : {merc.get(), (const SpatialReference*)0L}) {
        GeometryFactory factory(srs);
        const osg::Vec3d center(1000.0, -2000.0, 5.0);
        osg::ref_ptr<Geometry> circle = factory.createCircle(center, Distance(250.0, Units::METERS), 4);
        ASSERT_EQ(circle->size(), 4u);
        // bearings 270, 180, 90, 0 degrees
        EXPECT_NEAR(circle->asVector()[0].x(), 750.0, 1e-9);
        // Due south of the centre: -2000 - 250 = -2250.
        EXPECT_NEAR(circle->asVector()[1].y(), -2250.0, 1e-9);
        EXPECT_NEAR(circle->asVector()[2].x(), 1250.0, 1e-9);
        EXPECT_NEAR(circle->asVector()[3].y(), -1750.0, 1e-9);
        for (const osg::Vec3d& p : circle->asVector()) EXPECT_NEAR((p - center).length(), 250.0, 1e-9);
    }
}

TEST(GeometryFactory, AppendsToGivenGeometryAndHandlesZeroRadius)
{
    GeometryFactory factory;
    osg::ref_ptr<LineString> line = new LineString();
    line->push_back(9, 9);
    // When a geometry is passed in, the points are appended to it and the same pointer comes back,
    // so the caller must not take it for a new object. One existing point plus three gives 4.
    Geometry* out = factory.createCircle(osg::Vec3d(0, 0, 0), Distance(1.0), 3, line.get());
    EXPECT_EQ(out, line.get());
    EXPECT_EQ(line->size(), 4u);

    osg::ref_ptr<Geometry> dot = factory.createCircle(osg::Vec3d(3, 4, 0), Distance(0.0));
    ASSERT_EQ(dot->size(), 51u);
    // A zero radius still yields the full number of points, all exactly equal to the centre.
    for (const osg::Vec3d& p : dot->asVector()) EXPECT_EQ(p, osg::Vec3d(3, 4, 0));
}
