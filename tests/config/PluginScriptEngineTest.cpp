// Loading the module makes our "javascript" driver the one osgEarth's
// factory gets, even when another driver of that extension (osgEarth's own,
// say) was loaded first; that one stays registered for what it has made.
#include "PluginTestSupport.h"

#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/FileNameUtils>

#include <gtest/gtest.h>

namespace {

using namespace osgEarth::Features;

// Stands for osgEarth's own Duktape driver: an engine without the module "style".
class OtherEngine : public ScriptEngine {
public:
    bool supported(std::string lang) override { return lang == "javascript"; }
    ScriptResult run(const std::string&, Feature const*, FilterContext const*) override
    {
        return ScriptResult("", false, "TypeError: not callable");
    }
};

class OtherDriver : public ScriptEngineDriver {
public:
    OtherDriver() { supportsExtension("osgearth_scriptengine_javascript", "another JavaScript engine"); }
    const char* className() const override { return "Other JavaScript Engine"; }
    ReadResult readObject(const std::string& fileName, const osgDB::Options*) const override
    {
        if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        return new OtherEngine;
    }
};

int position(const std::string& className)
{
    const auto& readers = osgDB::Registry::instance()->getReaderWriterList();
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (className == readers[i]->className()) return static_cast<int>(i);
    return -1;
}

TEST(PluginScriptEngine, LoadingTheModuleSelectsOurJavascriptDriver)
{
    zoptest::setUpLikeTheViewer();
    osgDB::Registry* registry = osgDB::Registry::instance();
    osg::ref_ptr<OtherDriver> other = new OtherDriver;
    registry->addReaderWriter(other.get());

    osg::ref_ptr<ScriptEngine> before = ScriptEngineFactory::create("javascript", "", true);
    ASSERT_TRUE(before.valid());
    EXPECT_FALSE(before->run("require('style')").success()) << "the other driver answered first";

    ASSERT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(registry->createLibraryNameForExtension("zop")));

    ASSERT_GE(position("zop JavaScript Engine"), 0) << "loaded with the module";
    EXPECT_GT(position("Other JavaScript Engine"), position("zop JavaScript Engine")) << "still there, behind ours";
    EXPECT_EQ(registry->createLibraryNameForExtension("osgearth_scriptengine_javascript"),
              registry->createLibraryNameForExtension("zop_scriptengine_javascript"));

    osg::ref_ptr<ScriptEngine> after = ScriptEngineFactory::create("javascript", "", false);
    ASSERT_TRUE(after.valid());
    ScriptResult styled = after->run("require('style').zop_styling.style({ fill: 'red' })");
    EXPECT_TRUE(styled.success()) << styled.message();
    EXPECT_EQ(styled.asString(), "{ fill: red; }");

    EXPECT_FALSE(before->run("1").success()) << "an engine made before keeps its driver";
    registry->removeReaderWriter(other.get());
}

} // namespace
