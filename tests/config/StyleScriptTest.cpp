// Style documents: include expansion, the styling preamble, compilation and
// the per-read caches.
#include "CatalogTestSupport.h"

#include "ConfigMessages.h"
#include "StyleSamples.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using zoptest::CatalogFixture;
using zoptest::MessageCapture;
namespace fs = std::filesystem;

namespace {

// Must stay above preamble: constants in one source file are initialised in the order they stand,
// and preamble is built from this one.
const std::string blanks(24, ' ');
// The exact text that replaces an include of util/style. It holds no line feed, so the four
// statements together still take one line of the script.
const std::string preamble = blanks + "var zopStylingLibrary = require(\"style\").zop_styling;" + blanks +
                             "var style = zopStylingLibrary.style;" + blanks +
                             "var attribute = zopStylingLibrary.attribute;" + blanks +
                             "var attributes = zopStylingLibrary.attributes;";

TEST(StyleScript, PreambleStandsForUtilStyle)
{
    // Four runs of 24 blanks make 96 and the statements have 53, 36, 44 and 46 characters: 96 +
    // 179 = 275. This guards the expected text itself.
    ASSERT_EQ(preamble.size(), 275u);
    CatalogFixture f;
    const std::string script = f.assembleStyleScript("// @include \"util/style\"");
    EXPECT_EQ(script.size(), 276u);
    EXPECT_EQ(script, preamble + "\n");
    // util/style is built in: the reader is not asked for a document of that name.
    EXPECT_TRUE(f.source.requests.empty());
}

// Only the assembler runs here, so the texts need not be valid scripts. Each kept line ends in a
// line feed, even a last one that had none. A line with the directive's exact start but fewer than
// two quotes vanishes altogether.
TEST(StyleScript, LinesAndDirectives)
{
    const struct {
        std::string text;
        std::string script;
    } cases[] = {
        {"", ""},
        {"a\nb", "a\nb\n"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\n\nb", "a\r\n\nb\n"},
        {"// @include lib\nx", "x\n"},                      // no quote: dropped
        {"// @include \"lib\nx", "x\n"},                    // one quote: dropped
        {" // @include \"lib\"", " // @include \"lib\"\n"}, // not at the line start
        {"//@include \"lib\"", "//@include \"lib\"\n"},     // no blank after the slashes
        {"// @include \"lib\" trailing", "LIB\n"},          // text after the last quote ignored
        {"// @include \"a\" \"b\"", "A-B\n"},               // first to last quote
        {"// @include \"none\"\nx", "\nx\n"},               // missing include: an empty line
        {"// @include \"util/style\" x\ny", preamble + "\ny\n"},
    };
    for (const auto& c : cases) {
        CatalogFixture f;
        f.source.documents["script:lib"] = "LIB";
        // The include's name runs from the first quote to the last, so it holds the two inner
        // quotes and the blank between them.
        f.source.documents["script:a\" \"b"] = "A-B";
        EXPECT_EQ(f.assembleStyleScript(c.text), c.script) << c.text;
    }
}

// In these cases a file is given only for the ogr driver with a url that leads to a local path. A
// relative url is put in the frame's folder, so data/a.geojson for /atlas/main.zop gives
// /atlas/data/a.geojson; an absolute one stays as it is.
TEST(StyleScript, StyleFunctionsAreTriedOnTheLayersLocalData)
{
    const struct {
        const char* frame;
        const char* features; // the layer's "features"
        const char* data;     // the file its sample comes from ("" for a feature without attributes)
    } cases[] = {
        {"/atlas/main.zop", "{ driver: 'ogr', url: 'data/a.geojson' }", "/atlas/data/a.geojson"},
        {"/atlas/main.zop", "{ driver: 'ogr', url: '/srv/a.geojson' }", "/srv/a.geojson"},
        {"C:\\atlas\\main.zop", "{ driver: 'ogr', url: 'a.geojson' }", "C:\\atlas\\a.geojson"},
        {"main.zop", "{ driver: 'ogr', url: 'a.geojson' }", "a.geojson"},
        {"/atlas/main.zop", "{ driver: 'ogr', url: 'https://host/a.geojson' }", ""},
        {"https://host/atlas/main.zop", "{ driver: 'ogr', url: 'data/a.geojson' }", ""}, // a served frame
        {"/atlas/main.zop", "{ driver: 'tfs', url: 'data/a' }", ""},
        {"/atlas/main.zop", "{ driver: 'ogr' }", ""},
    };
    for (const auto& c : cases) {
        jsonxx::Object layer;
        ASSERT_TRUE(layer.parse(std::string("{ features: ") + c.features + " }")) << c.features;
        EXPECT_EQ(zop::localFeatureData(c.frame, layer), c.data) << c.frame << " " << c.features;
    }
}

// The sample has id 0, each position gains a third coordinate of 0, properties come out in name
// order, and a MultiLineString of one part becomes a LineString. An empty collection and a text
// that is not JSON give a bare feature instead of a failure.
TEST(StyleScript, TheSampleIsTheFirstFeatureOfTheFile)
{
    const fs::path file = fs::temp_directory_path() / ("zop-sample-" + std::to_string(::getpid()) + ".geojson");
    const struct {
        const char* text;
        const char* geojson; // the sample as the engine sees it
    } cases[] = {
        {"{ \"type\": \"FeatureCollection\", \"features\": [ { \"type\": \"Feature\", \"properties\": { \"n\": "
         "\"a\", \"h\": 3, \"f\": 2.5, \"b\": true, \"z\": null }, \"geometry\": { \"type\": \"Point\", "
         "\"coordinates\": [ 8, 47 ] } }, { \"type\": \"Feature\", \"properties\": { \"second\": 1 } } ] }",
         "{\"type\":\"Feature\",\"id\":0,\"geometry\":{\"type\":\"Point\",\"coordinates\":[8,47,0]},"
         "\"properties\":{\"b\":true,\"f\":2.5,\"h\":3,\"n\":\"a\",\"z\":null}}"},
        {"{ \"type\": \"Feature\", \"properties\": { \"n\": \"one\" }, \"geometry\": { \"type\": "
         "\"MultiLineString\", \"coordinates\": [ [ [ 1, 2 ], [ 3, 4 ] ] ] } }",
         "{\"type\":\"Feature\",\"id\":0,\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[1,2,0],[3,4,0]]},"
         "\"properties\":{\"n\":\"one\"}}"},
        {"{ \"type\": \"FeatureCollection\", \"features\": [] }", "{\"type\":\"Feature\",\"id\":0,\"properties\":{}}"},
        {"not json", "{\"type\":\"Feature\",\"id\":0,\"properties\":{}}"},
    };
    for (const auto& c : cases) {
        // The stream is a temporary, closed at the end of the statement, so the text is written
        // out before the sample is read. Opening the file again drops the previous case's text.
        std::ofstream(file) << c.text;
        EXPECT_EQ(zop::sampleFeature(file.string())->getGeoJSON(), c.geojson) << c.text;
    }
    fs::remove(file);
    EXPECT_EQ(zop::sampleFeature("")->getGeoJSON(), "{\"type\":\"Feature\",\"id\":0,\"properties\":{}}");
}

// The two styles name includes five times in all, yet the reader sees each name once, because the
// cache belongs to the catalogue and not to one style.
TEST(StyleScript, IncludesAreReadOncePerCatalogue)
{
    CatalogFixture f;
    f.source.documents["script:lib/colors"] = "var colors = 1;";
    f.source.documents["style:a"] = "// @include \"lib/colors\"\n// @include \"lib/colors\"\n// @include \"none\"\n";
    f.source.documents["style:b"] = "// @include \"lib/colors\"\n// @include \"none\"\nvar b = colors;";
    std::string a, b;
    ASSERT_TRUE(f.compileStyles("a", a));
    ASSERT_TRUE(f.compileStyles("b", b));
    EXPECT_EQ(a, "var colors = 1;\nvar colors = 1;\n\n");
    EXPECT_EQ(b, "var colors = 1;\n\nvar b = colors;\n");
    EXPECT_EQ(f.source.count("script:lib/colors"), 1u);
    EXPECT_EQ(f.source.count("script:none"), 1u); // an empty text is cached too
    EXPECT_EQ(f.catalog.scriptIncludes.size(), 2u);
}

// Compiling hands back the expanded text, and the cache holds that same text under the bare name
// city, without the prefix that the test's reader puts before document names.
TEST(StyleScript, CompiledStylesAreCachedAndRunOnTheEngine)
{
    CatalogFixture f;
    f.source.documents["style:city"] = "// @include \"util/style\"\nfunction city_style() { return style({}); }";
    std::string first, second;
    ASSERT_TRUE(f.compileStyles("city", first));
    ASSERT_TRUE(f.compileStyles("city", second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, preamble + "\nfunction city_style() { return style({}); }\n");
    EXPECT_EQ(f.source.count("style:city"), 1u);
    EXPECT_EQ(f.catalog.compiledStyles.at("city"), first);
}

// A missing style and one with a syntax error are each asked for twice, in mixed order. The second
// request must repeat the message without reading the document again, and must leave the caller's
// string alone.
TEST(StyleScript, FailuresAreTriedOnceAndReportedEveryTime)
{
    CatalogFixture f;
    f.source.documents["style:bad"] = "function bad_style( { return 1; }";
    MessageCapture capture;
    std::string script = "untouched";
    EXPECT_FALSE(f.compileStyles("missing", script));
    EXPECT_FALSE(f.compileStyles("bad", script));
    EXPECT_FALSE(f.compileStyles("bad", script));
    EXPECT_FALSE(f.compileStyles("missing", script));
    EXPECT_EQ(script, "untouched");
    EXPECT_EQ(f.source.count("style:bad"), 1u);
    EXPECT_EQ(f.source.count("style:missing"), 1u);
    // Failures are remembered apart from the compiled scripts, so this cache stays empty.
    EXPECT_TRUE(f.catalog.compiledStyles.empty());

    ASSERT_EQ(capture.messages.size(), 4u);
    EXPECT_EQ(capture.messages[0].first, zop::NOTIFY_ERROR);
    EXPECT_EQ(capture.messages[0].second, "[zop]* Style missing not found\n\n");
    const std::string compileMessage = capture.messages[1].second;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The engine's own wording after it is left open.
    EXPECT_EQ(compileMessage.rfind("[zop]* can't compile styles file 'bad'\n", 0), 0u) << compileMessage;
    EXPECT_GT(compileMessage.size(), std::string("[zop]* can't compile styles file 'bad'\n\n").size())
        << "the engine's message follows";
    EXPECT_EQ(compileMessage.back(), '\n');
    EXPECT_EQ(capture.messages[2].second, compileMessage);
    EXPECT_EQ(capture.messages[3].second, capture.messages[0].second);
}

// Each include adds 1 MiB and 13 characters, so the eighth already takes the text past 8 MiB.
// Assembly has to stop near there, as all 1000 would come to about 1 GiB.
TEST(StyleScript, IncludesCannotGrowTheScriptWithoutBound)
{
    CatalogFixture f;
    f.source.documents["script:lib/big"] = std::string(1024 * 1024, ' ') + "var big = 1;";
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "// @include \"lib/big\"\n";
    f.source.documents["style:many"] = many;
    f.source.documents["style:few"] = "// @include \"lib/big\"\n// @include \"lib/big\"\nvar few = big;";
    MessageCapture capture;

    std::string script;
    EXPECT_FALSE(f.compileStyles("many", script));
    // The text may run over the limit, but by no more than 2 MiB. This direct call reports
    // nothing: the single message checked below comes from compileStyles.
    EXPECT_LE(f.assembleStyleScript(many).size(), zop::StyleCompiler::kMaxStyleScript + 2 * 1024 * 1024);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].second,
              "[zop]* can't compile styles file 'many'\nthe script is longer than 8 MiB with its includes\n");
    EXPECT_EQ(f.source.count("script:lib/big"), 1u);

    EXPECT_TRUE(f.compileStyles("few", script));
    // Each include is 1 MiB of blanks, 12 characters and a line feed. The last line has 14
    // characters and a line feed, which makes the 15.
    EXPECT_EQ(script.size(), 2 * (1024 * 1024 + 13) + 15);
}

// The order matters: plain runs after one script has changed a built-in prototype and another has
// been stopped. If globals were shared, turning plain's result into a string would call the
// looping toString, and plain would fail too.
TEST(StyleScript, EachStyleRunsApartAndAStoppedOneFailsAlone)
{
    CatalogFixture f;
    // Leaves a trap for any later script that prints an object...
    f.source.documents["style:trap"] =
        "Object.prototype.toString = function () { for (;;) {} };\nfunction trap_style() { return {}; }";
    // ...which this one does as its result.
    f.source.documents["style:plain"] = "function plain_style() { return 'x'; }\n({})";
    f.source.documents["style:spin"] = "for (;;) {}";
    MessageCapture capture;

    std::string script;
    EXPECT_TRUE(f.compileStyles("trap", script));
    EXPECT_FALSE(f.compileStyles("spin", script));
    EXPECT_TRUE(f.compileStyles("plain", script));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].second.rfind("[zop]* can't compile styles file 'spin'\nScript ran too long", 0), 0u)
        << capture.messages[0].second;
}

