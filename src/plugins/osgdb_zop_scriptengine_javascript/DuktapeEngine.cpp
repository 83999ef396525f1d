#include "DuktapeEngine.h"

#include "HeapStock.h"
#include "LimitOptions.h"

#include <osgEarth/Notify>

#include <duktape.h>

#include <cctype>
#include <mutex>
#include <string>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace zop;

#define LC "[duktape] "

namespace {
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

} // namespace

DuktapeEngine::DuktapeEngine(const ScriptEngineOptions& options)
    : ScriptEngine(options), _timeLimit(timeLimitOption(options)), _memoryLimit(memoryLimitOption(options))
{
    startHeapStock();
}

DuktapeEngine::~DuktapeEngine() = default;

bool DuktapeEngine::supported(std::string lang)
{
    for (char& c : lang) c = (char)std::tolower((unsigned char)c);
    return lang == "javascript";
}

bool DuktapeEngine::createHeap(std::string& error)
{
    std::unique_ptr<ScriptHeap> heap = takeReadyHeap(getTimeLimit(), getMemoryLimit());
    if (!heap) heap = ScriptHeap::create(getTimeLimit(), getMemoryLimit(), error);
    if (!heap) return false;

    // The engine's preamble (a stylesheet's script) runs once per heap, after
    // the environment so that it may already use require().
    if (_script.isSet() && !_script->getCode().empty()) {
        const std::string& code = _script->getCode();
        Program p = {code.data(), code.size(), "preamble", 0L, 0};
        ArmedLimits armed(heap->limits(), getTimeLimit());
        if (duk_safe_call(heap->context(), runProgram, &p, 0, 1) != DUK_EXEC_SUCCESS || heap->limits().fired ||
            heap->limits().exhausted) {
            OE_WARN << LC << "Error in the engine's script: " << heap->failureText() << std::endl;
        } else {
            duk_pop(heap->context());
        }
    }
    _heap = std::move(heap);
    return true;
}

ScriptResult DuktapeEngine::run(const std::string& code, Feature const* feature, FilterContext const*)
{
    if (code.empty()) return ScriptResult("", false, "Script is empty.");

    std::lock_guard<std::mutex> lock(_mutex);

    if (!_heap) {
        std::string error;
        if (!createHeap(error)) return ScriptResult("", false, error);
    }
    duk_hthread* ctx = _heap->context();
    HeapLimits& limits = _heap->limits();
    limits.budget = getMemoryLimit();

    std::string json;
    if (feature) json = feature->getGeoJSON();

    Program p = {code.data(), code.size(), "script", feature ? json.data() : 0L, json.size()};
    // feature.save() writes into the caller's feature, as osgEarth's engine
    // does, during this call only.
    BoundDuringRun binding(_heap->bound(), const_cast<Feature*>(feature));

    // One scope for the run and for what follows it on the heap: dropping
    // the result or the thrown value may run finalizers.
    ArmedLimits armed(limits, getTimeLimit());
    duk_int_t rc = duk_safe_call(ctx, runProgram, &p, 0, 1);

    // A stopped script fails even when it caught the error and went on.
    if (rc == DUK_EXEC_SUCCESS && !limits.fired && !limits.exhausted) {
        duk_size_t len = 0;
        const char* value = duk_get_lstring(ctx, -1, &len);
        ScriptResult result(value ? std::string(value, len) : std::string(), true, "");
        duk_pop(ctx);
        return result;
    }

    const std::string message = _heap->failureText();
    OE_INFO << LC << "Error: " << message << std::endl;
    return ScriptResult("", false, message);
}
