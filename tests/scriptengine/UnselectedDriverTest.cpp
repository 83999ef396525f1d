// A process in which nothing maps the factory's "javascript" extension to our
// plug-in (the configuration plug-in was never loaded): osgDB looks for
// osgEarth's own driver, which is not installed here, and the factory
// remembers the failure. This is why the configuration plug-in selects our
// driver as soon as it loads, before any engine is asked for.
#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <string>

using namespace osgEarth::Features;

namespace {

struct CountingReads : osgDB::ReadFileCallback {
    int engineReads = 0;

    osgDB::ReaderWriter::ReadResult readObject(const std::string& file, const osgDB::Options* options) override
    {
        if (file == ".osgearth_scriptengine_javascript") ++engineReads;
        return osgDB::ReadFileCallback::readObject(file, options);
    }
};

TEST(UnselectedDriver, NoEngineAndTheFailureIsRemembered)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    osg::ref_ptr<CountingReads> reads = new CountingReads;
    registry->setReadFileCallback(reads.get());

    EXPECT_EQ(ScriptEngineFactory::create("javascript", "", true), nullptr);
    EXPECT_EQ(reads->engineReads, 1);

    // Selecting the driver afterwards does not help: the factory does not
    // ask osgDB again.
    registry->addFileExtensionAlias("osgearth_scriptengine_javascript", "zop_scriptengine_javascript");
    EXPECT_EQ(ScriptEngineFactory::create("javascript", "", true), nullptr);
    EXPECT_EQ(reads->engineReads, 1);

    // ... though osgDB itself now reaches our plug-in.
    osg::ref_ptr<osg::Object> direct = osgDB::readRefObjectFile(".osgearth_scriptengine_javascript");
    EXPECT_NE(dynamic_cast<ScriptEngine*>(direct.get()), nullptr);
    registry->setReadFileCallback(nullptr);
}

} // namespace
