// Reading the frame document: viewpoints, the options document, effects,
// modules and the maps it names, into the catalogue of one read. The frame's
// body is walked once into entries; announcing the documents ahead, reading
// them and reporting what is skipped all go by those entries.
#ifndef ZOP_FRAMEREADER_H
#define ZOP_FRAMEREADER_H 1

#include "ConfigCatalog.h"
#include "ServerPath.h"

#include <jsonxx.h>
#include <osgEarth/URI>

#include <istream>
#include <string>
#include <vector>

namespace zop {

// One entry of the frame's body: the options name, one effect, one module or
// one map, with the line it starts on and why it is skipped, if it is.
struct FrameEntry {
    enum class Skip {
        None,
        NotObject,      // a list element (or an effect's or a module's settings) that is not an object
        WithoutName,    // a map entry without a string "name"
        RepeatedEffect, // an effect named before: the first naming wins
        EmptyModule,    // a module element without members
    };
    std::string name;
    const jsonxx::Value* element = nullptr; // the list element
    const jsonxx::Value* value = nullptr;   // the map entry, or the effect's / module's settings
    unsigned line = 0;
    Skip skip = Skip::None;
};

// The frame's body, walked once. `wrongKind` marks a list given as something
// else than a list.
struct FrameEntries {
    struct List {
        bool wrongKind = false;
        std::vector<FrameEntry> entries;
    };
    bool hasOptions = false; // "options" is a string
    std::string optionsName;
    unsigned optionsLine = 0;
    List effects, modules, maps;
};

// Reads the frame document from `in` into `catalog`, with every document it
// names; the context's referrer is the frame's location.
void readFrame(ConfigCatalog& catalog, std::istream& in, const osgEarth::URIContext& context);
void readFrameDocument(ConfigCatalog& catalog, std::istream& in, MapReadOptions& options);

FrameEntries frameEntries(const ConfigCatalog& catalog, const jsonxx::Object& body);

void readOptionsDocument(ConfigCatalog& catalog, const std::string& name, unsigned line);
// `element` holds the effect's (the module's) settings as an object under
// `name`; `line` is the entry's, for a document that cannot be read.
void readEffectDocument(ConfigCatalog& catalog, const jsonxx::Object& element, const std::string& name, unsigned line);
void readModuleEntry(ConfigCatalog& catalog, const jsonxx::Object& element, MapReadOptions& options,
                     const std::string& name);

} // namespace zop

#endif
