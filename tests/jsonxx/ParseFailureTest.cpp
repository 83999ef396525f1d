// Where and why a parse from text failed, beside the "error on line" text,
// and the line each parsed value starts on.
#include "Describe.h"

#include <jsonxx.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using jsonxx::SyntaxError;

// One row of the table: a text that must fail to parse and the exact report expected for it. Rows
// are filled by position, so a new field belongs at the end with a default value, as textLine has,
// or the existing rows stop matching their fields.
struct FailureCase {
    const char* name;
    std::string text;
    uint32_t line;
    // Counted from 1, with a multi-byte character as one and a leading byte-order mark as none. In
    // TooDeep the object is the first level, so the 512th '[' is the first one too deep; three
    // characters stand before the brackets, which puts it at 4 + 512 - 1 = 515.
    uint32_t column; // in characters
    SyntaxError kind;
    std::string reason;
    uint32_t textLine = 0; // the "error on line" number where it differs from `line`
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing row would be printed as a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureCases : public ::testing::TestWithParam<FailureCase> {};

// Parses each row twice, once from the text itself and once through a stream buffer that counts
// lines, and holds both against the same expected numbers. The first pass also checks the error
// text and the kind.
TEST_P(FailureCases, LineColumnKindAndReason)
{
    const FailureCase& c = GetParam();
    jsonxx::Object object;
    EXPECT_FALSE(object.parse(c.text));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: " + std::to_string(c.textLine ? c.textLine : c.line) + "\n");
    const jsonxx::ParseFailure& failure = jsonxx::parseFailure();
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(failure.column, c.column);
    // Comparing the codes instead of the enum values makes a mismatch print two readable words.
    // The std::string on one side forces a comparison of the characters, not of pointers.
    EXPECT_EQ(jsonxx::syntaxErrorCode(failure.kind), std::string(jsonxx::syntaxErrorCode(c.kind)));
    EXPECT_EQ(failure.reason, c.reason);

    // A stream read through a linenobuf reports the same.
    std::stringbuf source(c.text, std::ios::in);
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    // The failure of the first parse is still recorded and holds just the numbers expected below.
    // Without this clear, a stream parse that recorded nothing would pass on those leftovers.
    jsonxx::clearParseFailure();
    EXPECT_FALSE(object.parse(in));
    EXPECT_EQ(jsonxx::parseFailure().line, c.line);
    EXPECT_EQ(jsonxx::parseFailure().column, c.column);
    EXPECT_EQ(jsonxx::parseFailure().reason, c.reason);
}

// Most rows put the fault after an array or object written with a trailing
// comma, as the atlas documents are: the value that fails after that comma
// is a failure the parse recovers from and must never be the one reported.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureCases,
    ::testing::Values(
        FailureCase{"Empty", "", 1, 1, SyntaxError::EmptyDocument, "the document is empty"},
        FailureCase{"OnlyComments", "// nothing\n// here\n", 3, 1, SyntaxError::EmptyDocument, "the document is empty"},
        FailureCase{"NotAnObject", "\n  [1]", 2, 3, SyntaxError::NotAnObject,
                    "expected '{' at the start of the document, found '['"},
        FailureCase{"QuotedName", "{\n  layers: [1,],\n  \"styles\": 'city',\n}", 3, 3, SyntaxError::QuotedName,
                    "quoted member name"},
        FailureCase{"MissingCommaBetweenMembers", "{\n  maps: [\n    'a',\n    'b',\n  ],\n  name: 'x'\n  type: 'y'\n}",
                    7, 3, SyntaxError::MissingComma, "missing ',' before this member?"},
        FailureCase{"MissingCommaBetweenElements",
                    "{\n  layers: [\n    { name: 'a', },\n    { name: 'b' }\n    { name: 'c' },\n  ],\n}", 5, 5,
                    SyntaxError::MissingComma, "missing ',' before this element?"},
        FailureCase{"HashComment", "{\n  maps: ['a',],\n  # old maps\n  name: 'x'\n}", 3, 3,
                    SyntaxError::ForeignComment,
                    "'#' does not start a comment: the documents' comments are lines starting with //"},
        FailureCase{"BlockComment", "{a: [1,], /* note */ b: 2}", 1, 11, SyntaxError::ForeignComment,
                    "'/*' does not start a comment: the documents' comments are lines starting with //"},
        FailureCase{"HashAfterValue", "{a: 1 # note\n}", 1, 7, SyntaxError::ForeignComment,
                    "'#' does not start a comment: the documents' comments are lines starting with //"},
        FailureCase{"CommentAfterComma", "{\n  a: [1,],\n  b: 1, // note\n  c: 2\n}", 3, 9,
                    SyntaxError::CommentAfterComma, "a comment cannot follow ',' directly; write it before the ','"},
        FailureCase{"PythonFalse", "{\n  list: [1,],\n  visible: False\n}", 3, 12, SyntaxError::ForeignKeyword,
                    "'False' is written false"},
        FailureCase{"PythonNone", "{a: [None]}", 1, 6, SyntaxError::ForeignKeyword, "'None' is written null"},
        FailureCase{"UnquotedText", "{type: image}", 1, 8, SyntaxError::UnquotedText,
                    "expected a value, found the word 'image': text is written in quotes"},
        FailureCase{"DecimalComma", "{\n  lat: 47,5,\n  lon: 8.5\n}", 2, 11, SyntaxError::DecimalComma,
                    "a decimal comma? Numbers are written with '.', as in 2.5"},
        FailureCase{"DigitAfterCommaAndBlank", "{a: 1, 9b: 2}", 1, 8, SyntaxError::Unexpected,
                    "expected a member name or '}', found '9'"},
        FailureCase{"RunawayString", "{\n  list: [1,],\n  name: 'city,\n  type: 'image'\n}", 3, 9,
                    SyntaxError::UnclosedString, "this string runs on to line 4: is its closing quote missing?"},
        FailureCase{"StringOpenToTheEnd", "{a: [1,],\n b: \"x}\n", 2, 5, SyntaxError::UnclosedString,
                    "unclosed string: no closing \" before the end of the document"},
        FailureCase{"MissingColon", "{a: [1,], alpha 1}", 1, 11, SyntaxError::MissingColon,
                    "the member name 'alpha1' is not followed by ':'"},
        FailureCase{"UnclosedObject", "{a: {b: [1,]}\n", 2, 1, SyntaxError::UnexpectedEnd,
                    "the document ends before the object that opens on line 1 is closed with '}'"},
        FailureCase{"UnclosedArray", "{a: [1,\n 2", 2, 3, SyntaxError::UnexpectedEnd,
                    "the document ends before the array that opens on line 1 is closed with ']'"},
        FailureCase{"ArrayClosedByParenthesis", "{a: [[1,], 2)}", 1, 13, SyntaxError::Unexpected,
                    "expected ',' or ']', found ')'"},
        FailureCase{"NestedAfterRecoveries", "{a: [1,], b: {c: [2,], d: @}}", 1, 27, SyntaxError::Unexpected,
                    "expected a value, found '@'"},
        FailureCase{"NonAsciiValue", "{a: \xc3\xa9}", 1, 5, SyntaxError::Unexpected,
                    "expected a value, found '\xc3\xa9'"},
        FailureCase{"ColumnsInCharacters", "{\n  name: 'Z\xc3\xbcrich', type: #\n}", 2, 25, SyntaxError::ForeignComment,
                    "'#' does not start a comment: the documents' comments are lines starting with //"},
        FailureCase{"ByteOrderMarkTakesNoColumn", "\xEF\xBB\xBF{a: @}", 1, 5, SyntaxError::Unexpected,
                    "expected a value, found '@'"},
        FailureCase{"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBF{}", 1, 1, SyntaxError::Encoding,
                    "a second byte-order mark"},
        FailureCase{"Utf16WithMark",
                    std::string("\xFF\xFE{\0a\0:\0 \0"
                                "1\0}\0",
                                14),
                    1, 1, SyntaxError::Encoding,
                    "a UTF-16 byte-order mark: the document is UTF-16 text, documents are read as UTF-8"},
        FailureCase{"Utf16WithoutMark",
                    std::string("{\0a\0:\0 \0"
                                "1\0}\0",
                                12),
                    1, 2, SyntaxError::Encoding, "a zero byte: is the document UTF-16? Documents are read as UTF-8"},
        // Lone carriage returns end lines for the author; the parse error
        // text keeps counting line feeds alone.
        FailureCase{"CarriageReturnsAlone", "{\r  a: [1,],\r  b: @\r}", 3, 6, SyntaxError::Unexpected,
                    "expected a value, found '@'", 1},
        FailureCase{"CarriageReturnLineFeed", "{\r\n  a: 1,\r\n  b: @\r\n}", 3, 6, SyntaxError::Unexpected,
                    "expected a value, found '@'"},
        FailureCase{"TooDeep", "{a:" + std::string(jsonxx::kMaxDepth, '[') + "{", 1, 4 + jsonxx::kMaxDepth - 1,
                    SyntaxError::TooDeep, "objects and arrays nested deeper than 512 levels"}),
    [](const auto& info) { return info.param.name; });

