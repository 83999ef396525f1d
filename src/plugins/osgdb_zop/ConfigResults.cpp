#include "ConfigResults.h"

#include "MapLayers.h"
#include "MapNodeAssembly.h"
#include "MapRecord.h"

#include <memory>

namespace zop {

namespace {

void reportIncompleteModule(DiagnosticReport& diagnostics, const std::string& name, const jsonxx::Object& module)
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

} // namespace

MapFrameResult* createConfigResult(ConfigCatalog& catalog)
{
    osg::ref_ptr<MapFrameResult> result = new MapFrameResult();
    std::unique_ptr<MapFrameInfo> info(new MapFrameInfo());
    describeMapRecords(catalog, *info);
    describeModuleRecords(catalog, *info);
    result->frameInfo = info.release(); // the receiver owns it from here
    return result.release();
}

void describeMapRecords(ConfigCatalog& catalog, MapFrameInfo& info)
{
    uint16_t order = 0;
    for (const std::string& name : catalog.mapOrder) {
        const jsonxx::Object& document = catalog.maps[name];
        if (catalog.diagnostics.active()) diagnoseMapFlags(catalog.diagnostics, document, name, false);
        storeMapRecord(info, name, document, order++);
    }
}

void describeModuleRecords(ConfigCatalog& catalog, MapFrameInfo& info)
{
    for (const auto& module : catalog.modules) {
        // A module the frame gives without a path or an extension cannot be
        // started by the viewer: it gets no record.
        const jsonxx::Object& settings = module.second;
        if (settings.has<jsonxx::String>("path") && settings.has<jsonxx::String>("extension"))
            storeRecord(info.getModuleTable(), module.first,
                        new ModuleInfo(module.first, settings.get<jsonxx::String>("path"),
                                       settings.get<jsonxx::String>("extension")));
        else if (catalog.diagnostics.active())
            reportIncompleteModule(catalog.diagnostics, module.first, settings);
    }
}

void loadMapIntoFrame(ConfigCatalog& catalog, StyleCompiler& styles, MapFrameInfo& info, osgEarth::MapNode& mapNode,
                      const std::string& name, bool visible, const std::string& referrer)
{
    buildMapLayers(catalog, styles, info, name, referrer);
    auto it = info.getMapTable().find(name);
    if (it == info.getMapTable().end()) return;
    // The viewer asked for this map: it is shown whatever its document says.
    it->second->setEnabled(true);
    it->second->setVisible(visible);
    addNamedMapLayers(info, mapNode.getMap(), name);
}

} // namespace zop
