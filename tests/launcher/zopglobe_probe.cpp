// Stand-in for the viewer library used by the launcher tests. It records what
// the launcher hands over and returns a value chosen by the test.
//
// ZOPGLOBE_PROBE_REPORT names the file to write: records "key=value", each
// ended by a NUL so that any text survives. ZOPGLOBE_PROBE_RESULT is the
// value to return (0 when unset).
#include <zopglobe/ZOPGlobe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void record(std::FILE* out, const char* key, const std::string& value)
{
    std::fputs(key, out);
    std::fputc('=', out);
    std::fwrite(value.data(), 1, value.size(), out);
    std::fputc('\0', out);
}

// The field's text up to its NUL; a field without a NUL is reported as such
// rather than read past its end.
template <std::size_t N> std::string fieldText(const char (&field)[N])
{
    const void* nul = std::memchr(field, '\0', N);
    if (!nul) return "<unterminated>";
    return std::string(field, static_cast<const char*>(nul) - field);
}

std::string describeIcon(HICON icon)
{
    if (!icon) return "null";
#ifdef _WIN32
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return "invalid";
    BITMAP bitmap{};
    HBITMAP shown = info.hbmColor ? info.hbmColor : info.hbmMask;
    const bool sized = GetObjectA(shown, sizeof bitmap, &bitmap) != 0;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!sized) return "invalid";
    return std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
#else
    return "non-null";
#endif
}

} // namespace

int zopglobe_main(int argc, char** argv, char** envp, ZOPGlobeConfig& config)
{
    if (const char* path = std::getenv("ZOPGLOBE_PROBE_REPORT")) {
        if (std::FILE* out = std::fopen(path, "wb")) {
            record(out, "argc", std::to_string(argc));
            for (int i = 0; i < argc; ++i) record(out, "arg", argv[i] ? argv[i] : "<null>");
            record(out, "argv_terminated", argv[argc] == nullptr ? "yes" : "no");
            for (char** e = envp; e && *e; ++e) record(out, "env", *e);
            record(out, "fullName", fieldText(config.fullName));
            record(out, "shortName", fieldText(config.shortName));
            record(out, "applicationId", fieldText(config.applicationId));
            record(out, "icon", describeIcon(config.icon));
            std::fclose(out);
        }
    }
    const char* result = std::getenv("ZOPGLOBE_PROBE_RESULT");
    return result ? static_cast<int>(std::strtol(result, nullptr, 10)) : 0;
}