TEST(ParseFailure, AllRecoveredFailuresAreForgottenAndTheTreeIsKept)
{
    // The fault is in the last member; before it, recovered failures of every
    // kind: trailing commas in arrays, a member with nothing before "}",
    // an element whose object lost its closing brace before "]".
    const std::string text = "{\n"
                             "  a: [1, 2,],\n"
                             "  b: { c: },\n"
                             "  d: [{ e: 1, ],\n"
                             "  f: [[],],\n"
                             "  g: 1 h: 2\n"
                             "}\n";
    jsonxx::Object object;
    ASSERT_FALSE(object.parse(text));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 6\n");
    EXPECT_EQ(jsonxx::parseFailure().line, 6u);
    EXPECT_EQ(jsonxx::parseFailure().column, 8u);
    EXPECT_EQ(jsonxx::parseFailure().kind, SyntaxError::MissingComma);
    // b is empty because c has no value before its brace, and d is empty because its broken
    // element is dropped. g was complete before the fault, so it stays; h is not read.
    EXPECT_EQ(describe(object), "{a:[1,2],b:{},d:[],f:[[]],g:1}") << "the tree is what it always was";
}

TEST(ParseFailure, AFailureBeforeARecoveryStands)
{
    // The array fails at the second element; its object is then read as the
    // member's value. The trailing comma after that is recovered from, yet
    // the missing comma stays the report.
    jsonxx::Object object;
    ASSERT_FALSE(object.parse("{a: [1\n{b: 2}, c: [3,], d: #}\n"));
    EXPECT_EQ(jsonxx::parseFailure().line, 2u);
    EXPECT_EQ(jsonxx::parseFailure().column, 1u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "missing ',' before this element?");
}

