// The "javascript" engine as osgEarth's factory makes it: read through osgDB
// from the driver plug-in, which the tests reach the way the configuration
// plug-in makes every process reach it (the factory's extension aliased to
// ours).
#include <osgEarthFeatures/Feature>
#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

namespace {
// The styling preamble that style documents start with.
const std::string kPreamble = "var zopStylingLibrary = require(\"style\").zop_styling;"
                              "var style = zopStylingLibrary.style;"
                              "var attribute = zopStylingLibrary.attribute;"
                              "var attributes = zopStylingLibrary.attributes;\n";

// Has to run before an engine is asked for, because osgDB works out the plug-in's library name
// from the extension. Tests that do not use the fixture call it themselves or through
// engineWithLimits, so that each can run alone.
void aliasTheFactoryExtension()
{
    osgDB::Registry::instance()->addFileExtensionAlias("osgearth_scriptengine_javascript",
                                                       "zop_scriptengine_javascript");
}

// An engine whose limits are set through its options.
ScriptEngine* engineWithLimits(const std::string& seconds, const std::string& bytes = "")
{
    aliasTheFactoryExtension();
    Config conf;
    conf.set("driver", "javascript");
    conf.set("time_limit", seconds);
    // Without a byte count the option stays unset, and the engine takes its default memory limit.
    if (!bytes.empty()) conf.set("memory_limit", bytes);
    return ScriptEngineFactory::create(ScriptEngineOptions(ConfigOptions(conf)), false);
}

// Options are passed as text, so this is the string "33554432".
const std::string k32MiB = std::to_string(32u * 1024u * 1024u);

// Gives each test its own engine with the default limits, so globals and changed built-ins do not
// carry over from one test to the next. Tests that need other limits make their engine with
// engineWithLimits instead.
class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        aliasTheFactoryExtension();
        engine = ScriptEngineFactory::create("javascript", "", false);
        ASSERT_TRUE(engine.valid());
    }

    // Runs code that is expected to succeed and returns its result as text. A failure is recorded
    // with the code and the engine's message, but the test goes on, so the caller's comparison
    // usually reports a second failure. Without f the script runs with no feature.
    std::string value(const std::string& code, const Feature* f = 0L)
    {
        ScriptResult r = engine->run(code, f);
        EXPECT_TRUE(r.success()) << code << " -> " << r.message();
        return r.asString();
    }

    osg::ref_ptr<ScriptEngine> engine;
};
} // namespace

TEST_F(ScriptEngineTest, TheDriverPluginAnswersThroughOsgDB)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    // Asks by the factory's extension and, through the alias, gets the driver that names itself by
    // ours.
    osgDB::ReaderWriter* driver = registry->getReaderWriterForExtension("osgearth_scriptengine_javascript");
    ASSERT_NE(driver, nullptr);
    EXPECT_STREQ(driver->className(), "zop JavaScript Engine");
    EXPECT_TRUE(driver->acceptsExtension("zop_scriptengine_javascript"));
    EXPECT_STREQ(engine->className(), "DuktapeEngine");
    EXPECT_NE(registry->getLibrary(registry->createLibraryNameForExtension("zop_scriptengine_javascript")), nullptr)
        << "loaded by osgDB from the build's plug-in folder";
    // Both extensions must lead to one library name, since that name is the key under which osgDB
    // finds a loaded plug-in.
    EXPECT_EQ(registry->createLibraryNameForExtension("osgearth_scriptengine_javascript"),
              registry->createLibraryNameForExtension("zop_scriptengine_javascript"));

    // the driver answers only its extensions, and a read without the
    // factory's options gets an engine with the defaults
    EXPECT_EQ(driver->readObject("x.osgearth_scriptengine_lua", nullptr).status(),
              osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED);
    // The ref_ptr takes its own reference before the temporary ReadResult gives up its one at the
    // end of the statement. A plain pointer would be left dangling.
    osg::ref_ptr<osg::Object> plain = driver->readObject(".zop_scriptengine_javascript", nullptr).getObject();
    ASSERT_TRUE(dynamic_cast<ScriptEngine*>(plain.get()));
    // The cast is covered by the dynamic_cast asserted just before.
    EXPECT_EQ(static_cast<ScriptEngine*>(plain.get())->run("6 * 7").asString(), "42");
}

