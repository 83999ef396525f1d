// Style documents: include expansion, the styling preamble, compilation and
// the per-read caches.
#include "CatalogTestSupport.h"

#include <gtest/gtest.h>

using zoptest::CatalogFixture;
using zoptest::MessageCapture;

namespace {

const std::string blanks(24, ' ');
const std::string preamble = blanks + "var zopStylingLibrary = require(\"style\").zop_styling;" + blanks +
                             "var style = zopStylingLibrary.style;" + blanks +
                             "var attribute = zopStylingLibrary.attribute;" + blanks +
                             "var attributes = zopStylingLibrary.attributes;";

TEST(StyleScript, PreambleStandsForUtilStyle)
{
    ASSERT_EQ(preamble.size(), 275u);
    CatalogFixture f;
    const std::string script = f.catalog.assembleStyleScript("// @include \"util/style\"");
    EXPECT_EQ(script.size(), 276u);
    EXPECT_EQ(script, preamble + "\n");
    EXPECT_TRUE(f.source.requests.empty());
}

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
        f.source.documents["script:a\" \"b"] = "A-B";
        EXPECT_EQ(f.catalog.assembleStyleScript(c.text), c.script) << c.text;
    }
}

TEST(StyleScript, IncludesAreReadOncePerCatalogue)
{
    CatalogFixture f;
    f.source.documents["script:lib/colors"] = "var colors = 1;";
    f.source.documents["style:a"] = "// @include \"lib/colors\"\n// @include \"lib/colors\"\n// @include \"none\"\n";
    f.source.documents["style:b"] = "// @include \"lib/colors\"\n// @include \"none\"\nvar b = colors;";
    std::string a, b;
    ASSERT_TRUE(f.catalog.compileStyles("a", a));
    ASSERT_TRUE(f.catalog.compileStyles("b", b));
    EXPECT_EQ(a, "var colors = 1;\nvar colors = 1;\n\n");
    EXPECT_EQ(b, "var colors = 1;\n\nvar b = colors;\n");
    EXPECT_EQ(f.source.count("script:lib/colors"), 1u);
    EXPECT_EQ(f.source.count("script:none"), 1u); // an empty text is cached too
    EXPECT_EQ(f.catalog.scriptIncludes.size(), 2u);
}

TEST(StyleScript, CompiledStylesAreCachedAndRunOnTheEngine)
{
    CatalogFixture f;
    f.source.documents["style:city"] = "// @include \"util/style\"\nfunction city_style() { return style({}); }";
    std::string first, second;
    ASSERT_TRUE(f.catalog.compileStyles("city", first));
    ASSERT_TRUE(f.catalog.compileStyles("city", second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, preamble + "\nfunction city_style() { return style({}); }\n");
    EXPECT_EQ(f.source.count("style:city"), 1u);
    EXPECT_TRUE(f.catalog.scriptEngine.valid());
    EXPECT_EQ(f.catalog.compiledStyles.at("city"), first);
}

TEST(StyleScript, FailuresAreTriedOnceAndReportedEveryTime)
{
    CatalogFixture f;
    f.source.documents["style:bad"] = "function bad_style( { return 1; }";
    MessageCapture capture;
    std::string script = "untouched";
    EXPECT_FALSE(f.catalog.compileStyles("missing", script));
    EXPECT_FALSE(f.catalog.compileStyles("bad", script));
    EXPECT_FALSE(f.catalog.compileStyles("bad", script));
    EXPECT_FALSE(f.catalog.compileStyles("missing", script));
    EXPECT_EQ(script, "untouched");
    EXPECT_EQ(f.source.count("style:bad"), 1u);
    EXPECT_EQ(f.source.count("style:missing"), 1u);
    EXPECT_TRUE(f.catalog.compiledStyles.empty());

    ASSERT_EQ(capture.messages.size(), 4u);
    EXPECT_EQ(capture.messages[0].first, zop::NOTIFY_ERROR);
    EXPECT_EQ(capture.messages[0].second, "[zop]* Style missing not found\n\n");
    const std::string compileMessage = capture.messages[1].second;
    EXPECT_EQ(compileMessage.rfind("[zop]* can't compile styles file 'bad'\n", 0), 0u) << compileMessage;
    EXPECT_GT(compileMessage.size(), std::string("[zop]* can't compile styles file 'bad'\n\n").size())
        << "the engine's message follows";
    EXPECT_EQ(compileMessage.back(), '\n');
    EXPECT_EQ(capture.messages[2].second, compileMessage);
    EXPECT_EQ(capture.messages[3].second, capture.messages[0].second);
}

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
    EXPECT_FALSE(f.catalog.compileStyles("many", script));
    EXPECT_LE(f.catalog.assembleStyleScript(many).size(), zop::ConfigCatalog::maxStyleScript + 2 * 1024 * 1024);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].second,
              "[zop]* can't compile styles file 'many'\nthe script is longer than 8 MiB with its includes\n");
    EXPECT_EQ(f.source.count("script:lib/big"), 1u);

    EXPECT_TRUE(f.catalog.compileStyles("few", script));
    EXPECT_EQ(script.size(), 2 * (1024 * 1024 + 13) + 15);
}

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
    EXPECT_TRUE(f.catalog.compileStyles("trap", script));
    EXPECT_FALSE(f.catalog.compileStyles("spin", script));
    EXPECT_TRUE(f.catalog.compileStyles("plain", script));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].second.rfind("[zop]* can't compile styles file 'spin'\nScript ran too long", 0), 0u)
        << capture.messages[0].second;
}

} // namespace