// A catalogue whose frame lists maps with the given styles, read from a
// source whose include reads say so (as a source refusing a document does).
struct AheadFixture : CatalogFixture {
    // Reports a debug message before passing an include read on, so that a test can see where in
    // the list of messages the read shows up. Reads of styles and maps add no such message.
    struct TalkingReader : zoptest::ScriptedReader {
        void readScript(const char* name, std::string& out) override
        {
            zop::reportConfigDebug(std::string("read include ") + name);
            ScriptedReader::readScript(name, out);
        }
    } talking;

    std::vector<std::pair<std::string, std::string>> maps; // map name -> its style, in frame order

    explicit AheadFixture(const std::vector<std::pair<std::string, std::string>>& maps_) : maps(maps_)
    {
        catalog.reader = &talking;
        talking.documents["style:good"] = "// @include \"util/style\"\nfunction good_style() { return style({}); }";
        talking.documents["style:bad"] = "// @include \"lib/shared\"\nfunction bad_style( {";
        talking.documents["style:other"] = "// @include \"lib/shared\"\nfunction other_style() { return shared; }";
        talking.documents["style:spin"] = "for (;;) {}";
        talking.documents["style:spin2"] = "while (true) {}";
        talking.documents["script:lib/shared"] = "var shared = 'x';";
        std::string frame = "{ frame: { maps: [ ";
        for (const auto& map : maps) {
            talking.documents["map:" + map.first] =
                "{ styles: '" + map.second +
                "', layers: [ { name: 'l', type: 'model', features: { driver: 'ogr' } } ] }";
            frame += "{ name: '" + map.first + "' }, ";
        }
        readFrame(frame + "] } }", "/atlas/main.zop");
        // Forgets the reads made for the frame itself, so that later checks see only those of
        // styles and includes.
        talking.requests.clear();
    }

