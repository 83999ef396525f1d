#include "LocationChecks.h"

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cctype>
#include <string_view>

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

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// Whether `path` names a "." or ".." folder, which some systems resolve by
// name alone (a missing folder before ".." then does not matter).
bool hasDotFolder(const std::string& path, size_t from)
{
    size_t start = from;
    for (size_t i = from; i <= path.size(); ++i) {
        if (i < path.size() && !separator(path[i])) continue;
        const size_t length = i - start;
        if ((length == 1 || length == 2) && path.compare(start, length, "..", length) == 0) return true;
        start = i + 1;
    }
    return false;
}

// Whether `file` exists. Files below the frame's folder (which exists) are
// probed once per missing folder: an atlas whose tiles or data were not
// copied names hundreds of files in one missing folder, and each probe is a
// call into the system.
bool localFileExists(DiagnosticReport::LocalFolders& folders, const std::string& base, const std::string& file)
{
    // The folders looked at are file[0, end) with end past `top`.
    const size_t top = base.size();
    const bool below = base.empty() ? !osgDB::isAbsolutePath(file)
                                    : file.size() > top + 1 && separator(file[top]) && file.compare(0, top, base) == 0;
    if (!below || hasDotFolder(file, top)) return osgDB::fileExists(file);

    // The folders of `file`, innermost first.
    auto parent = [&](size_t end) {
        while (end > top && !separator(file[end - 1])) --end;
        while (end > top && separator(file[end - 1])) --end;
        return end;
    };
    for (size_t end = parent(file.size()); end > top; end = parent(end)) {
        const std::string_view folder(file.data(), end);
        if (folders.missing.count(folder)) return false;
        if (folders.present.count(folder)) break;
    }
    if (osgDB::fileExists(file)) return true;
    for (size_t end = parent(file.size()); end > top; end = parent(end)) {
        std::string folder(file, 0, end);
        if (folders.present.count(folder)) break;
        const bool present = osgDB::fileExists(folder);
        (present ? folders.present : folders.missing).insert(std::move(folder));
        if (present) break;
    }
    return false;
}

} // namespace

void checkLocalFile(DiagnosticReport& report, const std::string& path, const char* what, const std::string& location,
                    unsigned line, const LazySubject& subject)
{
    if (!report.active() || path.empty()) return;
    const std::string* folder = report.frameFolder();
    if (!folder) return; // a frame from a server: its files are not checked
    // The file a "file://" location names; most locations are one as written.
    std::string unprefixed;
    const std::string* local = &path;
    if (path.compare(0, 7, "file://") == 0)
        local = &(unprefixed = path.substr(7));
    else if (!urlScheme(path).empty())
        return;
    const std::string resolved = osgDB::isAbsolutePath(*local) ? *local : osgDB::concatPaths(*folder, *local);
    if (localFileExists(report.localFolders, *folder, resolved)) return;
    report.error("missing-file", location, line, subject,
                 what + (" " + quoteText(path)) + " does not exist (" + printable(resolved) + ")" + kDash +
                     "check the name; it is resolved beside the frame");
}

} // namespace zop
