/*
 * Runs the JSON reader over text in memory or over a stream, and keeps the outcome in per-thread
 * variables. Both parse overloads wrap their input in a BufStream and let a Reader fill the
 * object. recordError stores a failure as a report text and as a structured record, so callers
 * must fetch either one on the thread that parsed, before a later parse there replaces it. Numbers
 * go through from_chars first, with a C-locale strtod as the slow path.
 */
#include "JsonReader.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#if defined(__GLIBC__)
#include <locale.h>
#endif

namespace jsonxx {

namespace {
// One report per thread, so parses on several threads never mix them.
thread_local std::string errorText;
thread_local ParseFailure failure;
// Written by the text overload of parse alone; a stream parse leaves the previous value standing.
thread_local uint64_t parsedEnd = 0;
// The innermost live RepeatedMembers of this thread, or null when there is none.
thread_local RepeatedMembers* repeatSink = nullptr;

#if defined(__GLIBC__)
locale_t classicLocale()
{
    // Created once on first use and kept for the life of the process. With it, "1.5" converts
    // fully even if the program's locale uses a decimal comma, where plain strtod would stop at
    // the point.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}
#endif

// What the standard extraction does after gathering the characters: the C
// conversion of the whole text; an overflow fails.
bool convertSlowly(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
#if defined(__GLIBC__)
    value = strtod_l(begin, &end, classicLocale());
#else
    value = std::strtod(begin, &end);
#endif
    // The whole text must be consumed: "1.5x" leaves end at the x, giving 0 and false.
    if (end == begin || *end != '\0') {
        value = 0;
        return false;
    }
    // "1e999" converts to infinity, so the caller gets the largest finite double together with
    // false. Underflow is not tested: "1e-400" succeeds with whatever tiny value or zero strtod
    // returns.
    if (value == std::numeric_limits<double>::infinity()) {
        value = std::numeric_limits<double>::max();
        return false;
    }
    if (value == -std::numeric_limits<double>::infinity()) {
        value = -std::numeric_limits<double>::max();
        return false;
    }
    return true;
}

} // namespace

const std::string& parseErrorText() { return errorText; }

const ParseFailure& parseFailure() { return failure; }

void clearParseFailure()
{
    errorText.clear();
    failure = ParseFailure();
}

const char* syntaxErrorCode(SyntaxError kind)
{
    // Without a default case, compilers can warn when a new enumerator has no code here.
    switch (kind) {
    case SyntaxError::None: return "";
    case SyntaxError::EmptyDocument: return "empty-document";
    case SyntaxError::NotAnObject: return "not-an-object";
    case SyntaxError::Encoding: return "encoding";
    case SyntaxError::QuotedName: return "quoted-name";
    case SyntaxError::CommentAfterComma: return "comment-after-comma";
    case SyntaxError::ForeignComment: return "foreign-comment";
    case SyntaxError::ForeignKeyword: return "foreign-keyword";
    case SyntaxError::UnquotedText: return "unquoted-text";
    case SyntaxError::DecimalComma: return "decimal-comma";
    case SyntaxError::MissingComma: return "missing-comma";
    case SyntaxError::MissingColon: return "missing-colon";
    case SyntaxError::UnclosedString: return "unclosed-string";
    case SyntaxError::UnexpectedEnd: return "unexpected-end";
    case SyntaxError::Unexpected: return "unexpected";
    case SyntaxError::TooDeep: return "too-deep";
    }
    return "";
}

bool stripByteOrderMark(std::string& text)
{
    // A text shorter than three bytes just compares unequal, so no length check is needed.
    if (text.compare(0, 3, "\xEF\xBB\xBF") != 0) return false;
    text.erase(0, 3);
    return true;
}

namespace detail {

bool convertNumber(const std::string& text, double& value)
{
    // from_chars rounds exactly like strtod; it rejects a leading '+' and
    // reports range errors, which take the slow path.
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    double parsed = 0;
    auto result = std::from_chars(begin, end, parsed);
    // Stopping before the end counts as a miss too. The slow path then gets the original text,
    // including any leading '+'.
    if (result.ec == std::errc() && result.ptr == end) {
        value = parsed;
        return true;
    }
    return convertSlowly(text, value);
}

// Works because recordError always writes a non-empty text and clearParseFailure empties it.
bool errorRecorded() { return !errorText.empty(); }

RepeatedMembers* repeatedMembers() { return repeatSink; }

// Replaces any earlier error; a caller that wants to keep the first one must ask errorRecorded
// beforehand.
void recordError(const Mark& at, SyntaxError kind, std::string&& reason)
{
    errorText = "error on line: ";
    // The text reports feedLine while the record below keeps line; these are separate counts in
    // the mark, so don't swap them.
    errorText += std::to_string(at.feedLine);
    errorText += '\n';
    failure.line = at.line;
    failure.column = at.column;
    failure.offset = at.offset;
    failure.kind = kind;
    failure.reason = std::move(reason);
}

} // namespace detail

bool Object::parse(const std::string& text)
{
    clearParseFailure();
    detail::BufStream<detail::TextAccess> in(detail::TextAccess(text.data(), text.data() + text.size()), 0);
    detail::Reader<detail::BufStream<detail::TextAccess>> reader(in);
    const bool ok = reader.document(*this);
    // Zero after a failure, so parsedLength never returns the length of an earlier successful
    // parse.
    parsedEnd = ok ? reader.offset() : 0;
    return ok;
}

uint64_t parsedLength() { return parsedEnd; }

// Instances nest: each remembers the sink it displaced and its destructor puts that one back. They
// must therefore be destroyed in reverse order of creation, on the same thread, as local variables
// are.
RepeatedMembers::RepeatedMembers() : previous_(repeatSink) { repeatSink = this; }

RepeatedMembers::~RepeatedMembers() { repeatSink = previous_; }

bool Object::parse(std::istream& stream)
{
    std::streambuf* buffer = stream.rdbuf();
    if (!buffer) {
        reset();
        stream.setstate(std::ios::failbit);
        return false;
    }
    bool ok = false;
    unsigned state = 0;
    // A stream over a linenobuf counts lines and reports like a parse from
    // text (without emptying the report first).
    if (auto* lines = dynamic_cast<linenobuf*>(buffer)) {
        detail::BufStream<detail::LinenoAccess> in(detail::LinenoAccess{lines}, stream.rdstate());
        detail::Reader<detail::BufStream<detail::LinenoAccess>> reader(in);
        ok = reader.document(*this);
        state = in.state();
    } else {
        detail::BufStream<detail::StreambufAccess> in(detail::StreambufAccess{buffer}, stream.rdstate());
        detail::Reader<detail::BufStream<detail::StreambufAccess>> reader(in);
        ok = reader.document(*this);
        state = in.state();
    }
    try {
        // clear() replaces the stream's bits instead of adding to them; the state handed back was
        // seeded from rdstate() when the BufStream was built.
        stream.clear(static_cast<std::ios::iostate>(state));
    } catch (...) {
        // The caller's exception mask must not turn a failed parse into a
        // throw; the state bits are set all the same.
    }
    return ok;
}

// ---- linenobuf ------------------------------------------------------------

linenobuf::int_type linenobuf::pbackfail(int_type c)
{
    // An eof argument is how sungetc asks to step back without naming a character; otherwise c is
    // the character to put back.
    if (traits_type::eq_int_type(c, traits_type::eof())) return undo();
    return giveBack(traits_type::to_char_type(c));
}

linenobuf::pos_type linenobuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    // Rewinding to the start is the one move supported, because the line count can then simply
    // restart. Anything else returns -1, including the zero offset from the current position that
    // tellg uses.
    if (off == 0 && dir == std::ios_base::beg) {
        count_ = detail::LineCount();
        return source_->pubseekoff(off, dir, which);
    }
    return pos_type(off_type(-1));
}

linenobuf::pos_type linenobuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    // Same rule for absolute positions: seekg(0) arrives here and resets the count along with the
    // source.
    if (pos == pos_type(0)) {
        count_ = detail::LineCount();
        return source_->pubseekpos(pos, which);
    }
    return pos_type(off_type(-1));
}

} // namespace jsonxx