TEST(ParseFailure, OffsetPointsIntoTheText)
{
    const std::string text = "\xEF\xBB\xBF{\n  n\xC3\xA4me: 'x', \"b\": 1}";
    jsonxx::Object object;
    ASSERT_FALSE(object.parse(text));
    EXPECT_EQ(jsonxx::parseFailure().kind, SyntaxError::QuotedName);
    // Indexing the original string shows that offset counts bytes from the very start of the text,
    // the byte-order mark included.
    EXPECT_EQ(text[jsonxx::parseFailure().offset], '"');
    EXPECT_EQ(jsonxx::parseFailure().column, 14u);
}

// Covers the places where a mark is taken off: the parse from text, the parse from a plain stream,
// and stripByteOrderMark on a string.
TEST(ByteOrderMark, OneLeadingMarkIsSkippedByEveryParse)
{
    const std::string text = "\xEF\xBB\xBF// frame\n{a: 'x'}";
    jsonxx::Object object;
    ASSERT_TRUE(object.parse(text));
    EXPECT_EQ(describe(object), "{a:\"x\"}");
    EXPECT_EQ(object.members().at("a")->line(), 2u);

    std::istringstream plain(text);
    ASSERT_TRUE(object.parse(plain));
    EXPECT_EQ(describe(object), "{a:\"x\"}");

    // Two bytes of a mark are given back: the parse fails at the first.
    std::istringstream partial("\xEF\xBB{}");
    EXPECT_FALSE(object.parse(partial));
    // sgetc looks at a byte without taking it. Finding 0xEF here shows that both bytes tried as a
    // mark, EF and BB, were put back, not just the last one.
    EXPECT_EQ(partial.rdbuf()->sgetc(), 0xEF);

    std::string style = "\xEF\xBB\xBF// @include 'a.js'\n";
    // Strips the string in place and returns whether a mark was there. The second call therefore
    // finds none, returns false and leaves the text as it is.
    EXPECT_TRUE(jsonxx::stripByteOrderMark(style));
    EXPECT_EQ(style, "// @include 'a.js'\n");
    EXPECT_FALSE(jsonxx::stripByteOrderMark(style));
    EXPECT_EQ(style, "// @include 'a.js'\n");
}

