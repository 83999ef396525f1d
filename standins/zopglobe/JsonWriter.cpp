#include "JsonWriter.h"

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

} // namespace

JsonWriter::JsonWriter(std::ostream& out) : _out(out) { _buffer.reserve(kDrainSize + 4096); }

JsonWriter::~JsonWriter() { drain(); }

void JsonWriter::drain()
{
    if (_buffer.empty()) return;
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
    appendQuoted(out, text);
    return out;
}

void JsonWriter::appendQuoted(std::string& out, const std::string& text)
{
    appendQuoted(out, text.data(), text.size());
}

void JsonWriter::appendQuoted(std::string& out, const char* text, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    // Bytes that leave a run of plain text: controls, quote, backslash and
    // every byte of a multi-byte sequence.
    static const struct Plain {
        bool byte[256];
        Plain()
        {
            for (int c = 0; c < 256; ++c) byte[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
        }
    } plain;
    out.reserve(out.size() + size + 2);
    out += '"';
    for (size_t i = 0; i < size;) {
        // Runs of plain printable ASCII, the bulk of any text, go in one append.
        size_t run = i;
        while (run < size && plain.byte[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            out.append(text + i, run - i);
            i = run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
            ++i;
        } else if (size_t n = utf8SequenceLength(text, size, i)) {
            out.append(text + i, n);
            i += n;
        } else {
            // Documents are not always UTF-8; a stray byte must not make the
            // whole output unreadable, so it becomes U+FFFD.
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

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
    _buffer += '\n';
    _buffer.append(2 * _levels.size(), ' ');
}

void JsonWriter::beforeValue()
{
    if (_afterKey) {
        _afterKey = false;
        return;
    }
    if (_levels.empty()) return;
    Level& level = _levels.back();
    if (!level.empty) _buffer += ',';
    level.empty = false;
    newline();
}

void JsonWriter::key(const std::string& name) { key(name.data(), name.size()); }

void JsonWriter::key(const char* name) { key(name, std::strlen(name)); }

void JsonWriter::key(const char* name, size_t size)
{
    beforeValue();
    appendQuoted(_buffer, name, size);
    _buffer.append(": ", 2);
    _afterKey = true;
}

void JsonWriter::beginObject()
{
    beforeValue();
    _buffer += '{';
    _levels.push_back({true, true});
}

void JsonWriter::beginArray()
{
    beforeValue();
    _buffer += '[';
    _levels.push_back({false, true});
}

void JsonWriter::endObject()
{
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty) newline();
    _buffer += '}';
}

void JsonWriter::endArray()
{
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty) newline();
    _buffer += ']';
}

void JsonWriter::value(const std::string& text)
{
    beforeValue();
    appendQuoted(_buffer, text);
}

void JsonWriter::value(const char* text)
{
    if (!text) {
        null();
        return;
    }
    beforeValue();
    appendQuoted(_buffer, text, std::strlen(text));
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    _buffer += flag ? "true" : "false";
}

void JsonWriter::value(int64_t number)
{
    beforeValue();
    _buffer += std::to_string(number);
}

void JsonWriter::value(double number)
{
    beforeValue();
    _buffer += numberText(number);
}

void JsonWriter::null()
{
    beforeValue();
    _buffer += "null";
}

void JsonWriter::finish()
{
    _buffer += '\n';
    drain();
    _out.flush();
}

} // namespace zopglobe
