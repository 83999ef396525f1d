#include "StyleSamples.h"

#include "DocumentStore.h"

#include <osgEarthSymbology/Geometry>

#include <cmath>
#include <fstream>
#include <iterator>

namespace zop {

namespace {

using osgEarth::Symbology::Geometry;

bool position(const jsonxx::Array& xyz, osg::Vec3d& at)
{
    if (xyz.size() < 2 || !xyz.has<jsonxx::Number>(0) || !xyz.has<jsonxx::Number>(1)) return false;
    at.set(xyz.get<jsonxx::Number>(0), xyz.get<jsonxx::Number>(1),
           xyz.size() > 2 && xyz.has<jsonxx::Number>(2) ? xyz.get<jsonxx::Number>(2) : 0.0);
    return true;
}

// The positions of a list into `geometry`.
void addPositions(const jsonxx::Array& list, Geometry& geometry)
{
    osg::Vec3d at;
    for (size_t i = 0; i < list.size(); ++i)
        if (list.has<jsonxx::Array>(i) && position(list.get<jsonxx::Array>(i), at)) geometry.push_back(at);
}

// Points, lines and polygons (their outer ring); of a multi-geometry the
// first part. Enough for a style that looks at its feature's shape.
osg::ref_ptr<Geometry> geometryOf(const jsonxx::Object& geojson)
{
    if (!geojson.has<jsonxx::String>("type") || !geojson.has<jsonxx::Array>("coordinates")) return nullptr;
    std::string type = geojson.get<jsonxx::String>("type");
    const jsonxx::Array* part = &geojson.get<jsonxx::Array>("coordinates");
    if (type.compare(0, 5, "Multi") == 0) {
        if (!part->has<jsonxx::Array>(0)) return nullptr;
        type = type.substr(5);
        part = &part->get<jsonxx::Array>(0);
    }
    osg::ref_ptr<Geometry> geometry;
    osg::Vec3d at;
    if (type == "Point" && position(*part, at)) {
        geometry = new osgEarth::Symbology::Point(at);
    } else if (type == "LineString") {
        geometry = new osgEarth::Symbology::LineString();
        addPositions(*part, *geometry);
    } else if (type == "Polygon") {
        geometry = new osgEarth::Symbology::Polygon();
        if (part->has<jsonxx::Array>(0)) addPositions(part->get<jsonxx::Array>(0), *geometry);
    }
    return geometry;
}

void setProperty(osgEarth::Features::Feature& feature, const std::string& name, const jsonxx::Value& value)
{
    switch (value.kind()) {
    case jsonxx::Value::Kind::String: feature.set(name, value.get<jsonxx::String>()); break;
    case jsonxx::Value::Kind::Boolean: feature.set(name, static_cast<bool>(value.get<jsonxx::Boolean>())); break;
    case jsonxx::Value::Kind::Number: {
        const double number = value.get<jsonxx::Number>();
        if (std::floor(number) == number && std::fabs(number) < 2147483647.0)
            feature.set(name, static_cast<int>(number));
        else
            feature.set(name, number);
        break;
    }
    default: feature.setNull(name); break;
    }
}

const jsonxx::Object* firstFeature(const jsonxx::Object& document)
{
    if (document.has<jsonxx::Array>("features")) {
        const jsonxx::Array& features = document.get<jsonxx::Array>("features");
        return features.has<jsonxx::Object>(0) ? &features.get<jsonxx::Object>(0) : nullptr;
    }
    return document.has<jsonxx::String>("type") && document.get<jsonxx::String>("type") == "Feature" ? &document
                                                                                                     : nullptr;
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
    if (url[0] == '/') return url;
    const size_t slash = frameLocation.rfind('/');
    return slash == std::string::npos ? url : frameLocation.substr(0, slash + 1) + url;
}

osg::ref_ptr<osgEarth::Features::Feature> sampleFeature(const std::string& path)
{
    osg::ref_ptr<osgEarth::Features::Feature> feature = new osgEarth::Features::Feature(nullptr, nullptr);
    if (path.empty()) return feature;
    std::ifstream in(path, std::ios::binary);
    if (!in) return feature;
    std::string text;
    text.resize(maxSampleFile + 1);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    jsonxx::Object document;
    if (text.size() > maxSampleFile || !document.parse(text)) return feature;
    const jsonxx::Object* first = firstFeature(document);
    if (!first) return feature;
    if (first->has<jsonxx::Object>("properties"))
        for (const auto& member : first->get<jsonxx::Object>("properties").members())
            setProperty(*feature, member.first, *member.second);
    if (first->has<jsonxx::Object>("geometry"))
        feature->setGeometry(geometryOf(first->get<jsonxx::Object>("geometry")).get());
    return feature;
}

} // namespace zop
