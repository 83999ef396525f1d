#include <osgEarthFeatures/ScriptEngine>
#include <osgEarth/Notify>

#include "DuktapeEngine.h"

#include <new>

using namespace osgEarth;
using namespace osgEarth::Features;

#define LC "[ScriptEngineFactory] "

ScriptEngineOptions::ScriptEngineOptions(const ConfigOptions& options) : DriverConfigOptions(options) { }

ScriptEngineOptions::~ScriptEngineOptions() { }

Config ScriptEngineOptions::getConfig() const
{
    Config conf = DriverConfigOptions::getConfig();
    if (_script.isSet())
    {
        conf.set("script_code", _script->getCode());
        conf.set("script_language", _script->getLanguage());
        conf.set("script_name", _script->getName());
    }
    return conf;
}

//------------------------------------------------------------------------

ScriptEngine::ScriptEngine(const ScriptEngineOptions& options)
    : _script(options.script()), _timeLimit(3.0), _memoryLimit(128u * 1024u * 1024u)
{
}

ScriptEngine::~ScriptEngine() { }

bool ScriptEngine::supported(Script* script)
{
    return script ? supported(script->getLanguage()) : false;
}

ScriptResult ScriptEngine::run(Script* script, Feature const* feature, FilterContext const* context)
{
    if (!script)
        return ScriptResult("", false);
    return run(script->getCode(), feature, context);
}

ScriptResult ScriptEngine::call(const std::string&, Feature const*, FilterContext const*)
{
    return ScriptResult("", false, "ScriptResult::call not implemented");
}

//------------------------------------------------------------------------

ScriptEngineFactory* ScriptEngineFactory::instance()
{
    static ScriptEngineFactory s_instance;
    return &s_instance;
}

ScriptEngine* ScriptEngineFactory::create(const std::string& language, const std::string& engineName, bool quiet)
{
    ScriptEngineOptions options;
    options.setDriver(engineName.empty() ? language : language + "_" + engineName);
    return create(options, quiet);
}

ScriptEngine* ScriptEngineFactory::create(const Script& script, const std::string& engineName, bool quiet)
{
    ScriptEngineOptions options;
    options.setDriver(engineName.empty() ? script.getLanguage() : script.getLanguage() + "_" + engineName);
    options.script() = script;
    return create(options, quiet);
}

ScriptEngine* ScriptEngineFactory::create(const ScriptEngineOptions& options, bool quiet)
{
    const std::string& driver = options.getDriver();
    if (driver.empty())
    {
        if (!quiet)
            OE_WARN << LC << "Illegal empty script engine driver name" << std::endl;
        return 0L;
    }

    // Engines are built in; the driver name selects one, case-sensitively as
    // plug-in names do.
    if (driver == "javascript" || driver == "javascript_duktape")
    {
        ScriptEngine* engine = new (std::nothrow) Duktape::DuktapeEngine(options);
        if (engine)
            return engine;
    }

    if (!quiet)
        OE_WARN << LC << "Failed to load script engine \"" << driver << "\"" << std::endl;
    return 0L;
}
