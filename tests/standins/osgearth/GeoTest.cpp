/*
 * Checks the geographic base types: great-circle arithmetic, spatial references, units with their
 * quantities, and viewpoints. The parts build on one another, since a viewpoint read from a Config
 * parses its angles and distances with units and places its focal point in a spatial reference.
 * Most tests compare with known constants or do a round trip, converting a value and then reading
 * it back. The rest pin down fallbacks, such as null for an unknown reference and unchanged values
 * for units that do not match.
 */
#include <osgEarth/GeoData>
#include <osgEarth/GeoMath>
#include <osgEarth/SpatialReference>
#include <osgEarth/Units>
#include <osgEarth/Viewpoint>

#include <osg/Math>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace osgEarth;

TEST(GeoMath, DestinationMatchesKnownGreatCircles)
{
    const double R = 6378137.0;
    // A quarter of the circumference, so the angle travelled is exactly 90 degrees. The calls that
    // leave out the radius rely on R being its default.
    const double quarter = osg::PI_2 * R;
    double lat, lon;

    // Along the equator and along a meridian the angle travelled is d / R.
    GeoMath::destination(0.0, 0.0, osg::PI_2, quarter, lat, lon);
    EXPECT_NEAR(0.0, lat, 1e-12);
    EXPECT_NEAR(osg::PI_2, lon, 1e-12);

    // Heading north for a quarter circle ends at the pole, where longitude has no meaning, so only
    // the latitude is checked.
    GeoMath::destination(0.0, 0.0, 0.0, quarter, lat, lon);
    EXPECT_NEAR(osg::PI_2, lat, 1e-12);

    // The radius is chosen so that 1000 m spans 5 degrees; going south from 10 degrees must then
    // end at 5.
    GeoMath::destination(osg::DegreesToRadians(10.0), 0.0, osg::PI, 1000.0, lat, lon,
                         1000.0 / osg::DegreesToRadians(5.0));
    EXPECT_NEAR(5.0, osg::RadiansToDegrees(lat), 1e-9);
    EXPECT_NEAR(0.0, lon, 1e-12);

    // Longitudes are not wrapped.
    GeoMath::destination(0.0, osg::DegreesToRadians(179.0), osg::PI_2, osg::DegreesToRadians(2.0) * R, lat, lon);
    // 179 + 2 stays 181 and does not become -179, so a caller who needs the usual range has to
    // normalise it.
    EXPECT_NEAR(181.0, osg::RadiansToDegrees(lon), 1e-9);

    // From a general start, the haversine distance and initial bearing back
    // to the destination are the ones travelled.
    const double lat1 = osg::DegreesToRadians(51.5), lon1 = osg::DegreesToRadians(-0.12);
    const double bearing = osg::DegreesToRadians(63.0), d = 1234567.0, r = 6371000.0;
    // distance() must be given the same radius r as destination(), or the way back would be scaled
    // differently. The bearing does not depend on the radius.
    GeoMath::destination(lat1, lon1, bearing, d, lat, lon, r);
    EXPECT_NEAR(d, GeoMath::distance(lat1, lon1, lat, lon, r), 1e-4);
    EXPECT_NEAR(bearing, GeoMath::bearing(lat1, lon1, lat, lon), 1e-9);

    // A zero-radius sphere leaves the point where it was instead of NaN.
    GeoMath::destination(0.3, 0.4, 1.0, 10.0, lat, lon, 0.0);
    EXPECT_DOUBLE_EQ(0.3, lat);
    EXPECT_DOUBLE_EQ(0.4, lon);
}

