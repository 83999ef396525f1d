/*
 * Builds, reprojects, compares and serialises points and rectangular extents that are tied to a
 * spatial reference. Reprojection runs through the two-argument transform(), which both the
 * value-returning overload and the reprojecting constructor use. getConfig() writes the keys that
 * the Config constructor reads, so a point can be saved and restored. Comparison, conversion and
 * serialisation test isValid() before they dereference _srs, and that order must be kept.
 */
#include <osgEarth/GeoData>
#include <osgEarth/StringUtils>

#include <algorithm>

namespace osgEarth
{
    GeoPoint GeoPoint::INVALID;

    GeoPoint::GeoPoint(const SpatialReference* srs, double x, double y, double z, const AltitudeMode& mode)
        : _srs(srs), _p(x, y, z), _altMode(mode)
    {
    }

    GeoPoint::GeoPoint(const SpatialReference* srs, double x, double y, double z)
        : _srs(srs), _p(x, y, z), _altMode(ALTMODE_ABSOLUTE)
    {
    }

    // Without a height the point sits at offset zero in relative mode, whereas the constructors
    // that take a z but no mode choose absolute.
    GeoPoint::GeoPoint(const SpatialReference* srs, double x, double y)
        : _srs(srs), _p(x, y, 0.0), _altMode(ALTMODE_RELATIVE)
    {
    }

    GeoPoint::GeoPoint(const SpatialReference* srs, const osg::Vec3d& xyz, const AltitudeMode& mode)
        : _srs(srs), _p(xyz), _altMode(mode)
    {
    }

    GeoPoint::GeoPoint(const SpatialReference* srs, const osg::Vec3d& xyz)
        : _srs(srs), _p(xyz), _altMode(ALTMODE_ABSOLUTE)
    {
    }

    // When the conversion fails, only the altitude mode of rhs is kept and the spatial reference
    // stays null, so callers must check the result.
    GeoPoint::GeoPoint(const SpatialReference* srs, const GeoPoint& rhs) : _altMode(rhs._altMode)
    {
        GeoPoint out;
        if (rhs.transform(srs, out))
            *this = out;
    }

    GeoPoint::GeoPoint(const GeoPoint& rhs) : _srs(rhs._srs), _p(rhs._p), _altMode(rhs._altMode) { }

    GeoPoint::GeoPoint() : _altMode(ALTMODE_ABSOLUTE) { }

    // Keys "x" and "lat" select the form, and "x" wins if both exist. For example, lat=45 and
    // long=10 give _p = (10, 45, 0), because longitude is stored as x.
    GeoPoint::GeoPoint(const Config& conf, const SpatialReference* srs) : _srs(srs), _altMode(ALTMODE_ABSOLUTE)
    {
        if (conf.hasValue("x"))
            _p.set(conf.value<double>("x", 0.0), conf.value<double>("y", 0.0), conf.value<double>("z", 0.0));
        else if (conf.hasValue("lat"))
            _p.set(conf.value<double>("long", 0.0), conf.value<double>("lat", 0.0), conf.value<double>("height", 0.0));

        // A reference passed by the caller takes precedence; the stored one is only a fallback.
        if (!_srs.valid() && conf.hasValue("srs"))
            _srs = SpatialReference::get(conf.value("srs"), conf.value("vdatum"));

        // Any other value, or none, leaves the mode absolute.
        if (conf.value("mode") == "relative" || conf.value("mode") == "relative_to_terrain")
            _altMode = ALTMODE_RELATIVE;
    }

    void GeoPoint::set(const SpatialReference* srs, double x, double y, double z, const AltitudeMode& mode)
    {
        _srs = srs;
        _p.set(x, y, z);
        _altMode = mode;
    }

    void GeoPoint::set(const SpatialReference* srs, const osg::Vec3d& xyz, const AltitudeMode& mode)
    {
        _srs = srs;
        _p = xyz;
        _altMode = mode;
    }

    // On failure output is left untouched. The result is computed into a local first, so output
    // may be the point being converted.
    bool GeoPoint::transform(const SpatialReference* outSRS, GeoPoint& output) const
    {
        if (!isValid() || !outSRS)
            return false;
        osg::Vec3d out;
        if (!_srs->transform(_p, outSRS, out))
            return false;
        output = GeoPoint(outSRS, out, _altMode);
        return true;
    }

