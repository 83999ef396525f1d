// How long the catalogue keeps what a style needs during a build. The build
// counts first how many layers will ask for each style; the last of them
// takes the compiled script, and once the last map naming the style is
// built nothing else is kept for it, so that built layers and style caches
// do not peak together.
#include "ConfigCatalog.h"
#include "StyleIncludes.h"

#include <utility>

namespace zop {

size_t styledLayerCount(const jsonxx::Object& document)
{
    // The same tests, in the same order, as buildMapLayers makes before it
    // asks for the style: a miscount would run a style twice.
    if (!document.has<jsonxx::String>("styles") || !document.has<jsonxx::Array>("layers")) return 0;
    const jsonxx::Array& layers = document.get<jsonxx::Array>("layers");
    size_t count = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers.has<jsonxx::Object>(i)) continue;
        const jsonxx::Object& layer = layers.get<jsonxx::Object>(i);
        if (layer.has<jsonxx::String>("name") && layer.has<jsonxx::String>("type") &&
            layer.get<jsonxx::String>("type") == "model" && layer.has<jsonxx::Object>("features"))
            ++count;
    }
    return count;
}

void ConfigCatalog::countStyleUses(const std::vector<std::string>& mapNames)
{
    styleUses_.clear();
    for (const std::string& name : mapNames) {
        auto map = maps.find(name);
        if (map == maps.end()) continue;
        if (const size_t uses = styledLayerCount(map->second))
            styleUses_[map->second.get<jsonxx::String>("styles")] += uses;
    }
    unreadStyles_ = 0;
    for (const auto& style : styleUses_) unreadStyles_ += styleIncludeNames_.count(style.first) == 0;
}

bool ConfigCatalog::spendStyleUse(const std::string& name)
{
    auto uses = styleUses_.find(name);
    if (uses == styleUses_.end() || uses->second == 0) return false; // not counted: kept as before
    return --uses->second == 0;
}

void ConfigCatalog::noteStyleRead(const std::string& name, const std::string& text)
{
    auto read = styleIncludeNames_.emplace(name, std::vector<std::string>());
    if (!read.second) return;
    read.first->second = styleIncludes(text);
    for (const std::string& include : read.first->second) ++includeUsers_[include];
    if (unreadStyles_ != 0 && styleUses_.count(name) && --unreadStyles_ == 0) releaseUnusedIncludes();
}

void ConfigCatalog::releaseSpentStyle(const std::string& name)
{
    auto map = maps.find(name);
    if (map == maps.end() || !map->second.has<jsonxx::String>("styles")) return;
    const std::string style = map->second.get<jsonxx::String>("styles");
    auto uses = styleUses_.find(style);
    if (uses == styleUses_.end() || uses->second != 0) return;
    styleUses_.erase(uses);

    compiledStyles.erase(style);
    failedStyles.erase(style);
    preparedStyles_.erase(style);
    auto engine = styleEngines_.find(style);
    if (engine != styleEngines_.end()) {
        if (scriptEngine == engine->second) scriptEngine = nullptr;
        styleEngines_.erase(engine);
    }
    auto read = styleIncludeNames_.find(style);
    if (read == styleIncludeNames_.end()) return;
    for (const std::string& include : read->second) --includeUsers_[include];
    styleIncludeNames_.erase(read);
    releaseUnusedIncludes();
}

void ConfigCatalog::releaseUnusedIncludes()
{
    // A style still to be read may name any include: none goes before then.
    if (unreadStyles_ != 0) return;
    for (auto include = includeUsers_.begin(); include != includeUsers_.end();) {
        if (include->second != 0) {
            ++include;
            continue;
        }
        scriptIncludes.erase(include->first);
        includeLocations_.erase(include->first);
        include = includeUsers_.erase(include);
    }
}

} // namespace zop
