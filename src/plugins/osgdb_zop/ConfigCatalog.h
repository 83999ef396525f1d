// The configuration catalogue: the record of everything one read of the
// configuration plug-in read. The frame reader and the map document reader
// fill it through the read's configuration source; the style compilation,
// the map node assembly and the configuration results take from it and
// fetch nothing. One catalogue serves one read and ends with it.
#ifndef ZOP_CONFIGCATALOG_H
#define ZOP_CONFIGCATALOG_H 1

#include "ConfigMessages.h"
#include "ConfigReader.h"
#include "DiagnosticReport.h"

#include <jsonxx.h>
#include <osg/ref_ptr>
#include <osgEarth/Viewpoint>
#include <osgEarthFeatures/ScriptEngine>

#include <map>
#include <string>
#include <vector>

namespace zop {

// One element of a map document's "layers", as the read classified it once:
// what it makes, or why it makes nothing. The build, the style use counts
// and the diagnostics all go by it.
struct LayerEntry {
    enum class Kind { Image, Elevation, Model };
    enum class Skip {
        None,
        NotObject,            // the element is not an object
        WithoutName,          // no string "name" (only entries the read could not normalise)
        WithoutType,          // no string "type"
        UnknownType,          // a "type" other than image, elevation, model
        ModelWithoutFeatures, // a model layer without a "features" object
    };
    Kind kind = Kind::Image;
    Skip skip = Skip::None;
    bool styled = false; // a model layer of a map with "styles": the build compiles the map's style for it
};

// A style document read ahead of the build, with the messages its reading
// wrote (said when the first layer that needs the style asks for it).
struct StyleDocument {
    Document document;
    std::vector<HeldConfigMessage> messages;
};

struct ConfigCatalog {
    ConfigCatalog(); // tables empty, source = the library's NullConfigReader
    ~ConfigCatalog();

    ConfigCatalog(const ConfigCatalog&) = delete;
    ConfigCatalog& operator=(const ConfigCatalog&) = delete;

    // Members, in this order.
    std::map<std::string, jsonxx::Object> maps;                  // map document catalogue
    std::vector<osgEarth::Viewpoint> viewpoints;                 // viewpoint list
    std::map<std::string, jsonxx::Object> options;               // options table
    std::map<std::string, jsonxx::Object> effects;               // effect documents
    std::map<std::string, jsonxx::Object> modules;               // module documents
    std::map<std::string, std::string> compiledStyles;           // style name -> script that compiled
    std::vector<std::string> mapOrder;                           // map order list (repeats kept)
    std::string optionsName;                                     // options document name
    std::map<std::string, std::string> scriptIncludes;           // include name -> text (empty texts too)
    ConfigReader* reader;                                        // not owned
    osg::ref_ptr<osgEarth::Features::ScriptEngine> scriptEngine; // unused: each style runs on an engine of its own

    // What the read gathered for the phases after it.
    std::map<std::string, std::vector<LayerEntry>> layerEntries; // map name -> its "layers", classified
    std::map<std::string, StyleDocument> styleDocuments;         // style name -> its document, read ahead
    std::map<std::string, Document> includeDocuments; // include name -> where it was read (text: scriptIncludes)
    DiagnosticReport diagnostics; // what the phases met; silent unless the caller passed a collector
    // A read for the frame's description alone: map documents keep no layer
    // entries, which the description never uses.
    bool descriptionOnly = false;
};

// Reads a document through the catalogue's source, noting it as read.
Document readDocument(ConfigCatalog& catalog, DocumentKind kind, const std::string& name);

} // namespace zop

#endif
