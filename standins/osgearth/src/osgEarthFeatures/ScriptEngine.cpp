/*
 * Creates script engines through osgDB plug-ins and supplies the base behaviour those engines
 * share. The create overloads that take a language or a script put a driver name into options and
 * end in the overload taking options, which passes a pointer to them in the plug-in data of a read
 * request. The driver gets them back through getScriptEngineOptions, and the object read is the
 * engine. Drivers that fail to load are remembered under a mutex and not tried again.
 */
#include <osgEarthFeatures/ScriptEngine>
#include <osgEarth/Notify>
#include <osgEarth/Registry>

#include <osgDB/ReadFile>

using namespace osgEarth;
using namespace osgEarth::Features;

#define LC "[ScriptEngineFactory] "

// Where the factory's options travel to the driver plug-in.
#define SCRIPT_ENGINE_OPTIONS_TAG "__osgEarth::Features::ScriptEngineOptions"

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

ScriptEngine::ScriptEngine(const ScriptEngineOptions& options) : _script(options.script()) { }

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

// Base version for engines that do not override it; it reports failure through the result instead
// of throwing.
ScriptResult ScriptEngine::call(const std::string&, Feature const*, FilterContext const*)
{
    return ScriptResult("", false, "ScriptResult::call not implemented");
}

//------------------------------------------------------------------------

const ScriptEngineOptions& ScriptEngineDriver::getScriptEngineOptions(const osgDB::ReaderWriter::Options* rwOpt) const
{
    static const ScriptEngineOptions s_default;
    // Points at the options of the create() call in progress, so a driver that needs them for
    // longer has to copy them.
    const void* data = rwOpt ? rwOpt->getPluginData(SCRIPT_ENGINE_OPTIONS_TAG) : 0L;
    return data ? *static_cast<const ScriptEngineOptions*>(data) : s_default;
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
    // Language 'javascript' with engine name 'duktape' gives the driver 'javascript_duktape';
    // without an engine name, the language alone is the driver.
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

    ScriptEngineFactory* factory = instance();
    const std::string driverExt = ".osgearth_scriptengine_" + driver;
    {
        // A driver that failed before gives NULL at once, with no warning. The lock covers just
        // the lookup, so it is not held while a plug-in loads.
        std::lock_guard<std::mutex> lock(factory->_failedDriversMutex);
        if (factory->_failedDrivers.count(driverExt))
            return 0L;
    }

    // The driver plug-in (osgdb_osgearth_scriptengine_<driver>, or whatever
    // osgDB maps that extension to) makes the engine from these options.
    osg::ref_ptr<osgDB::Options> rwopts = Registry::cloneOrCreateOptions(Registry::instance()->getDefaultOptions());
    // Set on a clone, so that the registry's shared default options do not hold this call's
    // pointer.
    rwopts->setPluginData(SCRIPT_ENGINE_OPTIONS_TAG, (void*)&options);

    osg::ref_ptr<osg::Object> object = osgDB::readRefObjectFile(driverExt, rwopts.get());
    // The cast gives NULL for a failed read and for an object of another type alike, so both are
    // handled as a load failure below.
    ScriptEngine* engine = dynamic_cast<ScriptEngine*>(object.get());
    if (engine)
    {
        OE_INFO << LC << "Loaded script engine driver \"" << driver << "\"" << std::endl;
        // The caller adopts the engine.
        object.release();
        return engine;
    }

    {
        std::lock_guard<std::mutex> lock(factory->_failedDriversMutex);
        factory->_failedDrivers.insert(driverExt);
    }
    if (!quiet)
        OE_WARN << LC << "Failed to load script engine \"" << driver << "\"" << std::endl;
    return 0L;
}
