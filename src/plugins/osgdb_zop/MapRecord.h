// The record of a map in the frame information, made from its document.
#ifndef ZOP_MAPRECORD_H
#define ZOP_MAPRECORD_H 1

#include "zop/MapFrame.h"

#include <jsonxx.h>

#include <cstdint>
#include <string>

namespace zop {

// Stores a new record for map `name` (replacing one of that name) with order
// `order` and the document's "enabled", "visible" and "opacity" flags; the
// record is owned by `info`.
MapInfo* storeMapRecord(MapFrameInfo& info, const std::string& name, const jsonxx::Object& document, uint16_t order);

} // namespace zop

#endif
