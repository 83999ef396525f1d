/*
 * Builds circles as a series of points around a centre. For a geographic reference system the
 * points are found along the ellipsoid's equatorial radius as a sphere; otherwise plain sine and
 * cosine offsets are added to the centre.
 */
#include <osgEarthSymbology/GeometryFactory>
#include <osgEarth/GeoMath>

#include <osg/CoordinateSystemNode>
#include <osg/Math>

#include <cmath>

using namespace osgEarth;
using namespace osgEarth::Symbology;

GeometryFactory::GeometryFactory(const SpatialReference* srs) : _srs(srs) { }

GeometryFactory::~GeometryFactory() { }

unsigned GeometryFactory::defaultCircleSegments()
{
    // circumference / (radius / 8) = 16 pi, whatever the radius; computing it
    // from the constant keeps a zero radius well defined.
    return (unsigned)std::ceil(16.0 * osg::PI);
}

Geometry* GeometryFactory::createCircle(const osg::Vec3d& center, const Distance& radius, unsigned numSegments,
                                        Geometry* geomToUse) const
{
    // Points are appended to a geometry passed in, without clearing it first.
    Geometry* geom = geomToUse ? geomToUse : new Polygon();

    if (numSegments == 0)
        numSegments = defaultCircleSegments();

    const double r = radius.as(Units::METERS);
    const double segAngle = 2.0 * osg::PI / (double)numSegments;

    if (_srs.valid() && _srs->isGeographic())
    {
        const double earthRadius =
            _srs->getEllipsoid() ? _srs->getEllipsoid()->getRadiusEquator() : osg::WGS_84_RADIUS_EQUATOR;
        const double lat = osg::DegreesToRadians(center.y());
        const double lon = osg::DegreesToRadians(center.x());

        for (int i = (int)numSegments - 1; i >= 0; --i)
        {
            double outLat, outLon;
            GeoMath::destination(lat, lon, segAngle * (double)i, r, outLat, outLon, earthRadius);
            geom->push_back(osg::Vec3d(osg::RadiansToDegrees(outLon), osg::RadiansToDegrees(outLat), center.z()));
        }
    }
    else
    {
        // Angles run clockwise from +y, so counting down yields counter-clockwise points. Four
        // segments of radius 1 around the origin give (-1,0), (0,-1), (1,0), (0,1). The first
        // point is not repeated at the end.
        for (int i = (int)numSegments - 1; i >= 0; --i)
        {
            double angle = segAngle * (double)i;
            geom->push_back(osg::Vec3d(center.x() + std::sin(angle) * r, center.y() + std::cos(angle) * r, center.z()));
        }
    }

    return geom;
}
