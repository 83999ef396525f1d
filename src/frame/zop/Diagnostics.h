// Diagnostics of a read: what the configuration plug-in tells a caller that
// asks about the documents it read (something skipped, ignored, or read
// otherwise than the author probably meant). The caller passes a collector
// through the read's plug-in data (DiagnosticsKey in zop/MapFrame.h); the
// viewer compiles this header too, so only plain data and one interface
// cross the plug-in boundary.
#ifndef ZOP_DIAGNOSTICS_H
#define ZOP_DIAGNOSTICS_H 1

namespace zop {

enum class DiagnosticSeverity : int {
    Error = 0,   // something the author wrote is not used
    Warning = 1, // used, but probably not as meant
    Note = 2     // used as written; said so that the author sees how it was read
};

// The texts are the plug-in's and live for the call to report() only: a
// collector copies what it keeps.
struct Diagnostic {
    DiagnosticSeverity severity;
    const char* code;     // stable short code, e.g. "quoted-name"
    const char* location; // the document, as the read used it (path or URL)
    unsigned line;        // 1-based; 0 when it concerns the whole document
    unsigned column;      // 1-based byte column; 0 when not known
    const char* subject;  // what it concerns: "map 'city'", "layer 'x' of map 'city'", "frame", ...
    const char* message;  // one plain sentence, with the fix where there is an obvious one
};

// Set as plug-in data as a pointer to this class (cast to it first when the
// collector derives from more than one class). Called on the read's thread.
class DiagnosticCollector {
public:
    // Must not throw; the plug-in drops a diagnostic whose report throws.
    virtual void report(const Diagnostic& diagnostic) = 0;
    // Each document the read asked for, in reading order, read or not.
    virtual void documentRead(const char* location) { (void)location; }

protected:
    ~DiagnosticCollector() = default;
};

} // namespace zop

#endif
