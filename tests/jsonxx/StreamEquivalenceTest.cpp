// The parser runs on stream buffers directly, standing in for the standard
// input stream operations it is defined by. These tests run the same grammar
// over a real std::istream and demand identical outcomes: result, tree,
// report, stream state, line count and the unread rest of the text.

#include "Describe.h"
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <istream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The operations as the standard stream performs them.
class IstreamStream {
public:
    // The cast gives null when the buffer is not a linenobuf, and the line functions below then
    // answer with zeros or defaults. The stream is held by reference and must outlive this object.
    explicit IstreamStream(std::istream& in) : in_(in), lines_(dynamic_cast<jsonxx::linenobuf*>(in.rdbuf())) {}

    unsigned state() const { return static_cast<unsigned>(in_.rdstate()); }
    bool good() const { return in_.good(); }
    bool eof() const { return in_.eof(); }
    void clear() { in_.clear(); }
    // clear with an argument replaces the whole set of flags, so a flag that is set now but
    // missing in state goes away.
    void restore(unsigned state) { in_.clear(static_cast<std::ios::iostate>(state)); }
    bool countsLines() const { return lines_ != nullptr; }
    uint32_t line() const { return lines_ ? lines_->editorLine() : 0; }
    // The numbers go into Mark by position, so their order here is tied to that of its fields.
    jsonxx::detail::Mark mark() const
    {
        if (!lines_) return {};
        return {lines_->editorLine(), lines_->line(), lines_->column(), lines_->offset()};
    }
    // mark() has already read its numbers from the buffer, so nothing is left to fill in later.
    void resolve(jsonxx::detail::Mark&) const {}
    // Takes the current character, looks at the next and steps back. It works on the buffer, so
    // meeting the end of the text sets no flag on the stream. When there is no current character
    // nothing was taken, and there is nothing to step back over.
    int peekSecond()
    {
        std::streambuf* buffer = in_.rdbuf();
        if (buffer->sbumpc() == std::char_traits<char>::eof()) return std::char_traits<char>::eof();
        const int c = buffer->sgetc();
        buffer->sungetc();
        return c;
    }
    // Returns the letters at the mark, up to limit, or nothing once the buffer has moved off the
    // mark. The letters are taken for good: with a limit of 3 and the text image it returns ima
    // and leaves the buffer at g.
    std::string wordAt(const jsonxx::detail::Mark& mark, size_t limit)
    {
        std::string word;
        if (!lines_ || lines_->offset() != mark.offset) return word;
        for (int c = lines_->sgetc(); word.size() < limit && jsonxx::detail::isLetter(c); c = lines_->snextc())
            word += static_cast<char>(c);
        return word;
    }
    // Takes all three bytes or none. Each byte taken before a mismatch has its own sungetc: for EF
    // BB { the inner one steps back to BB and the outer one to EF. Looking through the buffer also
    // keeps an empty text from setting eofbit here, as peek() on the stream would.
    bool skipByteOrderMark()
    {
        std::streambuf* buffer = in_.rdbuf();
        if (!in_.good() || buffer->sgetc() != 0xEF) return false;
        buffer->sbumpc();
        if (buffer->sgetc() == 0xBB) {
            buffer->sbumpc();
            if (buffer->sgetc() == 0xBF) {
                buffer->sbumpc();
                return true;
            }
            buffer->sungetc();
        }
        buffer->sungetc();
        return false;
    }
    void skipWs() { in_ >> std::ws; }
    bool get(char& ch) { return bool(in_.get(ch)); }
    int peek() { return in_.peek(); }
    void putback(char ch) { in_.putback(ch); }
    void unget() { in_.unget(); }
    bool plainMismatch(char) { return false; } // always the full matching steps
    void takeStringRun(std::string&, char) {}  // always one character at a time
    void takeNameRun(std::string&) {}
    // The second parameter is there for the shared interface and is not used. Reaching the end of
    // the text right behind a good number sets eofbit but not failbit, so that counts as success.
    bool extractNumber(double& value, std::string&)
    {
        in_ >> value;
        return !in_.fail();
    }

private:
    std::istream& in_;
    jsonxx::linenobuf* lines_;
};

// What can be observed of one parse, copied out so that two runs can be compared after the
// thread's report has been overwritten.
struct Outcome {
    bool ok;
    std::string tree;
    std::string report;
    unsigned state;
    uint32_t line;
    std::string rest;
    uint32_t failureLine;
    uint32_t failureColumn;
    uint64_t failureOffset;
    std::string failureReason;
};

