// The per-read store of everything a read of the configuration plug-in
// fetches: documents, viewpoints, map order, style caches and the source
// that fetches documents. One catalogue serves one read and ends with it.
#ifndef ZOP_CONFIGCATALOG_H
#define ZOP_CONFIGCATALOG_H 1

#include "ConfigMessages.h"
#include "ConfigReader.h"
#include "DiagnosticReport.h"
#include "ServerPath.h"
#include "StyleTrials.h"
#include "zop/MapFrame.h"

#include <jsonxx.h>
#include <osg/ref_ptr>
#include <osgEarth/URI>
#include <osgEarth/Viewpoint>
#include <osgEarthFeatures/ScriptEngine>

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zop {

struct LayerDiagnosis;
struct StyleSource;

class ConfigCatalog {
public:
    ConfigCatalog(); // tables empty, source = the library's NullConfigReader
    ~ConfigCatalog();

    ConfigCatalog(const ConfigCatalog&) = delete;
    ConfigCatalog& operator=(const ConfigCatalog&) = delete;

    // The operations are implemented one source per part of the read, named
    // after the part; this header is theirs.

    // -- frame document (FrameDocument.cpp) -----------------------------
    void readFrame(std::istream& in, const osgEarth::URIContext& context);
    void readFrameDocument(std::istream& in, MapReadOptions& options);
    // Announces the options, effect and map documents the frame's body names
    // that the read will ask for (the ones not read yet).
    void prefetchFrameDocuments(const jsonxx::Object& body);
    void readOptionsDocument(const std::string& name);
    void readEffectDocument(const jsonxx::Object& element, const std::string& name);
    void readModuleEntry(const jsonxx::Object& element, MapReadOptions& options, const std::string& name);

    // -- map documents (MapDocument.cpp) --------------------------------
    void readMapDocument(const std::string& name, const jsonxx::Object& entry, const MapReadOptions& options);

    // -- the layers of a map (MapLayers.cpp) ---------------------------
    void buildMapLayers(MapFrameInfo& info, const std::string& name, const std::string& referrer);

    // -- style scripts (StyleScripts.cpp) -------------------------------
    // True with the compiled script text in `script`; false (reported) otherwise.
    // A style is read, assembled and run once per read; a failure is
    // reported again, unchanged, for every later layer that names it.
    bool compileStyles(const std::string& name, std::string& script);
    // Announces the styles that building the named maps will compile. With
    // diagnostics off, also reads and assembles them and queues their runs
    // on a worker thread; compileStyles then takes the outcome.
    void prefetchStyles(const std::vector<std::string>& mapNames);
    // Stops adding lines once the script is longer than maxStyleScript.
    std::string assembleStyleScript(const std::string& text);

    // Longest assembled style script (includes expanded) that is run.
    static constexpr size_t maxStyleScript = 8u * 1024u * 1024u;

    // -- how long a style is kept (StyleUses.cpp) ------------------------
    // Counts, for each style, the layers that building the named maps (in
    // this order, repeats too) will compile it for. From then on the last
    // of them takes the compiled script instead of a copy.
    void countStyleUses(const std::vector<std::string>& mapNames);
    // After map `name`'s layers are built: once no counted use of its style
    // is left, drops what is kept only for that style (its engine, its
    // failure, the includes no style still to be built names).
    void releaseSpentStyle(const std::string& name);

    // -- the map node (MapNodeAssembly.cpp) -----------------------------
    osgEarth::MapNode* createMapNode(MapFrameInfo& info, const std::string& referrer);

    // -- description and map loading (ConfigResults.cpp) ---------------
    void describeMapRecords(MapFrameInfo& info);
    void describeModuleRecords(MapFrameInfo& info);
    void loadMapIntoFrame(MapFrameInfo& info, osgEarth::MapNode& mapNode, const std::string& name, bool visible,
                          const std::string& referrer);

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
    osg::ref_ptr<osgEarth::Features::ScriptEngine> scriptEngine; // of the style last run here (not ahead)
    std::map<std::string, std::string> failedStyles;             // style name -> the report of its failure
    DiagnosticReport diagnostics;                                // silent unless the caller passed a collector
    // A read for the frame's description alone: map documents keep no layer
    // entries, which the description never uses.
    bool descriptionOnly = false;

private:
    // Reads `name` through the source's operation `read`. With diagnostics
    // on, also gives the location the source used (the name when it cannot
    // tell) and, when no text came, why; and notes the document as read.
    void fetch(void (ConfigReader::*read)(const char*, std::string&), const std::string& name, std::string& text,
               std::string& location, std::string& failure);
    // With diagnostics on: what a map entry of the frame holds that the read
    // will not use as written. `line` is the entry's line.
    void diagnoseMapEntry(const jsonxx::Object& entry, unsigned line, const std::string& name);
    void diagnoseMapDocument(const jsonxx::Object& document, const std::string& name, const std::string& location);
    void reportDroppedLayer(const jsonxx::Array& layers, size_t i, const LayerDiagnosis& diagnosis);
    // Map flags (and "styles", and with `layersToo` "layers") of a kind the
    // read ignores.
    void diagnoseMapFlags(const jsonxx::Object& document, const std::string& name, bool layersToo);
    std::string assembleScript(const std::string& text, StyleSource* source);
    std::map<std::string, std::string> includeLocations_; // with diagnostics on: include name -> location
    // With diagnostics on: style name -> the engine its script compiled on.
    std::map<std::string, osg::ref_ptr<osgEarth::Features::ScriptEngine>> styleEngines_;
    void reportIncompleteModule(const std::string& name, const jsonxx::Object& module);
    void reportLayerType(const jsonxx::Object& layer, const std::string& location, unsigned line,
                         const std::string& subject);
    void diagnoseStyleClass(const jsonxx::Object& layer, const jsonxx::Object& document, const std::string& styleClass,
                            const std::string& location, unsigned line, const std::string& subject);

    // A style read and assembled ahead: the messages that took (written when
    // its first layer asks), and the report of a failure before the run
    // (empty: its trial is in styleTrials_).
    struct PreparedStyle {
        std::vector<HeldConfigMessage> messages;
        std::string failure;
    };
    void prepareStyle(const std::string& name);
    std::map<std::string, PreparedStyle> preparedStyles_;

    // Spends one counted use of style `name`: true for the last one.
    bool spendStyleUse(const std::string& name);
    // A style document has been read (`text`, empty when it could not be).
    void noteStyleRead(const std::string& name, const std::string& text);
    void releaseUnusedIncludes();
    std::map<std::string, size_t> styleUses_; // style name -> counted uses left
    // Style name -> the includes its document names, from its read until it
    // is released; include name -> the styles among those that name it.
    std::map<std::string, std::vector<std::string>> styleIncludeNames_;
    std::map<std::string, size_t> includeUsers_;
    // Counted styles not read yet: until they are, any include may still be
    // asked for.
    size_t unreadStyles_ = 0;
    // Last, so that it is stopped before anything else goes.
    StyleTrials styleTrials_;
};

// The members of a map's document (and of its entry in the frame) that the
// read looks at, sorted.
const std::vector<std::string>& mapMembers();

// The layers of map document `document` that building it compiles the map's
// style for: its model layers with features, when it names "styles".
size_t styledLayerCount(const jsonxx::Object& document);

} // namespace zop

#endif
