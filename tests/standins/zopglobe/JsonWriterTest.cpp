// The viewer's JSON writer and the descriptor buffer its output goes through.
#include "JsonWriter.h"
#include "StandardOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using zopglobe::DescriptorBuffer;
using zopglobe::JsonWriter;

TEST(JsonWriter, QuotesEveryKindOfByte)
{
    struct Case {
        // Strings rather than char pointers, so that a row can hold a null byte by giving its
        // length.
        std::string text, quoted;
    };
    const std::vector<Case> cases{
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"ab\"c\x01", "\"ab\\\"c\\u0001\""},
        {"quo\"te\\back", "\"quo\\\"te\\\\back\""},
        {std::string("\x01\n\x1f\x7f", 4), "\"\\u0001\\u000a\\u001f\x7f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        // Valid sequences of two, three and four bytes stay as they are.
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d\""},
        // Stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated.
        {"a\x80z\xc0\x80\xed\xa0\x80\xf5\x80\x80\x80\xe2\x82",
         "\"a\\ufffdz\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        // Long runs go eight bytes at a time: specials at every place of a word.
        {"0123456\"89abcdef\\hijklmnopqrstu\nwxyz", "\"0123456\\\"89abcdef\\\\hijklmnopqrstu\\u000awxyz\""},
        {"abcdefgh\xc3\xa9ijklmnop\x9b", "\"abcdefgh\xc3\xa9ijklmnop\\ufffd\""},
        {"~~~~~~~~ !#[]{}\x7f\x7f", "\"~~~~~~~~ !#[]{}\x7f\x7f\""},
        // A plain tail after a plain word, and one after a word that is not.
        {"0123456789abcdefXYZ", "\"0123456789abcdefXYZ\""},
        {"abcdefgh\"ijklmnopqrs", "\"abcdefgh\\\"ijklmnopqrs\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonWriter::quote(c.text), c.quoted) << c.quoted;
}

// Six significant digits, so a number needn't read back as the same value: 1234567 becomes
// 1.23457e+06. Infinity and NaN have no JSON form and become null.
TEST(JsonWriter, NumbersAsPercentG)
{
    const std::vector<std::pair<double, const char*>> cases{
        {0.0, "0"},
        {-0.0, "-0"},
        {0.5, "0.5"},
        {0.68000000715255737305, "0.68"},
        {100000.0, "100000"},
        {1234567.0, "1.23457e+06"},
        {1e21, "1e+21"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonWriter::numberText(c.first), c.second) << c.second;
}

TEST(JsonWriter, LaysOutNestedDocuments)
{
    std::ostringstream out;
    {
        JsonWriter json(out);
        // A Name can be reused as a key; this one holds a quote, so each use has to come out
        // escaped.
        static const JsonWriter::Name named("na\"me");
        json.beginObject();
        json.member(named, "first");
        json.key("empty");
        json.beginObject();
        json.endObject();
        json.key(named);
        json.beginArray();
        // Written as a subtraction because 9223372036854775808 itself doesn't fit a signed 64-bit
        // integer.
        json.value(int64_t(-9223372036854775807 - 1));
        json.value(true);
        // The cast selects the text overload; a null text is written as null, not as an empty
        // string.
        json.value(static_cast<const char*>(nullptr));
        json.value(0.25);
        json.beginArray();
        json.endArray();
        json.endArray();
        json.member(named, "la\tst");
        json.endObject();
        json.finish();
    }
    // Empty containers stay on one line as {} and [], and finish() leaves a newline after the last
    // brace.
    EXPECT_EQ(out.str(), "{\n  \"na\\\"me\": \"first\",\n  \"empty\": {},\n  \"na\\\"me\": [\n    "
                         "-9223372036854775808,\n    true,\n    null,\n"
                         "    0.25,\n    []\n  ],\n  \"na\\\"me\": \"la\\u0009st\"\n}\n");
}

// Elements written apart (by a writer made for their place) and placed with
// raw() give the document written in one go, wherever the split falls, also
// with pieces larger than the writer's buffer.
TEST(JsonWriter, PlacesElementsWrittenApart)
{
    // Every third element, from 0 on, carries 70000 characters, and odd ones have a filled list,
    // so pieces differ in size and shape.
    const auto element = [](JsonWriter& json, int i) {
        json.beginObject();
        json.key("i");
        json.value(int64_t(i));
        json.key("text");
        json.value(std::string(i % 3 == 0 ? 70000 : 5, 'x'));
        json.key("list");
        json.beginArray();
        if (i % 2) json.value(true);
        json.endArray();
        json.endObject();
    };
    // Elements from apartFrom up to but not including apartTo go through a second writer, the
    // others straight into the document. With apartFrom equal to count nothing is written apart,
    // which gives the reference text.
    const auto document = [&](int count, int apartFrom, int apartTo) {
        std::ostringstream out;
        JsonWriter json(out);
        json.beginObject();
        json.key("layers");
        json.beginArray();
        for (int i = 0; i < count;) {
            if (i < apartFrom || i >= apartTo) {
                element(json, i++);
                continue;
            }
            std::ostringstream piece;
            {
                // Starting at the outer writer's depth gives the piece the indentation of its
                // final place.
                JsonWriter apart(piece, json.depth());
                for (; i < apartTo && i < count; ++i) element(apart, i);
            }
            // Taken after the inner writer is gone, since until then it may hold output in its
            // buffer.
            const std::string text = piece.str();
            // The outer writer still has to place the commas around the piece: before it in {2, 1,
            // 2}, after it in {2, 0, 1}.
            json.raw(text.data(), text.size());
        }
        json.endArray();
        json.endObject();
        json.finish();
        return out.str();
    };
    const struct {
        int count, apartFrom, apartTo;
    } cases[] = {{1, 0, 1}, {2, 0, 1}, {2, 1, 2}, {3, 1, 2}, {4, 0, 4}, {5, 1, 3}, {6, 3, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(document(c.count, c.apartFrom, c.apartTo), document(c.count, c.count, c.count))
            << c.count << " elements, " << c.apartFrom << " to " << c.apartTo << " apart";
}

TEST(JsonWriter, IndentsDeepDocumentsAndLongTexts)
{
    // Deeper than one piece of indentation, with texts longer than the
    // writer's buffer.
    const int depth = 40;
    const std::string big(200000, 'x');
    std::ostringstream out;
    std::string expected;
    {
        JsonWriter json(out);
        for (int d = 0; d < depth; ++d) {
            json.beginArray();
            // The outermost bracket has nothing before it. At d = 1 an array follows a text, so it
            // starts with a comma, a newline and two spaces.
            expected += (d ? ",\n" + std::string(2 * d, ' ') : std::string()) + "[";
            json.value(big);
            expected += "\n" + std::string(2 * (d + 1), ' ') + "\"" + big + "\"";
        }
        // Counts from 39 down to 0, closing the innermost array first.
        for (int d = depth; d-- > 0;) {
            json.endArray();
            expected += "\n" + std::string(2 * d, ' ') + "]";
        }
        json.finish();
    }
    EXPECT_EQ(out.str(), expected + "\n");
}

TEST(DescriptorBuffer, KeepsTheOrderOfSmallAndLargePieces)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string expected;
    {
        DescriptorBuffer buffer(fileno(file));
        std::ostream out(&buffer);
        int n = 0;
        // Sizes lie below, at and above 65536. Each piece has its own letter, 'a' to 'j', and a
        // single '|' after it, so swapped or lost output changes the text.
        for (size_t size : {1, 100, 65535, 3, 65536, 200000, 7, 65530, 10, 1}) {
            const std::string piece(size, static_cast<char>('a' + n++));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            out << '|';
            expected += piece + "|";
        }
        // Pushes out what is still buffered, so that good() also covers the last write.
        out.flush();
        EXPECT_TRUE(out.good());
    }
    // One byte more than expected, so surplus output shows up as a longer text.
    std::string written(expected.size() + 1, '\0');
    // Writing moved the descriptor's offset to the end, and read() starts from that same offset.
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    written.resize(static_cast<size_t>(read(fileno(file), &written[0], written.size())));
    std::fclose(file);
    // Compared as a bool, so a failure doesn't print two texts of 396733 bytes.
    EXPECT_TRUE(written == expected);
}

} // namespace
