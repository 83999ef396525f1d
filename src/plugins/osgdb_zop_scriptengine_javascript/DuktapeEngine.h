// The JavaScript engine: Duktape, one heap per engine, with the styling
// library, no host access, and every entry into the heap bounded in time and
// memory.
#ifndef ZOP_SCRIPTENGINE_DUKTAPEENGINE_H
#define ZOP_SCRIPTENGINE_DUKTAPEENGINE_H 1

#include "ScriptHeap.h"

#include <osgEarthFeatures/ScriptEngine>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace zop {

/**
 * Scripts see:
 *  - `feature` (when a feature is given): { id, properties, attributes,
 *    geometry } with attributes typed as numbers, strings, booleans or null
 *    and the geometry in GeoJSON form; without a feature `feature` is
 *    undefined;
 *    plus, as osgEarth 2.7's Duktape engine gives them, `feature.save()`
 *    (writes the properties and a GeoJSON geometry back into the feature the
 *    run was given) and on `feature.geometry` getBounds(), cloneAs(type) and
 *    buffer(distance) (which throws a TypeError: no geometry library), with
 *    the helpers oe_duk_save_feature, oe_geometry_getBounds,
 *    oe_geometry_cloneAs, oe_geometry_buffer and oe_duk_bind_geometry_api;
 *  - `log(...)`: writes its arguments, joined by blanks, as a warning;
 *  - `require(name)`: only the module "style" exists; any other name throws.
 *    `require("style").zop_styling` has:
 *      attribute(name)  the current feature's attribute (names compare
 *                       case-insensitively), undefined when absent or when
 *                       no feature is bound;
 *      attributes()     all attributes of the current feature as an object
 *                       ({} without a feature);
 *      style(def)       a style definition string: a string argument is
 *                       returned as is (a style name); an object gives the
 *                       inline style "{ k1: v1; k2: v2; }" of its own
 *                       members in order, null/undefined members left out
 *                       ("{ }" for none); anything else throws a TypeError.
 * Scripts have no file, network or process access. Every entry into the
 * engine (compiling and running, turning the result into text, finalizers)
 * runs under the time limit, and the engine's heap never holds more than
 * the memory limit: a script that passes either is stopped, and its run
 * fails with a message saying which limit stopped it. The text of a thrown
 * value is taken without running script (an Error's own or inherited plain
 * "name" and "message", a primitive's own text, else a fixed text).
 * The limits come from the options (see LimitOptions.h).
 */
class DuktapeEngine : public osgEarth::Features::ScriptEngine {
public:
    DuktapeEngine(const osgEarth::Features::ScriptEngineOptions& options = osgEarth::Features::ScriptEngineOptions());

    bool supported(std::string lang) override;

    using osgEarth::Features::ScriptEngine::run;
    osgEarth::Features::ScriptResult run(const std::string& code, osgEarth::Features::Feature const* feature = 0L,
                                         osgEarth::Features::FilterContext const* context = 0L) override;

    const char* className() const override { return "DuktapeEngine"; }

    // Longest entry into the heap, in seconds.
    double getTimeLimit() const { return _timeLimit; }
    // Most memory the heap may hold, in bytes (0: no limit).
    std::size_t getMemoryLimit() const { return _memoryLimit; }

protected:
    ~DuktapeEngine() override;

private:
    // Takes a heap made ahead, or makes one, and runs the preamble on it.
    bool createHeap(std::string& error);

    const double _timeLimit;
    const std::size_t _memoryLimit;
    std::mutex _mutex;
    std::unique_ptr<ScriptHeap> _heap;
};

} // namespace zop

#endif
