// One engine's Duktape heap, set up for scripts: built-in objects made, the
// environment and the feature API installed, bounded by the engine's limits.
// Nothing in the set-up depends on a script, so a heap may be made on one
// thread and handed to an engine on another; it is used by that one engine
// only, one thread at a time, and never given to another.
#ifndef ZOP_SCRIPTENGINE_SCRIPTHEAP_H
#define ZOP_SCRIPTENGINE_SCRIPTHEAP_H 1

#include "DuktapeLimits.h"

#include <osgEarthFeatures/Feature>

#include <cstddef>
#include <memory>
#include <string>

struct duk_hthread;

namespace zop {

// The feature the engine's current run was given (NULL between runs), where
// feature.save() writes.
struct BoundFeature {
    osgEarth::Features::Feature* feature = nullptr;
};

class BoundDuringRun {
public:
    BoundDuringRun(BoundFeature& bound, osgEarth::Features::Feature* feature) : _bound(bound)
    {
        _bound.feature = feature;
    }
    ~BoundDuringRun() { _bound.feature = nullptr; }
    BoundDuringRun(const BoundDuringRun&) = delete;
    BoundDuringRun& operator=(const BoundDuringRun&) = delete;

private:
    BoundFeature& _bound;
};

// The key, in the heap's stash out of the scripts' reach, of the function
// that binds the feature API to each run's `feature`.
constexpr const char* kBindFeatureKey = "zopBindFeature";

class ScriptHeap {
public:
    // A heap set up under these limits; NULL with `error` saying why not.
    static std::unique_ptr<ScriptHeap> create(double timeLimit, std::size_t memoryLimit, std::string& error);

    // Makes the state every heap's set-up shares (the environment's
    // bytecode). An object that makes heaps on another thread calls it in its
    // constructor, so that this state is destroyed after it when the module
    // is unloaded or the process exits.
    static void keepSharedState();

    // Finalizers that scripts registered run under the time limit; without
    // any, the arena releases the heap's memory at once.
    ~ScriptHeap();

    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    duk_hthread* context() const { return _ctx; }
    HeapLimits& limits() { return _limits; }
    BoundFeature& bound() { return _bound; }
    double timeLimit() const { return _timeLimit; }
    std::size_t memoryLimit() const { return _memoryLimit; }

    // Describes, and pops, the value a failed entry left on the stack: the
    // limit that stopped it, else the thrown value's text (taken without
    // running script).
    std::string failureText();

private:
    ScriptHeap(double timeLimit, std::size_t memoryLimit);

    const double _timeLimit;
    const std::size_t _memoryLimit;
    duk_hthread* _ctx = nullptr;
    HeapLimits _limits; // the heap's user data: its address never changes
    BoundFeature _bound;
};

} // namespace zop

#endif
