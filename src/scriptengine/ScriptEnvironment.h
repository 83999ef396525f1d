// What scripts get beyond the language itself: require() with the module
// "style" (the styling library), installed once per heap.
#ifndef ZOP_SCRIPTENGINE_SCRIPTENVIRONMENT_H
#define ZOP_SCRIPTENGINE_SCRIPTENVIRONMENT_H 1

namespace zop {

// A program that installs the environment on the global object it is called
// with (`this` of the program).
const char* scriptEnvironment();

} // namespace zop

#endif
