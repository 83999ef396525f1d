#ifndef JSONXX_JSONREADER_H
#define JSONXX_JSONREADER_H 1

// The parser of the document dialect, written against a small stream
// interface so that it can run straight on a stream buffer (no sentry, locale
// or virtual call per character) while behaving exactly like the standard
// input stream operations it is defined by. Internal to jsonxx.

#include "jsonxx.h"

#include <ios>
#include <string>

namespace jsonxx {
namespace detail {

constexpr int kEof = std::char_traits<char>::eof();

// Whitespace of the classic locale.
inline bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// What a member name keeps.
inline bool isNameChar(int c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$'; }

// Converts the text gathered by the number reader the way the standard
// extraction of a double does (classic locale); false where it fails.
bool convertNumber(const std::string& text, double& value);

// Where a failure stands. `line` (as an editor shows it) and `offset` are
// taken when the failure happens; `feedLine` (by line feeds alone) and
// `column` (in characters) may be filled only when the failure is reported
// (see resolve()), so that a failure the parse recovers from costs little.
struct Mark {
    uint32_t line = 0;
    uint32_t feedLine = 0;
    uint32_t column = 0;
    uint64_t offset = 0;
};

// True when a report from an earlier parse is there (a parse through a
// linenobuf adds none then).
bool errorRecorded();
// Records "error on line: <at.feedLine>\n" and the failure's details for the
// calling thread.
void recordError(const Mark& at, SyntaxError kind, std::string&& reason);
// The calling thread's innermost live RepeatedMembers, or null.
RepeatedMembers* repeatedMembers();

// Stream buffer access through the public stream buffer interface.
struct StreambufAccess {
    std::streambuf* buffer;
    int look() { return buffer->sgetc(); }
    int take() { return buffer->sbumpc(); }
    int next() { return buffer->snextc(); }
    int giveBack(char c) { return buffer->sputbackc(c); }
    int undo() { return buffer->sungetc(); }
    bool countsLines() const { return false; }
    uint32_t line() const { return 0; }
    Mark mark() const { return Mark(); }
    void resolve(Mark&) const {}
    bool reliablePutback() const { return false; }
    static constexpr bool takesRuns = false;
};

// Straight to a linenobuf, whose counting operations inline.
struct LinenoAccess {
    linenobuf* buffer;
    int look() { return buffer->look(); }
    int take() { return buffer->take(); }
    int next() { return buffer->take() == kEof ? kEof : buffer->look(); }
    int giveBack(char c) { return buffer->giveBack(c); }
    int undo() { return buffer->undo(); }
    bool countsLines() const { return true; }
    uint32_t line() const { return buffer->editorLine(); }
    Mark mark() const { return Mark{buffer->editorLine(), buffer->line(), buffer->column(), buffer->offset()}; }
    void resolve(Mark&) const {}
    bool reliablePutback() const { return false; }
    static constexpr bool takesRuns = false;
};

// Straight on the text of a parse from text: what a linenobuf over a buffer
// holding the whole text does, without either buffer in between, and able to
// take a run of plain characters at once. Only the editor's line is counted
// as characters pass; the rest of a Mark is worked out from the text when a
// failure is reported.
class TextAccess {
public:
    TextAccess(const char* begin, const char* end) : begin_(begin), cur_(begin), end_(end) {}

    int look() const { return cur_ != end_ ? static_cast<unsigned char>(*cur_) : kEof; }
    int take()
    {
        if (cur_ == end_) return kEof;
        const int c = static_cast<unsigned char>(*cur_++);
        if (c <= '\r' && endsLine(cur_ - 1)) ++line_;
        return c;
    }
    int next() { return take() == kEof ? kEof : look(); }
    // A buffer takes back only the character it gave last.
    int giveBack(char c)
    {
        if (cur_ == begin_ || cur_[-1] != c) return kEof;
        return undo();
    }
    int undo()
    {
        if (cur_ == begin_) return kEof;
        const int c = static_cast<unsigned char>(*--cur_);
        if (c <= '\r' && endsLine(cur_)) --line_;
        return c;
    }
    bool countsLines() const { return true; }
    uint32_t line() const { return line_; }
    Mark mark() const { return Mark{line_, 0, 0, static_cast<uint64_t>(cur_ - begin_)}; }
    void resolve(Mark& mark) const
    {
        const char* at = begin_ + mark.offset;
        uint32_t feeds = 0;
        for (const char* p = begin_; p != at; ++p) feeds += *p == '\n';
        const char* start = at;
        while (start != begin_ && start[-1] != '\n' && start[-1] != '\r') --start;
        uint32_t column = 1;
        for (const char* p = start; p != at; ++p) column += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        mark.feedLine = feeds + 1;
        mark.column = column;
    }
    // The character after the next one, or kEof.
    int lookSecond() const { return end_ - cur_ > 1 ? static_cast<unsigned char>(cur_[1]) : kEof; }
    // Up to `limit` letters from `mark` on, taking nothing.
    std::string wordAt(const Mark& mark, size_t limit) const
    {
        const char* p = begin_ + mark.offset;
        std::string word;
        while (p != end_ && word.size() < limit && isLetter(static_cast<unsigned char>(*p))) word += *p++;
        return word;
    }
    bool reliablePutback() const { return true; }

    static constexpr bool takesRuns = true;
    // Takes the whitespace ahead; returns the character after it, or kEof.
    int skipSpace()
    {
        for (; cur_ != end_; ++cur_) {
            const int c = static_cast<unsigned char>(*cur_);
            if (!isSpace(c)) return c;
            if (endsLine(cur_)) ++line_;
        }
        return kEof;
    }
    // Appends the characters before the next `delimiter`, backslash or line
    // end: what taking them one by one would append.
    void takeStringRun(std::string& text, char delimiter)
    {
        const char* p = cur_;
        while (p != end_ && *p != delimiter && *p != '\\' && *p != '\n' && *p != '\r') ++p;
        advance(text, p);
    }
    // Appends the name characters ahead.
    void takeNameRun(std::string& text)
    {
        const char* p = cur_;
        while (p != end_ && isNameChar(static_cast<unsigned char>(*p))) ++p;
        advance(text, p);
    }

private:
    // A carriage return, or a line feed that does not complete a carriage
    // return and line feed pair.
    bool endsLine(const char* p) const { return *p == '\r' || (*p == '\n' && (p == begin_ || p[-1] != '\r')); }

    // Takes [cur_, p), which holds no line end, into text.
    void advance(std::string& text, const char* p)
    {
        text.append(cur_, p);
        cur_ = p;
    }

    const char* begin_;
    const char* cur_;
    const char* end_;
    uint32_t line_ = 1;
};

// The state bits and operations of std::istream that the parser uses, with
// the same effects on the buffer and on the state (as implemented by the
// standard library in use: each operation's sentry fails on any state bit).
template <class Access> class BufStream {
public:
    // The bit values of std::ios_base::iostate.
    static constexpr unsigned Good = 0;
    static constexpr unsigned Eof = static_cast<unsigned>(std::ios_base::eofbit);
    static constexpr unsigned Fail = static_cast<unsigned>(std::ios_base::failbit);
    static constexpr unsigned Bad = static_cast<unsigned>(std::ios_base::badbit);

    BufStream(Access access, unsigned state) : access_(access), state_(state) {}

    unsigned state() const { return state_; }
    bool good() const { return state_ == Good; }
    bool eof() const { return (state_ & Eof) != 0; }
    void clear() { state_ = Good; }
    void restore(unsigned state) { state_ = state; }
    bool countsLines() const { return access_.countsLines(); }
    // The line as an editor shows it.
    uint32_t line() const { return access_.line(); }
    Mark mark() const { return access_.mark(); }
    void resolve(Mark& mark) const { access_.resolve(mark); }

    // The character after the next one, taking nothing; the state bits are
    // left alone. A buffer gives back the one character it gave last, as a
    // comment's first '/' is given back.
    int peekSecond()
    {
        if constexpr (Access::takesRuns) {
            return access_.lookSecond();
        } else {
            if (access_.take() == kEof) return kEof;
            const int c = access_.look();
            access_.undo();
            return c;
        }
    }

    // Up to `limit` letters from `mark` on, once the parse has failed there.
    // Where the text cannot be looked at in place, they are taken from the
    // stream, and only if it still stands at `mark`.
    std::string wordAt(const Mark& mark, size_t limit)
    {
        if constexpr (Access::takesRuns) {
            return access_.wordAt(mark, limit);
        } else {
            std::string word;
            if (access_.mark().offset != mark.offset) return word;
            for (int c = access_.look(); word.size() < limit && isLetter(c); c = access_.next())
                word += static_cast<char>(c);
            return word;
        }
    }

    // Takes one UTF-8 byte-order mark at the start; anything else is left
    // (with at most two characters given back, as a comment's are).
    bool skipByteOrderMark()
    {
        if (state_ != Good || access_.look() != 0xEF) return false;
        access_.take();
        if (access_.look() == 0xBB) {
            access_.take();
            if (access_.look() == 0xBF) {
                access_.take();
                return true;
            }
            access_.undo();
        }
        access_.undo();
        return false;
    }

    // std::ws
    void skipWs()
    {
        if (!sentry()) return;
        if constexpr (Access::takesRuns) {
            if (access_.skipSpace() == kEof) state_ |= Eof;
        } else {
            int c = access_.look();
            while (true) {
                if (c == kEof) {
                    state_ |= Eof;
                    break;
                }
                if (!isSpace(c)) break;
                c = access_.next();
            }
        }
    }

    // get(char&)
    bool get(char& ch)
    {
        if (!sentry()) return false;
        int c = access_.take();
        if (c == kEof) {
            state_ |= Eof | Fail;
            return false;
        }
        ch = static_cast<char>(c);
        return true;
    }

    // True when the next character can start neither the token `first` nor
    // a comment, so that matching would only take that character and give
    // it back. Answers false whenever that is not certain.
    bool plainMismatch(char first)
    {
        if (state_ != Good || !access_.reliablePutback()) return false;
        int c = access_.look();
        return c != kEof && c != first && c != '/';
    }

    // The characters get() would take one by one up to the next delimiter,
    // backslash or line feed (in a string), or the name characters ahead,
    // taken at once where the access can.
    void takeStringRun(std::string& text, char delimiter)
    {
        if constexpr (Access::takesRuns)
            if (state_ == Good) access_.takeStringRun(text, delimiter);
    }
    void takeNameRun(std::string& text)
    {
        if constexpr (Access::takesRuns)
            if (state_ == Good) access_.takeNameRun(text);
    }

    int peek()
    {
        if (!sentry()) return kEof;
        int c = access_.look();
        if (c == kEof) state_ |= Eof;
        return c;
    }

    void putback(char ch)
    {
        state_ &= ~Eof;
        if (sentry() && access_.giveBack(ch) == kEof) state_ |= Bad;
    }

    void unget()
    {
        state_ &= ~Eof;
        if (sentry() && access_.undo() == kEof) state_ |= Bad;
    }

    // operator>>(double&) in the classic locale: gathers the characters the
    // standard number scanner accepts, then converts them.
    bool extractNumber(double& value, std::string& scratch)
    {
        if (!sentry()) return false;
        int c = access_.look();
        while (c != kEof && isSpace(c)) c = access_.next();
        if (c == kEof) {
            state_ |= Eof | Fail;
            return false;
        }
        scratch.clear();
        if (c == '+' || c == '-') {
            scratch += static_cast<char>(c);
            c = access_.next();
        }
        bool mantissa = false;
        while (c == '0') {
            if (!mantissa) {
                scratch += '0';
                mantissa = true;
            }
            c = access_.next();
        }
        bool decimal = false;
        bool exponent = false;
        while (c != kEof) {
            if (c >= '0' && c <= '9') {
                scratch += static_cast<char>(c);
                mantissa = true;
            } else if (c == '.' && !decimal && !exponent) {
                scratch += '.';
                decimal = true;
            } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
                scratch += 'e';
                exponent = true;
                c = access_.next();
                if (c == kEof) break;
                if (c != '+' && c != '-') continue;
                scratch += static_cast<char>(c);
            } else {
                break;
            }
            c = access_.next();
        }
        // Without a digit no conversion succeeds (it gives 0): objects,
        // arrays and keywords come here first and need not be converted.
        bool ok = false;
        if (mantissa)
            ok = convertNumber(scratch, value);
        else
            value = 0;
        if (!ok) state_ |= Fail;
        if (c == kEof) state_ |= Eof;
        return ok;
    }

private:
    bool sentry()
    {
        if (state_ == Good) return true;
        state_ |= Fail;
        return false;
    }

    Access access_;
    unsigned state_;
};

// The dialect's grammar. Stream is BufStream<...> or anything offering the
// same operations.
//
// A failure is noted where it happens (cheaply: where, what was expected, the
// character there) and described only when the whole parse fails. The dialect
// recovers from some failures: a value that cannot be read before "]" or "}"
// ends the list (an array's trailing comma, a member with nothing after its
// colon). Such a failure is forgotten, so the report is always the failure
// that ended the parse.
template <class Stream> class Reader {
public:
    explicit Reader(Stream& in) : in_(in) {}

    // A whole document: one leading byte-order mark is skipped; on failure
    // the report is recorded (where the stream counts lines and no report is
    // there yet).
    bool document(Object& root)
    {
        byteOrderMark_ = in_.skipByteOrderMark();
        if (in_.countsLines()) repeats_ = repeatedMembers();
        if (object(root)) return true;
        report();
        return false;
    }

    // `startLine`, when given, receives the line of the opening brace.
    // `asValue`: the object is a member's or element's value (every text that
    // starts no other value ends in this attempt), not the document itself.
    bool object(Object& object, uint32_t* startLine = nullptr, bool asValue = false)
    {
        object.reset();
        if (depth_ >= kMaxDepth) {
            // Too deep to follow: fail like malformed text, nothing consumed.
            error(Expected::TooDeep);
            return false;
        }
        ++depth_;
        bool ok = objectBody(object, startLine, asValue);
        --depth_;
        return ok;
    }

private:
    // What the parser expected where it failed.
    enum class Expected : uint8_t { Document, Value, MemberName, Colon, ObjectEnd, ArrayEnd, TooDeep };

    struct Failure {
        Expected expected = Expected::Value;
        Mark at;
        int c = kEof;          // the character there
        int second = kEof;     // the one after it, where that tells more
        uint32_t openLine = 0; // of the object or array that failed to end
        // Where the fault lies rather than where the parse stopped: a string
        // left open, one that ran on across lines up to a later quote, or a
        // member name that ran to the end of the text.
        enum class Cause : uint8_t { There, OpenString, RunawayString, NameToEnd } cause = Cause::There;
        Mark origin;
        uint32_t runTo = 0; // the line a runaway string ended on
        char quote = '"';
        bool decimalComma = false;
        std::string name;
    };

    static constexpr uint64_t kNoOffset = ~uint64_t(0);

    bool objectBody(Object& object, uint32_t* startLine, bool asValue)
    {
        if (!match("{")) {
            error(asValue ? Expected::Value : Expected::Document);
            return false;
        }
        const uint32_t openLine = in_.line();
        if (startLine) *startLine = openLine;
        if (match("}")) return true;
        std::string name;
        bool afterString = false;
        while (true) {
            if (!memberName(name)) {
                if (in_.peek() == '}') break;
                // A name read up to the end of the text lacks its colon.
                if (name.empty())
                    error(Expected::MemberName, openLine);
                else
                    nameError(name);
                return false;
            }
            if (!match(":")) {
                nameError(name);
                return false;
            }
            const bool clean = !failed_;
            Mark nameAt;
            if (repeats_) nameAt = nameStart_;
            Value value;
            if (!this->value(value)) {
                // The member list ends there; with "}" after it the object
                // still succeeds and the failure is forgotten.
                if (!match("}")) return false;
                if (clean) failed_ = false;
                return true;
            }
            afterString = value.kind() == Value::Kind::String;
            if (repeats_) noteRepeat(object, name, nameAt);
            object.set(std::move(name), std::move(value));
            name.clear();
            if (!match(",")) break;
        }
        if (match("}")) return true;
        error(Expected::ObjectEnd, openLine, afterString);
        return false;
    }

    void noteRepeat(const Object& object, const std::string& name, Mark at)
    {
        const auto found = object.members().find(name);
        if (found == object.members().end()) return;
        in_.resolve(at);
        RepeatedMembers::Repeat repeat;
        repeat.name = name;
        repeat.line = at.line;
        repeat.column = at.column;
        repeat.firstLine = found->second->line();
        repeats_->add(std::move(repeat));
    }

public:
    // Bytes taken from where the parse started.
    uint64_t offset() const { return in_.mark().offset; }

private:
    // Notes the failure here unless one is noted already: the first failure
    // is the cause, the enclosing objects and arrays fail because of it.
    void error(Expected expected, uint32_t openLine = 0, bool afterString = false)
    {
        if (!in_.countsLines() || failed_) return;
        failed_ = true;
        Failure& f = failure_;
        f.expected = expected;
        f.at = in_.mark();
        f.openLine = openLine;
        // Looking takes nothing; the state bits are put back afterwards, so
        // the failed parse goes on exactly as before.
        const unsigned state = in_.state();
        in_.clear();
        f.c = in_.peek();
        f.second = f.c == '/' || f.c >= 0x80 ? in_.peekSecond() : kEof;
        in_.restore(state);
        f.cause = Failure::Cause::There;
        f.decimalComma = false;
        if (expected == Expected::Value && f.c == kEof && stringLeftOpen_) {
            f.cause = Failure::Cause::OpenString;
            f.origin = stringOpen_;
            f.quote = stringQuote_;
        } else if (afterString && stringEndLine_ != stringOpen_.line) {
            f.cause = Failure::Cause::RunawayString;
            f.origin = stringOpen_;
            f.runTo = stringEndLine_;
        } else if (expected == Expected::MemberName) {
            f.decimalComma = numberEnd_ != kNoOffset && f.at.offset == numberEnd_ + 1;
        }
    }

    void nameError(const std::string& name)
    {
        if (!in_.countsLines() || failed_) return;
        error(Expected::Colon);
        failure_.cause = Failure::Cause::NameToEnd;
        failure_.origin = nameStart_;
        failure_.name = name;
    }

    // Records the noted failure, described in the author's terms.
    void report()
    {
        if (!failed_ || errorRecorded()) return;
        Mark at = failure_.cause == Failure::Cause::There ? failure_.at : failure_.origin;
        SyntaxError kind = SyntaxError::Unexpected;
        std::string reason = describe(failure_, kind);
        in_.resolve(at);
        // The mark takes no column of the first line.
        if (byteOrderMark_ && at.line == 1 && at.column > 1) --at.column;
        recordError(at, kind, std::move(reason));
    }

    static bool isUtf8Lead2(int c) { return c >= 0xC2 && c <= 0xDF; }
    static bool isContinuation(int c) { return c >= 0x80 && c <= 0xBF; }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    // The character `c` (followed by `second`) for a reason text.
    static std::string found(int c, int second)
    {
        if (c == kEof) return "the end of the document";
        if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
        if (isUtf8Lead2(c) && isContinuation(second))
            return std::string("'") + static_cast<char>(c) + static_cast<char>(second) + "'";
        static const char digits[] = "0123456789ABCDEF";
        const unsigned byte = static_cast<unsigned char>(c);
        return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 15];
    }

