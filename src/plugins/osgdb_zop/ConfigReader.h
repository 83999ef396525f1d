// Configuration sources: turn a document's name into its location and
// return the document's text. The read's phases ask through one call,
// read(), which says where the document was looked for and why it has no
// text; the five operations by kind are the sources' interface for callers
// that want the text alone.
#ifndef ZOP_CONFIGREADER_H
#define ZOP_CONFIGREADER_H 1

#include "DocumentStore.h"

#include <osgEarth/URI>
#include <string>
#include <vector>

namespace zop {

enum class DocumentKind { Map, Options, Effect, Style, Script };

// A document the read will ask for: its kind and its name.
struct DocumentRequest {
    DocumentKind kind;
    std::string name;
};

// What reading a document gave: its text (empty when it could not be read),
// the location it was read from, and why it has no text ("no such file",
// "HTTP status 404", ...; empty when it was read, or when the source cannot
// tell).
struct Document {
    std::string text;
    std::string location;
    std::string failure;
    bool byteOrderMark = false; // the text began with a UTF-8 byte-order mark, which is not part of `text`
};

struct ConfigReader {
    virtual ~ConfigReader() {}
    virtual void readMap(const char* name, std::string& out) = 0;
    virtual void readOptions(const char* name, std::string& out) = 0;
    virtual void readEffect(const char* name, std::string& out) = 0;
    virtual void readStyle(const char* name, std::string& out) = 0;
    virtual void readScript(const char* name, std::string& out) = 0;

    // The document of `kind` named `name`. A source that cannot tell where
    // it looked gives the name as the location.
    virtual Document read(DocumentKind kind, const std::string& name);

    // Announces the documents the read will ask for next, so that a source
    // can fetch them together. A source may ignore it (the default).
    virtual void prefetch(const std::vector<DocumentRequest>& requests) { (void)requests; }
};

// Reads nothing and leaves the output untouched; a catalogue uses it until
// a read installs its own source.
struct NullConfigReader : public ConfigReader {
    void readMap(const char*, std::string&) override {}
    void readOptions(const char*, std::string&) override {}
    void readEffect(const char*, std::string&) override {}
    void readStyle(const char*, std::string&) override {}
    void readScript(const char*, std::string&) override {}

    static NullConfigReader& instance(); // the library's one instance
};

// The location of a document of `kind` named `name`, relative to the frame:
// NAME.map, options/NAME.opt, effects/NAME.fx, NAME.style, NAME.js.
std::string documentLocation(DocumentKind kind, const std::string& name);

} // namespace zop

// Reads documents through osgEarth URIs relative to the frame document. A
// document's text is handed over, not kept: asked for again, it is read
// again. Announced http(s) documents are fetched together, and announced
// styles bring the scripts they include along.
struct ZOPOSGEarthConfigReader : public zop::ConfigReader {
    explicit ZOPOSGEarthConfigReader(osgEarth::URIContext* context_) : context(context_) {}

    void readMap(const char* name, std::string& out) override;     // NAME.map
    void readOptions(const char* name, std::string& out) override; // options/NAME.opt
    void readEffect(const char* name, std::string& out) override;  // effects/NAME.fx
    void readStyle(const char* name, std::string& out) override;   // NAME.style
    void readScript(const char* name, std::string& out) override;  // NAME.js
    zop::Document read(zop::DocumentKind kind, const std::string& name) override;
    void prefetch(const std::vector<zop::DocumentRequest>& requests) override;

    osgEarth::URIContext* context; // not owned; outlives the source

private:
    osgEarth::URI locate(zop::DocumentKind kind, const std::string& name) const;
    // False for a local location named from a served frame: read as missing.
    bool allowed(const osgEarth::URI& location) const;

    zop::DocumentStore store_;

    mutable bool frameFolderKnown_ = false;
    mutable std::string frameFolder_; // with its final '/'; empty: resolve each location
};

namespace zop {
// A relative location that resolving against a folder only appends.
bool isPlainRelative(const std::string& location);
} // namespace zop

#endif
