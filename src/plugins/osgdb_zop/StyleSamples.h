// The feature a style function is tried on: as the viewer runs a layer's
// style for each of the layer's features, the trial takes the first feature
// of the layer's own data when that is a local GeoJSON file, and otherwise a
// feature without attributes.
#ifndef ZOP_STYLESAMPLES_H
#define ZOP_STYLESAMPLES_H 1

#include <jsonxx.h>
#include <osg/ref_ptr>
#include <osgEarthFeatures/Feature>

#include <string>

namespace zop {

// The local file a model layer's "ogr" features read, resolved against the
// frame's folder; empty when the data is not a local file, or when the frame
// was read from a server (whose documents may not name this machine's files).
std::string localFeatureData(const std::string& frameLocation, const jsonxx::Object& layer);

// The first feature of GeoJSON file `path`, with its properties and
// geometry; a feature without attributes or geometry when `path` is empty or
// holds no feature. Reads at most kMaxSampleFile bytes of it.
osg::ref_ptr<osgEarth::Features::Feature> sampleFeature(const std::string& path);

constexpr size_t kMaxSampleFile = 16u * 1024u * 1024u;

} // namespace zop

#endif