// The loop walks the enum by number, so it relies on the kinds from EmptyDocument to TooDeep
// having values without gaps. A kind placed after TooDeep is not visited unless the end of the
// loop moves with it.
TEST(SyntaxErrorCodes, EveryKindHasItsOwnCode)
{
    std::set<std::string> codes;
    for (int k = static_cast<int>(SyntaxError::EmptyDocument); k <= static_cast<int>(SyntaxError::TooDeep); ++k) {
        const std::string code = jsonxx::syntaxErrorCode(static_cast<SyntaxError>(k));
        EXPECT_FALSE(code.empty()) << k;
        // insert gives false in second when the code is already in the set, which is how two kinds
        // sharing one code show up.
        EXPECT_TRUE(codes.insert(code).second) << code;
    }
    // Pins one spelling, since the loop would be content with any distinct words.
    EXPECT_EQ(std::string(jsonxx::syntaxErrorCode(SyntaxError::QuotedName)), "quoted-name");
}

TEST(ParseFailure, EachParseStartsAfreshAndOnlyTheFirstFailureCounts)
{
    jsonxx::Object object;
    ASSERT_FALSE(object.parse("{a: #}"));
    ASSERT_TRUE(object.parse("{a: 1}"));
    EXPECT_EQ(jsonxx::parseFailure().line, 0u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "");
    // The value fails first; the objects around it fail after and leave it.
    ASSERT_FALSE(object.parse("{a: {b: [1, {c: @}]}}"));
    // The '@' is the 17th character. The object holding c, the array around it and the outer
    // objects fail as a consequence, and none of them may replace this position or reason.
    EXPECT_EQ(jsonxx::parseFailure().column, 17u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "expected a value, found '@'");
}

TEST(ParseFailure, LinenobufStreamRecordsDetailsAfterAClear)
{
    jsonxx::Object object;
    // A failed parse from text comes first so that there is something to clear; the stream parse
    // below then has to fill an empty report by itself.
    ASSERT_FALSE(object.parse("{#"));
    jsonxx::clearParseFailure();
    EXPECT_EQ(jsonxx::parseErrorText(), "");
    std::stringbuf source("{a:1,\n\n \"b\": 2}");
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    EXPECT_FALSE(object.parse(in));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: 3\n");
    EXPECT_EQ(jsonxx::parseFailure().column, 2u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "quoted member name");
}

// A value's line is the one its own first character stands on, not that of its member name or of
// its end. The numbers beside the text are its lines, counted from 1.
TEST(ValueLines, EachValueKnowsItsFirstLineAndCopiesKeepIt)
{
    const std::string text = "// frame\n"                            // 1
                             "{\n"                                   // 2
                             "  name: 'base', n: 12, t: true,\n"     // 3
                             "  list: [\n"                           // 4
                             "    { a: null },\n"                    // 5
                             "    // a comment before the element\n" // 6
                             "    \"two\\nlines\",\n"                // 7
                             "  ],\n"                                // 8
                             "  late:\n"                             // 9
                             "    { x: 'x\n"                         // 10
                             "y' },\n"                               // 11
                             "  empty: ,\n"                          // 12
                             "}\n";
    jsonxx::Object object;
    ASSERT_TRUE(object.parse(text));
    const auto& m = object.members();
    EXPECT_EQ(m.at("name")->line(), 3u);
    EXPECT_EQ(m.at("n")->line(), 3u);
    EXPECT_EQ(m.at("t")->line(), 3u);
    EXPECT_EQ(m.at("list")->line(), 4u);
    const jsonxx::Array& list = object.get<jsonxx::Array>("list");
    EXPECT_EQ(list.elements()[0]->line(), 5u);
    EXPECT_EQ(list.get<jsonxx::Object>(0).members().at("a")->line(), 5u);
    EXPECT_EQ(list.elements()[1]->line(), 7u);
    EXPECT_EQ(m.at("late")->line(), 10u);
    EXPECT_EQ(object.get<jsonxx::Object>("late").members().at("x")->line(), 10u);
    // A value left out before ',' is stored as null and still gets a line.
    EXPECT_EQ(m.at("empty")->line(), 12u);

    jsonxx::Object copy;
    // Merging and copying a Value have to carry the lines along, nested values included: the
    // second element of the copied list still answers 7.
    copy.merge(object);
    EXPECT_EQ(copy.members().at("late")->line(), 10u);
    jsonxx::Value value(*m.at("list"));
    EXPECT_EQ(value.line(), 4u);
    EXPECT_EQ(value.get<jsonxx::Array>().elements()[1]->line(), 7u);
    EXPECT_EQ(jsonxx::Value("made").line(), 0u) << "values not parsed have no line";

    // A plain stream counts no lines: its values have none.
    std::istringstream in(text);
    // This parse refills the object, so it has to come after the checks on the tree that has
    // lines.
    ASSERT_TRUE(object.parse(in));
    EXPECT_EQ(object.members().at("late")->line(), 0u);
}

} // namespace
