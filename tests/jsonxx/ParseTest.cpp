/*
 * Checks what the parser accepts, what tree it builds and which line it blames. Tables of short
 * documents feed one parameterised test, which parses each text into an object that already has a
 * member and compares the result, the described tree and, after a failure, the error text. The
 * tables go by area of the grammar, from structure to nesting depth. Separate tests after them
 * cover what outlives a single parse: the report kept per thread, the length parsed, the notes on
 * repeated members, and the position and flags of an input stream.
 */
#include "Describe.h"

#include <jsonxx.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Failing rows name a tree as well, because members read before the fault stay in the object.
    std::string tree;      // describe() of the object after the parse
    // Left empty in rows that succeed, where it is not looked at. The number counts line feeds
    // alone, so a lone carriage return does not raise it.
    std::string errorLine; // the line number of a failure's report
};

// Shows a failing row by its name instead of the struct's bytes; it is found through the namespace
// it shares with Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCases, ResultTreeAndReport)
{
    const Case& c = GetParam();
    jsonxx::Object object;
    // The object starts out with a member so that each row also proves the reset. EmptyText fails
    // at once and still expects "{}", without the stale member.
    object.set("stale", jsonxx::Value(1));
    EXPECT_EQ(object.parse(c.text), c.ok);
    EXPECT_EQ(describe(object), c.tree);
    // What the text holds after a successful parse is left open.
    if (!c.ok) { EXPECT_EQ(jsonxx::parseErrorText(), "error on line: " + c.errorLine + "\n"); }
}

// The object is the first level and the arrays add depth - 1 more, so nested(3) is {a:[[]]}. depth
// must be at least 1: with 0 the count -1 would turn into a huge size and the string constructor
// would throw.
std::string nested(int depth) { return "{a:" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Structure, ParseCases,
    ::testing::Values(
        Case{"Empty", "{}", true, "{}", ""}, Case{"Blank", "{ \t\r\n }", true, "{}", ""},
        Case{"LeadingComment", "// frame\n{}", true, "{}", ""},
        Case{"MembersInByteOrder", "{name: 'base', maps: [], b:1, B:2, a:3}", true,
             "{B:2,a:3,b:1,maps:[],name:\"base\"}", ""},
        Case{"LastOccurrenceWins", "{a:1, a:2}", true, "{a:2}", ""},
        Case{"EmptyNames", "{:1, b:2,:3}", true, "{:3,b:2}", ""}, Case{"TrailingComma", "{a:1,}", true, "{a:1}", ""},
        Case{"NestedObjects", "{a:{b:{c:[1,{d:'x'}]}}, e:false}", true, "{a:{b:{c:[1,{d:\"x\"}]}},e:false}", ""},
        Case{"TextAfterDocument", "{a:1} {b:", true, "{a:1}", ""}, Case{"EmptyText", "", false, "{}", "1"},
        Case{"NotAnObject", "[1]", false, "{}", "1"}, Case{"QuotedName", "{\"maps\": []}", false, "{}", "1"},
        Case{"QuotedNameOnLineThree", "{a:1,\nb:2,\n'c':3}", false, "{a:1,b:2}", "3"},
        Case{"TwoTrailingCommas", "{a:1,,}", false, "{a:1}", "1"},
        Case{"CommaThenDigit", "{a:1,2}", false, "{a:1}", "1"}, Case{"MissingColon", "{a 1}", false, "{}", "1"},
        Case{"Unclosed", "{a:1", false, "{a:1}", "1"}, Case{"UnclosedAfterComma", "{a:1,\n", false, "{a:1}", "2"},
        Case{"MembersKeptBeforeFailure", "{a:1,\nb:'x',\nc:#}", false, "{a:1,b:\"x\"}", "3"}),
    [](const auto& info) { return info.param.name; });

