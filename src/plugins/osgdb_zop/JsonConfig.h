// Conversion of JSON documents into osgEarth Config trees. Both only append
// children to the target.
#ifndef ZOP_JSONCONFIG_H
#define ZOP_JSONCONFIG_H 1

#include <jsonxx.h>
#include <osgEarth/Config>
#include <string>
#include <vector>

namespace zop {

// Deep conversion: nested objects and arrays become nested children.
void jsonToConfig(const jsonxx::Value& value, osgEarth::Config& target);
void jsonToConfig(const jsonxx::Object& object, osgEarth::Config& target);
void jsonToConfig(const jsonxx::Array& array, osgEarth::Config& target);

// Flat conversion: the string, number and boolean members only, except
// those named in `excludedKeys`.
void jsonScalarsToConfig(const jsonxx::Object& object, osgEarth::Config& target,
                         const std::vector<std::string>& excludedKeys = {});

} // namespace zop

#endif
