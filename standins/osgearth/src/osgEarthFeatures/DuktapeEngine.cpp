/*
 * Runs JavaScript in a Duktape heap that is created on the first run and then kept. Each run takes
 * the lock, binds the feature as a global, arms a deadline, executes the program in a protected
 * call and disarms again. The interpreter polls that deadline through a callback, and the flag it
 * sets later shapes the error text. As the heap is reused, globals left by the preamble or an
 * earlier script remain visible to later ones.
 */
#include "DuktapeEngine.h"

#include <osgEarth/Notify>

#include <duktape.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Features::Duktape;

#define LC "[duktape] "

// Called by the interpreter every few thousand instructions; a true result
// makes it throw a RangeError that unwinds the whole run.
extern "C" __attribute__ ((visibility("hidden"))) int zop_duk_exec_timeout_check( void* udata )
{
    // Without an armed deadline the script is not limited, so every call that runs script code
    // must stand between arm() and disarm().
    RunDeadline* d = static_cast<RunDeadline*>( udata );
    if ( !d || !d->armed )
        return 0;
    // Once fired, each further check in the same run answers 1 again, so a script that catches the
    // RangeError is stopped at the next check.
    if ( d->fired || std::chrono::steady_clock::now() >= d->deadline )
    {
        d->fired = true;
        return 1;
    }
    return 0;
}

namespace
{
    // Installed once per heap. Everything the scripts get beyond the language
    // itself: require() with the module "style". The attribute helpers read
    // the `feature` global, which run() rebuilds for every call.
    const char* s_environment =
        "(function (global) {\n"
        "  'use strict';\n"
        "  var hasOwn = Object.prototype.hasOwnProperty;\n"
        "  function currentProperties() {\n"
        "    var f = global.feature;\n"
        "    if (f === null || typeof f !== 'object') return null;\n"
        "    var p = f.properties;\n"
        "    return (p !== null && typeof p === 'object') ? p : null;\n"
        "  }\n"
        "  function attribute(name) {\n"
        "    var p = currentProperties();\n"
        "    if (p === null) return undefined;\n"
        "    var key = String(name);\n"
        "    if (hasOwn.call(p, key)) return p[key];\n"
        "    var lower = key.toLowerCase();\n"
        "    for (var k in p) {\n"
        "      if (hasOwn.call(p, k) && k.toLowerCase() === lower) return p[k];\n"
        "    }\n"
        "    return undefined;\n"
        "  }\n"
        "  function attributes() {\n"
        "    var p = currentProperties(), out = {};\n"
        "    if (p !== null) {\n"
        "      for (var k in p) { if (hasOwn.call(p, k)) out[k] = p[k]; }\n"
        "    }\n"
        "    return out;\n"
        "  }\n"
        "  function style(def) {\n"
        "    if (typeof def === 'string') return def;\n"
        "    if (def === null || typeof def !== 'object')\n"
        "      throw new TypeError('style() expects an object or a style name');\n"
        "    var parts = [];\n"
        "    for (var k in def) {\n"
        "      if (!hasOwn.call(def, k)) continue;\n"
        "      var v = def[k];\n"
        "      if (v === undefined || v === null) continue;\n"
        "      parts.push(k + ': ' + String(v) + ';');\n"
        "    }\n"
        "    return parts.length ? '{ ' + parts.join(' ') + ' }' : '{ }';\n"
        "  }\n"
        "  var modules = {\n"
        "    style: Object.freeze({ zop_styling: Object.freeze({\n"
        "      style: style, attribute: attribute, attributes: attributes }) })\n"
        "  };\n"
        "  global.require = function require(name) {\n"
        "    var key = String(name);\n"
        "    if (hasOwn.call(modules, key)) return modules[key];\n"
        "    throw new Error(\"cannot find module '\" + key + \"'\");\n"
        "  };\n"
        "})(this);\n";

    // log(...): arguments joined by blanks, written as a warning.
    duk_ret_t jsLog( duk_context* ctx )
    {
        // The count is taken before the separator is pushed. For log("a", 2) the stack goes from
        // [a, 2] to [" ", a, 2], and joining two values gives "a 2".
        duk_idx_t n = duk_get_top( ctx );
        duk_push_string( ctx, " " );
        duk_insert( ctx, 0 );
        duk_join( ctx, n );
        const char* text = duk_safe_to_string( ctx, -1 );
        OE_WARN << LC << text << std::endl;
        return 0;
    }

