#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
// every byte of a multi-byte sequence. Built at compile time: names quoted
// by other files' static objects use it.
constexpr struct PlainBytes {
    bool byte[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0; c < 256; ++c) byte[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
} plain;

// Whether none of eight bytes (as one word) leaves a plain run: each test
// is the usual "some byte is below n" word trick, exact as a whole.
bool eightPlain(const char* text)
{
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t high = 0x8080808080808080u;
    uint64_t x;
    std::memcpy(&x, text, 8);
    const uint64_t quote = x ^ (ones * '"');
    const uint64_t backslash = x ^ (ones * '\\');
    const uint64_t special =
        ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | x;
    return (special & high) == 0;
}

// The most a quoted text of size bytes takes: every byte may become a
// six-character escape.
constexpr size_t quotedBound(size_t size) { return 6 * size + 2; }

// The quoted form of text from byte i on, the opening quote and the bytes
// before i written already; returns the end.
char* writeQuotedFrom(char* out, const char* text, size_t size, size_t i)
{
    static const char hex[] = "0123456789abcdef";
    while (i < size) {
        // Plain printable ASCII, the bulk of any text: eight bytes at a
        // time while they last.
        const size_t start = i;
        while (size - i >= 8 && eightPlain(text + i)) {
            std::memcpy(out, text + i, 8);
            out += 8;
            i += 8;
        }
        // A plain tail of a plain run: its last eight bytes, copied over
        // the end of the run, which they repeat.
        if (i < size && size - i < 8 && i - start >= 8 && eightPlain(text + size - 8)) {
            std::memcpy(out - (8 - (size - i)), text + size - 8, 8);
            out += size - i;
            break;
        }
        while (i < size && plain.byte[static_cast<unsigned char>(text[i])]) *out++ = text[i++];
        if (i == size) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
            std::memcpy(out, escaped, 6);
            out += 6;
            ++i;
        } else if (size_t n = utf8SequenceLength(text, size, i)) {
            std::memcpy(out, text + i, n);
            out += n;
            i += n;
        } else {
            // Documents are not always UTF-8; a stray byte must not make the
            // whole output unreadable, so it becomes U+FFFD.
            std::memcpy(out, "\\ufffd", 6);
            out += 6;
            ++i;
        }
    }
    *out++ = '"';
    return out;
}

// Writes the quoted form of text at out, which has room for quotedBound(size)
// characters; returns the end. Inline for the short plain texts that most
// keys and values are.
inline char* writeQuoted(char* out, const char* text, size_t size)
{
    *out++ = '"';
    size_t i = 0;
    if (size < 8) {
        while (i < size && plain.byte[static_cast<unsigned char>(text[i])]) *out++ = text[i++];
        if (i == size) {
            *out++ = '"';
            return out;
        }
    }
    return writeQuotedFrom(out, text, size, i);
}

// Enough for any int64_t, and for a double with six significant digits
// ("-1.23457e-308").
constexpr size_t kNumberSize = 24;

// Six significant digits, like %g (and an ostream's default), in any locale.
char* writeNumber(char* out, double number)
{
    return std::to_chars(out, out + kNumberSize, number, std::chars_format::general, 6).ptr;
}

// Spaces copied in fixed-size pieces, so that a copy is a couple of stores;
// the buffer has room for the last piece's overshoot.
constexpr size_t kSpacesPiece = 32;
const char spaces[kSpacesPiece + 1] = "                                ";

} // namespace

JsonWriter::Name::Name(const char* name)
{
    const size_t size = std::char_traits<char>::length(name);
    _text.resize(quotedBound(size) + 2);
    char* end = writeQuoted(&_text[0], name, size);
    *end++ = ':';
    *end++ = ' ';
    _size = static_cast<size_t>(end - _text.data());
    _text.resize(std::max(_size, kPiece));
}

JsonWriter::Buffer::Buffer()
    : _data(new char[kDrainSize + 4096]), _pos(_data.get()), _end(_data.get() + kDrainSize + 4096)
{}

void JsonWriter::Buffer::grow(size_t more)
{
    const size_t size = this->size();
    const size_t capacity = std::max(2 * static_cast<size_t>(_end - _data.get()), size + more);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), _data.get(), size);
    _data = std::move(data);
    _pos = _data.get() + size;
    _end = _data.get() + capacity;
}

