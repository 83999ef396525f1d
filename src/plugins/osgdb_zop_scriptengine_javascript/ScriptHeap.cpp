#include "ScriptHeap.h"

#include "FeatureSave.h"
#include "ScriptEnvironment.h"

#include <osgEarth/Notify>

#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

using namespace zop;

#define LC "[duktape] "

// In DuktapeAmalgamation.c.
extern "C" int zop_duk_get_data_prop(duk_context* ctx, duk_idx_t obj_idx, const char* key);
extern "C" int zop_duk_heap_may_finalize(duk_context* ctx);
extern "C" void zop_duk_settle_new_heap(duk_context* ctx);

namespace {
// log(...): arguments joined by blanks, written as a warning.
duk_ret_t jsLog(duk_context* ctx)
{
    duk_idx_t n = duk_get_top(ctx);
    duk_push_string(ctx, " ");
    duk_insert(ctx, 0);
    duk_join(ctx, n);
    const char* text = duk_safe_to_string(ctx, -1);
    OE_WARN << LC << text << std::endl;
    return 0;
}

// Keys in the heap's stash, out of the scripts' reach.
const char* const kBoundFeatureKey = "zopBoundFeature";

// The native half of feature.save(): applies the JSON the script half made
// to the feature the running call was given. No script runs here, and
// nothing of ours is alive across a call that may throw.
duk_ret_t jsSaveFeature(duk_context* ctx)
{
    duk_size_t len = 0;
    const char* text = duk_require_lstring(ctx, 0, &len);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kBoundFeatureKey);
    BoundFeature* bound = static_cast<BoundFeature*>(duk_get_pointer(ctx, -1));
    if (!bound || !bound->feature) return DUK_RET_TYPE_ERROR; // no run with a feature is going on
    return zop::saveFeature(*bound->feature, text, len) ? 0 : DUK_RET_TYPE_ERROR;
}

// One of the engine's own programs (the environment, the feature API),
// compiled once per process: every later heap loads its bytecode instead of
// parsing the source again, which was most of what making a heap cost. The
// bytecode is ours, made in this process from our own source; scripts never
// reach duk_load_function.
class BuiltinProgram {
public:
    BuiltinProgram(const char* (*source)(), const char* name) : _source(source), _name(name) {}

    // Pushes the program's function. May throw a Duktape error (a limit):
    // no lock is held across a Duktape call.
    void push(duk_context* ctx)
    {
        const std::string* bytecode = ready();
        if (bytecode) {
            void* into = duk_push_fixed_buffer(ctx, bytecode->size());
            std::memcpy(into, bytecode->data(), bytecode->size());
            duk_load_function(ctx);
            return;
        }
        duk_push_string(ctx, _source());
        duk_push_string(ctx, _name);
        duk_compile(ctx, 0);
        duk_dup_top(ctx);
        duk_dump_function(ctx);
        duk_size_t size = 0;
        const char* data = static_cast<const char*>(duk_get_buffer(ctx, -1, &size));
        keep(std::string(data, size));
        duk_pop(ctx);
    }

private:
    const std::string* ready()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _bytecode.empty() ? 0L : &_bytecode;
    }

    // Heaps are made on the reading thread and on the stock's worker: the
    // first to finish compiling keeps its bytecode; once set, it never
    // changes, so readers may use it without the lock.
    void keep(std::string bytecode)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_bytecode.empty()) _bytecode = std::move(bytecode);
    }

    const char* (*_source)();
    const char* _name;
    std::mutex _mutex;
    std::string _bytecode;
};

struct BuiltinPrograms {
    BuiltinProgram environment{&zop::scriptEnvironment, "environment"};
    BuiltinProgram featureApi{&zop::featureApi, "feature api"};
};

BuiltinPrograms& builtinPrograms()
{
    static BuiltinPrograms programs;
    return programs;
}

duk_ret_t installEnvironment(duk_context* ctx, void* udata)
{
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, jsLog, DUK_VARARGS);
    duk_put_prop_string(ctx, -2, "log");
    duk_pop(ctx);

    builtinPrograms().environment.push(ctx);
    duk_call(ctx, 0);
    duk_pop(ctx);

    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, udata);
    duk_put_prop_string(ctx, -2, kBoundFeatureKey);
    builtinPrograms().featureApi.push(ctx);
    duk_call(ctx, 0);
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, jsSaveFeature, 1);
    duk_call(ctx, 2);
    duk_put_prop_string(ctx, -2, kBindFeatureKey);
    duk_pop(ctx);
    return 0;
}

// Longest text kept of a thrown value.
const duk_size_t kMaxThrownText = 4096;

