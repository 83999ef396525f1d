// Loading the module makes our "javascript" driver the one osgEarth's
// factory gets, even when another driver of that extension (osgEarth's own,
// say) was loaded first; that one stays registered for what it has made.
#include "PluginTestSupport.h"

#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/FileNameUtils>

#include "OtherScriptDriver.h"

#include <gtest/gtest.h>

namespace {

using namespace osgEarth::Features;

using zoptest::OtherDriver;
using zoptest::OtherEngine;

// Gives the index of the first registered reader with this class name, or -1 if there is none.
// osgDB asks its readers in list order, so a lower index is asked earlier.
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
    // Must come before the module is loaded, so that the other driver already holds the first
    // claim on the extension.
    registry->addReaderWriter(other.get());

    osg::ref_ptr<ScriptEngine> before = ScriptEngineFactory::create("javascript", "", true);
    ASSERT_TRUE(before.valid());
    EXPECT_FALSE(before->run("require('style')").success()) << "the other driver answered first";

    ASSERT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(registry->createLibraryNameForExtension("zop")));

    // Needed before the next comparison: a missing driver gives -1, and any real index would be
    // greater than that.
    ASSERT_GE(position("zop JavaScript Engine"), 0) << "loaded with the module";
    EXPECT_GT(position("Other JavaScript Engine"), position("zop JavaScript Engine")) << "still there, behind ours";
    // Both extensions now resolve to one library name, so a request for osgEarth's driver leads to
    // this one.
    EXPECT_EQ(registry->createLibraryNameForExtension("osgearth_scriptengine_javascript"),
              registry->createLibraryNameForExtension("zop_scriptengine_javascript"));

    osg::ref_ptr<ScriptEngine> after = ScriptEngineFactory::create("javascript", "", false);
    ASSERT_TRUE(after.valid());
    ScriptResult styled = after->run("require('style').zop_styling.style({ fill: 'red' })");
    EXPECT_TRUE(styled.success()) << styled.message();
    EXPECT_EQ(styled.asString(), "{ fill: red; }");

    EXPECT_FALSE(before->run("1").success()) << "an engine made before keeps its driver";
    // The registry is shared by the whole process, so the extra driver is taken out again.
    registry->removeReaderWriter(other.get());
}

} // namespace
