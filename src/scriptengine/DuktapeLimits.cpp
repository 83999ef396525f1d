#include "DuktapeLimits.h"

#include <cstdlib>
#include <cstddef>
#include <limits>

using namespace zop;

// In DuktapeAmalgamation.c.
extern "C" void zop_duk_interrupt_soon(duk_hthread* thr);

namespace {
// Every block carries its size in front, so that frees and reallocations
// keep the count exact; the header keeps the block's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& blockSize(void* block) { return *static_cast<std::size_t*>(block); }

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
    if (size > std::numeric_limits<std::size_t>::max() - kHeader || !fits(limits, size)) return 0L;
    void* block = std::malloc(size + kHeader);
    if (!block) return 0L;
    blockSize(block) = size;
    limits->used += size;
    return static_cast<char*>(block) + kHeader;
}

void* zop::budgetRealloc(void* udata, void* ptr, std::size_t size)
{
    if (!ptr) return budgetAlloc(udata, size);
    if (size == 0) {
        budgetFree(udata, ptr);
        return 0L;
    }

    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    void* block = static_cast<char*>(ptr) - kHeader;
    const std::size_t old = blockSize(block);
    if (size > old && (size > std::numeric_limits<std::size_t>::max() - kHeader || !fits(limits, size - old)))
        return 0L; // the old block stays valid, as realloc promises

    void* grown = std::realloc(block, size + kHeader);
    if (!grown) return 0L;
    blockSize(grown) = size;
    limits->used = limits->used - old + size;
    return static_cast<char*>(grown) + kHeader;
}

void zop::budgetFree(void* udata, void* ptr)
{
    if (!ptr) return;
    HeapLimits* limits = static_cast<HeapLimits*>(udata);
    void* block = static_cast<char*>(ptr) - kHeader;
    limits->used -= blockSize(block);
    std::free(block);
}
