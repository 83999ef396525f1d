// What scripts get beyond the language itself, installed once per heap:
// require() with the module "style" (the styling library), and the feature
// API osgEarth's engine gives scripts.
#ifndef ZOP_SCRIPTENGINE_SCRIPTENVIRONMENT_H
#define ZOP_SCRIPTENGINE_SCRIPTENVIRONMENT_H 1

namespace zop {

// A program that installs the environment on the global object it is called
// with (`this` of the program).
const char* scriptEnvironment();

// A program whose value is a function(global, saveNative): it installs the
// feature API of osgEarth's Duktape engine (feature.save(), the geometry's
// getBounds(), cloneAs(), buffer(), the oe_* helpers) and returns
// bindFeature(feature), to be called on each run's `feature`. saveNative
// receives the JSON that zop::saveFeature applies.
const char* featureApi();

} // namespace zop

#endif
