// A small streaming JSON writer (RFC 8259): members come out in the order
// they are written, two-space indentation, text always valid UTF-8. Text
// collects in a buffer that goes to the stream in large writes (a full read
// prints tens of megabytes).
#ifndef ZOPGLOBE_JSONWRITER_H
#define ZOPGLOBE_JSONWRITER_H 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zopglobe {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out);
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

    void value(const std::string& text);
    void value(const char* text); // null pointer: JSON null
    void value(bool flag);
    void value(int64_t number);
    void value(double number); // %g-style; non-finite numbers become null
    void null();

    // Ends the document with a newline and flushes the stream.
    void finish();

    static std::string quote(const std::string& text);
    static std::string numberText(double number);

private:
    // The text not yet handed to the stream. Its own small buffer rather
    // than a std::string: every character of the output passes through it,
    // and these calls inline where the string's do not.
    class Buffer {
    public:
        Buffer();
        std::size_t size() const { return _size; }
        const char* data() const { return _data.get(); }
        void clear() { _size = 0; }
        void put(char c)
        {
            if (_size == _capacity) grow(1);
            _data[_size++] = c;
        }
        void put(const char* text, std::size_t n)
        {
            if (_capacity - _size < n) grow(n);
            std::char_traits<char>::copy(_data.get() + _size, text, n);
            _size += n;
        }
        void fill(std::size_t n, char c)
        {
            if (_capacity - _size < n) grow(n);
            std::char_traits<char>::assign(_data.get() + _size, n, c);
            _size += n;
        }

    private:
        void grow(std::size_t more);
        std::unique_ptr<char[]> _data;
        std::size_t _size = 0;
        std::size_t _capacity = 0;
    };

    // Inline: every value and key of the output passes here.
    void beforeValue()
    {
        if (_afterKey) {
            _afterKey = false;
            return;
        }
        if (!_levels.empty()) separate();
    }
    void separate(); // the comma and new line before a member or element
    void newline();
    void drainIfFull();
    void drain();
    void key(const char* name, std::size_t size);
    void quoted(const char* text, std::size_t size);

    std::ostream& _out;
    Buffer _buffer;
    struct Level {
        bool object;
        bool empty;
    };
    std::vector<Level> _levels;
    bool _afterKey = false;
};

} // namespace zopglobe

#endif
