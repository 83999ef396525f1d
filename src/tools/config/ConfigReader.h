// Configuration sources: turn a document's name into its location and
// return the document's text.
#ifndef ZOP_CONFIGREADER_H
#define ZOP_CONFIGREADER_H 1

#include <osgEarth/URI>
#include <string>

namespace zop {

struct ConfigReader {
    virtual ~ConfigReader() {}
    virtual void readMap(const char* name, std::string& out) = 0;
    virtual void readOptions(const char* name, std::string& out) = 0;
    virtual void readEffect(const char* name, std::string& out) = 0;
    virtual void readStyle(const char* name, std::string& out) = 0;
    virtual void readScript(const char* name, std::string& out) = 0;
};

// Reads nothing and leaves the output untouched; a catalogue uses it until
// a read installs its own source.
struct NullConfigReader : public ConfigReader {
    void readMap(const char*, std::string&) override {}
    void readOptions(const char*, std::string&) override {}
    void readEffect(const char*, std::string&) override {}
    void readStyle(const char*, std::string&) override {}
    void readScript(const char*, std::string&) override {}

    static NullConfigReader& instance();  // the library's one instance
};

} // namespace zop

// Reads documents through osgEarth URIs relative to the frame document.
struct ZOPOSGEarthConfigReader : public zop::ConfigReader {
    explicit ZOPOSGEarthConfigReader(osgEarth::URIContext* context_) : context(context_) {}

    void readMap(const char* name, std::string& out) override;      // NAME.map
    void readOptions(const char* name, std::string& out) override;  // options/NAME.opt
    void readEffect(const char* name, std::string& out) override;   // effects/NAME.fx
    void readStyle(const char* name, std::string& out) override;    // NAME.style
    void readScript(const char* name, std::string& out) override;   // NAME.js

    osgEarth::URIContext* context;  // not owned; outlives the source

private:
    void readDocument(const char* name, const char* prefix, const char* suffix, std::string& out);
};

#endif
