/*
 * Replaces the geometry of each feature with circles or rectangles, one for each non-empty part,
 * sized by expressions evaluated on that feature. The options are read from the configuration at
 * construction and kept as text, so getConfig can write them back unchanged. push hands the
 * features one by one to reshape, which finishes all shapes before it sets the new geometry; an
 * exception while evaluating or building therefore leaves the old one in place.
 */
#include "ShapeFilter.h"
#include "Rectangle.h"

#include <osgEarthSymbology/Expression>
#include <osgEarthSymbology/Geometry>
#include <osgEarthSymbology/GeometryFactory>
#include <osgEarth/Notify>
#include <osgEarth/Units>

#include <algorithm>
#include <exception>
#include <vector>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

#define LC "[ShapeFilter] "

namespace {
// Must stay equal to the name registered at the end of the file: the constructor returns with all
// options unset when the configuration has another key.
const char* const kKey = "build_shape";

void readOption(const Config& conf, const char* key, optional<std::string>& out)
{
    // A missing or empty value leaves the option unset, so getConfig omits it too.
    if (!conf.hasChild(key)) return;
    const std::string value = conf.child(key).value();
    if (!value.empty()) out = value;
}

double evaluate(const Feature& feature, const optional<std::string>& text)
{
    NumericExpression expr(text.isSet() ? text.value() : std::string());
    // no filter context: only the feature's own attributes are available
    return feature.eval(expr, 0L);
}
} // namespace

ShapeFilter::ShapeFilter(const Config& conf)
{
    if (conf.key() != kKey) return;
    readOption(conf, "type", _type);
    readOption(conf, "radius", _radius);
    readOption(conf, "width", _width);
    readOption(conf, "height", _height);
    readOption(conf, "angle", _angle);
}

ShapeFilter::~ShapeFilter() {}

Config ShapeFilter::getConfig() const
{
    Config conf(kKey);
    if (_type.isSet()) conf.add("type", _type.value());
    if (_radius.isSet()) conf.add("radius", _radius.value());
    if (_width.isSet()) conf.add("width", _width.value());
    if (_height.isSet()) conf.add("height", _height.value());
    if (_angle.isSet()) conf.add("angle", _angle.value());
    return conf;
}

FilterContext ShapeFilter::push(FeatureList& input, FilterContext& context)
{
    // The list keeps its length: a feature that loses its geometry in reshape still stays in it.
    for (const osg::ref_ptr<Feature>& feature : input) {
        if (!feature.valid()) continue;
        try {
            reshape(*feature);
        } catch (const std::exception& e) {
            // nothing may escape into the caller; the feature keeps its geometry
            OE_WARN << LC << "Feature " << feature->getFID() << " left unchanged: " << e.what() << std::endl;
        }
    }
    return context;
}

void ShapeFilter::reshape(Feature& feature) const
{
    // Keeps the original parts alive while the feature's geometry is replaced.
    osg::ref_ptr<Geometry> original = feature.getGeometry();
    if (!original.valid()) return;

    // The match is exact and case-sensitive: "Circle" selects neither shape.
    const std::string type = _type.isSet() ? _type.value() : std::string();
    const bool circle = type == "circle";
    const bool rectangle = type == "rectangle";

    osg::ref_ptr<const SpatialReference> srs = feature.getSRS();
    GeometryFactory factory(srs.get());

    // Holes belong to their polygon: a polygon is one part, centred on the
    // first point of its outer ring.
    std::vector<osg::ref_ptr<Geometry>> shapes;
    bool anyPart = false;
    bool evaluated = false;
    double radius = 0.0, width = 0.0, height = 0.0, angle = 0.0;

    GeometryIterator parts(original.get(), false);
    while (parts.hasMore()) {
        Geometry* part = parts.next();
        if (!part || part->empty()) continue;
        anyPart = true;

        // The expressions depend on the feature alone, so they are evaluated once, at the first
        // non-empty part, and the values serve the parts that follow. A feature without points
        // never evaluates them.
        if (!evaluated) {
            if (circle) {
                radius = evaluate(feature, _radius);
            } else if (rectangle) {
                angle = evaluate(feature, _angle);
                height = evaluate(feature, _height);
                width = evaluate(feature, _width);
            }
            evaluated = true;
        }

        const osg::Vec3d center = part->front();
        if (circle) {
            // Zero segments lets the factory choose the count from the radius, and the null
            // pointer makes it allocate a new geometry.
            shapes.push_back(factory.createCircle(center, Distance(radius, Units::METERS), 0, 0L));
        } else if (rectangle) {
            shapes.push_back(zop::createRectangle(srs.get(), center, Distance(width, Units::METERS),
                                                  Distance(height, Units::METERS), Angle(angle, Units::DEGREES)));
        }
    }

    // Geometry without any points is left as it is, whatever the type.
    if (!anyPart) return;

    // Reached with no shapes only when the type is neither circle nor rectangle: the feature then
    // loses its geometry.
    if (shapes.empty()) {
        feature.setGeometry(0L);
    } else if (shapes.size() == 1) {
        // A single shape is set directly, without a MultiGeometry around it.
        feature.setGeometry(shapes.front().get());
    } else {
        // Several parts: one shape each. The walk visits the last part
        // first; reversing restores the parts' own order.
        std::reverse(shapes.begin(), shapes.end());
        feature.setGeometry(new MultiGeometry(shapes));
    }
}

OSGEARTH_REGISTER_SIMPLE_FEATUREFILTER(build_shape, ShapeFilter)