    static std::string lower(std::string word)
    {
        for (char& ch : word)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return word;
    }

    std::string describe(Failure& f, SyntaxError& kind)
    {
        const int c = f.c;
        switch (f.cause) {
        case Failure::Cause::OpenString:
            kind = SyntaxError::UnclosedString;
            return std::string("unclosed string: no closing ") + f.quote + " before the end of the document";
        case Failure::Cause::RunawayString:
            kind = SyntaxError::UnclosedString;
            return "this string runs on to line " + std::to_string(f.runTo) + ": is its closing quote missing?";
        case Failure::Cause::NameToEnd:
            kind = SyntaxError::MissingColon;
            return "the member name '" + f.name.substr(0, 40) + "' is not followed by ':'";
        case Failure::Cause::There: break;
        }
        if (f.expected == Expected::TooDeep) {
            kind = SyntaxError::TooDeep;
            return "objects and arrays nested deeper than " + std::to_string(kMaxDepth) + " levels";
        }
        if (c == '#' || (c == '/' && f.second == '*')) {
            kind = SyntaxError::ForeignComment;
            return std::string(c == '#' ? "'#'" : "'/*'") +
                   " does not start a comment: the documents' comments are lines starting with //";
        }
        if (c == 0) {
            kind = SyntaxError::Encoding;
            return "a zero byte: is the document UTF-16? Documents are read as UTF-8";
        }
        if ((c == 0xFF && f.second == 0xFE) || (c == 0xFE && f.second == 0xFF)) {
            kind = SyntaxError::Encoding;
            return "a UTF-16 byte-order mark: the document is UTF-16 text, documents are read as UTF-8";
        }
        if (c == 0xEF && f.second == 0xBB) {
            kind = SyntaxError::Encoding;
            return f.expected == Expected::Document && byteOrderMark_ ? "a second byte-order mark"
                                                                      : "a byte-order mark inside the document";
        }
        const std::string what = found(c, f.second);
        switch (f.expected) {
        case Expected::Document:
            if (c == kEof) {
                kind = SyntaxError::EmptyDocument;
                return "the document is empty";
            }
            kind = SyntaxError::NotAnObject;
            return "expected '{' at the start of the document, found " + what;
        case Expected::Value:
            if (c == kEof) {
                kind = SyntaxError::UnexpectedEnd;
                return "the document ends where a value is expected";
            }
            if (isLetter(c)) {
                const std::string word = in_.wordAt(f.at, 24);
                const std::string plain = lower(word);
                if (plain == "true" || plain == "false" || plain == "null") {
                    kind = SyntaxError::ForeignKeyword;
                    return "'" + word + "' is written " + plain;
                }
                if (plain == "none" || plain == "nil" || plain == "undefined") {
                    kind = SyntaxError::ForeignKeyword;
                    return "'" + word + "' is written null";
                }
                if (!word.empty()) {
                    kind = SyntaxError::UnquotedText;
                    return "expected a value, found the word '" + word + "': text is written in quotes";
                }
            }
            return "expected a value, found " + what;
        case Expected::MemberName:
            if (c == kEof) {
                kind = SyntaxError::UnexpectedEnd;
                return "the document ends inside the object that opens on line " + std::to_string(f.openLine);
            }
            if (c == '"' || c == '\'') {
                kind = SyntaxError::QuotedName;
                return "quoted member name";
            }
            if (c == '/' && f.second == '/') {
                kind = SyntaxError::CommentAfterComma;
                return "a comment cannot follow ',' directly; write it before the ','";
            }
            if (isDigit(c) && f.decimalComma) {
                kind = SyntaxError::DecimalComma;
                return "a decimal comma? Numbers are written with '.', as in 2.5";
            }
            return "expected a member name or '}', found " + what;
        case Expected::Colon: return "expected ':' after the member name, found " + what;
        case Expected::ObjectEnd:
            if (c == kEof) {
                kind = SyntaxError::UnexpectedEnd;
                return "the document ends before the object that opens on line " + std::to_string(f.openLine) +
                       " is closed with '}'";
            }
            if (isLetter(c) || c == '_' || c == '$' || c == '"' || c == '\'') {
                kind = SyntaxError::MissingComma;
                return "missing ',' before this member?";
            }
            return "expected ',' or '}', found " + what;
        case Expected::ArrayEnd:
            if (c == kEof) {
                kind = SyntaxError::UnexpectedEnd;
                return "the document ends before the array that opens on line " + std::to_string(f.openLine) +
                       " is closed with ']'";
            }
            if (isLetter(c) || isDigit(c) || c == '"' || c == '\'' || c == '-' || c == '+' || c == '.' || c == '{' ||
                c == '[') {
                kind = SyntaxError::MissingComma;
                return "missing ',' before this element?";
            }
            return "expected ',' or ']', found " + what;
        case Expected::TooDeep: break;
        }
        return "expected a value, found " + what;
    }

