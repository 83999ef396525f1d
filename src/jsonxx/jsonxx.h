#ifndef JSONXX_JSONXX_H
#define JSONXX_JSONXX_H 1

// JSON values and the parser of the configuration document dialect:
//   - member names are bare identifiers (a quoted name fails the parse);
//   - strings in double or single quotes;
//   - "//" line comments;
//   - an empty value before a comma is null; arrays and objects may end
//     with a comma.
// There is no serialiser.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jsonxx {

typedef double Number;
typedef bool Boolean;
typedef std::string String;
class Value;
class Object;
class Array;

// Deepest nesting of objects and arrays a parse accepts (the outermost
// object counts as 1). Deeper documents fail like any malformed text, with
// the line of the first too-deep value reported.
constexpr int kMaxDepth = 512;

// Writes "[JSONXX] expression '<check>' failed at <file>:<line> -> " to
// std::cerr when `outcome` is false; does nothing otherwise.
void reportFailedCheck(const char* file, int line, const char* check, bool outcome);

// Raised by a guarded accessor after its failed-check message: the member or
// element asked for is missing or holds another kind. Nothing is touched.
// Document readers catch it around each element or entry, skip that one and
// read on; it must never leave the plug-in.
class AccessError : public std::logic_error {
public:
    explicit AccessError(const char* check) : std::logic_error(check) {}
};

// The calling thread's report of its latest failed parse from text:
// "error on line: N\n" with the line of the failure that ended the parse,
// lines counted by line feeds alone. Read it only after a failure.
const std::string& parseErrorText();

// The kinds of syntax failure, each with a stable code (syntaxErrorCode) for
// callers that map them to their own findings.
enum class SyntaxError : uint8_t {
    None,              // ""
    EmptyDocument,     // "empty-document": nothing but blanks and comments
    NotAnObject,       // "not-an-object": the document does not start with '{'
    Encoding,          // "encoding": UTF-16 text, a zero byte, a second byte-order mark
    QuotedName,        // "quoted-name": member names are bare
    CommentAfterComma, // "comment-after-comma": a "//" comment directly after ','
    ForeignComment,    // "foreign-comment": '#' or '/*' where a comment was meant
    ForeignKeyword,    // "foreign-keyword": True, False, None and the like
    UnquotedText,      // "unquoted-text": a word where a value is expected
    DecimalComma,      // "decimal-comma": 47,5 in an object
    MissingComma,      // "missing-comma": between elements or members
    MissingColon,      // "missing-colon": a member name never followed by ':'
    UnclosedString,    // "unclosed-string": reported where the string opens
    UnexpectedEnd,     // "unexpected-end": the document ends inside an object or array
    Unexpected,        // "unexpected": any other character where it cannot stand
    TooDeep,           // "too-deep": nesting beyond kMaxDepth
};
const char* syntaxErrorCode(SyntaxError kind);

// Where and why the calling thread's latest failed parse from text failed
// (also set by a parse from a stream that reads through a linenobuf), beside
// the text above. It is the failure that ended the parse, never one the parse
// recovered from (such as the value missing after an array's trailing comma):
// line and column of the offending token (1-based; the column in characters,
// counting a UTF-8 sequence as one; lines end at a line feed, a carriage
// return, or the two together), the byte offset of that token in the text
// (a byte-order mark included; for a stream, from the start of the
// linenobuf), the kind, and a reason in the words of the document's author,
// such as "missing ',' before this member?". All zero/empty when nothing was
// recorded. Like the text, read it only after a failure.
struct ParseFailure {
    uint32_t line = 0;
    uint32_t column = 0;
    uint64_t offset = 0;
    SyntaxError kind = SyntaxError::None;
    std::string reason;
};
const ParseFailure& parseFailure();

// Empties the calling thread's report (text and details), as a parse from
// text does first; for a caller that parses a stream through a linenobuf.
void clearParseFailure();

// Where the calling thread's latest successful parse from text ended: the
// byte offset just past the document's closing brace, from where the parse
// started (what follows is not read). 0 after a failed parse.
uint64_t parsedLength();

// While one lives on a thread, the parses from text on that thread note each
// member name written a second time in one object (the later value replaces
// the earlier). Parses without one do no extra work.
class RepeatedMembers {
public:
    struct Repeat {
        std::string name;
        uint32_t line = 0, column = 0; // of the second name (as a parse failure counts them)
        uint32_t firstLine = 0;        // where the replaced value started
    };
    RepeatedMembers();
    ~RepeatedMembers();
    RepeatedMembers(const RepeatedMembers&) = delete;
    RepeatedMembers& operator=(const RepeatedMembers&) = delete;

    const std::vector<Repeat>& repeats() const { return repeats_; }
    void clear() { repeats_.clear(); }
    void add(Repeat&& repeat) { repeats_.push_back(std::move(repeat)); }

private:
    std::vector<Repeat> repeats_;
    RepeatedMembers* previous_;
};