TEST(SpatialReference, ClassifiesAndReadsTheEllipsoidFromPROJ)
{
    // Each row gives an init string, the expected kind of reference and the equatorial radius in
    // metres.
    struct Case {
        const char* init;
        bool geographic;
        bool projected;
        double radius;
    };
    // The rows mix aliases, EPSG codes in both letter cases and a raw PROJ string. Several use
    // ellipsoids other than WGS 84, which shows that the radius is taken from the definition and
    // is not a fixed constant.
    const Case cases[] = {
        {"wgs84", true, false, 6378137.0},
        {"epsg:4326", true, false, 6378137.0},
        {"EPSG:4326", true, false, 6378137.0},
        {"spherical-mercator", false, true, 6378137.0},
        {"epsg:3857", false, true, 6378137.0},
        {"epsg:900913", false, true, 6378137.0},
        {"world-mercator", false, true, 6378137.0},
        {"epsg:32632", false, true, 6378137.0},
        {"EPSG:27700", false, true, 6377563.396}, // Airy 1830
        {"epsg:4269", true, false, 6378137.0},    // GRS 1980
        {"+proj=longlat +ellps=intl +no_defs", true, false, 6378388.0},
    };
    for (const Case& c : cases) {
        osg::ref_ptr<const SpatialReference> srs = SpatialReference::create(c.init);
        ASSERT_TRUE(srs.valid()) << c.init;
        EXPECT_EQ(c.geographic, srs->isGeographic()) << c.init;
        EXPECT_EQ(c.projected, srs->isProjected()) << c.init;
        ASSERT_NE(nullptr, srs->getEllipsoid()) << c.init;
        EXPECT_NEAR(c.radius, srs->getEllipsoid()->getRadiusEquator(), 1e-3) << c.init;
    }

    EXPECT_NEAR(6356752.314245, SpatialReference::get("wgs84")->getEllipsoid()->getRadiusPolar(), 1e-3);
    // Spherical Mercator uses a true sphere, so its polar radius equals the equatorial one, unlike
    // the flattened WGS 84 above.
    EXPECT_NEAR(6378137.0, SpatialReference::get("spherical-mercator")->getEllipsoid()->getRadiusPolar(), 1e-6);
    EXPECT_EQ("WGS 84", SpatialReference::get("wgs84")->getName());

    // Names that are malformed, empty or not supported must give null, so callers have to test the
    // result before using it.
    for (const char* bad : {"CRS:84", "bogus", "epsg:abc", "", "unified-cube"})
        EXPECT_EQ(nullptr, SpatialReference::create(bad)) << bad;
}

TEST(SpatialReference, InstancesAreSharedAndTransform)
{
    const SpatialReference* a = SpatialReference::create("wgs84");
    // Compares pointers, not contents: a lookup in other letter case must return the very same
    // object.
    EXPECT_EQ(a, SpatialReference::get("WGS84"));
    EXPECT_EQ("wgs84", a->getHorizInitString());
    // Equivalence is looser than identity: a reference made from another init string still matches
    // if it describes the same system.
    EXPECT_TRUE(a->isEquivalentTo(SpatialReference::get("epsg:4326")));
    EXPECT_FALSE(a->isEquivalentTo(SpatialReference::get("spherical-mercator")));

    const SpatialReference* merc = SpatialReference::get("spherical-mercator");
    osg::Vec3d out;
    // Points are passed as longitude, latitude, height. Longitude 180 maps to pi * 6378137, about
    // 20037508.34 m, and the height passes through unchanged.
    ASSERT_TRUE(a->transform(osg::Vec3d(180.0, 0.0, 12.0), merc, out));
    EXPECT_NEAR(osg::PI * 6378137.0, out.x(), 1e-3);
    EXPECT_NEAR(0.0, out.y(), 1e-3);
    EXPECT_NEAR(12.0, out.z(), 1e-9);

    osg::Vec3d back;
    ASSERT_TRUE(merc->transform(out, a, back));
    // The way back must give 180 and not flip to -180 at the edge of the map.
    EXPECT_NEAR(180.0, back.x(), 1e-9);

    const SpatialReference* utm = SpatialReference::get("epsg:32632");
    ASSERT_NE(nullptr, utm);
    ASSERT_NE(nullptr, utm->getGeographicSRS());
    // A projected reference provides the geographic one beneath it, from which its coordinates are
    // derived.
    EXPECT_TRUE(utm->getGeographicSRS()->isGeographic());
    // A null target is reported by returning false.
    EXPECT_FALSE(a->transform(osg::Vec3d(), 0L, out));
}

