// Reading map documents: each map's document is read, normalised (server
// paths resolved, service suffixes added, entries that lack what they must
// have dropped) and laid over the map's entry in the frame; its layers are
// classified once into the catalogue's layer entries.
#ifndef ZOP_MAPDOCUMENTREADER_H
#define ZOP_MAPDOCUMENTREADER_H 1

#include "ConfigCatalog.h"
#include "ServerPath.h"

#include <jsonxx.h>

#include <string>
#include <vector>

namespace zop {

// Reads map `name`'s document into the catalogue; `entry` is its entry in the
// frame, which stands for the document until one has been read.
void readMapDocument(ConfigCatalog& catalog, const std::string& name, const jsonxx::Object& entry,
                     const MapReadOptions& options);

// The members of a map's document (and of its entry in the frame) that the
// read looks at, sorted.
const std::vector<std::string>& mapMembers();

// The layer entries of a stored map document, in the order of its "layers".
std::vector<LayerEntry> classifyLayers(const jsonxx::Object& document);

} // namespace zop

#endif
