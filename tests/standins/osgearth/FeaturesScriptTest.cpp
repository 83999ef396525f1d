// Script results, and the factory: engines come from driver plug-ins read
// through osgDB with the factory's options attached. A driver registered in
// this process stands for a plug-in.
#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace osgEarth;
using namespace osgEarth::Features;

namespace {

// Remembers what the factory handed over and answers with the options echoed.
class EchoEngine : public ScriptEngine {
public:
    // The driver name is copied out of the options, so run() can show which options the factory
    // delivered.
    explicit EchoEngine(const ScriptEngineOptions& options) : ScriptEngine(options), driver(options.getDriver()) {}
    bool supported(std::string lang) override { return lang == "echo"; }
    ScriptResult run(const std::string& code, Feature const*, FilterContext const*) override
    {
        // The answer reads "driver|script|code", with "-" when no script was set. One string
        // comparison thus checks all that the engine was given.
        return ScriptResult(driver + "|" + (_script.isSet() ? _script->getCode() : std::string("-")) + "|" + code);
    }
    const std::string driver;
};

class EchoDriver : public ScriptEngineDriver {
public:
    EchoDriver()
    {
        // Two extensions are served, one for the driver name alone and one for the name with an
        // engine suffix, so the tests can tell both forms apart.
        supportsExtension("osgearth_scriptengine_echo", "test engine");
        supportsExtension("osgearth_scriptengine_echo_second", "test engine");
    }
    const char* className() const override { return "Echo Engine"; }
    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override
    {
        // The requested name is only a dot and an extension, with no file behind it; the extension
        // alone decides whether this driver answers.
        if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        return new EchoEngine(getScriptEngineOptions(options));
    }
};

// Records each requested name and then passes the read on to the base class. Without that call no
// driver would be reached and each create() would fail.
struct CountingReads : osgDB::ReadFileCallback {
    std::vector<std::string> files;
    osgDB::ReaderWriter::ReadResult readObject(const std::string& file, const osgDB::Options* options) override
    {
        files.push_back(file);
        return osgDB::ReadFileCallback::readObject(file, options);
    }
};

// Installs the driver and the read callback around each test. Both go into the process-wide
// registry, so TearDown() has to take them out again. googletest builds a new fixture object per
// test, so the recorded list starts empty each time.
class ScriptEngineFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = new EchoDriver;
        osgDB::Registry::instance()->addReaderWriter(driver.get());
        // The registry has a single slot for this callback, so setting it replaces whatever was
        // there.
        osgDB::Registry::instance()->setReadFileCallback(reads.get());
    }
    void TearDown() override
    {
        osgDB::Registry::instance()->setReadFileCallback(nullptr);
        osgDB::Registry::instance()->removeReaderWriter(driver.get());
    }

    osg::ref_ptr<EchoDriver> driver;
    osg::ref_ptr<CountingReads> reads = new CountingReads;
};

} // namespace

TEST_F(ScriptEngineFactoryTest, DriverNamesThePseudoFileAndGetsTheOptions)
{
    osg::ref_ptr<ScriptEngine> plain = ScriptEngineFactory::create("echo");
    ASSERT_TRUE(plain.valid());
    EXPECT_EQ(plain->run("x").asString(), "echo|-|x");

    // The second argument is joined to the first with an underscore, and the joined name also
    // reaches the engine as its driver name: "echo_second".
    osg::ref_ptr<ScriptEngine> named = ScriptEngineFactory::create("echo", "second");
    ASSERT_TRUE(named.valid());
    EXPECT_EQ(named->run("y").asString(), "echo_second|-|y");

    // a script given to the factory names the language and is the engine's preamble
    osg::ref_ptr<ScriptEngine> withScript = ScriptEngineFactory::create(Script("var a = 1;", "echo"));
    ASSERT_TRUE(withScript.valid());
    // The script's language "echo" selected the driver, and its code appears in the middle field
    // because it was set on the engine.
    EXPECT_EQ(withScript->run("z").asString(), "echo|var a = 1;|z");

    // options built from a tree reach the driver whole
    Config conf;
    conf.set("driver", "echo");
    osg::ref_ptr<ScriptEngine> fromTree = ScriptEngineFactory::create(ScriptEngineOptions(ConfigOptions(conf)));
    ASSERT_TRUE(fromTree.valid());
    EXPECT_EQ(fromTree->run("w").asString(), "echo|-|w");

    // One entry per create() call, in order. The plain name appears three times, so a successful
    // lookup is repeated and not answered from memory.
    EXPECT_EQ(reads->files,
              (std::vector<std::string>{".osgearth_scriptengine_echo", ".osgearth_scriptengine_echo_second",
                                        ".osgearth_scriptengine_echo", ".osgearth_scriptengine_echo"}));
}

TEST_F(ScriptEngineFactoryTest, MissingDriversFailOnceAndAreNotAskedAgain)
{
    EXPECT_EQ(ScriptEngineFactory::create("", "", true), nullptr);
    EXPECT_TRUE(reads->files.empty()) << "no driver name, no read";

    // No driver serves "lua", and "echo_v8" is not among the extensions of the echo driver, so
    // both fail after one read each.
    EXPECT_EQ(ScriptEngineFactory::create("lua", "", true), nullptr);
    EXPECT_EQ(ScriptEngineFactory::create("echo", "v8", true), nullptr);
    EXPECT_EQ(reads->files.size(), 2u);

    // remembered, even once a driver would answer
    EXPECT_EQ(ScriptEngineFactory::create("lua", "", true), nullptr);
    // From here the driver would accept the extension, so the null below can only come from the
    // remembered failure. The read count staying at 2 confirms that nothing was asked.
    driver->supportsExtension("osgearth_scriptengine_lua", "now answered");
    EXPECT_EQ(ScriptEngineFactory::create("lua", "", true), nullptr);
    EXPECT_EQ(reads->files.size(), 2u);

    // other drivers are still asked
    EXPECT_TRUE(osg::ref_ptr<ScriptEngine>(ScriptEngineFactory::create("echo")).valid());
}

// The default passed to asDouble() covers only an empty value. Text that is present but not
// numeric gives 0, so "abc" with default 5 yields 0 while "" yields 5.
TEST(ScriptResult, ValuesAndDefaults)
{
    ScriptResult numeric("42");
    EXPECT_DOUBLE_EQ(numeric.asDouble(), 42.0);
    ScriptResult notNumeric("abc");
    EXPECT_EQ(notNumeric.asDouble(5.0), 0.0);
    ScriptResult blank("");
    EXPECT_EQ(blank.asDouble(5.0), 5.0);
    // A result that was never filled in counts as failed and carries its own message, so it cannot
    // be mistaken for an empty success.
    EXPECT_EQ(ScriptResult().message(), "Script result not set");
    EXPECT_FALSE(ScriptResult().success());
}