TEST(Units, ParseAndConvert)
{
    Units u;
    // Unit abbreviations are matched without regard to letter case.
    EXPECT_TRUE(Units::parse("KM", u));
    EXPECT_EQ(Units::KILOMETERS, u);
    EXPECT_TRUE(Units::parse("ft", u));
    EXPECT_EQ("feet", u.getName()); // first registered wins
    EXPECT_FALSE(Units::parse("deg", u));

    EXPECT_DOUBLE_EQ(5000.0, Units::convert(Units::KILOMETERS, Units::METERS, 5.0));
    EXPECT_NEAR(osg::PI, Units::convert(Units::DEGREES, Units::RADIANS, 180.0), 1e-12);
    EXPECT_NEAR(10.0 / 3.6, Units::convert(Units::KILOMETERS_PER_HOUR, Units::METERS_PER_SECOND, 10.0), 1e-12);
    double out = -1.0;
    // Length and time do not convert. The form with an output argument returns false and leaves
    // that argument alone, so the -1 survives.
    EXPECT_FALSE(Units::convert(Units::METERS, Units::SECONDS, 3.0, out));
    EXPECT_DOUBLE_EQ(-1.0, out);
    // The form returning a value has no way to signal failure and hands back its input unchanged.
    EXPECT_DOUBLE_EQ(3.0, Units::convert(Units::METERS, Units::SECONDS, 3.0));

    struct Case {
        const char* text;
        double value;
        Units::Type type;
        double metres;
    };
    // Text without a unit is taken as metres, blanks and signs are accepted, and empty text is 0
    // m. In "1e3m" the number ends at the "e", leaving the value 1 with an invalid unit, and as()
    // then returns that 1 unconverted.
    const Case distances[] = {
        {"5km", 5.0, Units::TYPE_LINEAR, 5000.0},  {" 45 ", 45.0, Units::TYPE_LINEAR, 45.0},
        {"-30", -30.0, Units::TYPE_LINEAR, -30.0}, {"10 ft", 10.0, Units::TYPE_LINEAR, 3.048},
        {"1e3m", 1.0, Units::TYPE_INVALID, 1.0}, // unit text "e3m" is unknown
        {"", 0.0, Units::TYPE_LINEAR, 0.0},
    };
    for (const Case& c : distances) {
        Distance d(c.text);
        EXPECT_DOUBLE_EQ(c.value, d.getValue()) << c.text;
        EXPECT_EQ(c.type, d.getUnits().getType()) << c.text;
        EXPECT_NEAR(c.metres, d.as(Units::METERS), 1e-9) << c.text;
    }

    EXPECT_EQ(Units::RADIANS, Angle("0.5rad").getUnits());
    // "deg" is no known abbreviation, as the parse above showed, so an angle in degrees has to be
    // written without a unit.
    EXPECT_EQ(Units::TYPE_INVALID, Angle("45deg").getUnits().getType());
    // The parseable form leaves out the default unit and appends any other, so parsing it again
    // gives the same angle.
    EXPECT_EQ("45", Angle(45.0).asParseableString());
    EXPECT_EQ("0.5rad", Angle(0.5, Units::RADIANS).asParseableString());
    EXPECT_EQ("10000m", Distance(10000.0).asString());
    // Comparison converts first, so 1 km equals 1000 m.
    EXPECT_TRUE(Distance(1.0, Units::KILOMETERS) == Distance(1000.0));
    // A sum is expressed in the unit of its left operand: 1 km + 500 m = 1.5 km.
    EXPECT_DOUBLE_EQ(1.5, (Distance(1.0, Units::KILOMETERS) + Distance(500.0)).getValue());
    EXPECT_FALSE(Distance(1.0) == Distance(1.0, Units())); // invalid units never compare equal
}