    // Fixed tokens, matched by prefix; comments are skipped where a
    // character does not match.
    bool match(const char* pattern)
    {
        in_.skipWs();
        if (in_.plainMismatch(pattern[0])) return false;
        const char* cur = pattern;
        while (in_.good() && *cur != 0) {
            char ch = 0;
            // A failed take (end of text) counts as a mismatch.
            if (in_.get(ch) && ch == *cur) {
                ++cur;
                continue;
            }
            in_.putback(ch);
            if (comment()) continue;
            while (cur > pattern) in_.putback(*--cur);
            return false;
        }
        return *cur == 0;
    }

    bool comment()
    {
        if (in_.eof() || in_.peek() != '/') return false;
        char first = 0;
        char second = 0;
        in_.get(first);
        in_.get(second);
        if (first == '/' && second == '/') {
            int c = in_.peek();
            while (c != '\n' && c != '\r' && c != kEof) {
                in_.get(first);
                c = in_.peek();
            }
            if (!in_.eof()) in_.skipWs();
            return true;
        }
        in_.unget();
        in_.clear();
        in_.unget();
        in_.clear();
        return false;
    }

    bool memberName(std::string& name)
    {
        in_.skipWs();
        nameStart_ = in_.mark();
        bool first = true;
        while (in_.good()) {
            if (!first) in_.takeNameRun(name);
            int c = in_.peek();
            if (c == kEof) return false;
            if (c == ':') return true;
            if (first && !(isLetter(c) || c == '_' || c == '$')) return false;
            char ch = 0;
            in_.get(ch);
            first = false;
            if (isNameChar(c))
                name += ch;
            else if (c == ' ' || c == '\t')
                in_.skipWs();
            // Anything else is dropped.
        }
        return false;
    }