// A parse skips one UTF-8 byte-order mark at the start of a document. For
// text that is not parsed here (style scripts): removes one leading mark,
// true if there was one.
bool stripByteOrderMark(std::string& text);

namespace detail {
template <class T> struct KindOf; // defined for the five payload types only

// Where the next character of a text read in order stands, through
// characters taken and given back: the line by line feeds alone (the parse
// error text's count), the line as an editor shows it (a line feed, a
// carriage return or the two together end a line), the column in characters
// (bytes that continue a UTF-8 sequence do not count) and the byte offset.
// At most one line end is given back at a time; the state before it is kept.
class LineCount {
public:
    uint32_t line() const { return feeds_ + 1; }
    uint32_t editorLine() const { return now_.line; }
    uint32_t column() const { return now_.column + 1; }
    uint64_t offset() const { return offset_; }
    void took(int c)
    {
        ++offset_;
        if (c == '\n' || c == '\r') {
            before_ = now_;
            if (c == '\n') ++feeds_;
            if (c == '\r' || !now_.afterCr) ++now_.line;
            now_.column = 0;
            now_.afterCr = c == '\r';
        } else {
            if ((c & 0xC0) != 0x80) ++now_.column;
            now_.afterCr = false;
        }
    }
    void gaveBack(int c)
    {
        --offset_;
        if (c == '\n' || c == '\r') {
            if (c == '\n') --feeds_;
            now_ = before_;
        } else if ((c & 0xC0) != 0x80 && now_.column > 0) {
            --now_.column;
        }
    }

private:
    struct Place {
        uint32_t line = 1;
        uint32_t column = 0; // characters taken on the current line
        bool afterCr = false;
    };
    uint64_t offset_ = 0;
    uint32_t feeds_ = 0;
    Place now_;
    Place before_; // before the latest line end taken
};
[[noreturn]] void failCheck(const char* file, int line, const char* check);
} // namespace detail

class Array {
public:
    Array();
    Array(const Array& other); // deep
    Array(Array&& other) noexcept;
    Array& operator=(const Array& other); // deep
    Array& operator=(Array&& other) noexcept;
    ~Array();

    size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    void reset();

    template <class T> bool has(size_t i) const;
    // Preconditions i < size() and element i of kind T; a failed check reports
    // and throws AccessError.
    template <class T> T& get(size_t i);
    template <class T> const T& get(size_t i) const;

    const std::vector<Value*>& elements() const { return values_; }
    void append(const Value& value);
    void append(Value&& value);

private:
    std::vector<Value*> values_; // owned
};

class Value {
public:
    // In this order.
    enum class Kind : int { Number, String, Boolean, Null, Array, Object, Invalid };

    Value(); // invalid
    Value(const String& text);
    Value(String&& text);
    Value(const char* text);
    Value(Number number);
    Value(int number);
    Value(Boolean boolean);
    Value(const Array& array);
    Value(Array&& array);
    Value(const Object& object);
    Value(Object&& object);
    static Value null();

    Value(const Value& other); // deep
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other); // deep
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Kind kind() const { return kind_; }
    // The line on which the value started in the text it was parsed from
    // (1-based), kept by copies; 0 when not parsed with line counting.
    uint32_t line() const { return line_; }
    void setLine(uint32_t line) { line_ = line; }
    bool isNull() const { return kind_ == Kind::Null; }
    void reset(); // back to invalid

    template <class T> bool is() const { return kind_ == detail::KindOf<T>::kind; }
    // Precondition is<T>(); a failed check reports and throws AccessError.
    template <class T> T& get();
    template <class T> const T& get() const;

private:
    friend void swap(Value& a, Value& b) noexcept;
    void copyFrom(const Value& other);
    void moveFrom(Value& other) noexcept; // leaves other invalid

    // Strings and arrays live in the value itself, so that a value costs
    // one allocation (its own) plus what its text or elements need.
    union Payload {
        Payload() : number(0) {}
        ~Payload() {}
        Number number;
        Boolean boolean;
        String string;
        Array array;
        Object* object;
    };

    Kind kind_ = Kind::Invalid;
    uint32_t line_ = 0; // fills the padding after the kind: no growth
    Payload payload_;
};

// The order of member names: ascending unsigned bytes, as std::string
// compares them, with the first bytes compared in place (most names differ
// there); looked up by any text without making a string of it.
struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }
};

class Object {
public:
    using Members = std::map<std::string, Value*, NameOrder>;