bool isPrimitiveText(duk_context* ctx, duk_idx_t idx)
{
    return duk_check_type_mask(
               ctx, idx, DUK_TYPE_MASK_NULL | DUK_TYPE_MASK_BOOLEAN | DUK_TYPE_MASK_NUMBER | DUK_TYPE_MASK_STRING) != 0;
}

// Pushes the text of an Error's member `key` read as a plain data
// property: `absent` when it is missing or undefined, `unreadable` when it
// is an accessor (never called) or holds no primitive.
void pushMemberText(duk_context* ctx, const char* key, const char* absent, const char* unreadable)
{
    const int found = zop_duk_get_data_prop(ctx, 0, key);
    if (found <= 0) {
        duk_push_string(ctx, found == 0 ? absent : unreadable);
        return;
    }
    if (isPrimitiveText(ctx, -1)) {
        duk_to_string(ctx, -1);
        return;
    }
    const bool undefined = duk_is_undefined(ctx, -1) != 0;
    duk_pop(ctx);
    duk_push_string(ctx, undefined ? absent : unreadable);
}

// Pushes the text of the thrown value (the one argument) without running
// script: a primitive's own text, an Error's "name: message" from plain
// data properties, otherwise a fixed text.
duk_ret_t describeThrown(duk_context* ctx, void*)
{
    if (duk_is_undefined(ctx, 0) || isPrimitiveText(ctx, 0)) {
        duk_dup(ctx, 0);
        duk_to_string(ctx, -1);
    } else if (duk_is_object(ctx, 0) && duk_is_error(ctx, 0)) {
        pushMemberText(ctx, "name", "Error", "Error");
        pushMemberText(ctx, "message", "", "(message not readable)");
        // Joined as Error.prototype.toString joins them.
        if (duk_get_length(ctx, -1) == 0)
            duk_pop(ctx);
        else if (duk_get_length(ctx, -2) == 0)
            duk_remove(ctx, -2);
        else {
            duk_push_string(ctx, ": ");
            duk_insert(ctx, -2);
            duk_concat(ctx, 3);
        }
    } else {
        duk_push_string(ctx, "a thrown value that is not an Error");
    }

    if (duk_get_length(ctx, -1) > kMaxThrownText) {
        duk_substring(ctx, -1, 0, kMaxThrownText);
        duk_push_string(ctx, "...");
        duk_concat(ctx, 2);
    }
    return 1;
}

void fatalHandler(void*, const char* msg)
{
    // Every entry into the interpreter is protected, so this is a bug.
    OE_FATAL << LC << "Fatal error: " << (msg ? msg : "(no message)") << std::endl;
    std::abort();
}
} // namespace

ScriptHeap::ScriptHeap(double timeLimit, std::size_t memoryLimit) : _timeLimit(timeLimit), _memoryLimit(memoryLimit) {}

void ScriptHeap::keepSharedState() { builtinPrograms(); }

std::unique_ptr<ScriptHeap> ScriptHeap::create(double timeLimit, std::size_t memoryLimit, std::string& error)
{
    std::unique_ptr<ScriptHeap> heap(new ScriptHeap(timeLimit, memoryLimit));
    HeapLimits& limits = heap->_limits;
    limits.budget = memoryLimit;
    heap->_ctx = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &limits, fatalHandler);
    if (!heap->_ctx) {
        error = "Cannot create the JavaScript heap";
        return nullptr;
    }
    limits.heap = heap->_ctx;
    zop_duk_settle_new_heap(heap->_ctx);

    ArmedLimits armed(limits, timeLimit);
    if (duk_safe_call(heap->_ctx, installEnvironment, &heap->_bound, 0, 1) != DUK_EXEC_SUCCESS || limits.fired ||
        limits.exhausted) {
        error = heap->failureText();
        duk_destroy_heap(heap->_ctx);
        heap->_ctx = 0L;
        return nullptr;
    }
    duk_pop(heap->_ctx);
    return heap;
}

ScriptHeap::~ScriptHeap()
{
    if (_ctx && zop_duk_heap_may_finalize(_ctx)) {
        ArmedLimits armed(_limits, _timeLimit);
        duk_destroy_heap(_ctx);
    }
}

std::string ScriptHeap::failureText()
{
    std::string engineText = "unknown script error";
    if (duk_safe_call(_ctx, describeThrown, 0L, 1, 1) == DUK_EXEC_SUCCESS) {
        duk_size_t len = 0;
        const char* text = duk_get_lstring(_ctx, -1, &len);
        if (text) engineText.assign(text, len);
    }
    duk_pop(_ctx);

    std::ostringstream buf;
    if (_limits.fired)
        buf << "Script ran too long: stopped after the time limit of " << _timeLimit << " s";
    else if (_limits.exhausted)
        buf << "Script stopped: it needed more memory than the limit of " << _memoryLimit / (1024.0 * 1024.0) << " MiB";
    else
        return engineText;
    return buf.str();
}