    // Compiles each map's style as its layer would, after a message of its
    // own; gives every message and the scripts that compiled.
    std::vector<std::pair<int, std::string>> buildLayers(bool announce, std::vector<std::string>& scripts)
    {
        MessageCapture capture;
        if (announce) prefetchStyles(catalog.mapOrder);
        for (const auto& map : maps) {
            zop::reportConfigError("layer of " + map.first);
            std::string script;
            if (compileStyles(map.second, script)) scripts.push_back(script);
        }
        return capture.messages;
    }
};

// Linux keeps one entry in /proc/self/task for each thread of the process, so a thread left behind
// raises this count.
size_t threadCount() { return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {})); }

// Two separate fixtures build the same maps, one with the announcement and one without, and must
// end alike. Two maps name bad, and bad shares an include with other, so a repeated failure and a
// cached include are both covered.
TEST(StyleScript, StylesRunAheadReportWhereTheirLayersAsk)
{
    const std::vector<std::pair<std::string, std::string>> maps = {
        {"m1", "good"}, {"m2", "bad"}, {"m3", "missing"}, {"m4", "bad"}, {"m5", "other"}};
    AheadFixture serial(maps), ahead(maps);
    std::vector<std::string> serialScripts, aheadScripts;
    const auto serialMessages = serial.buildLayers(false, serialScripts);
    const auto aheadMessages = ahead.buildLayers(true, aheadScripts);

    EXPECT_EQ(aheadMessages, serialMessages);
    EXPECT_EQ(aheadScripts, serialScripts);
    EXPECT_EQ(ahead.catalog.compiledStyles, serial.catalog.compiledStyles);
    EXPECT_EQ(ahead.styles.failedStyles(), serial.styles.failedStyles());

    // The announcement read every style and include, once, before any
    // layer; the include's message still comes with the first layer that
    // uses it, and each failure where its layers ask.
    EXPECT_EQ(ahead.talking.requests, (std::vector<std::string>{"style:good", "style:bad", "script:lib/shared",
                                                                "style:missing", "style:other"}));
    std::vector<std::string> firstLines;
    for (const auto& m : aheadMessages) firstLines.push_back(m.second.substr(0, m.second.find('\n')));
    // Nothing is read for m1's include, as util/style is built in. The read of lib/shared is told
    // once, under m2; m5 takes the text from the cache and adds no message.
    EXPECT_EQ(firstLines,
              (std::vector<std::string>{"[zop]* layer of m1", "[zop]* layer of m2", "[zop]  read include lib/shared",
                                        "[zop]* can't compile styles file 'bad'", "[zop]* layer of m3",
                                        "[zop]* Style missing not found", "[zop]* layer of m4",
                                        "[zop]* can't compile styles file 'bad'", "[zop]* layer of m5"}));
    EXPECT_EQ(aheadScripts.size(), 2u);
}

