// The script-engine driver for "javascript": an osgDB plug-in that osgEarth's
// ScriptEngineFactory reads as ".osgearth_scriptengine_javascript" and that
// answers with a new DuktapeEngine made from the factory's options.
#ifndef ZOP_SCRIPTENGINE_JAVASCRIPTDRIVER_H
#define ZOP_SCRIPTENGINE_JAVASCRIPTDRIVER_H 1

#include "JavascriptExtensions.h"

#include <osgEarthFeatures/ScriptEngine>

#include <string>

namespace zop {

class JavascriptDriver : public osgEarth::Features::ScriptEngineDriver {
public:
    JavascriptDriver();

    const char* className() const override;

    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override;
};

} // namespace zop

#endif
