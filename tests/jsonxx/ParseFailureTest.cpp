// Where and why a parse from text failed, beside the "error on line" text,
// and the line each parsed value starts on.
#include <jsonxx.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct FailureCase {
    const char* name;
    std::string text;
    uint32_t line;
    uint32_t column;
    std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureCases : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureCases, LineColumnAndReason)
{
    const FailureCase& c = GetParam();
    jsonxx::Object object;
    EXPECT_FALSE(object.parse(c.text));
    EXPECT_EQ(jsonxx::parseErrorText(), "error on line: " + std::to_string(c.line) + "\n")
        << "the text stays as it was";
    const jsonxx::ParseFailure& failure = jsonxx::parseFailure();
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(failure.column, c.column);
    EXPECT_EQ(failure.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureCases,
    ::testing::Values(
        FailureCase{"Empty", "", 1, 1, "the document is empty"},
        FailureCase{"OnlyComments", "// nothing\n// here\n", 3, 1, "the document is empty"},
        FailureCase{"NotAnObject", "\n  [1]", 2, 3, "expected '{' at the start of the document, found '['"},
        FailureCase{"QuotedName", "{\n  layers: [],\n  \"styles\": 'city',\n}", 3, 3, "quoted member name"},
        FailureCase{"ApostropheName", "{ 'a': 1 }", 1, 3, "quoted member name"},
        FailureCase{"CommentAfterComma", "{a: 1,\n // note\n b: 2}", 2, 2,
                    "a comment directly after ',' (no comment may stand before a member name)"},
        FailureCase{"BadNameStart", "{a: 1, 9b: 2}", 1, 8, "expected a member name or '}', found '9'"},
        FailureCase{"MissingColon", "{alpha 1}", 1, 10,
                    "expected ':' after the member name 'alpha1', found the end of the document"},
        FailureCase{"UnreadableValue", "{\n  layers: [\n    { name: 'x', type: # }\n  ]\n}", 3, 24,
                    "expected a value, found '#'"},
        FailureCase{"NonAsciiValue", "{a: \xc3\xa9}", 1, 5, "expected a value, found byte 0xC3"},
        FailureCase{"MissingComma", "{a: 1\n b: 2}", 2, 2, "expected ',' or '}', found 'b'"},
        FailureCase{"Unclosed", "{a: {b: 1}", 1, 11, "expected ',' or '}', found the end of the document"},
        FailureCase{"OpenString", "{a: 'x,\n b: 2}\n", 3, 1, "the string that starts on line 1 is never closed"},
        FailureCase{"TooDeep", "{a:" + std::string(jsonxx::kMaxDepth, '[') + "{", 1, 4 + jsonxx::kMaxDepth - 1,
                    "objects and arrays nested deeper than 512 levels"}),
    [](const auto& info) { return info.param.name; });

TEST(ParseFailure, EachParseStartsAfreshAndOnlyTheFirstFailureCounts)
{
    jsonxx::Object object;
    ASSERT_FALSE(object.parse("{a: #}"));
    ASSERT_TRUE(object.parse("{a: 1}"));
    EXPECT_EQ(jsonxx::parseFailure().line, 0u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "");
    // The value fails first; the objects around it fail after and leave it.
    ASSERT_FALSE(object.parse("{a: {b: [1, {c: @}]}}"));
    EXPECT_EQ(jsonxx::parseFailure().column, 17u);
    EXPECT_EQ(jsonxx::parseFailure().reason, "expected a value, found '@'");
}

TEST(ParseFailure, LinenobufStreamRecordsDetailsAfterAClear)
{
    jsonxx::Object object;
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
    EXPECT_EQ(m.at("empty")->line(), 12u);

    jsonxx::Object copy;
    copy.merge(object);
    EXPECT_EQ(copy.members().at("late")->line(), 10u);
    jsonxx::Value value(*m.at("list"));
    EXPECT_EQ(value.line(), 4u);
    EXPECT_EQ(value.get<jsonxx::Array>().elements()[1]->line(), 7u);
    EXPECT_EQ(jsonxx::Value("made").line(), 0u) << "values not parsed have no line";

    // A plain stream counts no lines: its values have none.
    std::istringstream in(text);
    ASSERT_TRUE(object.parse(in));
    EXPECT_EQ(object.members().at("late")->line(), 0u);
}

} // namespace