// Reads this thread's report, so it must be called before the next parse on the thread. The values
// are placed by position and follow the order of Outcome's fields.
Outcome outcome(bool ok, const jsonxx::Object& object, unsigned state, uint32_t line, std::string rest)
{
    const jsonxx::ParseFailure& failure = jsonxx::parseFailure();
    return {ok,   describe(object), jsonxx::parseErrorText(), state,          line,
            rest, failure.line,     failure.column,           failure.offset, failure.reason};
}

// The character stays an int until it has been compared. A byte FF comes back as 255 and differs
// from the end value, whereas a signed char would turn it into -1 and end the loop early.
std::string drain(std::stringbuf& source)
{
    std::string rest;
    for (int c = source.sbumpc(); c != std::char_traits<char>::eof(); c = source.sbumpc()) rest += static_cast<char>(c);
    return rest;
}

Outcome parseWithIstream(const std::string& text)
{
    std::stringbuf source(text, std::ios::in);
    jsonxx::linenobuf lines(&source);
    std::istream in(&lines);
    jsonxx::Object cleared;
    cleared.parse("{}"); // empties this thread's report
    IstreamStream stream(in);
    jsonxx::detail::Reader<IstreamStream> reader(stream);
    jsonxx::Object object;
    bool ok = reader.document(object);
    // drain reads source underneath lines, so it moves neither the line count nor the stream's
    // flags, and the order in which these arguments are evaluated does not matter.
    return outcome(ok, object, stream.state(), lines.line(), drain(source));
}

// Takes the same steps as parseWithIstream with the parser's own stream type in place of the
// adapter. Keep the two alike, or a difference in set-up will look like a difference between the
// streams.
Outcome parseWithBuffer(const std::string& text)
{
    using Stream = jsonxx::detail::BufStream<jsonxx::detail::LinenoAccess>;
    std::stringbuf source(text, std::ios::in);
    jsonxx::linenobuf lines(&source);
    jsonxx::Object cleared;
    cleared.parse("{}");
    Stream stream(jsonxx::detail::LinenoAccess{&lines}, 0);
    jsonxx::detail::Reader<Stream> reader(stream);
    jsonxx::Object object;
    bool ok = reader.document(object);
    return outcome(ok, object, stream.state(), lines.line(), drain(source));
}

// Runs a text three ways and demands agreement. Both stream runs are finished and copied before
// the parse from text, which replaces the thread's report. That last run has no stream, so its
// flags, line count and unread rest are not compared.
void expectSameOutcome(const std::string& text)
{
    Outcome expected = parseWithIstream(text);
    Outcome actual = parseWithBuffer(text);
    SCOPED_TRACE(describeString(text));
    EXPECT_EQ(actual.ok, expected.ok);
    EXPECT_EQ(actual.tree, expected.tree);
    EXPECT_EQ(actual.report, expected.report);
    EXPECT_EQ(actual.state, expected.state);
    EXPECT_EQ(actual.line, expected.line);
    EXPECT_EQ(actual.rest, expected.rest);

    EXPECT_EQ(actual.failureLine, expected.failureLine);
    EXPECT_EQ(actual.failureColumn, expected.failureColumn);
    EXPECT_EQ(actual.failureOffset, expected.failureOffset);
    EXPECT_EQ(actual.failureReason, expected.failureReason);

    // The parse from text, which runs on the text itself, gives the same
    // result and the same report, down to the column and the reason.
    jsonxx::Object object;
    EXPECT_EQ(object.parse(text), expected.ok);
    EXPECT_EQ(describe(object), expected.tree);
    EXPECT_EQ(jsonxx::parseErrorText(), expected.report);
    EXPECT_EQ(jsonxx::parseFailure().line, expected.failureLine);
    EXPECT_EQ(jsonxx::parseFailure().column, expected.failureColumn);
    EXPECT_EQ(jsonxx::parseFailure().offset, expected.failureOffset);
    EXPECT_EQ(jsonxx::parseFailure().reason, expected.failureReason);
}

