// feature.save(): what a script wrote into the `feature` global, stored back
// into the C++ feature the run was given (as osgEarth 2.7's Duktape engine
// does).
#ifndef ZOP_SCRIPTENGINE_FEATURESAVE_H
#define ZOP_SCRIPTENGINE_FEATURESAVE_H 1

#include <osgEarthFeatures/Feature>

#include <cstddef>

namespace zop {

/**
 * Applies `text`, JSON of the form {"properties": {...}, "geometry": G}, to
 * the feature: strings, numbers (as doubles) and booleans are set, null
 * values made null; a GeoJSON geometry G (Point, MultiPoint, LineString,
 * MultiLineString, Polygon, MultiPolygon, GeometryCollection) replaces the
 * feature's geometry, anything else leaves it. False, with the feature
 * untouched, when the text is not such an object. Never throws (it is called
 * from inside the interpreter).
 */
bool saveFeature(osgEarth::Features::Feature& feature, const char* text, std::size_t length) noexcept;

} // namespace zop

#endif
