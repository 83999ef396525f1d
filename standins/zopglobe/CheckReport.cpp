/*
 * Gathers the diagnostics of a check run and prints them as text or JSON. The collector receives
 * entries and document names as they arrive, dropping repeats; ordered() then sorts the entries by
 * document and line. Both writers take a finished entry list and print it in the order given, so
 * sorting has to happen before. The text writer relies on that order to group its headings by
 * location and subject.
 */
#include "CheckReport.h"

#include "JsonWriter.h"
#include "TerminalText.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace zopglobe {

void CheckCollector::report(const zop::Diagnostic& diagnostic)
{
    // Called from inside the plug-in's read: never let anything escape.
    try {
        CheckEntry entry{diagnostic.severity,
                         diagnostic.code ? diagnostic.code : "",
                         diagnostic.location ? diagnostic.location : "",
                         diagnostic.line,
                         diagnostic.column,
                         diagnostic.subject ? diagnostic.subject : "",
                         diagnostic.message ? diagnostic.message : ""};
        std::string key = std::to_string(static_cast<int>(entry.severity)) + '\n' + entry.code + '\n' + entry.location +
                          '\n' + std::to_string(entry.line) + ':' + std::to_string(entry.column) + '\n' +
                          entry.subject + '\n' + entry.message;
        if (_seen.insert(key).second) _entries.push_back(std::move(entry));
    } catch (...) {}
}

void CheckCollector::documentRead(const char* location)
{
    try {
        // Keeps the order of first reading, which ordered() uses for its ranking.
        if (location && std::find(_documents.begin(), _documents.end(), location) == _documents.end())
            _documents.push_back(location);
    } catch (...) {}
}

std::vector<CheckEntry> CheckCollector::ordered() const
{
    // Documents rank in reading order, followed by locations that only entries mention. With
    // documents a, b and entries in c and b, the ranks are a 0, b 1, c 2. emplace() leaves
    // existing ranks alone, and because every entry's location is ranked, at() cannot fail below.
    std::map<std::string, size_t> rank;
    for (const std::string& document : _documents) rank.emplace(document, rank.size());
    for (const CheckEntry& entry : _entries) rank.emplace(entry.location, rank.size());

    std::vector<CheckEntry> entries = _entries;
    // Column is not compared; the stable sort keeps entries on the same line in the order
    // reported. Entries without a line have 0 and come first within their document.
    std::stable_sort(entries.begin(), entries.end(), [&](const CheckEntry& a, const CheckEntry& b) {
        const size_t ra = rank.at(a.location), rb = rank.at(b.location);
        if (ra != rb) return ra < rb;
        return a.line < b.line;
    });
    return entries;
}

// Anything but an error or warning counts as a note, matching the default in severityName(), so
// totals agree with the printed labels.
CheckCounts countEntries(const std::vector<CheckEntry>& entries)
{
    CheckCounts counts;
    for (const CheckEntry& entry : entries) {
        switch (entry.severity) {
        case zop::DiagnosticSeverity::Error: ++counts.errors; break;
        case zop::DiagnosticSeverity::Warning: ++counts.warnings; break;
        default: ++counts.notes; break;
        }
    }
    return counts;
}

const char* severityName(zop::DiagnosticSeverity severity)
{
    switch (severity) {
    case zop::DiagnosticSeverity::Error: return "error";
    case zop::DiagnosticSeverity::Warning: return "warning";
    default: return "note";
    }
}

std::string displayLocation(const std::string& location, const std::string& cwd)
{
    if (cwd.empty() || location.empty() || location[0] != '/') return location;
    // The trailing slash makes the match end at a folder boundary: with /data as cwd, /data/x
    // becomes x but /database/x stays whole. The folder itself is also kept, as nothing would
    // remain of it.
    const std::string folder = cwd.back() == '/' ? cwd : cwd + "/";
    if (location.compare(0, folder.size(), folder) == 0 && location.size() > folder.size())
        return location.substr(folder.size());
    return location;
}

namespace {

std::string plural(size_t count, const char* word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

void writeCheckText(std::ostream& out, const std::string& frame, const std::vector<CheckEntry>& entries,
                    size_t documents, bool strict)
{
    // The plug-in made relative frame paths absolute from the same folder.
    std::error_code failed;
    // With the error_code overload a failure gives an empty path instead of an exception, and
    // displayLocation() then leaves locations unshortened.
    const std::string cwd = std::filesystem::current_path(failed).string();
    // Both point into entries, which outlives the loop, and remember the last heading printed. A
    // new location resets the subject, so its heading is printed again even if the name is the
    // same.
    const std::string* group = nullptr;
    const std::string* subject = nullptr;
    for (const CheckEntry& entry : entries) {
        const std::string where = terminalText(displayLocation(entry.location, cwd));
        if (!group || *group != entry.location) {
            group = &entry.location;
            subject = nullptr;
        }
        // Like a compiler's "In function": what the lines below concern.
        if (!entry.subject.empty() && entry.subject != "frame" && (!subject || *subject != entry.subject)) {
            out << where << ": in " << terminalText(entry.subject) << ":\n";
            subject = &entry.subject;
        }
        out << where;
        // A line of 0 means none is known, and the column is then left out too.
        if (entry.line) {
            out << ':' << entry.line;
            if (entry.column) out << ':' << entry.column;
        }
        out << ": " << severityName(entry.severity) << ": " << terminalText(entry.message) << " [" << entry.code
            << "]\n";
    }

    const CheckCounts counts = countEntries(entries);
    // Strict mode lets warnings fail the check: no errors and two warnings print "checks clean"
    // normally, but only the counts when strict.
    const bool failing = counts.errors > 0 || (strict && counts.warnings > 0);
    out << terminalText(frame) << ": " << plural(counts.errors, "error") << ", " << plural(counts.warnings, "warning")
        << ", " << plural(counts.notes, "note") << " in " << plural(documents, "document")
        << (failing  ? ""
            : strict ? " - checks clean (strict)"
                     : " - checks clean")
        << '\n';
    out.flush();
}

// Locations are written as reported, not shortened to the working folder as in the text form. The
// status comes from the caller and is not derived from the counts.
void writeCheckJson(std::ostream& out, const std::string& frame, const std::string& status,
                    const std::vector<CheckEntry>& entries, const std::vector<std::string>& documents)
{
    const CheckCounts counts = countEntries(entries);
    JsonWriter json(out);
    json.beginObject();
    json.key("frame");
    json.value(frame);
    json.key("status");
    json.value(status);
    json.key("errors");
    json.value(static_cast<int64_t>(counts.errors));
    json.key("warnings");
    json.value(static_cast<int64_t>(counts.warnings));
    json.key("notes");
    json.value(static_cast<int64_t>(counts.notes));
    json.key("documents");
    json.beginArray();
    for (const std::string& document : documents) json.value(document);
    json.endArray();
    json.key("diagnostics");
    json.beginArray();
    for (const CheckEntry& entry : entries) {
        json.beginObject();
        json.key("severity");
        json.value(severityName(entry.severity));
        json.key("code");
        json.value(entry.code);
        json.key("location");
        json.value(entry.location);
        json.key("line");
        // Unknown positions become null, so a reader does not take 0 for a real line. Line and
        // column are decided separately, unlike in the text output.
        if (entry.line)
            json.value(static_cast<int64_t>(entry.line));
        else
            json.null();
        json.key("column");
        if (entry.column)
            json.value(static_cast<int64_t>(entry.column));
        else
            json.null();
        json.key("subject");
        json.value(entry.subject);
        json.key("message");
        json.value(entry.message);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    json.finish();
}

} // namespace zopglobe