// A missing value need not fail the document: before ',' it becomes null, and before '}' the
// member is dropped. Literals are matched without a look at what follows them. So trueish stores
// true, and the leftover "ish" then fails where ',' or '}' has to stand, which leaves a:true in
// the tree.
INSTANTIATE_TEST_SUITE_P(Values, ParseCases,
                         ::testing::Values(Case{"EmptyValueBeforeCommaIsNull", "{a:,b:1}", true, "{a:null,b:1}", ""},
                                           Case{"EmptyValueBeforeBraceIsDropped", "{a:1,b:}", true, "{a:1}", ""},
                                           Case{"UnknownValueStart", "{a:#}", false, "{}", "1"},
                                           Case{"Literals", "{t:true,f:false,n:null}", true, "{f:false,n:null,t:true}",
                                                ""},
                                           Case{"LiteralsMatchByPrefix", "{a:trueish}", false, "{a:true}", "1"},
                                           Case{"TruncatedLiteral", "{a:nul", false, "{}", "1"},
                                           Case{"ArrayTrailingComma", "{a:[1,2,]}", true, "{a:[1,2]}", ""},
                                           Case{"ArrayDoubleComma", "{a:[1,,2]}", true, "{a:[1,null,2]}", ""},
                                           Case{"ArrayLeadingComma", "{a:[,1]}", true, "{a:[null,1]}", ""},
                                           Case{"ArrayOfEverything", "{a:[ 'x', \"y\", -2, true, null, [], {} ]}", true,
                                                "{a:[\"x\",\"y\",-2,true,null,[],{}]}", ""},
                                           Case{"BadElementFailsOuterObject", "{a:[1,\n{b:#}]}", false, "{}", "2"},
                                           // The unreadable array ends in an object attempt; the member is dropped.
                                           Case{"UnclosedArray", "{a:[1,2}", true, "{}", ""}),
                         [](const auto& info) { return info.param.name; });

// Blanks, hyphens, dots and slashes inside a name are skipped and do not end it; the name goes on
// to the ':'. So "ab // c 7" gives abc7, as the letter c and the digit 7 are kept. The first
// character is held to more: a digit there fails.
INSTANTIATE_TEST_SUITE_P(Names, ParseCases,
                         ::testing::Values(Case{"BlankInside", "{my name:1}", true, "{myname:1}", ""},
                                           Case{"HyphenAndDotDropped", "{my-na.me:1}", true, "{myname:1}", ""},
                                           Case{"DollarUnderscoreDigits", "{$_a9:1, _x:2}", true, "{$_a9:1,_x:2}", ""},
                                           Case{"DigitFirst", "{9a:1}", false, "{}", "1"},
                                           Case{"CommentBeforeColonJoinsTheName", "{ab // c 7\n : 1}", true, "{abc7:1}",
                                                ""}),
                         [](const auto& info) { return info.param.name; });

