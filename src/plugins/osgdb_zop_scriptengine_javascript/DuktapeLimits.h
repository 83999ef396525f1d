/* What bounds one Duktape heap: a deadline for every entry into the engine
 * and a budget for the heap's memory. */
#ifndef ZOP_SCRIPTENGINE_DUKTAPELIMITS_H
#define ZOP_SCRIPTENGINE_DUKTAPELIMITS_H 1

#include "HeapArena.h"

#include <chrono>
#include <cstddef>

struct duk_hthread;

namespace zop {
/**
     * Shared by the interpreter's hooks (through the heap's user data) and
     * the engine. The deadline is checked between
     * bytecode instructions and inside built-ins (on every native call,
     * number conversion, regular expression step, JSON level), so a
     * built-in that loops without running script is stopped too.
     */
struct HeapLimits {
    // time
    bool armed = false;
    bool fired = false;
    unsigned ticks = 0;
    std::chrono::steady_clock::time_point deadline;

    // memory: bytes the heap holds, and what it may hold
    std::size_t budget = 0;
    std::size_t used = 0;
    bool exhausted = false; // an allocation was refused since the last arm
    HeapArena memory;       // where the heap's blocks come from

    duk_hthread* heap = 0L; // the heap's first thread, once made

    /**
         * True once the deadline has passed or the budget refused an
         * allocation (and from then on until re-armed): the script is stopped
         * and every later check stops it again, so catching the error does
         * not let it go on.
         */
    bool stopped();
};

/**
     * Arms the limits for one entry into the engine (a compile and run, a
     * finalizer round, heap set-up or tear-down); the destructor disarms them.
     */
class ArmedLimits {
public:
    ArmedLimits(HeapLimits& limits, double seconds);
    ~ArmedLimits();

    ArmedLimits(const ArmedLimits&) = delete;
    ArmedLimits& operator=(const ArmedLimits&) = delete;

private:
    HeapLimits& _limits;
};

// The heap's allocator: refuses what would take the heap over its budget,
// counting the bytes asked for.
void* budgetAlloc(void* udata, std::size_t size);
void* budgetRealloc(void* udata, void* ptr, std::size_t size);
void budgetFree(void* udata, void* ptr);

} // namespace zop

#endif
