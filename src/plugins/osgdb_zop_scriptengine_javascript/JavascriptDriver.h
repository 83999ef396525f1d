// The script-engine driver for "javascript": an osgDB plug-in that osgEarth's
// ScriptEngineFactory reads as ".osgearth_scriptengine_javascript" and that
// answers with a new DuktapeEngine made from the factory's options.
#ifndef ZOP_SCRIPTENGINE_JAVASCRIPTDRIVER_H
#define ZOP_SCRIPTENGINE_JAVASCRIPTDRIVER_H 1

#include <osgEarthFeatures/ScriptEngine>

#include <string>

namespace zop {

// The extension the plug-in is loaded by under its own name
// (osgdb_zop_scriptengine_javascript), and the one osgEarth's factory asks for.
constexpr const char* kJavascriptDriverExtension = "zop_scriptengine_javascript";
constexpr const char* kFactoryJavascriptExtension = "osgearth_scriptengine_javascript";

class JavascriptDriver : public osgEarth::Features::ScriptEngineDriver {
public:
    JavascriptDriver();

    const char* className() const override;

    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override;
};

} // namespace zop

#endif
