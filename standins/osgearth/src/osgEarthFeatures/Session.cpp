/*
 * Ties a style sheet to the script engine that evaluates its expressions; setStyles replaces both
 * together.
 */
#include <osgEarthFeatures/Session>
#include <osgEarthFeatures/ScriptEngine>

using namespace osgEarth;
using namespace osgEarth::Features;

Session::Session(const Map* /*map*/, StyleSheet* styles, FeatureSource* /*source*/, const osgDB::Options* dbOptions)
    : _dbOptions(dbOptions), _name("Session (unnamed)")
{
    // Without styles the session starts with an empty sheet and no engine.
    if (styles)
        setStyles(styles);
    else
        _styles = new StyleSheet();
}

Session::~Session() { }

ScriptEngine* Session::getScriptEngine() const
{
    return _engine.get();
}

void Session::setStyles(StyleSheet* value)
{
    _styles = value ? value : new StyleSheet();

    StyleSheet::ScriptDef* def = _styles->script();
    if (def)
    {
        // A script with no language is taken as JavaScript.
        Script script(def->code, def->language.empty() ? "javascript" : def->language, def->name);
        _engine = ScriptEngineFactory::create(script);
    }
    else
    {
        // Expressions can hold inline code even when the sheet has no script, so a default engine
        // is tried, quietly.
        _engine = ScriptEngineFactory::create("javascript", "", true);
    }
}
