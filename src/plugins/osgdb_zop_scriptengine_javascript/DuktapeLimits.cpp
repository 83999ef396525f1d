#include "DuktapeLimits.h"

#include <cstddef>

using namespace zop;

// In DuktapeAmalgamation.c.
extern "C" void zop_duk_interrupt_soon(duk_hthread* thr);

namespace {
bool fits(HeapLimits* limits, std::size_t more)
{
    if (limits->budget == 0) return true;
    if (more > limits->budget || limits->used > limits->budget - more) {
        limits->exhausted = true;
        if (limits->armed && limits->heap) zop_duk_interrupt_soon(limits->heap);
        return false;
    }
    return true;
}
} // namespace

// Between bytecode instructions; a true result makes Duktape throw a
// RangeError, and keep throwing at every later check, until the run is out.
extern "C" __attribute__((visibility("hidden"))) int zop_duk_exec_timeout_check(void* udata)
{
    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    return limits && limits->stopped() ? 1 : 0;
}

// On native calls and inside long built-ins (the slot of Duktape's native
// stack check, given the running heap's user data); reads the clock every few
// calls only.
extern "C" __attribute__((visibility("hidden"))) int zop_duk_builtin_check(void* udata)
{
    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    if (!limits || !limits->armed) return 0;
    if (limits->fired || limits->exhausted) return 1;
    if ((++limits->ticks & 15u) != 0) return 0;
    return limits->stopped() ? 1 : 0;
}

bool HeapLimits::stopped()
{
    if (!armed) return false;
    if (!fired && std::chrono::steady_clock::now() >= deadline) fired = true;
    return fired || exhausted;
}

ArmedLimits::ArmedLimits(HeapLimits& limits, double seconds) : _limits(limits)
{
    if (!(seconds > 0.0) || seconds > 1e6) seconds = 1e6;
    _limits.fired = false;
    _limits.exhausted = false;
    _limits.ticks = 0;
    _limits.deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    _limits.armed = true;
}

ArmedLimits::~ArmedLimits() { _limits.armed = false; }

void* zop::budgetAlloc(void* udata, std::size_t size)
{
    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    if (size > HeapArena::kLargest || !fits(limits, size)) return 0L;
    void* block = limits->memory.allocate(size);
    if (!block) return 0L;
    limits->used += size;
    return block;
}

void* zop::budgetRealloc(void* udata, void* ptr, std::size_t size)
{
    if (!ptr) return budgetAlloc(udata, size);
    if (size == 0) {
        budgetFree(udata, ptr);
        return 0L;
    }

    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    const std::size_t old = HeapArena::sizeOf(ptr);
    if (size > old && (size > HeapArena::kLargest || !fits(limits, size - old)))
        return 0L; // the old block stays valid, as realloc promises

    void* moved = limits->memory.reallocate(ptr, size);
    if (!moved) return 0L;
    limits->used = limits->used - old + size;
    return moved;
}

void zop::budgetFree(void* udata, void* ptr)
{
    if (!ptr) return;
    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    limits->used -= HeapArena::sizeOf(ptr);
    limits->memory.release(ptr);
}
