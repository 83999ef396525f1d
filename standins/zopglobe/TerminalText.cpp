/*
 * Rewrites a string so that a terminal prints it instead of acting on it. terminalText sorts by
 * the byte at hand: controls become escapes, printable ASCII is copied, and from 0x80 on
 * utf8Sequence decides whether a whole character starts there.
 */
#include "TerminalText.h"

#include <cstdio>

namespace zopglobe {

namespace {

void appendEscape(std::string& out, const char* format, unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one (overlong forms and surrogates included).
size_t utf8Sequence(const std::string& text, size_t i, unsigned& codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned minimum;
    // Leads 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only start overlong
    // forms.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80) return 0;
        // Six more bits per byte: e2 82 ac goes 0x2, 0x82, 0x20ac.
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    // The lead does not settle everything: e0 80 80 passes the loop but yields 0, below the
    // minimum 0x800.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return 0;
    return length;
}

} // namespace

std::string terminalText(const std::string& text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            if (keepLineBreaks && (c == '\n' || c == '\t'))
                out += static_cast<char>(c);
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else
                appendEscape(out, "\\x%02x", c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            unsigned codePoint = 0;
            const size_t length = utf8Sequence(text, i, codePoint);
            if (length == 0) {
                appendEscape(out, "\\x%02x", c);
                // Skipping a single byte keeps what follows a broken sequence readable: e2 41
                // comes out as \xe2A.
                ++i;
            } else if (codePoint <= 0x9f) {
                appendEscape(out, "\\u%04x", codePoint);
                i += length;
            } else {
                out.append(text, i, length);
                i += length;
            }
        }
    }
    return out;
}

} // namespace zopglobe