TEST_F(ScriptEngineTest, RunsCodeAndKeepsDefinitions)
{
    EXPECT_EQ(value("1 + 2"), "3");
    EXPECT_EQ(value("var greeting = 'hi'; greeting + '!'"), "hi!");
    EXPECT_EQ(value("greeting"), "hi") << "globals persist between runs";
    // A declaration has no value of its own, so the run succeeds with "undefined".
    EXPECT_EQ(value("function f() {}"), "undefined");
    // The parentheses make this an object literal; a bare {} would be an empty block.
    EXPECT_EQ(value("({})"), "[object Object]");

    ScriptResult empty = engine->run("");
    EXPECT_FALSE(empty.success());
    EXPECT_EQ(empty.message(), "Script is empty.");

    EXPECT_TRUE(engine->supported("JavaScript"));
    EXPECT_FALSE(engine->supported("lua"));
    // f was defined by a run above, yet calling it by name reports failure: code reaches this
    // engine through run().
    EXPECT_FALSE(engine->call("f").success());
}

TEST_F(ScriptEngineTest, ErrorsFailWithTheEngineMessage)
{
    ScriptResult syntax = engine->run("function broken( {");
    EXPECT_FALSE(syntax.success());
    // rfind with position 0 tests for a prefix: the message has to begin with the error's name,
    // and the details after it are left open.
    EXPECT_EQ(syntax.message().rfind("SyntaxError", 0), 0u) << syntax.message();
    EXPECT_EQ(syntax.asString(), "");

    ScriptResult thrown = engine->run("throw new Error('custom failure')");
    EXPECT_FALSE(thrown.success());
    EXPECT_EQ(thrown.message(), "Error: custom failure");

    ScriptResult reference = engine->run("undefinedFunction()");
    EXPECT_FALSE(reference.success());
    EXPECT_NE(reference.message().find("ReferenceError"), std::string::npos);

    EXPECT_EQ(value("2 * 21"), "42") << "the engine stays usable after errors";
}

