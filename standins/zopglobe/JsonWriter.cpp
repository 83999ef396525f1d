#include "JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace zopglobe {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, > U+10FFFF,
// truncated).
size_t utf8SequenceLength(const char* s, size_t size, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t code;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else
        return 0;
    if (i + length > size) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        code = (code << 6) | (cc & 0x3F);
    }
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return length;
}

// Large enough that the stream sees few writes, small enough to stay cheap.
constexpr size_t kDrainSize = 1 << 16;

// Bytes that leave a run of plain text: controls, quote, backslash and
// every byte of a multi-byte sequence.
const struct PlainBytes {
    bool byte[256];
    PlainBytes()
    {
        for (int c = 0; c < 256; ++c) byte[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
} plain;

// The quoted form of text into out (anything with put(char) and
// put(const char*, n)).
template <class Out> void appendQuoted(Out& out, const char* text, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    out.put('"');
    for (size_t i = 0; i < size;) {
        // Runs of plain printable ASCII, the bulk of any text, go in one append.
        size_t run = i;
        while (run < size && plain.byte[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            out.put(text + i, run - i);
            i = run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
            out.put(escaped, 6);
            ++i;
        } else if (size_t n = utf8SequenceLength(text, size, i)) {
            out.put(text + i, n);
            i += n;
        } else {
            // Documents are not always UTF-8; a stray byte must not make the
            // whole output unreadable, so it becomes U+FFFD.
            out.put("\\ufffd", 6);
            ++i;
        }
    }
    out.put('"');
}

struct StringOut {
    std::string& text;
    void put(char c) { text.push_back(c); }
    void put(const char* s, size_t n) { text.append(s, n); }
};

} // namespace

JsonWriter::Buffer::Buffer() : _data(new char[kDrainSize + 4096]), _capacity(kDrainSize + 4096) {}

void JsonWriter::Buffer::grow(size_t more)
{
    const size_t capacity = std::max(_capacity * 2, _size + more);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::char_traits<char>::copy(data.get(), _data.get(), _size);
    _data = std::move(data);
    _capacity = capacity;
}

JsonWriter::JsonWriter(std::ostream& out) : _out(out) {}

JsonWriter::~JsonWriter() { drain(); }

void JsonWriter::drain()
{
    if (_buffer.size() == 0) return;
    _out.write(_buffer.data(), static_cast<std::streamsize>(_buffer.size()));
    _buffer.clear();
}

void JsonWriter::drainIfFull()
{
    if (_buffer.size() >= kDrainSize) drain();
}

std::string JsonWriter::quote(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    StringOut sink{out};
    appendQuoted(sink, text.data(), text.size());
    return out;
}

void JsonWriter::quoted(const char* text, size_t size) { appendQuoted(_buffer, text, size); }

std::string JsonWriter::numberText(double number)
{
    if (!std::isfinite(number)) return "null";
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << number; // six significant digits, like %g
    return text.str();
}

void JsonWriter::newline()
{
    drainIfFull();
    _buffer.put('\n');
    _buffer.fill(2 * _levels.size(), ' ');
}

void JsonWriter::separate()
{
    Level& level = _levels.back();
    if (!level.empty) _buffer.put(',');
    level.empty = false;
    newline();
}

void JsonWriter::key(const char* name, size_t size)
{
    beforeValue();
    quoted(name, size);
    _buffer.put(": ", 2);
    _afterKey = true;
}

void JsonWriter::beginObject()
{
    beforeValue();
    _buffer.put('{');
    _levels.push_back({true, true});
}

void JsonWriter::beginArray()
{
    beforeValue();
    _buffer.put('[');
    _levels.push_back({false, true});
}

void JsonWriter::endObject()
{
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty) newline();
    _buffer.put('}');
}

void JsonWriter::endArray()
{
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty) newline();
    _buffer.put(']');
}

void JsonWriter::value(const std::string& text)
{
    beforeValue();
    quoted(text.data(), text.size());
}

void JsonWriter::value(const char* text)
{
    if (!text) {
        null();
        return;
    }
    beforeValue();
    quoted(text, std::strlen(text));
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    if (flag)
        _buffer.put("true", 4);
    else
        _buffer.put("false", 5);
}

void JsonWriter::value(int64_t number)
{
    beforeValue();
    const std::string text = std::to_string(number);
    _buffer.put(text.data(), text.size());
}

void JsonWriter::value(double number)
{
    beforeValue();
    const std::string text = numberText(number);
    _buffer.put(text.data(), text.size());
}

void JsonWriter::null()
{
    beforeValue();
    _buffer.put("null", 4);
}

void JsonWriter::finish()
{
    _buffer.put('\n');
    drain();
    _out.flush();
}

} // namespace zopglobe
