/*
 * Solves great-circle problems on a sphere: the distance between two points, the initial bearing,
 * and the point reached from a start. Angles are in radians, and distances share the unit of the
 * radius.
 */
#include <osgEarth/GeoMath>

#include <cmath>

namespace osgEarth
{
    double GeoMath::distance(double lat1Rad, double lon1Rad, double lat2Rad, double lon2Rad, double radius)
    {
        const double dLat = lat2Rad - lat1Rad;
        const double dLon = lon2Rad - lon1Rad;
        // Haversine formula. Two equator points π/2 apart give a = 0.5 and c = π/2.
        const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                         std::cos(lat1Rad) * std::cos(lat2Rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
        const double c = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
        return radius * c;
    }

    // The result is clockwise from north, within -π to π: due east is π/2, due west -π/2.
    double GeoMath::bearing(double lat1Rad, double lon1Rad, double lat2Rad, double lon2Rad)
    {
        const double dLon = lon2Rad - lon1Rad;
        const double y = std::sin(dLon) * std::cos(lat2Rad);
        const double x = std::cos(lat1Rad) * std::sin(lat2Rad) - std::sin(lat1Rad) * std::cos(lat2Rad) * std::cos(dLon);
        return std::atan2(y, x);
    }

    // The negated radius test also catches NaN, which would otherwise reach the division.
    void GeoMath::destination(double lat1Rad, double lon1Rad, double bearingRad, double distance, double& out_latRad,
                              double& out_lonRad, double radius)
    {
        // A degenerate sphere moves nothing.
        if (!(radius > 0.0))
        {
            out_latRad = lat1Rad;
            out_lonRad = lon1Rad;
            return;
        }
        const double delta = distance / radius;
        out_latRad =
            std::asin(std::sin(lat1Rad) * std::cos(delta) + std::cos(lat1Rad) * std::sin(delta) * std::cos(bearingRad));
        // Uses the latitude just computed, so it must come second. The longitude is not wrapped
        // and may pass ±π.
        out_lonRad = lon1Rad + std::atan2(std::sin(bearingRad) * std::sin(delta) * std::cos(lat1Rad),
                                          std::cos(delta) - std::sin(lat1Rad) * std::sin(out_latRad));
    }
}
