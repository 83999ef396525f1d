#include <zop/ServerUrl.h>

namespace zop {

namespace {

// Length of the leading run of `text` free of the characters in `stops`.
std::size_t spanUntil(const char* text, const char* stops)
{
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        for (const char* s = stops; *s; ++s)
            if (text[n] == *s) return n;
    }
    return n;
}

// host [path]; false when no host within the limit can be read.
bool readHostAndPath(const char* text, ServerUrl& out)
{
    std::size_t hostLength = spanUntil(text, "/?\n");
    if (hostLength == 0 || hostLength > kServerUrlMaxHost) return false;
    out.host.assign(text, hostLength);
    const char* path = text + hostLength;
    std::size_t pathLength = spanUntil(path, "\n");
    if (pathLength > kServerUrlMaxPath) pathLength = kServerUrlMaxPath;
    out.path.assign(path, pathLength);
    return true;
}

bool readFormA(const char* text, ServerUrl& out)
{
    std::size_t schemeLength = spanUntil(text, ":\n");
    if (schemeLength == 0 || schemeLength > kServerUrlMaxScheme) return false;
    const char* rest = text + schemeLength;
    if (rest[0] != ':' || rest[1] != '/' || rest[2] != '/') return false;
    if (!readHostAndPath(rest + 3, out)) return false;
    out.scheme.assign(text, schemeLength);
    return true;
}

} // namespace

bool parseServerUrl(const char* text, ServerUrl& out)
{
    try {
        out = ServerUrl();
        if (!text) return false;
        if (readFormA(text, out)) return true;
        out = ServerUrl();
        if (readHostAndPath(text, out)) {
            out.scheme = "https";
            return true;
        }
        out = ServerUrl();
    } catch (...) {
        // Out of memory: nothing may leave the library.
        out = ServerUrl();
    }
    return false;
}

} // namespace zop
