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

// Records "error on line: N\n" with the failure's details for the calling
// thread unless a report is already there.
bool errorRecorded();
void recordError(uint32_t line, uint32_t column, std::string&& reason);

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
    uint32_t column() const { return 0; }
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
    uint32_t line() const { return buffer->line(); }
    uint32_t column() const { return buffer->column(); }
    bool reliablePutback() const { return false; }
    static constexpr bool takesRuns = false;
};

// Straight on the text of a parse from text: what a linenobuf over a buffer
// holding the whole text does, without either buffer in between, and able to
// take a run of plain characters at once.
class TextAccess {
public:
    TextAccess(const char* begin, const char* end) : begin_(begin), cur_(begin), end_(end) {}

    int look() const { return cur_ != end_ ? static_cast<unsigned char>(*cur_) : kEof; }
    int take()
    {
        if (cur_ == end_) return kEof;
        const int c = static_cast<unsigned char>(*cur_++);
        count_.took(c);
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
        count_.gaveBack(c);
        return c;
    }
    bool countsLines() const { return true; }
    uint32_t line() const { return count_.line(); }
    uint32_t column() const { return count_.column(); }
    bool reliablePutback() const { return true; }

    static constexpr bool takesRuns = true;
    // Takes the whitespace ahead; returns the character after it, or kEof.
    int skipSpace()
    {
        for (; cur_ != end_; ++cur_) {
            const int c = static_cast<unsigned char>(*cur_);
            if (!isSpace(c)) return c;
            count_.took(c);
        }
        return kEof;
    }
    // Appends the characters before the next `delimiter`, backslash or line
    // feed: what taking them one by one would append.
    void takeStringRun(std::string& text, char delimiter)
    {
        const char* p = cur_;
        while (p != end_ && *p != delimiter && *p != '\\' && *p != '\n') ++p;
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
    // Takes [cur_, p), which holds no line feed, into text.
    void advance(std::string& text, const char* p)
    {
        text.append(cur_, p);
        count_.tookPlain(static_cast<uint32_t>(p - cur_));
        cur_ = p;
    }

    const char* begin_;
    const char* cur_;
    const char* end_;
    LineCount count_;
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
    uint32_t line() const { return access_.line(); }
    uint32_t column() const { return access_.column(); }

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
template <class Stream> class Reader {
public:
    explicit Reader(Stream& in) : in_(in) {}

    // `startLine`, when given, receives the line of the opening brace.
    // `asValue`: the object is a member's or element's value (every text that
    // starts no other value ends in this attempt), not the document itself.
    bool object(Object& object, uint32_t* startLine = nullptr, bool asValue = false)
    {
        object.reset();
        if (depth_ >= kMaxDepth) {
            // Too deep to follow: fail like malformed text, nothing consumed.
            error(Failure::TooDeep);
            return false;
        }
        ++depth_;
        bool ok = objectBody(object, startLine, asValue);
        --depth_;
        return ok;
    }

private:
    // What the parser expected where it failed; the reason text is only made
    // for the failure that is recorded.
    enum class Failure { Document, Value, MemberName, Colon, CommaOrClose, TooDeep };

    bool objectBody(Object& object, uint32_t* startLine, bool asValue)
    {
        if (!match("{")) {
            error(asValue ? Failure::Value : Failure::Document);
            return false;
        }
        if (startLine) *startLine = in_.line();
        if (match("}")) return true;
        std::string name;
        while (true) {
            if (!memberName(name)) {
                if (in_.peek() == '}') break;
                // A name read up to the end of the text lacks its colon.
                error(name.empty() ? Failure::MemberName : Failure::Colon, &name);
                return false;
            }
            if (!match(":")) {
                error(Failure::Colon, &name);
                return false;
            }
            Value value;
            if (!this->value(value)) break;
            object.set(std::move(name), std::move(value));
            name.clear();
            if (!match(",")) break;
        }
        if (match("}")) return true;
        error(Failure::CommaOrClose);
        return false;
    }

    void error(Failure kind, const std::string* name = nullptr)
    {
        if (!in_.countsLines() || errorRecorded()) return;
        recordError(in_.line(), in_.column(), reason(kind, name));
    }

    // The character `c` the parser stands on, for a reason text.
    static std::string found(int c)
    {
        if (c == kEof) return "the end of the document";
        if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
        static const char digits[] = "0123456789ABCDEF";
        const unsigned byte = static_cast<unsigned char>(c);
        return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 15];
    }

    std::string reason(Failure kind, const std::string* name)
    {
        // Looking at the next character takes nothing; the state bits are
        // put back afterwards, so the failed parse goes on exactly as before.
        const unsigned state = in_.state();
        in_.clear();
        const int c = in_.peek();
        in_.restore(state);
        switch (kind) {
        case Failure::TooDeep: return "objects and arrays nested deeper than " + std::to_string(kMaxDepth) + " levels";
        case Failure::Document:
            return c == kEof ? "the document is empty" : "expected '{' at the start of the document, found " + found(c);
        case Failure::Value:
            if (openString_ != 0 && c == kEof)
                return "the string that starts on line " + std::to_string(openString_) + " is never closed";
            return "expected a value, found " + found(c);
        case Failure::MemberName:
            if (c == '"' || c == '\'') return "quoted member name";
            if (c == '/') return "a comment directly after ',' (no comment may stand before a member name)";
            return "expected a member name or '}', found " + found(c);
        case Failure::Colon:
            return "expected ':' after the member name '" + (name ? *name : std::string()) + "', found " + found(c);
        case Failure::CommaOrClose: return "expected ',' or '}', found " + found(c);
        }
        return std::string();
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
    // bracket never holds a line feed).
    bool value(Value& value)
    {
        value.reset();
        std::string text;
        if (string(text)) {
            value = Value(std::move(text));
            value.setLine(stringLine_);
            return true;
        }
        in_.skipWs();
        double number = 0;
        if (in_.extractNumber(number, scratch_)) {
            value = Value(number);
            value.setLine(in_.line());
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
        stringLine_ = in_.line();
        char ch = 0;
        while (true) {
            in_.takeStringRun(text, delimiter);
            if (!in_.get(ch)) break;
            if (ch == delimiter) return true;
            if (ch != '\\') {
                text += ch;
                continue;
            }
            if (!in_.get(ch)) return false;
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
        openString_ = stringLine_;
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
        do {
            Value value;
            if (!this->value(value)) break;
            array.append(std::move(value));
        } while (match(","));
        return match("]");
    }

    Stream& in_;
    int depth_ = 0;
    std::string scratch_;
    uint32_t stringLine_ = 0; // line of the latest string's opening quote
    uint32_t openString_ = 0; // line of a string the end of the text left open
};

} // namespace detail
} // namespace jsonxx

#endif