    Object();
    Object(const Object& other); // deep
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other); // deep; self-assignment keeps all
    Object& operator=(Object&& other) noexcept;
    ~Object();

    // Parses one object from the start of `text` (what follows its closing
    // brace is not read; one leading UTF-8 byte-order mark is skipped).
    // Empties parseErrorText() first and leaves there the report of the
    // failure that ended the parse. On false the object keeps the members
    // stored before the failure.
    bool parse(const std::string& text);
    // The same from the stream's current position; no line counting and
    // parseErrorText() is not touched (unless the stream reads through a
    // linenobuf, which then records a failure as a parse from text does when
    // no report is there yet, and may have read a word past the failure to
    // name it).
    bool parse(std::istream& in);

    template <class T> bool has(std::string_view key) const
    {
        auto it = members_.find(key);
        return it != members_.end() && it->second->is<T>();
    }
    // Precondition has<T>(key); a failed check reports and throws AccessError.
    template <class T> T& get(std::string_view key);
    template <class T> const T& get(std::string_view key) const;

    // Ordered by name in ascending unsigned byte order, not document order.
    const Members& members() const { return members_; }

    // Stores deep copies of other's members, replacing same-named ones.
    void merge(const Object& other);
    // Stores a deep copy under name, replacing any earlier value.
    void set(const std::string& name, const Value& value);
    void set(std::string&& name, Value&& value);

    size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void reset();

private:
    Members members_; // owned
};

// Reads through `source` one character at a time, counting lines by line
// feeds (and, beside them, lines as an editor shows them, columns and bytes).
// It has no buffer of its own, so every character taken, looked at or given
// back passes through it: taking a line feed counts a line, giving one back
// uncounts it. Only a seek to position 0 is supported (it restarts the count
// at 1).
class linenobuf final : public std::streambuf {
public:
    explicit linenobuf(std::streambuf* source) : source_(source) {}

    // The line number, counted by line feeds alone.
    uint32_t line() const { return count_.line(); }
    // The line as an editor shows it: a line feed, a carriage return or the
    // two together end a line.
    uint32_t editorLine() const { return count_.editorLine(); }
    // 1-based column of the next character to be taken, in characters.
    uint32_t column() const { return count_.column(); }
    // Bytes taken since the start (or the latest seek to it).
    uint64_t offset() const { return count_.offset(); }

    // The operations below are what the overrides do; the parser calls them
    // directly to spare a virtual call per character.
    int_type look() { return source_->sgetc(); }
    int_type take()
    {
        int_type c = source_->sbumpc();
        if (c != traits_type::eof()) count_.took(c);
        return c;
    }
    int_type giveBack(char c) { return uncount(source_->sputbackc(c)); }
    int_type undo() { return uncount(source_->sungetc()); }

protected:
    int_type underflow() override { return look(); }
    int_type uflow() override { return take(); }
    int_type pbackfail(int_type c) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    int_type uncount(int_type c)
    {
        if (c != traits_type::eof()) count_.gaveBack(c);
        return c;
    }

    std::streambuf* source_;
    detail::LineCount count_;
};

// ---- template definitions ------------------------------------------------

namespace detail {
template <> struct KindOf<Number> {
    static constexpr Value::Kind kind = Value::Kind::Number;
    static constexpr const char* check = "is<Number>()";
};
template <> struct KindOf<String> {
    static constexpr Value::Kind kind = Value::Kind::String;
    static constexpr const char* check = "is<String>()";
};
template <> struct KindOf<Boolean> {
    static constexpr Value::Kind kind = Value::Kind::Boolean;
    static constexpr const char* check = "is<Boolean>()";
};
template <> struct KindOf<Array> {
    static constexpr Value::Kind kind = Value::Kind::Array;
    static constexpr const char* check = "is<Array>()";
};
template <> struct KindOf<Object> {
    static constexpr Value::Kind kind = Value::Kind::Object;
    static constexpr const char* check = "is<Object>()";
};
} // namespace detail

#define JSONXX_CHECK(condition, text)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) ::jsonxx::detail::failCheck(__FILE__, __LINE__, text);                                       \
    } while (0)

template <class T> T& Value::get()
{
    JSONXX_CHECK(is<T>(), detail::KindOf<T>::check);
    if constexpr (std::is_same_v<T, Number>)
        return payload_.number;
    else if constexpr (std::is_same_v<T, Boolean>)
        return payload_.boolean;
    else if constexpr (std::is_same_v<T, String>)
        return payload_.string;
    else if constexpr (std::is_same_v<T, Array>)
        return payload_.array;
    else
        return *payload_.object;
}

template <class T> const T& Value::get() const { return const_cast<Value*>(this)->get<T>(); }

template <class T> bool Array::has(size_t i) const { return i < values_.size() && values_[i]->is<T>(); }

template <class T> T& Array::get(size_t i)
{
    JSONXX_CHECK(i < size(), "i < size()");
    return values_[i]->get<T>();
}

template <class T> const T& Array::get(size_t i) const { return const_cast<Array*>(this)->get<T>(i); }

template <class T> T& Object::get(std::string_view key)
{
    auto it = members_.find(key);
    JSONXX_CHECK(it != members_.end() && it->second->is<T>(), "has<T>(key)");
    return it->second->get<T>();
}

template <class T> const T& Object::get(std::string_view key) const { return const_cast<Object*>(this)->get<T>(key); }

#undef JSONXX_CHECK

} // namespace jsonxx

#endif