    // Must run under duk_safe_call(), as each step here may throw. The void* parameter is unused
    // but required by that call's signature.
    duk_ret_t installEnvironment( duk_context* ctx, void* )
    {
        duk_push_global_object( ctx );
        duk_push_c_function( ctx, jsLog, DUK_VARARGS );
        duk_put_prop_string( ctx, -2, "log" );
        duk_pop( ctx );

        // duk_compile() expects the source below the file name on the stack and replaces both with
        // a function.
        duk_push_string( ctx, s_environment );
        duk_push_string( ctx, "environment" );
        duk_compile( ctx, 0 );
        // The call has an undefined `this`, which non-strict code sees as the global object; the
        // script passes it on as `global`.
        duk_call( ctx, 0 );
        duk_pop( ctx );
        return 0;
    }

    // Carries the arguments of runProgram() through a void*. The pointers are borrowed, so the
    // strings behind them must outlive the protected call.
    struct Program
    {
        const char* code;
        size_t codeLength;
        const char* name;
        const char* featureJSON;   // NULL: no feature bound
        size_t featureLength;
    };

    // Binds the feature (or unbinds it), then compiles and runs the program;
    // leaves the completion value's string form on the stack.
    duk_ret_t runProgram( duk_context* ctx, void* udata )
    {
        const Program* p = static_cast<const Program*>( udata );

        duk_push_global_object( ctx );
        if ( p->featureJSON )
        {
            duk_push_lstring( ctx, p->featureJSON, p->featureLength );
            // Replaces the text with the decoded object in place. Malformed JSON throws, which
            // ends the protected call with an error.
            duk_json_decode( ctx, -1 );
            duk_get_prop_string( ctx, -1, "properties" );
            // Both names refer to the same object, so a value that a script changes through
            // feature.attributes also shows in feature.properties.
            duk_put_prop_string( ctx, -2, "attributes" );
        }
        else
        {
            // The heap outlives each run, so without this a script run with no feature would still
            // see the previous one.
            duk_push_undefined( ctx );
        }
        duk_put_prop_string( ctx, -2, "feature" );
        duk_pop( ctx );

        duk_push_lstring( ctx, p->code, p->codeLength );
        duk_push_string( ctx, p->name );
        duk_compile( ctx, 0 );
        duk_call( ctx, 0 );
        // Conversion may run a toString() written in the script, so it is done here, under the
        // protected call and the deadline.
        duk_to_string( ctx, -1 );
        return 1;
    }

    void fatalHandler( void*, const char* msg )
    {
        // Every entry into the interpreter is protected, so this is a bug.
        OE_FATAL << LC << "Fatal error: " << ( msg ? msg : "(no message)" ) << std::endl;
        // Duktape does not allow a fatal error handler to return, so the process ends here.
        std::abort();
    }
}

DuktapeEngine::DuktapeEngine( const ScriptEngineOptions& options ) :
    ScriptEngine( options ),
    _ctx( 0L )
{
}

DuktapeEngine::~DuktapeEngine()
{
    if ( _ctx )
        duk_destroy_heap( _ctx );
}

// The argument is a copy and may be lowercased in place: "JavaScript" is accepted.
bool
DuktapeEngine::supported( std::string lang )
{
    for ( char& c : lang )
        c = (char)std::tolower( (unsigned char)c );
    return lang == "javascript";
}

void
DuktapeEngine::arm()
{
    double limit = getTimeLimit();
    // Written as a negation so that NaN is caught along with zero and negative limits. All of
    // these, and anything larger, become 1e6 seconds, about 11.6 days, which also keeps the
    // conversion to clock ticks below from overflowing.
    if ( !( limit > 0.0 ) || limit > 1e6 )
        limit = 1e6;
    _deadline.fired = false;
    _deadline.deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>( std::chrono::duration<double>( limit ) );
    _deadline.armed = true;
}

