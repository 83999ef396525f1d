/* ShapeFilter: the "build_shape" feature filter. Replaces each feature's
 * geometry by a circle or a rectangle around its first point, sized by
 * numeric expressions over the feature's attributes. */
#ifndef ZOP_SHAPEFILTER_H
#define ZOP_SHAPEFILTER_H 1

#include <osgEarthFeatures/Filter>
#include <osgEarth/Config>
#include <osgEarth/optional>

#include <string>

class ShapeFilter : public osgEarth::Features::FeatureFilter {
public:
    /** Reads the options only from a Config keyed "build_shape"; empty values count as absent. */
    ShapeFilter(const osgEarth::Config& conf = osgEarth::Config());

    /** Reshapes every feature of the list in place; returns the context unchanged. */
    virtual osgEarth::Features::FilterContext push(osgEarth::Features::FeatureList& input,
                                                   osgEarth::Features::FilterContext& context);

    /** "build_shape" with one child per set option, in option order. */
    virtual osgEarth::Config getConfig() const;

protected:
    virtual ~ShapeFilter();

private:
    void reshape(osgEarth::Features::Feature& feature) const;

    osgEarth::optional<std::string> _type;
    osgEarth::optional<std::string> _radius;
    osgEarth::optional<std::string> _width;
    osgEarth::optional<std::string> _height;
    osgEarth::optional<std::string> _angle;
};

#endif
