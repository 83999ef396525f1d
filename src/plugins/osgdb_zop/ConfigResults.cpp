// The description of a frame ("load_config") and the loading of one more map
// into a frame the viewer already holds ("load_map").
#include "ConfigResults.h"

#include "ConfigCatalog.h"
#include "MapNodeAssembly.h"
#include "MapRecord.h"

#include <memory>

namespace zop {

MapFrameResult* createConfigResult(ConfigCatalog& catalog)
{
    osg::ref_ptr<MapFrameResult> result = new MapFrameResult();
    std::unique_ptr<MapFrameInfo> info(new MapFrameInfo());
    catalog.describeMapRecords(*info);
    catalog.describeModuleRecords(*info);
    result->frameInfo = info.release(); // the receiver owns it from here
    return result.release();
}

void ConfigCatalog::describeMapRecords(MapFrameInfo& info)
{
    uint16_t order = 0;
    for (const std::string& name : mapOrder) {
        if (diagnostics.active()) diagnoseMapFlags(maps[name], name, false);
        storeMapRecord(info, name, maps[name], order++);
    }
}

void ConfigCatalog::describeModuleRecords(MapFrameInfo& info)
{
    for (const auto& module : modules) {
        // A module the frame gives without a path or an extension cannot be
        // started by the viewer: it gets no record.
        try {
            const std::string& path = module.second.get<jsonxx::String>("path");
            const std::string& extension = module.second.get<jsonxx::String>("extension");
            storeRecord(info.getModuleTable(), module.first, new ModuleInfo(module.first, path, extension));
        } catch (const jsonxx::AccessError&) {
            if (diagnostics.active()) reportIncompleteModule(module.first, module.second);
        }
    }
}

void ConfigCatalog::loadMapIntoFrame(MapFrameInfo& info, osgEarth::MapNode& mapNode, const std::string& name,
                                     bool visible, const std::string& referrer)
{
    buildMapLayers(info, name, referrer);
    auto it = info.getMapTable().find(name);
    if (it == info.getMapTable().end()) return;
    // The viewer asked for this map: it is shown whatever its document says.
    it->second->setEnabled(true);
    it->second->setVisible(visible);
    addNamedMapLayers(info, mapNode.getMap(), name);
}

void ConfigCatalog::reportIncompleteModule(const std::string& name, const jsonxx::Object& module)
{
    // The module's entry is merged from the frame: its members know their lines.
    unsigned line = 0;
    for (const auto& member : module.members())
        if (member.second->line() && (!line || member.second->line() < line)) line = member.second->line();
    std::string lacking;
    for (const char* key : {"path", "extension"}) {
        if (module.has<jsonxx::String>(key)) continue;
        if (!lacking.empty()) lacking += " and ";
        lacking += std::string("'") + key + "'";
    }
    diagnostics.error("module-incomplete", diagnostics.frameLocation, line, "module " + quoteText(name),
                      "module " + quoteText(name) + " has no " + lacking +
                          " (a string), so the viewer is not told of it \xE2\x80\x94 give both");
}

} // namespace zop