// In an object a comment may stand before ',' but not between ',' and the next name, while in an
// array it may follow the ',' as well. A comment runs to the line feed, so in
// UnclosedEndsInComment the '}' belongs to it and the object stays open.
INSTANTIATE_TEST_SUITE_P(Comments, ParseCases,
                         ::testing::Values(Case{"AfterOpeningBrace", "{ // c\n a:1}", true, "{a:1}", ""},
                                           Case{"BeforeComma", "{a:1 // c\n, b:2}", true, "{a:1,b:2}", ""},
                                           Case{"BetweenColonAndValue", "{a: // c\n 'v'}", true, "{a:\"v\"}", ""},
                                           Case{"InsideArray", "{a:[ // c\n 1, // d\n 2 // e\n ]}", true, "{a:[1,2]}",
                                                ""},
                                           Case{"BeforeClosingBrace", "{a:1 // c\r\n}", true, "{a:1}", ""},
                                           Case{"AtEnd", "{a:1} // c", true, "{a:1}", ""},
                                           Case{"UnclosedEndsInComment", "{a:1 // }", false, "{a:1}", "1"},
                                           Case{"BetweenCommaAndName", "{a:1,\n// c\nb:2}", false, "{a:1}", "2"},
                                           Case{"SingleSlash", "{a:1 / 2}", false, "{a:1}", "1"},
                                           Case{"NoBlockComments", "{/* c */ a:1}", false, "{}", "1"}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Strings, ParseCases,
    ::testing::Values(Case{"BothQuotes", "{a:'x\"y', b:\"x'y\"}", true, "{a:\"x\\x22y\",b:\"x'y\"}", ""},
                      Case{"SimpleEscapes", "{a:'\\/\\\\\\b\\f\\n\\r\\t'}", true,
                           "{a:\"/\\x5c\\x08\\x0c\\x0a\\x0d\\x09\"}", ""},
                      Case{"UnicodeAscii", "{a:'\\u0041'}", true, "{a:\"A\"}", ""},
                      Case{"UnicodeLowByte", "{a:'\\u00e9', b:'\\u0141'}", true, "{a:\"\\xe9\",b:\"A\"}", ""},
                      Case{"UnicodeLeadingHexRun", "{a:'\\u41zz!', b:'\\uzz41!'}", true, "{a:\"A!\",b:\"!\"}", ""},
                      Case{"UnknownEscapeKeepsBackslash", "{a:'\\q'}", true, "{a:\"\\x5cq\"}", ""},
                      Case{"OwnQuoteEscaped", "{a:'\\'', b:\"\\\"\"}", true, "{a:\"'\",b:\"\\x22\"}", ""},
                      Case{"OtherQuoteEscaped", "{a:\"\\'\", b:'\\\"'}", true, "{a:\"\\x5c'\",b:\"\\x5c\\x22\"}", ""},
                      Case{"RawControlCharacters", "{a:'x\ny\tz'}", true, "{a:\"x\\x0ay\\x09z\"}", ""},
                      Case{"LineFeedInStringCounts", "{a:'x\ny',\nb:#}", false, "{a:\"x\\x0ay\"}", "3"},
                      Case{"CarriageReturnDoesNotCount", "{a:1,\rb:#}", false, "{a:1}", "1"},
                      Case{"Unterminated", "{a:'abc", false, "{}", "1"},
                      Case{"UnterminatedEscape", "{a:'abc\\", false, "{}", "1"}),
    [](const auto& info) { return info.param.name; });

// A number that fails does not give back the characters it took. In 1e400 the digits are gone, '}'
// comes next, and the member is dropped as one without a value, so the parse succeeds. The lone
// '-' before ',' ends as null in the same way. In 1.5.3 the number is 1.5, and the second point
// then stands where ',' or '}' is due.
INSTANTIATE_TEST_SUITE_P(Numbers, ParseCases,
                         ::testing::Values(Case{"Exponent", "{a:-1.5e3}", true, "{a:-1500}", ""},
                                           Case{"LeadingPlus", "{a:+5}", true, "{a:5}", ""},
                                           Case{"LeadingZeros", "{a:007}", true, "{a:7}", ""},
                                           Case{"BareFractions", "{a:.5, b:5., c:-0.25E-1}", true,
                                                "{a:0.5,b:5,c:-0.025000000000000001}", ""},
                                           Case{"SecondPointEndsNumber", "{a:1.5.3}", false, "{a:1.5}", "1"},
                                           Case{"DanglingExponentFails", "{a:1e}", true, "{}", ""},
                                           // A lone sign is taken by the failed number and not given back.
                                           Case{"LoneSignTaken", "{a:-,b:1}", true, "{a:null,b:1}", ""},
                                           // Out of range: the failed extraction took the digits.
                                           Case{"Overflow", "{a:1e400}", true, "{}", ""},
                                           Case{"Underflow", "{a:1e-400}", true, "{a:0}", ""},
                                           Case{"NoHexOrNan", "{a:0x10}", false, "{a:0}", "1"}),
                         [](const auto& info) { return info.param.name; });

// The deepest text accepted has kMaxDepth levels, the object counted in. The two long texts open
// 100000 levels and are never closed, yet the line expected is that of the first level over the
// limit, not that of the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Nesting, ParseCases,
    ::testing::Values(Case{"DeepestAccepted", nested(jsonxx::kMaxDepth), true, nested(jsonxx::kMaxDepth), ""},
                      Case{"OneLevelTooDeep", nested(jsonxx::kMaxDepth + 1), false, "{}", "1"},
                      Case{"HostileArrays", "{\n\na:" + std::string(100000, '['), false, "{}", "3"},
                      Case{"HostileObjects",
                           [] {
                               // Each object opens on a line of its own, so level n is on line n
                               // and the first level over the limit is on line kMaxDepth + 1.
                               std::string text;
                               for (int i = 0; i < 100000; ++i) text += "{a:\n";
                               return text;
                           }(),
                           false, "{}", std::to_string(jsonxx::kMaxDepth + 1)}),
    [](const auto& info) { return info.param.name; });

TEST(ParseReport, EachParseFromTextReportsItsOwnFailure)
{
    jsonxx::Object object;
    EXPECT_FALSE(object.parse("{\n\n#"));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 3\n");
    EXPECT_FALSE(object.parse("{#"));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 1\n");
    EXPECT_TRUE(object.parse("{a:1}"));
    EXPECT_EQ(jsonxx::parseErrorText(), "");
}

