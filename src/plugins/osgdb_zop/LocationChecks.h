// Locations an author wrote, checked as the read will use them: a URL scheme
// the read does not know (the location then becomes a server path or a file
// name), and local files that are not there, for frames read from disk.
#ifndef ZOP_LOCATIONCHECKS_H
#define ZOP_LOCATIONCHECKS_H 1

#include "DiagnosticReport.h"

#include <string>

namespace zop {

// The scheme of a location written "scheme://...", or "" (a drive letter is
// not a scheme).
std::string urlScheme(const std::string& text);

// `written` as the author wrote it, `resolved` what the read made of it.
void checkUrlScheme(DiagnosticReport& report, const std::string& written, const std::string& resolved,
                    const std::string& location, unsigned line, const LazySubject& subject);

// `path` (a location the read uses as written) names a file beside the frame
// that does not exist. Only for frames read from disk; URLs are not checked.
void checkLocalFile(DiagnosticReport& report, const std::string& path, const char* what, const std::string& location,
                    unsigned line, const LazySubject& subject);

} // namespace zop

#endif