TEST(StyleScript, ALoopingStyleAheadIsStoppedAndAReadEndingMidRunLeavesNothing)
{
    {
        AheadFixture warm(std::vector<std::pair<std::string, std::string>>{
            {"w", "good"}}); // the engines' own worker, once per process
        std::vector<std::string> scripts;
        warm.buildLayers(true, scripts);
    }
    // Counted after the warm-up, or the engines' worker, which stays for the life of the process,
    // would look like a thread left behind.
    const size_t threads = threadCount();
    {
        AheadFixture f(std::vector<std::pair<std::string, std::string>>{{"a", "spin"}, {"b", "spin2"}, {"c", "good"}});
        MessageCapture capture(zop::NOTIFY_ERROR);
        f.prefetchStyles(f.catalog.mapOrder);
        std::string script;
        EXPECT_FALSE(f.compileStyles("spin", script));
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_EQ(capture.messages[0].second.rfind("[zop]* can't compile styles file 'spin'\nScript ran too long", 0),
                  0u)
            << capture.messages[0].second;
        // The read ends here, "spin2" running and "good" waiting.
    }
    // The fixture is gone by now. Its end had to stop the endless script and finish its thread,
    // neither waiting for the script nor leaving it running.
    EXPECT_EQ(threadCount(), threads);
}

// A fork carries over only the calling thread, so the child cannot count on a worker the parent
// had started and must still get the same scripts.
TEST(StyleScript, AForkedChildRunsStylesAhead)
{
    const std::vector<std::pair<std::string, std::string>> maps = {{"m1", "good"}, {"m2", "bad"}, {"m3", "other"}};
    std::vector<std::string> parentScripts;
    AheadFixture(maps).buildLayers(true, parentScripts);
    ASSERT_EQ(parentScripts.size(), 2u);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::vector<std::string> scripts;
        AheadFixture(maps).buildLayers(true, scripts);
        // _exit: the child's answer is its status alone. An exit would run
        // the leak check with the heap maker's thread still running, which
        // the checker cannot stop in a forked child, and fail on that.
        _exit(scripts == parentScripts ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has not exited normally, so a crash fails here just as a
    // differing list of scripts does, which gives status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
