#include "DuktapeEngine.h"

#include "FeatureSave.h"
#include "LimitOptions.h"
#include "ScriptEnvironment.h"

#include <osgEarth/Notify>

#include <duktape.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

using namespace osgEarth;
using namespace osgEarth::Features;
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
const char* const kBindFeatureKey = "zopBindFeature";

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

    // The first heap to finish compiling keeps its bytecode; once set, it
    // never changes, so readers may use it without the lock.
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

BuiltinProgram environmentProgram(&zop::scriptEnvironment, "environment");
BuiltinProgram featureApiProgram(&zop::featureApi, "feature api");

duk_ret_t installEnvironment(duk_context* ctx, void* udata)
{
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, jsLog, DUK_VARARGS);
    duk_put_prop_string(ctx, -2, "log");
    duk_pop(ctx);

    environmentProgram.push(ctx);
    duk_call(ctx, 0);
    duk_pop(ctx);

    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, udata);
    duk_put_prop_string(ctx, -2, kBoundFeatureKey);
    featureApiProgram.push(ctx);
    duk_call(ctx, 0);
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, jsSaveFeature, 1);
    duk_call(ctx, 2);
    duk_put_prop_string(ctx, -2, kBindFeatureKey);
    duk_pop(ctx);
    return 0;
}

struct Program {
    const char* code;
    size_t codeLength;
    const char* name;
    const char* featureJSON; // NULL: no feature bound
    size_t featureLength;
};

// Binds the feature (or unbinds it), then compiles and runs the program;
// leaves the completion value's string form on the stack.
duk_ret_t runProgram(duk_context* ctx, void* udata)
{
    const Program* p = static_cast<const Program*>(udata);

    duk_push_global_object(ctx);
    if (p->featureJSON) {
        duk_push_lstring(ctx, p->featureJSON, p->featureLength);
        duk_json_decode(ctx, -1);
        duk_get_prop_string(ctx, -1, "properties");
        duk_put_prop_string(ctx, -2, "attributes");
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, kBindFeatureKey);
        duk_remove(ctx, -2);
        duk_dup(ctx, -2);
        duk_call(ctx, 1);
        duk_pop(ctx);
    } else {
        duk_push_undefined(ctx);
    }
    duk_put_prop_string(ctx, -2, "feature");
    duk_pop(ctx);

    duk_push_lstring(ctx, p->code, p->codeLength);
    duk_push_string(ctx, p->name);
    duk_compile(ctx, 0);
    duk_call(ctx, 0);
    duk_to_string(ctx, -1);
    return 1;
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

DuktapeEngine::DuktapeEngine(const ScriptEngineOptions& options)
    : ScriptEngine(options), _timeLimit(timeLimitOption(options)), _memoryLimit(memoryLimitOption(options)), _ctx(0L)
{}

DuktapeEngine::~DuktapeEngine()
{
    // Finalizers that scripts registered run now: under the limit too.
    // Without any, destroying the heap would only free its blocks one by one
    // after three full collections; the arena releases them all at once.
    if (_ctx && zop_duk_heap_may_finalize(_ctx)) {
        ArmedLimits armed(_limits, getTimeLimit());
        duk_destroy_heap(_ctx);
    }
}

bool DuktapeEngine::supported(std::string lang)
{
    for (char& c : lang) c = (char)std::tolower((unsigned char)c);
    return lang == "javascript";
}

std::string DuktapeEngine::failureText()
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
        buf << "Script ran too long: stopped after the time limit of " << getTimeLimit() << " s";
    else if (_limits.exhausted)
        buf << "Script stopped: it needed more memory than the limit of " << getMemoryLimit() / (1024.0 * 1024.0)
            << " MiB";
    else
        return engineText;
    return buf.str();
}

bool DuktapeEngine::createHeap(std::string& error)
{
    _limits.budget = getMemoryLimit();
    _ctx = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &_limits, fatalHandler);
    if (!_ctx) {
        error = "Cannot create the JavaScript heap";
        return false;
    }
    _limits.heap = _ctx;
    zop_duk_settle_new_heap(_ctx);

    {
        ArmedLimits armed(_limits, getTimeLimit());
        if (duk_safe_call(_ctx, installEnvironment, &_bound, 0, 1) != DUK_EXEC_SUCCESS || _limits.fired ||
            _limits.exhausted) {
            error = failureText();
            duk_destroy_heap(_ctx);
            _ctx = 0L;
            _limits.heap = 0L;
            _limits.memory.clear();
            return false;
        }
        duk_pop(_ctx);
    }

    // The engine's preamble (a stylesheet's script) runs once per heap, after
    // the environment so that it may already use require().
    if (_script.isSet() && !_script->getCode().empty()) {
        const std::string& code = _script->getCode();
        Program p = {code.data(), code.size(), "preamble", 0L, 0};
        ArmedLimits armed(_limits, getTimeLimit());
        if (duk_safe_call(_ctx, runProgram, &p, 0, 1) != DUK_EXEC_SUCCESS || _limits.fired || _limits.exhausted) {
            OE_WARN << LC << "Error in the engine's script: " << failureText() << std::endl;
        } else {
            duk_pop(_ctx);
        }
    }
    return true;
}

ScriptResult DuktapeEngine::run(const std::string& code, Feature const* feature, FilterContext const*)
{
    if (code.empty()) return ScriptResult("", false, "Script is empty.");

    std::lock_guard<std::mutex> lock(_mutex);

    if (!_ctx) {
        std::string error;
        if (!createHeap(error)) return ScriptResult("", false, error);
    }
    _limits.budget = getMemoryLimit();

    std::string json;
    if (feature) json = feature->getGeoJSON();

    Program p = {code.data(), code.size(), "script", feature ? json.data() : 0L, json.size()};
    // feature.save() writes into the caller's feature, as osgEarth's engine
    // does, during this call only.
    BoundDuringRun binding(_bound, const_cast<Feature*>(feature));

    // One scope for the run and for what follows it on the heap: dropping
    // the result or the thrown value may run finalizers.
    ArmedLimits armed(_limits, getTimeLimit());
    duk_int_t rc = duk_safe_call(_ctx, runProgram, &p, 0, 1);

    // A stopped script fails even when it caught the error and went on.
    if (rc == DUK_EXEC_SUCCESS && !_limits.fired && !_limits.exhausted) {
        duk_size_t len = 0;
        const char* value = duk_get_lstring(_ctx, -1, &len);
        ScriptResult result(value ? std::string(value, len) : std::string(), true, "");
        duk_pop(_ctx);
        return result;
    }

    const std::string message = failureText();
    OE_INFO << LC << "Error: " << message << std::endl;
    return ScriptResult("", false, message);
}