TEST_F(ScriptEngineTest, ErrorsKnowTheScriptLineTheyCameFrom)
{
    // What the configuration plug-in's style runs rely on: every text is
    // compiled under the name "script", and an Error's stack names the line
    // of each frame, innermost first; syntax errors name theirs in the
    // message.
    ASSERT_TRUE(engine
                    ->run("var a = 1;\nfunction inner() {\n  return null.x;\n}\nfunction outer() {\n  var v = "
                          "inner();\n  return v;\n}")
                    .success());
    const struct {
        const char* call;
        const char* stack; // the frames' places, in order
    } cases[] = {
        {"outer()", "(script:3) (script:6) (script:1)"},
        {"\n\ninner()", "(script:3) (script:3)"},
        {"require('style').zop_styling.style(5)", "(environment:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The error is caught in the script, and its stack is reduced to the "(name:line" parts,
        // joined by blanks and kept in a global for the next run to read. The added "try {" stays
        // on the line where the call begins, so it does not shift the line numbers.
        engine->run(std::string("var trace = ''; try { ") + c.call +
                    "; } catch (e) { trace = String(e.stack).match(/\\([a-z]+:\\d*\\)?/g).join(' '); }");
        // Only the beginning is compared, so frames further out do not matter.
        EXPECT_EQ(value("trace").rfind(c.stack, 0), 0u) << value("trace");
    }
    ScriptResult syntax = engine->run("var a = 1;\n\nvar b = ;");
    EXPECT_NE(syntax.message().find("(line 3"), std::string::npos) << syntax.message();
}

TEST_F(ScriptEngineTest, RequireGivesTheStyleModuleOnly)
{
    // a style document that only defines functions after the preamble compiles
    ScriptResult compiled = engine->run(
        kPreamble + "function tree_style() { return style({ fill: '#00ff00', height: attribute('height') }); }\n");
    EXPECT_TRUE(compiled.success()) << compiled.message();

    // The preamble's variables are globals, so they are still there in this later run.
    EXPECT_EQ(value("typeof zopStylingLibrary.style + typeof attribute + typeof attributes"),
              "functionfunctionfunction");
    // Repeated calls hand out one shared object, which is why the test below needs it to be
    // frozen.
    EXPECT_EQ(value("require('style') === require('style')"), "true");
    EXPECT_EQ(value("style('named')"), "named");
    EXPECT_EQ(value("style({})"), "{ }");
    // Strings pass through style() unchanged, while an object becomes "name: value;" pairs in its
    // own order. The null entry b is left out altogether, and a number is refused with an error.
    EXPECT_EQ(value("style({ a: 1, b: null, c: 'x y' })"), "{ a: 1; c: x y; }");
    EXPECT_FALSE(engine->run("style(5)").success());

    ScriptResult unknown = engine->run("require('fs')");
    EXPECT_FALSE(unknown.success());
    EXPECT_EQ(unknown.message(), "Error: cannot find module 'fs'");

    // Strict mode matters here: a write to a frozen property throws only there. In ordinary code
    // it would be ignored silently and the run would succeed.
    ScriptResult modified = engine->run("'use strict'; require('style').zop_styling.style = null;");
    EXPECT_FALSE(modified.success()) << "the shared module is frozen";
}

TEST_F(ScriptEngineTest, ScriptsSeeTheFeature)
{
    // The preamble runs without a feature. attribute() and attributes() look at the feature of the
    // run that calls them, so defining them once is enough.
    ASSERT_TRUE(engine->run(kPreamble).success());

    Vec3dVector pts = {{10.0, 20.0, 0.0}};
    osg::ref_ptr<Feature> f = new Feature(new PointSet(&pts), 0L, Style(), 7);
    f->set("Height", 12.5);
    // Quotes and a newline check that text reaches the script and comes back unaltered.
    f->set("name", std::string("Oak \"tree\"\n"));
    f->set("count", 3);
    f->set("alive", true);
    // A null attribute exists but has no value. Scripts see null for it, and undefined for a name
    // the feature does not have.
    f->setNull("gone");

    EXPECT_EQ(value("attribute('height')", f.get()), "12.5") << "case-insensitive names";
    EXPECT_EQ(value("attribute('name')", f.get()), "Oak \"tree\"\n");
    EXPECT_EQ(value("typeof attribute('count') + typeof attribute('alive') + attribute('gone')", f.get()),
              "numberbooleannull");
    EXPECT_EQ(value("attribute('missing') === undefined", f.get()), "true");
    // Lookup ignores case, but the keys keep the spelling they were set with. "Height" sorts first
    // because capitals come before small letters.
    EXPECT_EQ(value("Object.keys(attributes()).sort().join(',')", f.get()), "Height,alive,count,gone,name");
    // A point set with a single point appears as a GeoJSON Point, whose coordinates are one flat
    // position: x is 10.
    EXPECT_EQ(value("feature.id + ':' + feature.geometry.type + ':' + feature.geometry.coordinates[0]", f.get()),
              "7:Point:10");
    EXPECT_EQ(value("feature.attributes === feature.properties", f.get()), "true");
    // 12.5 * 2 is the whole number 25, which JavaScript writes without a decimal point.
    EXPECT_EQ(value("style({ height: attribute('height') * 2 })", f.get()), "{ height: 25; }");

    // without a feature nothing stale is visible
    EXPECT_EQ(value("typeof feature + ':' + attribute('height') + ':' + Object.keys(attributes()).length"),
              "undefined:undefined:0");
}

TEST_F(ScriptEngineTest, FeatureApiOfOsgEarthsEngine)
{
    // Three corners of a 4 by 3 rectangle, left open, so the bounds are 0,0,4,3 and closing the
    // ring adds a visible fourth position.
    Vec3dVector pts = {{0.0, 0.0, 0.0}, {4.0, 0.0, 0.0}, {4.0, 3.0, 0.0}};
    osg::ref_ptr<Feature> f = new Feature(new LineString(&pts), 0L, Style(), 3);
    f->set("name", std::string("old"));
    f->set("count", 1);
    f->set("gone", true);

    EXPECT_EQ(value("var b = feature.geometry.getBounds(); [b.xmin, b.ymin, b.xmax, b.ymax].join(',')", f.get()),
              "0,0,4,3");
    // The line's three points become four, because a GeoJSON ring repeats its first position at
    // the end. The clone carries the geometry functions as well.
    EXPECT_EQ(value("var c = feature.geometry.cloneAs('polygon'); c.type + ':' + c.coordinates[0].length + ':' + "
                    "typeof c.getBounds",
                    f.get()),
              "Polygon:4:function");
    // Three points do not fit a single Point, so the clone is a MultiPoint.
    EXPECT_EQ(value("feature.geometry.cloneAs('point').type", f.get()), "MultiPoint");
    // buffer exists as a function, but calling it throws a TypeError that fails the run.
    ScriptResult buffered = engine->run("feature.geometry.buffer(1)", f.get());
    EXPECT_FALSE(buffered.success());
    EXPECT_EQ(buffered.message().rfind("TypeError", 0), 0u) << buffered.message();
    EXPECT_EQ(value("typeof oe_duk_save_feature + typeof oe_geometry_getBounds + typeof oe_geometry_cloneAs + "
                    "typeof oe_geometry_buffer + typeof oe_duk_bind_geometry_api"),
              "functionfunctionfunctionfunctionfunction");

    // save() writes properties (numbers as doubles) and the geometry back
    ScriptResult saved = engine->run("feature.properties.name = 'new'; feature.properties.count = 2.5;"
                                     "feature.properties.gone = null; feature.properties.added = true;"
                                     "feature.geometry = { type: 'Polygon', coordinates: [[[0,0],[2,0],[2,2],[0,0]],"
                                     "[[0.5,0.5],[1,0.5],[1,1],[0.5,0.5]]] }; feature.save();",
                                     f.get());
    ASSERT_TRUE(saved.success()) << saved.message();
    EXPECT_EQ(f->getString("name"), "new");
    // count was set as the integer 1 and is a double after the save.
    EXPECT_DOUBLE_EQ(f->getDouble("count"), 2.5);
    EXPECT_TRUE(f->getBool("added"));
    // A property saved as null no longer counts as set.
    EXPECT_FALSE(f->isSet("gone"));
    ASSERT_NE(f->getGeometry(), nullptr);
    // Asserted because the cast to Polygon below relies on it.
    ASSERT_EQ(f->getGeometry()->getType(), Geometry::TYPE_POLYGON);
    EXPECT_EQ(f->getGeometry()->size(), 3u) << "the closing position is dropped";
    // The first ring is the outline and the second becomes a hole.
    EXPECT_EQ(static_cast<Polygon*>(f->getGeometry())->getHoles().size(), 1u);

    // a geometry that is not GeoJSON leaves the feature's; save() after its run fails
    ASSERT_TRUE(
        engine->run("feature.geometry = { type: 'Circle' }; feature.save(); var kept = feature; 1", f.get()).success());
    // The run itself succeeds although the geometry is refused, and the polygon saved before is
    // still in place.
    EXPECT_EQ(f->getGeometry()->getType(), Geometry::TYPE_POLYGON);
    EXPECT_FALSE(engine->run("kept.save()").success());
}

TEST(ScriptEngineLimits, RunawayScriptIsStoppedWithAClearMessage)
{
    osg::ref_ptr<ScriptEngine> engine = engineWithLimits("0.2");
    ASSERT_TRUE(engine.valid());
    // The inner loop sits in a try inside an endless loop, so a stop that the script could catch
    // would just start it again. The run ends only if the limit gets past the script's own catch.
    ScriptResult r = engine->run("while (true) { try { for (;;) {} } catch (e) {} }");
    EXPECT_FALSE(r.success());
    EXPECT_NE(r.message().find("ran too long: stopped after the time limit of 0.2 s"), std::string::npos)
        << r.message();
    // A fresh run works after the limit was reached, so the time already used up does not count
    // against it.
    EXPECT_EQ(engine->run("'still ' + 'alive'").asString(), "still alive");
}

TEST(ScriptEngineLimits, HostileScriptsFailAloneWithinTheLimits)
{
    // Each ends within about the time limit and the memory cap, fails with a
    // message that says why, and leaves its engine usable.
    const struct {
        // Names the case in the failure output.
        const char* what;
        const char* code;
        // Text that has to occur somewhere in the message, not the whole message.
        const char* message;
    } cases[] = {
        {"thrown object whose toString loops", "throw { toString: function () { for (;;) {} } };",
         "a thrown value that is not an Error"},
        {"Error whose message getter loops",
         "var e = new Error('x'); Object.defineProperty(e, 'message', { get: function () { for (;;) {} } }); throw e;",
         "Error: (message not readable)"},
        {"Error whose inherited name getter loops",
         "Object.defineProperty(Error.prototype, 'name', { get: function () { for (;;) {} } }); throw new "
         "Error('boom');",
         "Error: boom"},
        {"Error whose message is an object",
         "var e = new Error('x'); e.message = { toString: function () { for (;;) {} } }; throw e;",
         "Error: (message not readable)"},
        {"Error with a huge message", "throw new Error('x'.repeat(1000000));", "Error: xxxx"},
        {"looping Object.prototype.toString on a thrown object",
         "Object.prototype.toString = function () { for (;;) {} }; throw {};", "a thrown value that is not an Error"},
        {"looping Error.prototype.toString on a thrown Error",
         "Error.prototype.toString = function () { for (;;) {} }; throw new TypeError('t');", "TypeError: t"},
        {"looping Object.prototype.toString on the result",
         "Object.prototype.toString = function () { for (;;) {} }; ({})", "ran too long"},
        {"looping toString of a thrown proxy", "throw new Proxy(new Error('p'), { get: function () { for (;;) {} } });",
         ""},
        {"join of a huge sparse array", "new Array(1e9).join('x')", "stopped"},
        {"repeat to a gigabyte", "'x'.repeat(1e9)", "more memory than the limit of 32 MiB"},
        {"thirty doublings", "var s = 'x'; for (var i = 0; i < 30; i++) s += s; s.length", "more memory"},
        {"doublings that catch the allocation failure", "var s = 'x'; for (;;) { try { s += s; } catch (e) {} }",
         "stopped"},
        {"indexOf over a huge sparse array", "var a = []; a.length = 2147483647; a.indexOf(1)", "ran too long"},
        {"forEach over a huge sparse array", "var a = []; a.length = 2147483647; a.forEach(function () {})",
         "ran too long"},
        {"catastrophic regular expression", "/^(a+)+$/.test(new Array(40).join('a') + 'b')", "ran too long"},
        {"finalizer that loops",
         "var o = {}; Duktape.fin(o, function () { for (;;) {} }); o = null; for (var i = 0; i < 1e6; i++) {}",
         "ran too long"},
        {"thrown object with a looping finalizer",
         "throw (function () { var o = {}; Duktape.fin(o, function () { for (;;) {} }); return o; })();", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own engine because several replace built-ins such as
        // Error.prototype.toString, and such changes last as long as the heap.
        osg::ref_ptr<ScriptEngine> hostile = engineWithLimits("0.5", k32MiB);
        ASSERT_TRUE(hostile.valid());

        const auto start = std::chrono::steady_clock::now();
        ScriptResult r = hostile->run(c.code);
        // Far above the limit of 0.5 s, so that a slow machine passes while a script that is never
        // stopped does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(r.success());
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
        // The message of a million characters has to be cut short. The bound leaves room for added
        // text around the part that is kept.
        EXPECT_LE(r.message().size(), 4200u);

        // The result is a number, so turning it into text does not go through the
        // Object.prototype.toString that some cases have replaced with a loop.
        ScriptResult after = hostile->run("6 * 7");
        EXPECT_TRUE(after.success()) << after.message();
        EXPECT_EQ(after.asString(), "42");
    }

    // Finalizers left for the heap's end run under the limit too.
    osg::ref_ptr<ScriptEngine> lingering = engineWithLimits("0.5");
    ASSERT_TRUE(lingering.valid());
    // keep is a global and stays reachable, so its looping finalizer is not due during this run,
    // which therefore succeeds.
    EXPECT_TRUE(lingering->run("var keep = {}; Duktape.fin(keep, function () { for (;;) {} }); 1").success());
    const auto start = std::chrono::steady_clock::now();
    // Drops the only reference here, so the engine and its heap are torn down within the measured
    // time.
    lingering = 0L;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // No case got near the gigabytes the scripts ask for.
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // ru_maxrss is the highest value the process has reached so far, earlier tests included. On
    // Linux it is in KiB, so the bound is 1 GiB.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "peak RSS in KiB";
}

TEST(ScriptEngineLifetime, FinalizersStillPendingRunWhenTheEngineGoes)
{
    // Whatever object carries the finalizer, and whether or not it can still
    // be reached, the finalizer runs when the engine is released; log()
    // writes to the warning stream.
    const struct {
        const char* what;
        // In the inherited case both base and child are finalized, and the test against base keeps
        // base silent, so the line comes from child. In the cycle a and b hold each other, so
        // their reference counts do not reach zero by themselves.
        const char* code;
    } cases[] = {
        {"reachable object", "var keep = {}; Duktape.fin(keep, function () { log('finalized', 'once'); });"},
        {"inherited finalizer",
         "var base = {}; Duktape.fin(base, function (o) { if (o !== base) log('finalized', 'once'); });"
         "var child = Object.create(base);"},
        {"unreachable cycle", "(function () { var a = {}, b = { a: a }; a.b = b;"
                              "  Duktape.fin(a, function () { log('finalized', 'once'); }); })();"},
        {"finalizer on a function", "function f() {} Duktape.fin(f, function () { log('finalized', 'once'); });"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<ScriptEngine> engine = engineWithLimits("2");
        ASSERT_TRUE(engine.valid());
        ScriptResult r = engine->run(c.code);
        ASSERT_TRUE(r.success()) << r.message();

        std::ostringstream warnings;
        // std::cerr is redirected only around the release and put back before warnings goes out of
        // scope; otherwise the stream would keep writing to a destroyed buffer.
        std::streambuf* saved = std::cerr.rdbuf(warnings.rdbuf());
        // Releasing the engine is the step under test: it ends the heap and runs what is still
        // pending.
        engine = 0L;
        std::cerr.rdbuf(saved);
        // log() joins its arguments with a blank. The scripts contain the two words only as
        // separate strings, so an echo of their source would not match.
        EXPECT_NE(warnings.str().find("finalized once"), std::string::npos) << warnings.str();
    }
}

TEST_F(ScriptEngineTest, LimitsHaveFiniteDefaults)
{
    // A heap may use what its budget allows, and only that.
    EXPECT_EQ(value("'x'.repeat(32 * 1024 * 1024).length"), "33554432");
    // The string alone would need 129 MiB, one more than the default allows.
    ScriptResult over = engine->run("'x'.repeat(129 * 1024 * 1024).length");
    EXPECT_FALSE(over.success());
    EXPECT_NE(over.message().find("more memory than the limit of 128 MiB"), std::string::npos) << over.message();

    // Runs into the default time limit for real, so this test takes about three seconds.
    ScriptResult endless = engine->run("for (;;) {}");
    EXPECT_FALSE(endless.success());
    EXPECT_NE(endless.message().find("stopped after the time limit of 3 s"), std::string::npos) << endless.message();
}

TEST(ScriptEngineLimits, OptionsSetTheLimits)
{
    osg::ref_ptr<ScriptEngine> engine = engineWithLimits("1", std::to_string(64u * 1024u * 1024u));
    ASSERT_TRUE(engine.valid());
    EXPECT_EQ(engine->run("'x'.repeat(16 * 1024 * 1024).length").asString(), "16777216");
    // 65 MiB is over the limit set here but under the default of 128 MiB, and the message has to
    // name the 64 that was asked for.
    ScriptResult over = engine->run("'x'.repeat(65 * 1024 * 1024).length");
    EXPECT_FALSE(over.success());
    EXPECT_NE(over.message().find("more memory than the limit of 64 MiB"), std::string::npos) << over.message();
}

TEST_F(ScriptEngineTest, NoHostAccess)
{
    // typeof gives "undefined" for an unknown name instead of throwing, so one run can ask for
    // five functions and objects that shells, browsers or other hosts offer.
    EXPECT_EQ(value("typeof print + typeof alert + typeof readFile + typeof process + typeof XMLHttpRequest"),
              "undefinedundefinedundefinedundefinedundefined");
}

TEST(ScriptEngineFactory, TheScriptGivenToTheFactoryIsThePreamble)
{
    aliasTheFactoryExtension();
    // The factory runs this script while it makes the engine: answer and style are there for the
    // first run() without being defined again.
    osg::ref_ptr<ScriptEngine> withPreamble = ScriptEngineFactory::create(Script(kPreamble + "var answer = 42;"));
    ASSERT_TRUE(withPreamble.valid());
    ScriptResult r = withPreamble->run("answer + ':' + style({ a: 1 })");
    EXPECT_TRUE(r.success()) << r.message();
    EXPECT_EQ(r.asString(), "42:{ a: 1; }");

    // Asking for another engine by name gives null, not this engine in its place.
    EXPECT_EQ(ScriptEngineFactory::create("javascript", "v8", true), nullptr);
}

TEST(ScriptEngineLifetime, EnginesMadeBackToBackEachGetAFreshHeap)
{
    // Heaps are made ahead of the engines that take them: whatever one
    // style leaves in its heap (a global, a changed built-in), the next
    // engine never sees it, however quickly the engines follow each other.
    aliasTheFactoryExtension();
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
        ASSERT_TRUE(engine.valid());
        // Looks for three leftovers of the engine before: a global, a property on Object.prototype
        // and a replaced Array join. An untouched join gives "1,2".
        ScriptResult seen =
            engine->run("typeof leftBehind + ':' + typeof Object.prototype.leaked + ':' + [1, 2].join()");
        EXPECT_EQ(seen.asString(), "undefined:undefined:1,2") << seen.message();
        EXPECT_TRUE(engine
                        ->run("var leftBehind = 1; Object.prototype.leaked = 2;"
                              "Array.prototype.join = function () { return 'changed'; }; 'ok'")
                        .success());
        // Shows that the changes did take hold in this heap. Otherwise the check at the top of the
        // next round would pass without proving anything.
        EXPECT_EQ(engine->run("typeof leftBehind + ':' + [1, 2].join()").asString(), "number:changed");
    }
}

TEST(ScriptEngineLifetime, ThePluginCanGoWhileHeapsAreBeingMadeAhead)
{
    // The first engine starts making heaps ahead; unloading the module or
    // leaving the process right after must wait for that work and leave
    // nothing behind (the leak checker runs at the child's exit).
    aliasTheFactoryExtension();
    osgDB::Registry* registry = osgDB::Registry::instance();
    // closeLibrary finds the module by this name, the same one osgDB loaded it under.
    const std::string library = registry->createLibraryNameForExtension("zop_scriptengine_javascript");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
        ASSERT_TRUE(engine.valid());
        // Odd rounds use the engine and even ones drop it unused, so the module is closed after
        // different amounts of work.
        if (i % 2) { EXPECT_EQ(engine->run("6 * 7").asString(), "42"); }
        // The engine has to go first: its code lives in the module, and releasing it after the
        // unload would run code that is no longer mapped.
        engine = 0L;
        EXPECT_TRUE(registry->closeLibrary(library));
    }
    // After eight unloads the plug-in must load again and give a working engine.
    osg::ref_ptr<ScriptEngine> again = ScriptEngineFactory::create("javascript", "", false);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(again->run("6 * 7").asString(), "42");
    again = 0L;

    // A forked child has no worker: its engines make their own heaps, and
    // it exits without waiting for a thread that is not there. (The pause
    // lets the worker finish the heap it is making, which the child would
    // otherwise hold half made.)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the calling thread lives on in the child of a fork.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child reports through its exit status alone, because a failed expectation recorded there
    // would not reach the parent's test result.
    if (child == 0) {
        bool ran = true;
        for (int i = 0; i < 3; ++i) {
            osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
            // typeof gives "undefined" and 6 * 7 is appended as 42. The run after it sets
            // leftBehind, so a heap shared with the next round would give "number42". Once ran is
            // false it stays false.
            ran = ran && engine.valid() && engine->run("typeof leftBehind + (6 * 7)").asString() == "undefined42" &&
                  engine->run("var leftBehind = 1; 'ok'").success();
        }
        // std::exit, unlike _exit, runs the exit handlers and static destructors, which is where
        // waiting for the missing worker would hang.
        std::exit(ran ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal fails on
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // In this style the death test starts the test program anew and runs this test up to the
    // statement, instead of going on in a forked copy that lacks the worker thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit does not unwind the stack, so the local engine is not released and still exists
    // while static objects are destroyed. The process must end with status 0 even so.
    EXPECT_EXIT(
        {
            osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
            std::exit(engine.valid() && engine->run("6 * 7").asString() == "42" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The same exit straight after creation, with no script run in between, so it can come while
    // heaps are still being made ahead.
    EXPECT_EXIT(
        {
            osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
            std::exit(engine.valid() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
