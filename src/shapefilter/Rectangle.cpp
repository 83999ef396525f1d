/*
 * Builds a four-cornered polygon from a centre point and sizes taken in metres, by one of two
 * routes chosen from the spatial reference. The geographic route works in radians: it steps from
 * the centre to the middle of each side, then combines neighbouring middles into corners and
 * converts those to degrees. The other route adds half sizes straight to x and y. Both give every
 * corner the centre's z, and the polygon is returned as a raw pointer that the caller must take
 * into a ref_ptr.
 */
#include "Rectangle.h"

#include <osgEarth/GeoMath>

#include <osg/CoordinateSystemNode>

using namespace osgEarth;
using namespace osgEarth::Symbology;

namespace {
const double kPi = 3.141592653589793;
const double kHalfPi = 1.5707963267948966;

struct LatLon {
    double lat;
    double lon;
};

LatLon destination(const LatLon& from, double bearing, double distance, double radius)
{
    LatLon out;
    GeoMath::destination(from.lat, from.lon, bearing, distance, out.lat, out.lon, radius);
    return out;
}
} // namespace

Polygon* zop::createRectangle(const SpatialReference* srs, const osg::Vec3d& center, const Distance& width,
                              const Distance& height, const Angle& angle)
{
    // held for the whole construction
    osg::ref_ptr<const SpatialReference> ref(srs);

    const double w = width.as(Units::METERS);
    const double h = height.as(Units::METERS);
    Polygon* rect = new Polygon(4);

    if (ref.valid() && ref->isGeographic()) {
        const double a = angle.as(Units::DEGREES) * kPi / 180.0;
        const LatLon c = {center.y() * kPi / 180.0, center.x() * kPi / 180.0};
        const double radius =
            ref->getEllipsoid() ? ref->getEllipsoid()->getRadiusEquator() : osg::WGS_84_RADIUS_EQUATOR;

        const LatLon F = destination(c, a, w / 2.0, radius);
        const LatLon B = destination(c, a - kPi, w / 2.0, radius);
        const LatLon L = destination(c, a - kHalfPi, h / 2.0, radius);
        const LatLon R = destination(c, a + kHalfPi, h / 2.0, radius);

        // Adds the offsets of two side middles to the centre; subtracting c once keeps it from
        // counting twice. With c at longitude 10, F at 10 and L at 9.8, the corner's longitude is
        // 10 + 9.8 - 10 = 9.8.
        auto corner = [&](const LatLon& p, const LatLon& q) {
            rect->push_back(
                osg::Vec3d((p.lon + q.lon - c.lon) * 180.0 / kPi, (p.lat + q.lat - c.lat) * 180.0 / kPi, center.z()));
        };
        corner(B, L);
        corner(F, L);
        corner(F, R);
        corner(B, R);
    } else {
        const double hw = w / 2.0;
        const double hh = h / 2.0;
        rect->push_back(osg::Vec3d(center.x() - hw, center.y() - hh, center.z()));
        rect->push_back(osg::Vec3d(center.x() + hw, center.y() - hh, center.z()));
        rect->push_back(osg::Vec3d(center.x() + hw, center.y() + hh, center.z()));
        rect->push_back(osg::Vec3d(center.x() - hw, center.y() + hh, center.z()));
    }
    return rect;
}