TEST(Viewpoint, ReadsTheKeysAndWritesThemBack)
{
    Config conf("viewpoint");
    conf.add("name", " Alps ");
    conf.add("lat", "46.5");
    conf.add("long", "9.25");
    conf.add("height", "1200");
    conf.add("heading", "45");
    conf.add("pitch", "-60");
    // The only value with a unit, which shows that the unit survives reading and writing.
    conf.add("range", "5km");

    Viewpoint vp(conf);
    ASSERT_TRUE(vp.isValid());
    EXPECT_EQ(" Alps ", vp.name().get());
    ASSERT_TRUE(vp.focalPoint().isSet());
    // "long" becomes x and "lat" becomes y, following the longitude-first order of the transforms.
    EXPECT_DOUBLE_EQ(9.25, vp.focalPoint()->x());
    EXPECT_DOUBLE_EQ(46.5, vp.focalPoint()->y());
    EXPECT_DOUBLE_EQ(1200.0, vp.focalPoint()->z());
    EXPECT_EQ(ALTMODE_ABSOLUTE, vp.focalPoint()->altitudeMode());
    // No "srs" key was given, so a lat/long position falls back to a geographic reference.
    EXPECT_TRUE(vp.focalPoint()->getSRS()->isGeographic());
    EXPECT_DOUBLE_EQ(45.0, vp.heading()->as(Units::DEGREES));
    EXPECT_DOUBLE_EQ(-60.0, vp.pitch()->as(Units::DEGREES));
    EXPECT_DOUBLE_EQ(5000.0, vp.range()->as(Units::METERS));
    EXPECT_FALSE(vp.positionOffset().isSet());

    const Config out = vp.getConfig();
    EXPECT_EQ("viewpoint", out.key());
    EXPECT_EQ(" Alps ", out.child("name").value());
    EXPECT_EQ("45", out.value("heading"));
    EXPECT_EQ("-60", out.value("pitch"));
    // Written in the unit it was read in, not converted to metres.
    EXPECT_EQ("5km", out.value("range"));
    EXPECT_EQ("46.5", out.value("lat"));
    EXPECT_EQ("9.25", out.value("long"));
    EXPECT_EQ("+proj=longlat +datum=WGS84 +no_defs", out.value("srs")); // as 2.7 writes "wgs84"

    // Reading the written form again shows that the longer PROJ string is accepted as a reference
    // too.
    Viewpoint again(out);
    ASSERT_TRUE(again.isValid());
    EXPECT_TRUE(again.focalPoint()->getSRS()->isGeographic());
    EXPECT_DOUBLE_EQ(5000.0, again.range()->as(Units::METERS));
    EXPECT_DOUBLE_EQ(9.25, again.focalPoint()->x());

    // Absent fields stay unset with zero values; x/y/z take a projected SRS.
    Config projected;
    projected.add("x", "1000");
    projected.add("y", "2000");
    projected.add("srs", "spherical-mercator");
    // Only one offset component is given, yet this is enough to make the whole position offset
    // count as set.
    projected.add("z_offset", "5");
    Viewpoint p(projected);
    ASSERT_TRUE(p.isValid());
    // An absent field reports itself as unset, and reading its value still works and gives 0.
    // Callers who care about the difference must ask isSet().
    EXPECT_FALSE(p.heading().isSet());
    EXPECT_DOUBLE_EQ(0.0, p.pitch()->as(Units::DEGREES));
    EXPECT_DOUBLE_EQ(0.0, p.range()->as(Units::METERS));
    EXPECT_TRUE(p.focalPoint()->getSRS()->isProjected());
    ASSERT_TRUE(p.positionOffset().isSet());
    EXPECT_DOUBLE_EQ(5.0, p.positionOffset()->z());
    EXPECT_EQ("1000", p.getConfig().value("x"));
    EXPECT_EQ("spherical-mercator", p.getConfig().value("srs"));

    // An unknown SRS leaves the point without one: not valid, still writable.
    Config bad;
    bad.add("lat", "1");
    bad.add("srs", "nonsense");
    Viewpoint b(bad);
    // The focal point counts as set because "lat" was present, but without a reference the
    // viewpoint is not valid. Writing it then leaves the position out, so a round trip does not
    // keep it.
    EXPECT_TRUE(b.focalPoint().isSet());
    EXPECT_FALSE(b.isValid());
    EXPECT_FALSE(b.getConfig().hasChild("lat"));

    Viewpoint defaults;
    EXPECT_FALSE(defaults.isValid());
    // On an empty viewpoint getPitch() and getRange() supply -30 degrees and 10000 m, whereas
    // pitch() and range() gave 0 for the absent fields above. The two ways of reading are not
    // interchangeable.
    EXPECT_DOUBLE_EQ(-30.0, defaults.getPitch());
    EXPECT_DOUBLE_EQ(10000.0, defaults.getRange());
}