TEST(StreamEquivalence, NumbersConvertLikeTheStandardExtraction)
{
    const char* tokens[] = {
        "0",
        "-0",
        "+0",
        "007",
        "1.5",
        "-1.5e3",
        "+5",
        ".5",
        "5.",
        "-.5e-3",
        "1e",
        "1e+",
        "1E-",
        "1ee5",
        "1e5e5",
        "1.2.3",
        ".",
        "+.",
        "-",
        "+",
        "+-1",
        "e5",
        ".e5",
        "0e5",
        "00.00",
        "1e400",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "0x1p3",
        "1,5",
        "1 5",
        "9007199254740993",
        "0.1",
        "123456789012345678901234567890",
        "3.14159265358979323846264338327950288",
        "1e0000000000000000000001",
        "-0.0e-0",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        std::istringstream standard(token);
        // Both results start at -1, so after a failed conversion the two also have to agree on
        // what was written to the value.
        double expected = -1;
        standard >> expected;

        std::stringbuf source(token, std::ios::in);
        jsonxx::detail::BufStream<jsonxx::detail::StreambufAccess> stream({&source}, 0);
        double actual = -1;
        std::string scratch;
        bool ok = stream.extractNumber(actual, scratch);

        EXPECT_EQ(ok, !standard.fail());
        EXPECT_EQ(stream.state(), static_cast<unsigned>(standard.rdstate()));
        // Compares the bits, because == would take -0 and 0 for equal and lose the sign.
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << actual << " vs " << expected;
        standard.clear();
        // The unread rest has to match as well: after 1.2.3 it is ".3", as the number ends at the
        // second point.
        EXPECT_EQ(drain(source), std::string(std::istreambuf_iterator<char>(standard), {}));
    }
    // The digits alone are worth about 7.8e399, beyond the range of a double, but with the
    // exponent the value is about 7.8e99. A conversion that ignored the exponent until the end
    // would overflow.
    std::string longDigits(400, '7');
    expectSameOutcome("{a:" + longDigits + "." + longDigits + "e-300}");
}

// Documents cut off at one point after another, then comments, line ends and byte-order marks in
// awkward places. As C strings these cannot hold a zero byte.
TEST(StreamEquivalence, HandPickedDocuments)
{
    const char* documents[] = {
        "{}",
        "",
        "{",
        "}",
        "{a",
        "{a:",
        "{a:1",
        "{a:1,",
        "{a:nul",
        "{a:tru",
        "{a:t",
        "{a:'x",
        "{a:'x\\",
        "{a:'\\u00",
        "{a:1}//",
        "{a:1//",
        "{a:1/",
        "{a:/",
        "{/",
        "{a:[",
        "{a:[1",
        "{a:[1,",
        "{a:[1,]",
        "{a:-",
        "{a:1e",
        "{a:1e+",
        "{ab cd:1}",
        "{ab\n:1}",
        "{a:1,\n// c\nb:2}",
        "{a:[1,\n{b:#}]}",
        "{a:b}",
        "{a:{}}",
        "{a:{b:}}",
        "{a://\n1}",
        "{a:1 //\n}",
        "{a:1} x",
        "{\n\n\n",
        "{a:'\n\n'",
        "{a:[\n,\n,\n]}",
        "{$:1,_:2}",
        "{a:true,b:false,c:null,d:,e:[],f:{}}",
        "{a:1\r\n,\r\nb:2\r\n}",
        "{a:1\r,\rb:#}",
        "\xEF\xBB\xBF{a:[1,],\r b: True}",
        "\xEF\xBB{}",
        "{a:'x\r y', b: 1 c: 2}",
        "{a:\"\\u0041\\/\"}",
        // Runs of plain characters broken by the other quote, an escaped
        // delimiter, a line feed, a space inside a name, the end of the text.
        "{ab$_9 cd:'x\\'y\"z\n w',e_$:\"q'r\\\"s\"}",
        "{name_with_digits_0123456789:'an unterminated run of text",
    };
    for (const char* document : documents) expectSameOutcome(document);
}

TEST(StreamEquivalence, RandomDocuments)
{
    // Fragments that meet the grammar's corners: partial tokens, comments,
    // quotes, escapes, signs and line ends.
    const std::vector<std::string> pieces = {
        "{",
        "{",
        "}",
        "}",
        "[",
        "]",
        ":",
        ":",
        ",",
        ",",
        "'",
        "\"",
        "\\",
        "\\u",
        "/",
        "//c\n",
        "//",
        "\n",
        "\r",
        " ",
        "\t",
        "a",
        "b1",
        "$",
        "_",
        "-",
        "+",
        ".",
        "e",
        "E",
        "0",
        "1",
        "25",
        "true",
        "false",
        "null",
        "tr",
        "nul",
        "#",
        "x",
        "'s'",
        "\"t\"",
        "-1.5e3",
        "1e",
        "{a:",
        "[1,",
        "00",
        "\\u0041",
        // Faults an author makes, and bytes that are no ASCII.
        "True",
        "None",
        "/*",
        "\r\n",
        ",]",
        "\xEF\xBB\xBF",
        "\xC3\xA9",
        "\xFF",
    };
    // The fixed seed gives the same documents on each run with one standard library, so a failure
    // can be repeated. Another library may turn the same numbers into other picks.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    // Zero is a valid draw and leaves the bare '{' as the document.
    std::uniform_int_distribution<int> length(0, 30);
    for (int i = 0; i < 20000; ++i) {
        // The opening brace gets the parse past the check for an object, so the random pieces meet
        // the grammar inside it.
        std::string text = "{";
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        expectSameOutcome(text);
        // Stops at the first text that differs, so the log shows one document and not thousands.
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace
