/*
 * Holds a camera position as a point or a node, with heading, pitch, range and an optional offset,
 * and moves it to and from a configuration. Reading picks the coordinate keys by which ones are
 * present, writing picks them by the kind of spatial reference, and the two must agree on key
 * names. A point whose spatial reference could not be made is kept but counts as invalid and is
 * not written.
 */
#include <osgEarth/Viewpoint>
#include <osgEarth/StringUtils>

#include <iomanip>

namespace
{
    // 2.7 makes "wgs84" from its PROJ.4 text and writes that text back.
    std::string horizontalInitText(const osgEarth::SpatialReference* srs)
    {
        const std::string& init = srs->getHorizInitString();
        if (osgEarth::ciEquals(osgEarth::trim(init), "wgs84"))
            return "+proj=longlat +datum=WGS84 +no_defs";
        return init;
    }
}

namespace osgEarth
{
    Viewpoint::Viewpoint()
        : _heading(Angle(0.0, Units::DEGREES)), _pitch(Angle(-30.0, Units::DEGREES)),
          _range(Distance(10000.0, Units::METERS))
    {
    }

    Viewpoint::Viewpoint(const Viewpoint& rhs)
        : _name(rhs._name), _point(rhs._point), _heading(rhs._heading), _pitch(rhs._pitch), _range(rhs._range),
          _posOffset(rhs._posOffset), _node(rhs._node)
    {
    }

    Viewpoint::Viewpoint(const Config& conf)
    {
        conf.getIfSet("name", _name);
        conf.getIfSet("heading", _heading);
        conf.getIfSet("pitch", _pitch);
        conf.getIfSet("range", _range);

        std::string horiz = conf.value("srs");
        // Coordinates without an "srs" key are taken as longitude and latitude in WGS84.
        if (horiz.empty())
            horiz = "wgs84";
        const std::string vert = conf.value("vdatum");

        // A failed SRS still sets the point, without an SRS (isValid() is then false).
        const SpatialReference* srs = SpatialReference::get(horiz, vert);

        // "x" is tested before "lat", so it wins when both are present. Either key alone is enough
        // to set the point, with the missing coordinates taken as 0; "long" or "y" alone sets
        // none.
        if (conf.hasValue("x"))
        {
            _point = GeoPoint(srs, conf.value<double>("x", 0.0), conf.value<double>("y", 0.0),
                              conf.value<double>("z", 0.0), ALTMODE_ABSOLUTE);
        }
        else if (conf.hasValue("lat"))
        {
            _point = GeoPoint(srs, conf.value<double>("long", 0.0), conf.value<double>("lat", 0.0),
                              conf.value<double>("height", 0.0), ALTMODE_ABSOLUTE);
        }

        const double xOffset = conf.value<double>("x_offset", 0.0);
        const double yOffset = conf.value<double>("y_offset", 0.0);
        const double zOffset = conf.value<double>("z_offset", 0.0);
        // Three zeros leave the offset unset, so getConfig() writes no offset keys. One nonzero
        // value sets all three: x_offset 5 alone gives (5, 0, 0).
        if (xOffset != 0.0 || yOffset != 0.0 || zOffset != 0.0)
            _posOffset = osg::Vec3d(xOffset, yOffset, zOffset);
    }

    // Longitude comes before latitude. Heading and pitch are in degrees, range is in meters, and z
    // is an absolute altitude. A null name leaves the name unset.
    Viewpoint::Viewpoint(const char* name, double lon, double lat, double z, double heading, double pitch, double range)
    {
        if (name)
            _name = std::string(name);
        _point = GeoPoint(SpatialReference::get("wgs84"), lon, lat, z, ALTMODE_ABSOLUTE);
        _heading = Angle(heading, Units::DEGREES);
        _pitch = Angle(pitch, Units::DEGREES);
        _range = Distance(range, Units::METERS);
    }

    Viewpoint::~Viewpoint() { }

    bool Viewpoint::isValid() const
    {
        // A valid node is enough by itself; no point is needed then.
        return (_point.isSet() && _point->isValid()) || _node.valid();
    }

    // The node is not written, so a viewpoint that has only a node comes back from its
    // configuration without a target.
    Config Viewpoint::getConfig() const
    {
        Config conf("viewpoint");

        conf.addIfSet("name", _name);
        if (_heading.isSet())
            conf.add("heading", _heading->asParseableString());
        if (_pitch.isSet())
            conf.add("pitch", _pitch->asParseableString());
        if (_range.isSet())
            conf.add("range", _range->asString());

        // A point without an SRS has no meaningful coordinates to write.
        if (_point.isSet() && _point->isValid())
        {
            const SpatialReference* srs = _point->getSRS();
            if (srs->isGeographic())
            {
                // Neither "x" nor "y" is written here, so the constructor takes its "lat" branch
                // when this is read back.
                conf.add("long", _point->x());
                conf.add("lat", _point->y());
                conf.add("height", _point->z());
            }
            else
            {
                conf.add("x", _point->x());
                conf.add("y", _point->y());
                conf.add("z", _point->z());
            }
            // Written together with the coordinates, since the constructor would otherwise read
            // them as WGS84.
            conf.add("srs", horizontalInitText(srs));
            if (srs->getVerticalDatum())
                conf.add("vdatum", srs->getVertInitString());
        }

        if (_posOffset.isSet())
        {
            conf.add("x_offset", _posOffset->x());
            conf.add("y_offset", _posOffset->y());
            conf.add("z_offset", _posOffset->z());
        }
        return conf;
    }

    // The name, heading, pitch and range are printed whether or not they were set; the point
    // appears only when set, and the offset and node are left out.
    std::string Viewpoint::toString() const
    {
        Stringify s;
        s << "name=" << _name.get();
        if (_point.isSet())
            s << ", " << _point->toString();
        s << ", heading=" << _heading->asString() << ", pitch=" << _pitch->asString()
          << ", range=" << _range->asString();
        return s;
    }
}