    // The success flag is dropped here: a failed conversion returns a default point with no
    // spatial reference.
    GeoPoint GeoPoint::transform(const SpatialReference* outSRS) const
    {
        GeoPoint out;
        transform(outSRS, out);
        return out;
    }

    bool GeoPoint::operator==(const GeoPoint& rhs) const
    {
        // Two invalid points count as equal whatever their coordinates; past the next test both
        // are valid.
        if (!isValid() && !rhs.isValid())
            return true;
        if (isValid() != rhs.isValid())
            return false;
        // Coordinates are compared exactly, with no tolerance.
        return _p == rhs._p && _altMode == rhs._altMode && _srs->isEquivalentTo(rhs._srs.get());
    }

    Config GeoPoint::getConfig() const
    {
        Config conf;
        if (!isValid())
            return conf;
        // Geographic points omit "x", which is what sends the Config constructor to its "lat"
        // branch on reading.
        if (_srs->isGeographic())
        {
            conf.set("lat", _p.y());
            conf.set("long", _p.x());
            conf.set("height", _p.z());
        }
        else
        {
            conf.set("x", _p.x());
            conf.set("y", _p.y());
            conf.set("z", _p.z());
        }
        conf.set("mode", std::string(_altMode == ALTMODE_ABSOLUTE ? "absolute" : "relative"));
        conf.set("srs", _srs->getHorizInitString());
        if (!_srs->getVertInitString().empty())
            conf.set("vdatum", _srs->getVertInitString());
        return conf;
    }

    std::string GeoPoint::toString() const
    {
        return Stringify() << "x=" << x() << ", y=" << y() << ", z=" << z()
                           << ", srs=" << (_srs.valid() ? _srs->getName() : std::string("none"));
    }

    //------------------------------------------------------------------------

    GeoExtent GeoExtent::INVALID;

    // A maximum below the minimum marks the extent as empty, which expandToInclude() relies on.
    GeoExtent::GeoExtent() : _xmin(0.0), _ymin(0.0), _xmax(-1.0), _ymax(-1.0) { }

    GeoExtent::GeoExtent(const SpatialReference* srs) : _srs(srs), _xmin(0.0), _ymin(0.0), _xmax(-1.0), _ymax(-1.0) { }

    GeoExtent::GeoExtent(const SpatialReference* srs, double xmin, double ymin, double xmax, double ymax)
        : _srs(srs), _xmin(xmin), _ymin(ymin), _xmax(xmax), _ymax(ymax)
    {
    }

    GeoExtent::GeoExtent(const SpatialReference* srs, const Bounds& bounds)
        : _srs(srs), _xmin(bounds.xMin()), _ymin(bounds.yMin()), _xmax(bounds.xMax()), _ymax(bounds.yMax())
    {
    }

    // An extent inverted on either axis is replaced by the point rather than merged. From the
    // default (0, 0, -1, -1), adding (5, 7) gives (5, 7, 5, 7), then (2, 9) gives (2, 7, 5, 9).
    // Merging at once would have kept the placeholder 0 as a minimum.
    void GeoExtent::expandToInclude(double x, double y)
    {
        if (_xmax < _xmin || _ymax < _ymin)
        {
            _xmin = _xmax = x;
            _ymin = _ymax = y;
            return;
        }
        _xmin = std::min(_xmin, x);
        _xmax = std::max(_xmax, x);
        _ymin = std::min(_ymin, y);
        _ymax = std::max(_ymax, y);
    }

    bool GeoExtent::operator==(const GeoExtent& rhs) const
    {
        if (!isValid() && !rhs.isValid())
            return true;
        if (isValid() != rhs.isValid())
            return false;
        return _xmin == rhs._xmin && _ymin == rhs._ymin && _xmax == rhs._xmax && _ymax == rhs._ymax &&
               _srs->isEquivalentTo(rhs._srs.get());
    }

    std::string GeoExtent::toString() const
    {
        return Stringify() << "SW=" << _xmin << "," << _ymin << " NE=" << _xmax << "," << _ymax
                           << ", srs=" << (_srs.valid() ? _srs->getName() : std::string("none"));
    }
}
