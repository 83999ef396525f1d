// The limits an engine runs under, as its options ask for them: the engine
// options' keys "time_limit" (seconds) and "memory_limit" (bytes, 0 for
// none), with finite defaults.
#ifndef ZOP_SCRIPTENGINE_LIMITOPTIONS_H
#define ZOP_SCRIPTENGINE_LIMITOPTIONS_H 1

#include <osgEarthFeatures/ScriptEngine>

#include <cstddef>

namespace zop {

constexpr double kDefaultTimeLimit = 3.0;
constexpr std::size_t kDefaultMemoryLimit = 128u * 1024u * 1024u;

// The options' time limit; the default when unset or not a positive number.
double timeLimitOption(const osgEarth::Features::ScriptEngineOptions& options);

// The options' memory limit; the default when unset or not a whole number of bytes.
std::size_t memoryLimitOption(const osgEarth::Features::ScriptEngineOptions& options);

} // namespace zop

#endif
