/*
 * Enters the map's record into the frame's table and then copies onto it only those flags the
 * document holds as booleans, so a missing flag, or one of another type, leaves the record's
 * default.
 */
#include "MapRecord.h"

namespace zop {

MapInfo* storeMapRecord(MapFrameInfo& info, const std::string& name, const jsonxx::Object& document, uint16_t order)
{
    MapInfo* record = new MapInfo(name);
    storeRecord(info.getMapTable(), name, record);
    record->setOrder(order);
    if (document.has<jsonxx::Boolean>("enabled")) record->setEnabled(document.get<jsonxx::Boolean>("enabled"));
    if (document.has<jsonxx::Boolean>("visible")) record->setVisible(document.get<jsonxx::Boolean>("visible"));
    // A map's opacity is all or nothing.
    if (document.has<jsonxx::Boolean>("opacity"))
        record->setOpacity(document.get<jsonxx::Boolean>("opacity") ? 1.0f : 0.0f);
    return record;
}

} // namespace zop
