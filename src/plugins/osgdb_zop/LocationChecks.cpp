#include "LocationChecks.h"

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cctype>

namespace zop {

std::string urlScheme(const std::string& text)
{
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::string();
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
    }
    return text.substr(0, colon);
}

void checkUrlScheme(DiagnosticReport& report, const std::string& written, const std::string& resolved,
                    const std::string& location, unsigned line, const LazySubject& subject)
{
    if (!report.active()) return;
    const std::string scheme = urlScheme(written);
    if (scheme.empty()) return;
    std::string lower = scheme;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool known = lower == "http" || lower == "https" || lower == "file";
    if (known && (resolved == written || !report.detailed())) return;
    const std::string becomes = resolved == written ? std::string("it is read as a file name")
                                                    : "it becomes the server path " + quoteText(resolved);
    if (!known) {
        const std::string closest = closestName(scheme, {"http", "https", "file"});
        report.error(
            "url-scheme", location, line, subject,
            "unknown URL scheme " + quoteText(scheme) + " in " + quoteText(written) + ": " + becomes +
                (closest.empty() ? std::string() : kDash + std::string("did you mean ") + quoteText(closest) + "?"));
    } else {
        report.warning("url-scheme", location, line, subject,
                       "the URL " + quoteText(written) + " is in a map that is not local: " + becomes + kDash +
                           "mark the map local: true in the frame to use it as written");
    }
}

void checkLocalFile(DiagnosticReport& report, const std::string& path, const char* what, const std::string& location,
                    unsigned line, const LazySubject& subject)
{
    if (!report.active() || path.empty()) return;
    const std::string* folder = report.frameFolder();
    if (!folder) return; // a frame from a server: its files are not checked
    std::string file;
    if (path.compare(0, 7, "file://") == 0)
        file = path.substr(7);
    else if (!urlScheme(path).empty())
        return;
    const std::string& local = file.empty() ? path : file;
    const std::string resolved = osgDB::isAbsolutePath(local) ? local : osgDB::concatPaths(*folder, local);
    if (osgDB::fileExists(resolved)) return;
    report.error("missing-file", location, line, subject,
                 what + (" " + quoteText(path)) + " does not exist (" + printable(resolved) + ")" + kDash +
                     "check the name; it is resolved beside the frame");
}

} // namespace zop