void
DuktapeEngine::disarm()
{
    // The fired flag is left standing, because failureText() reads it after the run; arm() clears
    // it for the next one.
    _deadline.armed = false;
}

// Must be called before the next arm(). When the deadline fired, the interpreter's own message is
// kept in parentheses after the time limit.
std::string
DuktapeEngine::failureText( const char* engineText ) const
{
    if ( !_deadline.fired )
        return engineText ? engineText : "unknown script error";
    std::ostringstream buf;
    buf << "Script ran too long: stopped after " << getTimeLimit() << " s ("
        << ( engineText ? engineText : "execution timeout" ) << ")";
    return buf.str();
}

bool
DuktapeEngine::createHeap( std::string& error )
{
    // The address of _deadline becomes the heap's user data, which Duktape hands to the timeout
    // check, so the member must stay in place as long as the heap lives.
    _ctx = duk_create_heap( 0L, 0L, 0L, &_deadline, fatalHandler );
    if ( !_ctx )
    {
        error = "Cannot create the JavaScript heap";
        return false;
    }

    arm();
    // One result is asked for, and Duktape fills it with undefined when the function returns none.
    // Success and failure thus both leave exactly one value on the stack, the latter the error.
    duk_int_t rc = duk_safe_call( _ctx, installEnvironment, 0L, 0, 1 );
    disarm();
    if ( rc != DUK_EXEC_SUCCESS )
    {
        // The text lives in the heap, so it is copied into error before the heap is destroyed.
        // With _ctx null again, the next run() tries afresh.
        error = failureText( duk_safe_to_string( _ctx, -1 ) );
        duk_destroy_heap( _ctx );
        _ctx = 0L;
        return false;
    }
    duk_pop( _ctx );

    // The engine's preamble (a stylesheet's script) runs once per heap, after
    // the environment so that it may already use require().
    if ( _script.isSet() && !_script->getCode().empty() )
    {
        const std::string& code = _script->getCode();
        Program p = { code.data(), code.size(), "preamble", 0L, 0 };
        arm();
        rc = duk_safe_call( _ctx, runProgram, &p, 0, 1 );
        disarm();
        // A failing preamble is only logged. The heap is kept and scripts still run, though
        // without whatever the preamble had yet to define.
        if ( rc != DUK_EXEC_SUCCESS )
            OE_WARN << LC << "Error in the engine's script: " << failureText( duk_safe_to_string( _ctx, -1 ) ) << std::endl;
        duk_pop( _ctx );
    }
    return true;
}

ScriptResult
DuktapeEngine::run( const std::string& code, Feature const* feature, FilterContext const* )
{
    if ( code.empty() )
        return ScriptResult( "", false, "Script is empty." );

    // The heap and the deadline are shared by all runs of this engine, so only one thread may use
    // them at a time.
    std::lock_guard<std::mutex> lock( _mutex );

    if ( !_ctx )
    {
        std::string error;
        if ( !createHeap( error ) )
            return ScriptResult( "", false, error );
    }

    // Declared outside the branch because Program only points into its buffer, which must last
    // until the protected call returns.
    std::string json;
    if ( feature )
        json = feature->getGeoJSON();

    Program p = { code.data(), code.size(), "script",
                  feature ? json.data() : 0L, json.size() };

    arm();
    duk_int_t rc = duk_safe_call( _ctx, runProgram, &p, 0, 1 );
    disarm();

    ScriptResult result;
    if ( rc == DUK_EXEC_SUCCESS )
    {
        duk_size_t len = 0;
        // The length is taken along so that results containing zero bytes are copied whole; the
        // copy must be made before the value is popped.
        const char* value = duk_get_lstring( _ctx, -1, &len );
        result = ScriptResult( value ? std::string( value, len ) : std::string(), true, "" );
    }
    else
    {
        // The thrown value may be an object whose own conversion fails, so the variant that does
        // not throw is used, as this runs outside the protected call.
        std::string message = failureText( duk_safe_to_string( _ctx, -1 ) );
        OE_INFO << LC << "Error: " << message << std::endl;
        result = ScriptResult( "", false, message );
    }
    // Removes the single result or error, so the stack has the same height before every run.
    duk_pop( _ctx );
    return result;
}
