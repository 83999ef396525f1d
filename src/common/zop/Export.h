#ifndef ZOP_EXPORT_H
#define ZOP_EXPORT_H 1

// Symbols are hidden by default; what zopcommon offers to other modules is
// marked with ZOPCOMMON_EXPORT.
#if defined(_WIN32)
#if defined(ZOPCOMMON_BUILDING)
#define ZOPCOMMON_EXPORT __declspec(dllexport)
#else
#define ZOPCOMMON_EXPORT __declspec(dllimport)
#endif
#else
#define ZOPCOMMON_EXPORT __attribute__((visibility("default")))
#endif

#endif
