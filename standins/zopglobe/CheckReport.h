// `tav --check`: the diagnostics the configuration plug-in reports while it
// reads a frame, gathered from the reads and printed for the atlas author,
// compiler-style or as one JSON document.
#ifndef ZOPGLOBE_CHECKREPORT_H
#define ZOPGLOBE_CHECKREPORT_H 1

#include <zop/Diagnostics.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zopglobe {

struct CheckEntry {
    zop::DiagnosticSeverity severity;
    std::string code, location;
    unsigned line, column;
    std::string subject, message;
};

// Collects what one or more reads report; a finding that a later read
// reports again is kept once.
class CheckCollector : public zop::DiagnosticCollector {
public:
    void report(const zop::Diagnostic& diagnostic) override;
    void documentRead(const char* location) override;

    // The findings grouped by document, documents in the order they were
    // read (then any others, in the order of their first finding), each
    // document's findings by line.
    std::vector<CheckEntry> ordered() const;
    const std::vector<std::string>& documents() const { return _documents; }

private:
    std::vector<CheckEntry> _entries;
    std::set<std::string> _seen;
    std::vector<std::string> _documents;
};

struct CheckCounts {
    size_t errors = 0, warnings = 0, notes = 0;
};
CheckCounts countEntries(const std::vector<CheckEntry>& entries);

// "error", "warning" or "note".
const char* severityName(zop::DiagnosticSeverity severity);

// `location` shortened for reading: a local path inside the working folder
// `cwd` becomes relative to it; anything else stays.
std::string displayLocation(const std::string& location, const std::string& cwd);

// "city.map:4:3: error: ... [code]" lines, grouped by document with a
// context line when the subject changes, then a one-line summary.
void writeCheckText(std::ostream& out, const std::string& frame, const std::vector<CheckEntry>& entries,
                    size_t documents, bool strict);

// {"frame", "status", "errors", "warnings", "notes", "documents": [...],
//  "diagnostics": [{"severity", "code", "location", "line", "column",
//  "subject", "message"}]}; line and column are null when not known.
void writeCheckJson(std::ostream& out, const std::string& frame, const std::string& status,
                    const std::vector<CheckEntry>& entries, const std::vector<std::string>& documents);

} // namespace zopglobe

#endif
