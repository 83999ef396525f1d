#ifndef ZOP_SERVERURL_H
#define ZOP_SERVERURL_H 1

#include <zop/Export.h>

#include <cstddef>
#include <string>

namespace zop {

// A server address as text, read in one of two forms:
//   A: scheme "://" host [path]   (scheme: 1..15 characters, no ':' or newline)
//   B: host [path]                (scheme "https")
// host: 1..255 characters, none of '/', '?' or newline; a port stays in it.
// path: from the '/' or '?' that ends the host up to the first newline.
// Form A is taken when both its scheme and host can be read; otherwise the
// text is read as form B from its start.
struct ServerUrl {
    std::string scheme;
    std::string host;
    std::string path;
};

constexpr std::size_t kServerUrlMaxScheme = 15;
// A longer host cannot be read: form A then fails, and form B rejects the
// text when its own host would be longer.
constexpr std::size_t kServerUrlMaxHost = 255;
// Longer paths are cut to this many characters.
constexpr std::size_t kServerUrlMaxPath = 511;

// Reads `text` by the server URL syntax (form A, else form B with scheme
// "https"); false when no host can be read (empty or null text, text starting
// with '/', '?' or a newline, a form-B host over the limit). On false, `out`
// is left with three empty strings.
ZOPCOMMON_EXPORT bool parseServerUrl(const char* text, ServerUrl& out);

} // namespace zop

#endif
