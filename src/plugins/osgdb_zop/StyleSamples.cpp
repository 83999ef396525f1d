/*
 * Makes a sample feature from the data a layer draws on. localFeatureData turns the layer's
 * "features" entry into a local path, or an empty string when there is no such file to name.
 * sampleFeature takes such a path, parses the file as JSON and copies the first feature's
 * properties and geometry. Missing or unreadable data is no error: the caller still gets a
 * feature, just with less in it.
 */
#include "StyleSamples.h"

#include "DocumentStore.h"

#include <osgEarthSymbology/Geometry>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace zop {

namespace {

using nlohmann::json;
using osgEarth::Symbology::Geometry;

bool position(const json& xyz, osg::Vec3d& at)
{
    // Two numbers are required; a missing or non-numeric third gives z = 0. On false, `at` keeps
    // its old value.
    if (!xyz.is_array() || xyz.size() < 2 || !xyz[0].is_number() || !xyz[1].is_number()) return false;
    at.set(xyz[0].get<double>(), xyz[1].get<double>(),
           xyz.size() > 2 && xyz[2].is_number() ? xyz[2].get<double>() : 0.0);
    return true;
}

// The positions of a list into `geometry`.
void addPositions(const json& list, Geometry& geometry)
{
    if (!list.is_array()) return;
    osg::Vec3d at;
    for (const json& element : list)
        if (position(element, at)) geometry.push_back(at);
}

// Points, lines and polygons (their outer ring); of a multi-geometry the
// first part. Enough for a style that looks at its feature's shape.
osg::ref_ptr<Geometry> geometryOf(const json& geojson)
{
    auto type = geojson.find("type");
    auto coordinates = geojson.find("coordinates");
    if (type == geojson.end() || !type->is_string() || coordinates == geojson.end()) return nullptr;
    std::string kind = type->get<std::string>();
    const json* part = &*coordinates;
    // "MultiPolygon" becomes "Polygon" and `part` its first polygon, so the branches below see the
    // same nesting as for a single geometry.
    if (kind.compare(0, 5, "Multi") == 0) {
        if (!part->is_array() || part->empty()) return nullptr;
        kind = kind.substr(5);
        part = &part->front();
    }
    osg::ref_ptr<Geometry> geometry;
    osg::Vec3d at;
    // A Point without a valid position matches no branch and yields null, whereas a LineString or
    // Polygon with bad coordinates yields an empty geometry.
    if (kind == "Point" && position(*part, at)) {
        geometry = new osgEarth::Symbology::Point(at);
    } else if (kind == "LineString") {
        geometry = new osgEarth::Symbology::LineString();
        addPositions(*part, *geometry);
    } else if (kind == "Polygon") {
        geometry = new osgEarth::Symbology::Polygon();
        if (part->is_array() && !part->empty()) addPositions(part->front(), *geometry);
    }
    return geometry;
}

void setProperty(osgEarth::Features::Feature& feature, const std::string& name, const json& value)
{
    // Integers outside the int range are stored as doubles: 3000000000 fails the range test and
    // reaches the general number case. Nulls, arrays and objects keep their name with a null
    // value.
    if (value.is_string())
        feature.set(name, value.get<std::string>());
    else if (value.is_boolean())
        feature.set(name, value.get<bool>());
    else if (value.is_number_integer() && value.get<double>() >= -2147483648.0 && value.get<double>() <= 2147483647.0)
        feature.set(name, value.get<int>());
    else if (value.is_number())
        feature.set(name, value.get<double>());
    else
        feature.setNull(name);
}

// The result points into `document`, which must outlive it.
const json* firstFeature(const json& document)
{
    if (!document.is_object()) return nullptr;
    auto features = document.find("features");
    // A "features" member decides alone: if it is empty or malformed the answer is null, even when
    // "type" is "Feature".
    if (features != document.end())
        return features->is_array() && !features->empty() && features->front().is_object() ? &features->front()
                                                                                           : nullptr;
    auto type = document.find("type");
    return type != document.end() && *type == "Feature" ? &document : nullptr;
}

} // namespace

std::string localFeatureData(const std::string& frameLocation, const jsonxx::Object& layer)
{
    if (!layer.has<jsonxx::Object>("features") || isRemoteLocation(frameLocation)) return std::string();
    const jsonxx::Object& features = layer.get<jsonxx::Object>("features");
    if (!features.has<jsonxx::String>("driver") || features.get<jsonxx::String>("driver") != "ogr" ||
        !features.has<jsonxx::String>("url"))
        return std::string();
    const std::string& url = features.get<jsonxx::String>("url");
    if (url.empty() || url.find("://") != std::string::npos) return std::string();
    // The cast matters because isalpha is undefined for negative char values.
    const bool drive = url.size() > 1 && url[1] == ':' && std::isalpha(static_cast<unsigned char>(url[0]));
    if (url[0] == '/' || url[0] == '\\' || drive) return url;
    const size_t slash = frameLocation.find_last_of("/\\");
    // "maps/base.json" with "data/a.json" gives "maps/data/a.json".
    return slash == std::string::npos ? url : frameLocation.substr(0, slash + 1) + url;
}

osg::ref_ptr<osgEarth::Features::Feature> sampleFeature(const std::string& path)
{
    // Created first, so that every early return hands back an empty feature instead of null.
    osg::ref_ptr<osgEarth::Features::Feature> feature = new osgEarth::Features::Feature(nullptr, nullptr);
    if (path.empty()) return feature;
    std::ifstream in(path, std::ios::binary);
    if (!in) return feature;
    // Read up to one byte past the limit (a longer file is cut and parses as
    // nothing), in chunks: most data files are small, and a read makes one
    // sample per styled layer.
    std::string text;
    char chunk[1 << 16];
    while (text.size() <= kMaxSampleFile) {
        // The last short read sets the stream's fail state but still delivers bytes, so gcount
        // decides when to stop.
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxSampleFile + 1 - text.size())));
        if (in.gcount() <= 0) break;
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // With exceptions off, bad JSON comes back as a discarded value.
    const json document = json::parse(text, nullptr, false);
    const json* first = document.is_discarded() ? nullptr : firstFeature(document);
    if (!first) return feature;
    auto properties = first->find("properties");
    if (properties != first->end() && properties->is_object())
        for (auto member = properties->begin(); member != properties->end(); ++member)
            setProperty(*feature, member.key(), member.value());
    auto geometry = first->find("geometry");
    if (geometry != first->end() && geometry->is_object()) feature->setGeometry(geometryOf(*geometry).get());
    return feature;
}

} // namespace zop
