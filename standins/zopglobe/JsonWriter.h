// A small streaming JSON writer (RFC 8259): members come out in the order
// they are written, two-space indentation, text always valid UTF-8. Text
// collects in a buffer that goes to the stream in large writes (a full read
// prints tens of megabytes).
#ifndef ZOPGLOBE_JSONWRITER_H
#define ZOPGLOBE_JSONWRITER_H 1

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace zopglobe {

class JsonWriter {
public:
    // A member name quoted once, for names a document writes over and over.
    class Name {
    public:
        explicit Name(const char* name);

    private:
        friend class JsonWriter;
        // Copies the quoted name and its ": " to out, which has room() for
        // it; returns the end.
        char* copyTo(char* out) const
        {
            std::memcpy(out, _text.data(), _size <= kPiece ? kPiece : _size);
            return out + _size;
        }
        std::size_t room() const { return _size <= kPiece ? kPiece : _size; }

        // Quoted, with the ": " that follows, and room to copy a whole
        // piece from (short names then copy in a couple of stores).
        static constexpr std::size_t kPiece = 16;
        std::string _text;
        std::size_t _size;
    };

    explicit JsonWriter(std::ostream& out);
    // A writer of values that another writer places with raw() as elements
    // of a container at `depth` (that writer's depth inside it): indented
    // for that place, with no separator before the first value.
    JsonWriter(std::ostream& out, std::size_t depth);
    ~JsonWriter(); // hands over what is still buffered

    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member; the value follows with one of the calls
    // below or a begin*.
    void key(const std::string& name) { key(name.data(), name.size()); }
    void key(const char* name) { key(name, std::char_traits<char>::length(name)); } // inline: literals fold
    void key(const Name& name)
    {
        beforeValue();
        _buffer.commit(name.copyTo(_buffer.reserve(name.room())));
        _afterKey = true;
    }

    // key(name) and value(text) at once: the members of the nodes of a
    // tree, most of a full read's output.
    void member(const Name& name, const std::string& text);

    void value(const std::string& text)
    {
        beforeValue();
        quoted(text.data(), text.size());
    }
    void value(const char* text); // null pointer: JSON null
    void value(bool flag);
    void value(int64_t number);
    void value(double number); // %g-style; non-finite numbers become null
    void null();
    // Values written by a writer made for this place (see above), as they
    // are: the separator before them is this writer's.
    void raw(const char* text, std::size_t size);
    // Open objects and arrays.
    std::size_t depth() const { return _depth; }

    // Ends the document with a newline and flushes the stream.
    void finish();

    static std::string quote(const std::string& text);
    static std::string numberText(double number);

private:
    // The text not yet handed to the stream. Its own small buffer rather
    // than a std::string: every character of the output passes through it,
    // and these calls inline where the string's do not. Writers reserve
    // room for the most a piece can take, write through the pointer and
    // commit the end.
    class Buffer {
    public:
        Buffer();
        std::size_t size() const { return static_cast<std::size_t>(_pos - _data.get()); }
        const char* data() const { return _data.get(); }
        void clear() { _pos = _data.get(); }
        char* reserve(std::size_t n)
        {
            if (static_cast<std::size_t>(_end - _pos) < n) grow(n);
            return _pos;
        }
        void commit(char* end) { _pos = end; }
        void put(char c)
        {
            *reserve(1) = c;
            ++_pos;
        }
        void put(const char* text, std::size_t n)
        {
            std::memcpy(reserve(n), text, n);
            _pos += n;
        }

    private:
        void grow(std::size_t more);
        std::unique_ptr<char[]> _data;
        char* _pos = nullptr;
        char* _end = nullptr;
    };

    // Inline: every value and key of the output passes here.
    void beforeValue()
    {
        if (_afterKey) {
            _afterKey = false;
            return;
        }
        if (_depth > 0) separate();
    }
    void separate(); // the comma and new line before a member or element
    char* separator(char* out);
    char* newline(char* out);
    void endContainer(char close);
    void drain();
    void key(const char* name, std::size_t size);
    void quoted(const char* text, std::size_t size);

    std::ostream& _out;
    Buffer _buffer;
    // Open objects and arrays, and whether the innermost one has nothing in
    // it yet. The enclosing ones always have: the inner one is in them.
    std::size_t _depth = 0;
    bool _empty = true;
    bool _afterKey = false;
};

} // namespace zopglobe

#endif