    // Each kind of value notes the line of its first character, taken just
    // after that character (a string's quote, a number, a keyword or a
    // bracket never holds a line end).
    bool value(Value& value)
    {
        value.reset();
        std::string text;
        if (string(text)) {
            value = Value(std::move(text));
            value.setLine(stringOpen_.line);
            return true;
        }
        in_.skipWs();
        double number = 0;
        if (in_.extractNumber(number, scratch_)) {
            value = Value(number);
            const Mark end = in_.mark();
            value.setLine(end.line);
            numberEnd_ = end.offset;
            return true;
        }
        in_.clear();
        if (match("true")) {
            value = Value(true);
            value.setLine(in_.line());
            return true;
        }
        if (match("false")) {
            value = Value(false);
            value.setLine(in_.line());
            return true;
        }
        if (match("null") || in_.peek() == ',') {
            value = Value::null();
            value.setLine(in_.line());
            return true;
        }
        uint32_t line = 0;
        if (in_.peek() == '[') {
            Array array;
            if (this->array(array, line)) {
                value = Value(std::move(array));
                value.setLine(line);
                return true;
            }
        }
        Object object;
        if (this->object(object, &line, true)) {
            value = Value(std::move(object));
            value.setLine(line);
            return true;
        }
        return false;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool string(std::string& text)
    {
        char delimiter = '"';
        if (!match("\"")) {
            if (in_.peek() != '\'') return false;
            char ch = 0;
            in_.get(ch);
            delimiter = '\'';
        }
        // Where the opening quote stands (one byte, one character back).
        stringOpen_ = in_.mark();
        --stringOpen_.offset;
        if (stringOpen_.column > 0) --stringOpen_.column;
        char ch = 0;
        while (true) {
            in_.takeStringRun(text, delimiter);
            if (!in_.get(ch)) break;
            if (ch == delimiter) {
                stringEndLine_ = in_.line();
                return true;
            }
            if (ch != '\\') {
                text += ch;
                continue;
            }
            if (!in_.get(ch)) break;
            switch (ch) {
            case '/':
            case '\\': text += ch; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                // Four characters, whatever they are; their leading run of
                // hex digits gives one byte (its low 8 bits).
                char digits[4] = {};
                for (char& d : digits) in_.get(d);
                unsigned code = 0;
                bool any = false;
                for (char d : digits) {
                    int v = hexDigit(d);
                    if (v < 0) break;
                    code = code * 16 + static_cast<unsigned>(v);
                    any = true;
                }
                if (any) text += static_cast<char>(code & 0xFF);
                break;
            }
            default:
                if (ch != delimiter) text += '\\';
                text += ch;
                break;
            }
        }
        // Only the end of the text stops a string: the failure that follows
        // is reported as this string left open.
        stringLeftOpen_ = true;
        stringQuote_ = delimiter;
        return false;
    }

