/*
 * Turns JSON text into changes on an osgEarth feature. Properties are written first, member by
 * member; the geometry is then built apart from the feature and handed over once it has been read
 * whole. Positions make point lists, lists make rings and simple geometries, and readGeometry
 * picks the reader by GeoJSON type, calling itself for collections. Failure travels upwards as
 * false or a null pointer, and the reference pointers drop what was half built.
 */
#include "FeatureSave.h"

#include <osgEarthSymbology/Geometry>

#include <nlohmann/json.hpp>

using namespace osgEarth::Symbology;
using nlohmann::json;

namespace {

// Nested geometry collections deeper than this are not read.
const int kMaxDepth = 16;

bool readPosition(const json& value, osg::Vec3d& out)
{
    // Two leading numbers are required. A missing or non-numeric third value gives 0 and further
    // values are ignored: [7, 46] becomes (7, 46, 0).
    if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number()) return false;
    out.set(value[0].get<double>(), value[1].get<double>(),
            value.size() > 2 && value[2].is_number() ? value[2].get<double>() : 0.0);
    return true;
}

bool readPositions(const json& value, Geometry& out)
{
    if (!value.is_array()) return false;
    for (const json& element : value) {
        osg::Vec3d p;
        // One bad position fails the whole list; `out` then still holds the positions before it,
        // so callers must discard it.
        if (!readPosition(element, p)) return false;
        out.push_back(p);
    }
    return true;
}

// GeoJSON rings repeat their first position at the end; the geometry does not.
void openRing(Geometry& ring)
{
    // A, B, C, A becomes A, B, C. The size test keeps a lone position, which equals itself, and
    // keeps front() and back() off an empty ring.
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
}

osg::ref_ptr<Geometry> readPolygon(const json& value)
{
    if (!value.is_array() || value.empty()) return nullptr;
    osg::ref_ptr<Polygon> polygon = new Polygon;
    if (!readPositions(value[0], *polygon)) return nullptr;
    openRing(*polygon);
    // The first ring is the outline, those after it are holes.
    for (std::size_t i = 1; i < value.size(); ++i) {
        osg::ref_ptr<Ring> hole = new Ring;
        if (!readPositions(value[i], *hole)) return nullptr;
        openRing(*hole);
        polygon->getHoles().push_back(hole);
    }
    return polygon;
}

template <class Simple> osg::ref_ptr<Geometry> readSimple(const json& value)
{
    osg::ref_ptr<Geometry> g = new Simple;
    return readPositions(value, *g) ? g : nullptr;
}

// The parts of a Multi* geometry or a collection, each read by `readPart`.
template <class ReadPart> osg::ref_ptr<Geometry> readParts(const json& value, ReadPart readPart)
{
    if (!value.is_array()) return nullptr;
    osg::ref_ptr<MultiGeometry> multi = new MultiGeometry;
    for (const json& element : value) {
        osg::ref_ptr<Geometry> part = readPart(element);
        // One unreadable part rejects the whole geometry, so it is never stored with a piece gone.
        if (!part.valid()) return nullptr;
        multi->getComponents().push_back(part);
    }
    return multi;
}

osg::ref_ptr<Geometry> readGeometry(const json& value, int depth)
{
    // The outermost geometry has depth 0: a part at depth 16 is still read, one at 17 makes the
    // whole geometry fail.
    if (depth > kMaxDepth || !value.is_object()) return nullptr;
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) return nullptr;
    const std::string& name = type->get_ref<const std::string&>();

    if (name == "GeometryCollection") {
        auto parts = value.find("geometries");
        if (parts == value.end()) return nullptr;
        return readParts(*parts, [depth](const json& part) { return readGeometry(part, depth + 1); });
    }
    auto found = value.find("coordinates");
    if (found == value.end()) return nullptr;
    const json& coordinates = *found;

    if (name == "Point") {
        osg::Vec3d p;
        if (!readPosition(coordinates, p)) return nullptr;
        osg::ref_ptr<Geometry> g = new PointSet;
        g->push_back(p);
        return g;
    }
    if (name == "MultiPoint") return readSimple<PointSet>(coordinates);
    if (name == "LineString") return readSimple<LineString>(coordinates);
    if (name == "MultiLineString") return readParts(coordinates, readSimple<LineString>);
    if (name == "Polygon") return readPolygon(coordinates);
    if (name == "MultiPolygon") return readParts(coordinates, readPolygon);
    return nullptr;
}

} // namespace

bool zop::saveFeature(osgEarth::Features::Feature& feature, const char* text, std::size_t length) noexcept
{
    try {
        const json saved = json::parse(text, text + length, nullptr, false);
        if (!saved.is_object()) return false;
        auto properties = saved.find("properties");
        if (properties == saved.end() || !properties->is_object()) return false;

        for (auto member = properties->begin(); member != properties->end(); ++member) {
            const json& v = member.value();
            // Integers go in as doubles too, 7 as 7.0. Arrays and objects match no branch and are
            // skipped.
            if (v.is_string())
                feature.set(member.key(), v.get_ref<const std::string&>());
            else if (v.is_number())
                feature.set(member.key(), v.get<double>());
            else if (v.is_boolean())
                feature.set(member.key(), v.get<bool>());
            else if (v.is_null())
                feature.setNull(member.key());
        }

        auto geometry = saved.find("geometry");
        if (geometry != saved.end()) {
            osg::ref_ptr<Geometry> g = readGeometry(*geometry, 0);
            // The properties are already set here: an unreadable or null geometry keeps the old
            // one, and the call still succeeds.
            if (g.valid()) feature.setGeometry(g.get());
        }
        return true;
    } catch (...) {
        return false;
    }
}
