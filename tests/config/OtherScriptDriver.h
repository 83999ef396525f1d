// A "javascript" driver that stands for osgEarth's own: its engines lack the
// module "style". Tests load it before ours to see ours put first.
#ifndef ZOP_TESTS_OTHERSCRIPTDRIVER_H
#define ZOP_TESTS_OTHERSCRIPTDRIVER_H 1

#include <osgDB/FileNameUtils>
#include <osgEarthFeatures/ScriptEngine>

#include <string>

namespace zoptest {

class OtherEngine : public osgEarth::Features::ScriptEngine {
public:
    bool supported(std::string lang) override { return lang == "javascript"; }
    osgEarth::Features::ScriptResult run(const std::string&, osgEarth::Features::Feature const*,
                                         osgEarth::Features::FilterContext const*) override
    {
        return osgEarth::Features::ScriptResult("", false, "TypeError: not callable");
    }
};

class OtherDriver : public osgEarth::Features::ScriptEngineDriver {
public:
    OtherDriver() { supportsExtension("osgearth_scriptengine_javascript", "another JavaScript engine"); }
    const char* className() const override { return "Other JavaScript Engine"; }
    ReadResult readObject(const std::string& fileName, const osgDB::Options*) const override
    {
        if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        return new OtherEngine;
    }
};

} // namespace zoptest

#endif
