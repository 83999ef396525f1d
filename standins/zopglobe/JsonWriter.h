// A small streaming JSON writer (RFC 8259): members come out in the order
// they are written, two-space indentation, text always valid UTF-8. Text
// collects in a buffer that goes to the stream in large writes (a full read
// prints tens of megabytes).
#ifndef ZOPGLOBE_JSONWRITER_H
#define ZOPGLOBE_JSONWRITER_H 1

#include <cstddef>
#include <cstdint>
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
    void key(const std::string& name);
    void key(const char* name);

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
    void beforeValue();
    void newline();
    void drainIfFull();
    void drain();
    void key(const char* name, size_t size);
    static void appendQuoted(std::string& out, const std::string& text);
    static void appendQuoted(std::string& out, const char* text, size_t size);

    std::ostream& _out;
    std::string _buffer;
    struct Level {
        bool object;
        bool empty;
    };
    std::vector<Level> _levels;
    bool _afterKey = false;
};

} // namespace zopglobe

#endif
