// Configuration sources: turn a document's name into its location and
// return the document's text.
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

struct ConfigReader {
    virtual ~ConfigReader() {}
    virtual void readMap(const char* name, std::string& out) = 0;
    virtual void readOptions(const char* name, std::string& out) = 0;
    virtual void readEffect(const char* name, std::string& out) = 0;
    virtual void readStyle(const char* name, std::string& out) = 0;
    virtual void readScript(const char* name, std::string& out) = 0;

    // Announces the documents the read will ask for next, so that a source
    // can fetch them together. A source may ignore it (the default).
    virtual void prefetch(const std::vector<DocumentRequest>& requests) { (void)requests; }

    // What the latest read knew of its document: the location it used and,
    // when it gave no text, why ("no such file", "HTTP status 404", ...;
    // empty when it gave the text). A source that cannot tell gives both
    // empty.
    virtual void lastRead(std::string& location, std::string& failure) const
    {
        location.clear();
        failure.clear();
    }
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
    void prefetch(const std::vector<zop::DocumentRequest>& requests) override;

    void lastRead(std::string& location, std::string& failure) const override;

    osgEarth::URIContext* context; // not owned; outlives the source

private:
    osgEarth::URI locate(zop::DocumentKind kind, const std::string& name) const;
    // False for a local location named from a served frame: read as missing.
    bool allowed(const osgEarth::URI& location) const;
    void readDocument(zop::DocumentKind kind, const char* name, std::string& out);

    zop::DocumentStore store_;

    std::string lastLocation_;
    std::string lastFailure_;
    mutable bool frameFolderKnown_ = false;
    mutable std::string frameFolder_; // with its final '/'; empty: resolve each location
};

namespace zop {
// Why a fetch failed, in a few words: the reader's own detail when it gives
// one, else what its result code says.
std::string fetchFailureText(const osgEarth::ReadResult& result);
// A relative location that resolving against a folder only appends.
bool isPlainRelative(const std::string& location);
} // namespace zop

#endif