JsonWriter::JsonWriter(std::ostream& out) : _out(out) {}

JsonWriter::JsonWriter(std::ostream& out, size_t depth) : _out(out), _depth(depth), _empty(true), _afterKey(true) {}

JsonWriter::~JsonWriter() { drain(); }

void JsonWriter::drain()
{
    if (_buffer.size() == 0) return;
    _out.write(_buffer.data(), static_cast<std::streamsize>(_buffer.size()));
    _buffer.clear();
}

std::string JsonWriter::quote(const std::string& text)
{
    std::string out(quotedBound(text.size()), '\0');
    char* end = writeQuoted(&out[0], text.data(), text.size());
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

void JsonWriter::quoted(const char* text, size_t size)
{
    _buffer.commit(writeQuoted(_buffer.reserve(quotedBound(size)), text, size));
}

std::string JsonWriter::numberText(double number)
{
    if (!std::isfinite(number)) return "null";
    char text[kNumberSize];
    return std::string(text, writeNumber(text, number));
}

// A new line and the indentation of the current depth at out, which has
// room for 1 + 2 * _depth + kSpacesPiece characters; returns the end.
char* JsonWriter::newline(char* out)
{
    *out++ = '\n';
    const size_t indent = 2 * _depth;
    for (size_t done = 0; done < indent; done += kSpacesPiece) std::memcpy(out + done, spaces, kSpacesPiece);
    return out + indent;
}

// The comma (none before the container's first value) and new line before a
// member or element at out, which has room for 2 + 2 * _depth + kSpacesPiece
// characters; returns the end.
char* JsonWriter::separator(char* out)
{
    if (!_empty) *out++ = ',';
    _empty = false;
    return newline(out);
}

void JsonWriter::separate()
{
    // Lines end only here and at the end of a container: the place to hand
    // over a full buffer.
    if (_buffer.size() >= kDrainSize) drain();
    _buffer.commit(separator(_buffer.reserve(2 + 2 * _depth + kSpacesPiece)));
}

void JsonWriter::endContainer(char close)
{
    --_depth;
    if (_empty) {
        _buffer.put(close);
    } else {
        if (_buffer.size() >= kDrainSize) drain();
        char* out = newline(_buffer.reserve(2 + 2 * _depth + kSpacesPiece));
        *out++ = close;
        _buffer.commit(out);
    }
    _empty = false; // the enclosing container holds this one
}

void JsonWriter::key(const char* name, size_t size)
{
    beforeValue();
    char* out = writeQuoted(_buffer.reserve(quotedBound(size) + 2), name, size);
    *out++ = ':';
    *out++ = ' ';
    _buffer.commit(out);
    _afterKey = true;
}

void JsonWriter::member(const Name& name, const std::string& text)
{
    if (_afterKey || _depth == 0) {
        key(name);
        value(text);
        return;
    }
    // What separate(), key(name) and value(text) write, with one look at the
    // room left.
    if (_buffer.size() >= kDrainSize) drain();
    char* out = _buffer.reserve(2 + 2 * _depth + kSpacesPiece + name.room() + quotedBound(text.size()));
    out = name.copyTo(separator(out));
    _buffer.commit(writeQuoted(out, text.data(), text.size()));
}

void JsonWriter::raw(const char* text, size_t size)
{
    beforeValue();
    if (size < kDrainSize) {
        _buffer.put(text, size);
        return;
    }
    drain();
    _out.write(text, static_cast<std::streamsize>(size));
}

void JsonWriter::beginObject()
{
    beforeValue();
    _buffer.put('{');
    ++_depth;
    _empty = true;
}

void JsonWriter::beginArray()
{
    beforeValue();
    _buffer.put('[');
    ++_depth;
    _empty = true;
}

void JsonWriter::endObject() { endContainer('}'); }

void JsonWriter::endArray() { endContainer(']'); }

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
    char* out = _buffer.reserve(kNumberSize);
    _buffer.commit(std::to_chars(out, out + kNumberSize, number).ptr);
}

void JsonWriter::value(double number)
{
    if (!std::isfinite(number)) {
        null();
        return;
    }
    beforeValue();
    _buffer.commit(writeNumber(_buffer.reserve(kNumberSize), number));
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