    bool array(Array& array, uint32_t& startLine)
    {
        array.reset();
        if (depth_ >= kMaxDepth) return false; // nothing consumed; the object attempt reports it
        ++depth_;
        bool ok = arrayBody(array, startLine);
        --depth_;
        return ok;
    }

    bool arrayBody(Array& array, uint32_t& startLine)
    {
        if (!match("[")) return false;
        startLine = in_.line();
        if (match("]")) return true;
        bool afterString = false;
        while (true) {
            const bool clean = !failed_;
            Value value;
            if (!this->value(value)) {
                // A trailing comma: the value after it fails at "]", which
                // ends the list; the failure is forgotten.
                if (!match("]")) return false;
                if (clean) failed_ = false;
                return true;
            }
            afterString = value.kind() == Value::Kind::String;
            array.append(std::move(value));
            if (!match(",")) break;
        }
        if (match("]")) return true;
        error(Expected::ArrayEnd, startLine, afterString);
        return false;
    }

    Stream& in_;
    int depth_ = 0;
    std::string scratch_;
    bool byteOrderMark_ = false;
    bool failed_ = false; // a failure is noted in failure_
    Failure failure_;
    Mark stringOpen_;             // the latest string's opening quote
    uint32_t stringEndLine_ = 0;  // and the line of its closing quote
    bool stringLeftOpen_ = false; // a string the end of the text left open
    char stringQuote_ = '"';
    Mark nameStart_;                     // the latest member name's first character
    uint64_t numberEnd_ = kNoOffset;     // just after the latest number
    RepeatedMembers* repeats_ = nullptr; // notes repeated member names, when set
};

} // namespace detail
} // namespace jsonxx

#endif
