// Start-up record handed from the launcher to the viewer library, and the
// viewer's entry point. Shared by the launcher (tav) and the viewer library
// (zopglobe), so its layout must stay stable.
#ifndef ZOPGLOBE_ZOPGLOBE_H
#define ZOPGLOBE_ZOPGLOBE_H 1

#ifdef _WIN32
#include <windows.h>
#else
typedef void* HICON; // no window icon handle outside Windows; always null
#endif

#ifndef ZOPGLOBE_EXPORT
#if defined(_WIN32)
#if defined(ZOPGLOBE_BUILDING)
#define ZOPGLOBE_EXPORT __declspec(dllexport)
#else
#define ZOPGLOBE_EXPORT __declspec(dllimport)
#endif
#else
#define ZOPGLOBE_EXPORT __attribute__((visibility("default")))
#endif
#endif

struct ZOPGlobeConfig {
    HICON icon;              // application icon; null where there is none
    char fullName[30];       // NUL-terminated, truncated to fit
    char shortName[20];      // NUL-terminated, truncated to fit
    char applicationId[128]; // NUL-terminated, truncated to fit
};

// C++ linkage on purpose: the launcher imports it by its (mangled) name.
ZOPGLOBE_EXPORT int zopglobe_main(int argc, char** argv, char** envp, ZOPGlobeConfig& config);

#endif
