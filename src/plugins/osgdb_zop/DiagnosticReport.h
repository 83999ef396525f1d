// The read's side of diagnostics: hands what the reading steps find to the
// caller's collector, when there is one. Every step tests active() before it
// makes any text, so a read without a collector does exactly what it did.
#ifndef ZOP_DIAGNOSTICREPORT_H
#define ZOP_DIAGNOSTICREPORT_H 1

#include "zop/Diagnostics.h"

#include <jsonxx.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zop {

// What a finding concerns ("map 'x'", "layer 'x' of map 'y'"), made only
// when a finding is handed on: most entries of a read have none to report.
// A subject given as a string it does not own borrows it, so that string
// must outlive the subject (a temporary is taken over instead).
class LazySubject {
public:
    LazySubject(const char* text) : text_(text) {}
    LazySubject(std::string&& text) : text_(std::move(text)) {}
    LazySubject(const std::string& text) : borrowed_(&text) {}
    // "layer 'x' of map 'y'"
    LazySubject(const std::string& layer, const std::string& map) : name_(&layer), map_(&map) {}
    // "KIND 'name'", e.g. named("map", name)
    static LazySubject named(const char* kind, const std::string& name)
    {
        LazySubject subject;
        subject.kind_ = kind;
        subject.name_ = &name;
        return subject;
    }

    const std::string& text() const;

private:
    LazySubject() = default;
    mutable std::string text_;
    const std::string* borrowed_ = nullptr;
    const char* kind_ = nullptr;
    const std::string* name_ = nullptr;
    const std::string* map_ = nullptr;
};

class DiagnosticReport {
public:
    // With `errorsOnly`, warnings and notes are dropped: callers skip the
    // work that can only find them (detailed() is false).
    void attach(DiagnosticCollector* collector, bool errorsOnly = false)
    {
        collector_ = collector;
        errorsOnly_ = errorsOnly;
    }
    bool active() const { return collector_ != nullptr; }
    bool detailed() const { return collector_ != nullptr && !errorsOnly_; }

    void error(const char* code, const std::string& location, unsigned line, const LazySubject& subject,
               const std::string& message, unsigned column = 0)
    {
        report(DiagnosticSeverity::Error, code, location, line, column, subject, message);
    }
    void warning(const char* code, const std::string& location, unsigned line, const LazySubject& subject,
                 const std::string& message, unsigned column = 0)
    {
        report(DiagnosticSeverity::Warning, code, location, line, column, subject, message);
    }
    void note(const char* code, const std::string& location, unsigned line, const LazySubject& subject,
              const std::string& message)
    {
        report(DiagnosticSeverity::Note, code, location, line, 0, subject, message);
    }

    // A diagnostic met again (a map built twice, a style every layer asks
    // for) is handed on once.
    void report(DiagnosticSeverity severity, const char* code, const std::string& location, unsigned line,
                unsigned column, const LazySubject& subject, const std::string& message);

    // Each document asked for, once, in reading order.
    void documentRead(const std::string& location);

    // A document that could not be parsed, from the JSON module's report
    // of the failed parse. `text` is the document (for the quoted-name fix;
    // may be null) and `consequence` what the read does instead.
    void parseFailed(const std::string& location, const std::string* text, const LazySubject& subject,
                     const std::string& consequence);

    // After a successful parse of `text` (jsonxx::parsedLength() still
    // that parse's): text after the document's closing brace, and the member
    // names `repeats` (may be null) noted as written twice in one object.
    void parsedDocument(const std::string& location, const std::string& text, const jsonxx::RepeatedMembers* repeats,
                        const LazySubject& subject);

    // Members of `object` that the read never looks at (`known`, sorted).
    void unknownMembers(const jsonxx::Object& object, const std::vector<std::string>& known,
                        const std::string& location, const LazySubject& subject, const std::string& where);

    // Where the documents of the read are: the frame, and for each map its
    // document (when one was read) with the members it gave, so that a
    // member of the stored map document is placed in the document it came
    // from (the map document or the frame's entry).
    struct MapSource {
        std::string location;                  // the map document as the read used it
        bool parsed = false;                   // the document was parsed and laid over the entry
        std::vector<std::string> members;      // sorted
        const jsonxx::Object* entry = nullptr; // the frame's first entry for the map, while the frame is read
        unsigned entryLine = 0;                // its line in the frame
    };
    std::string frameLocation; // set before the frame is read
    std::unordered_map<std::string, MapSource> maps;

    // The folder of a frame read from disk ("" for the current one), where
    // the documents' local files are; null for a frame read from a server.
    const std::string* frameFolder() const;

    // Driver plug-ins looked for in this read, by osgDB extension ("*":
    // any of osgEarth's own): found.
    std::map<std::string, bool, std::less<>> driverPlugins;

    // Folders of local files probed in this read: missing, and present.
    struct LocalFolders {
        std::set<std::string, std::less<>> missing, present;
    };
    LocalFolders localFolders;

    // The document a member of map `name`'s stored document came from.
    const std::string& mapMemberLocation(const std::string& name, const std::string& key) const;

private:
    DiagnosticCollector* collector_ = nullptr;
    bool errorsOnly_ = false;
    mutable bool folderKnown_ = false;
    mutable std::optional<std::string> frameFolder_;
    std::unordered_set<std::string> reported_;
    std::set<std::string> documents_;
};

// Between what happened and the fix, in a message.
constexpr const char* kDash = " \xE2\x80\x94 ";

// "layer 'x' of map 'y'"
std::string layerSubject(const std::string& layer, const std::string& map);

// A text from a document or the engine for a message: control characters
// escaped, long texts cut.
std::string printable(const std::string& text, size_t limit = 200);

// A text from a document for a message: in apostrophes, control characters
// escaped, long texts cut.
std::string quoteText(const std::string& text);
// The same, appended to `out`.
void appendQuoted(std::string& out, const std::string& text);

// The line on which member `key` of `object` starts (0 when unknown).
unsigned memberLine(const jsonxx::Object& object, std::string_view key);

// "a string", "a number", "a list", ... for the kind of a member's value.
std::string kindName(const jsonxx::Value& value);

// The closest of `candidates` to `text` (letter case aside, at most two
// edits away), or "".
std::string closestName(const std::string& text, const std::vector<std::string>& candidates);

// "cannot read the KIND LOCATION: FAILURE"
std::string cannotRead(const std::string& kind, const std::string& location, const std::string& failure);

// The failure says the document is not there (rather than unreachable).
bool documentAbsent(const std::string& failure);

// Equal JSON values (members and elements alike, recursively).
bool sameJson(const jsonxx::Value& a, const jsonxx::Value& b);
bool sameJson(const jsonxx::Object& a, const jsonxx::Object& b);

} // namespace zop

#endif