TEST(ParseReport, ASuccessfulParseSaysWhereTheDocumentEnded)
{
    jsonxx::Object object;
    const struct {
        std::string text;
        bool ok;
        // The number of bytes up to and including the closing brace, or 0 after a failure. In the
        // third row two blanks and an object of 14 characters give 16; the blanks and the stray
        // brace behind it are not counted.
        uint64_t length;
    } cases[] = {
        {"{a:1}", true, 5},
        {"{a:1}\n// done\n", true, 5},
        {"  {a:{b:[1,2,]}}  }", true, 16},
        {"\xEF\xBB\xBF{a:1} x", true, 8}, // the byte-order mark counts: offsets are the text's
        {"{a:1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(object.parse(c.text), c.ok);
        EXPECT_EQ(jsonxx::parsedLength(), c.length);
    }
}

TEST(ParseReport, RepeatedMembersAreNotedWhileAskedFor)
{
    jsonxx::Object object;
    const std::string text = "{ a: 1,\n  b: { a: 2, c: '\xC3\xA9', a: 3 },\r\n  a: 4 }";
    EXPECT_TRUE(object.parse(text));
    {
        // Repeats are collected while this object is alive, which is why it has a scope of its
        // own. The same text was parsed before it without one, and that parse must not show up
        // here.
        jsonxx::RepeatedMembers repeats;
        ASSERT_TRUE(object.parse(text));
        std::vector<std::string> found;
        for (const auto& r : repeats.repeats())
            found.push_back(r.name + "@" + std::to_string(r.line) + ":" + std::to_string(r.column) + " first " +
                            std::to_string(r.firstLine));
        // Innermost first, as the parse meets them; columns in characters.
        EXPECT_EQ(found, (std::vector<std::string>{"a@2:22 first 2", "a@3:3 first 1"}));
        // Noting a repeat does not change the outcome: the last value wins at both levels.
        EXPECT_EQ(object.get<jsonxx::Number>("a"), 4);
        EXPECT_EQ(object.get<jsonxx::Object>("b").get<jsonxx::Number>("a"), 3);
        // A stream parse notes nothing.
        repeats.clear();
        std::istringstream in(text);
        EXPECT_TRUE(object.parse(in));
        EXPECT_TRUE(repeats.repeats().empty());
    }
    // Without one, nothing is noted anywhere.
    jsonxx::RepeatedMembers later;
    EXPECT_TRUE(later.repeats().empty());
}

// A stream parse begins where the stream stands and stops right behind the closing brace, so
// documents can be read one after the other from the same stream.
TEST(ParseStream, ReadsFromThePositionAndLeavesTheReportAlone)
{
    jsonxx::Object object;
    ASSERT_FALSE(object.parse("{\n#"));
    std::istringstream in("junk{a:1}{b:'x'} tail");
    in.ignore(4);
    ASSERT_TRUE(object.parse(in));
    EXPECT_EQ(describe(object), "{a:1}");
    ASSERT_TRUE(object.parse(in));
    EXPECT_EQ(describe(object), "{b:\"x\"}");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, " tail") << "nothing after the closing brace is read";

    std::istringstream bad("{a:1,\n\n#}");
    EXPECT_FALSE(object.parse(bad));
    EXPECT_EQ(describe(object), "{a:1}");
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 2\n") << "report of the text parse is untouched";
}

TEST(ParseStream, LinenobufStreamRecordsItsLine)
{
    jsonxx::Object object;
    // Empties the report, so the line found at the end has to come from the stream parse. Unlike a
    // plain stream, the linenobuf around the source knows which line the '#' is on.
    ASSERT_TRUE(object.parse("{}"));
    std::stringbuf source("{a:1,\n\n#}");
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    EXPECT_FALSE(object.parse(in));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 3\n");
}

// A stream that has already failed gives false even for a valid document. The object loses its old
// member all the same, and the stream is still in a failed state afterwards.
TEST(ParseStream, FailedStreamParsesNothing)
{
    jsonxx::Object object;
    object.set("kept", jsonxx::Value(1));
    std::istringstream in("{a:1}");
    in.setstate(std::ios::failbit);
    EXPECT_FALSE(object.parse(in));
    EXPECT_TRUE(object.empty()) << "the object is reset first";
    EXPECT_TRUE(in.fail());
}

// Four threads parse texts that fail on different lines, 2 to 5, at the same time. With a report
// shared between threads, one could read the line of another.
TEST(ParseThreads, ReportsStayWithTheirThread)
{
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes to its own element of mismatches and the vector is not resized while
        // they run, so no lock is needed. The threads only count; the comparison is made after the
        // joins, when the counts are final.
        threads.emplace_back([t, &mismatches] {
            const std::string text = "{a:1,\n" + std::string(t, '\n') + "#}";
            const std::string expected = "error on line: " + std::to_string(t + 2) + "\n";
            for (int i = 0; i < 300; ++i) {
                jsonxx::Object object;
                if (object.parse(text) || jsonxx::parseErrorText() != expected) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
