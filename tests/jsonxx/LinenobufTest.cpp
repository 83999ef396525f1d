/*
 * Drives the line-counting buffer through an ordinary istream and checks its position after each
 * step. Characters are taken, looked at, given back and sought over, and the counts must follow
 * the stream both ways. A refused operation must leave them as they were.
 */
#include <jsonxx.h>

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

namespace {

TEST(Linenobuf, CountsLineFeedsTakenAndGivenBack)
{
    std::stringbuf source("a\nb\r\nc\rd\n", std::ios::in);
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    // Line number after each character taken.
    const std::string text = "a\nb\r\nc\rd\n";
    // Only a line feed raises this count: the carriage return before c's line feed and the lone
    // one after c leave it alone.
    const unsigned expected[] = {1, 2, 2, 2, 3, 3, 3, 3, 4};
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(in.peek(), text[i]);
        EXPECT_EQ(lines.line(), i == 0 ? 1u : expected[i - 1]) << "looking changes nothing";
        EXPECT_EQ(in.get(), text[i]);
        EXPECT_EQ(lines.line(), expected[i]) << i;
    }
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    // Reading past the end set the fail bit, and with it still set the unget below would do
    // nothing.
    in.clear();

    in.unget(); // the final line feed
    EXPECT_EQ(lines.line(), 3u);
    EXPECT_EQ(in.get(), '\n');
    EXPECT_EQ(lines.line(), 4u);
    in.putback('\n');
    EXPECT_EQ(lines.line(), 3u);
    in.putback('d');
    EXPECT_EQ(lines.line(), 3u);
    EXPECT_TRUE(in.good());
    in.putback('x'); // not the character there: refused, nothing changes
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(lines.line(), 3u);
}

TEST(Linenobuf, OnlyASeekToTheStartIsSupported)
{
    std::stringbuf source("x\ny\nz", std::ios::in);
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    EXPECT_EQ(lines.line(), 3u);

    // A refused seek must move neither the position nor the count, so after both failures z is
    // still the next character.
    in.seekg(2);
    EXPECT_TRUE(in.fail());
    in.clear();
    in.seekg(1, std::ios::cur);
    EXPECT_TRUE(in.fail());
    in.clear();
    EXPECT_EQ(lines.line(), 3u);
    EXPECT_EQ(in.get(), 'z');

    in.seekg(0);
    EXPECT_EQ(lines.line(), 1u);
    EXPECT_EQ(in.get(), 'x');
    in.seekg(0, std::ios::beg);
    EXPECT_EQ(in.get(), 'x');
    EXPECT_EQ(in.get(), '\n');
    EXPECT_EQ(lines.line(), 2u);
}

TEST(Linenobuf, EditorLinesAndColumnsInCharacters)
{
    // A lone carriage return, a two-byte character, CR LF, LF.
    const std::string text = "a\r\xC3\xA9x\r\ny\n";
    std::stringbuf source(text, std::ios::in);
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    struct Place {
        unsigned line, editorLine, column;
    };
    // After each character taken.
    const Place expected[] = {{1, 1, 2}, {1, 2, 1}, {1, 2, 2}, {1, 2, 2}, {1, 2, 3},
                              {1, 3, 1}, {2, 3, 1}, {2, 3, 2}, {3, 4, 1}};
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(in.get(), static_cast<unsigned char>(text[i]));
        EXPECT_EQ(lines.line(), expected[i].line) << i;
        EXPECT_EQ(lines.editorLine(), expected[i].editorLine) << i;
        EXPECT_EQ(lines.column(), expected[i].column) << i;
        EXPECT_EQ(lines.offset(), i + 1);
    }
    in.unget(); // the final line feed: back to where it stood
    EXPECT_EQ(lines.line(), 2u);
    EXPECT_EQ(lines.editorLine(), 3u);
    EXPECT_EQ(lines.column(), 2u);
    EXPECT_EQ(lines.offset(), text.size() - 1);
}

} // namespace
