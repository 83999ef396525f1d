/*
 * Turns what a read produced into indented text tables on a stream. Maps, layers, effects,
 * modules, viewpoints and map node counts are first collected as rows of strings, then handed to a
 * section printer that writes a title and an aligned table. The state of a layer comes from
 * looking its record up in the map node's map, so both inputs are read together. Nested settings
 * are flattened to one line to fit a cell. Cells are escaped in the table printer, so the code
 * that builds rows passes document strings as they are.
 */
#include "FrameTree.h"

#include "JsonWriter.h"
#include "LayerRecord.h"
#include "TerminalText.h"

#include <algorithm>

namespace zopglobe {

namespace {

// In the tables of records the first row is the header, so a size of one means that no record was
// added.
typedef std::vector<std::vector<std::string>> Rows;

const char* yesNo(bool flag) { return flag ? "yes" : "no"; }

// Quotes a value that would blur a key=value line: one that is empty or holds white space, a
// double quote or an equals sign. So 12 stays bare, while a b comes out in quotes and an empty
// value shows as two quotes.
std::string configValue(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\r\n\"=") == std::string::npos) return value;
    return JsonWriter::quote(value);
}

// Where the record's layer stands in the map node: visible, hidden, or not
// in it at all (a disabled map, or a map not loaded).
std::string layerState(const osgEarth::Map* map, zop::LayerInfo* record, std::string& type, std::string& name)
{
    const LayerRecordSummary summary = summarizeLayerRecord(record, map);
    // The type is null for a record of no known kind, and a std::string must not be built from
    // null.
    type = summary.type ? summary.type : "?";
    name = summary.name;
    // Tested before visibility, because a layer outside the map still has a visible flag of its
    // own.
    if (!summary.inMap) return "-";
    return summary.visible ? "visible" : "hidden";
}

// A table whose only row is its header prints as the title alone.
void printSection(std::ostream& out, const std::string& indent, const std::string& title, const Rows& rows)
{
    out << '\n' << indent << title << '\n';
    if (rows.size() > 1) printTable(out, rows, indent + "  ");
}

} // namespace

void printTable(std::ostream& out, const Rows& plainRows, const std::string& indent)
{
    // Cells carry document strings: escaped before they are measured.
    Rows rows = plainRows;
    for (auto& row : rows)
        for (auto& cell : row) cell = terminalText(cell);

    // Widths count bytes, and the list grows to the longest row, so rows may differ in length.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    // Trailing spaces are dropped from the finished line, so a row that ends in empty cells leaves
    // no blank tail.
    for (const auto& row : rows) {
        std::string line = indent;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Fills up to the column width plus a gap of two: in a column 7 wide, a cell of 4 gets
            // 5 spaces.
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

// Goes depth first, calling itself for each nested level. The key and value of the config passed
// in are not written, and one without children gives an empty string.
std::string flatConfig(const osgEarth::Config& config)
{
    std::string text;
    for (const osgEarth::Config& child : config.children()) {
        if (!text.empty()) text += ' ';
        text += child.key();
        // A node can have both a value and children: key c with value 5 and a child d of 2 gives
        // c=5{d=2}. An empty value is left out here, but on a leaf it is written as two quotes.
        if (!child.children().empty()) {
            if (!child.value().empty()) text += '=' + configValue(child.value());
            text += '{' + flatConfig(child) + '}';
        } else {
            text += '=' + configValue(child.value());
        }
    }
    return text;
}

void printFrameTree(std::ostream& out, const osgEarth::MapNode* mapNode, zop::MapFrameInfo* frameInfo,
                    const std::vector<osgEarth::Viewpoint>* viewpoints, const std::string& indent)
{
    // Null without a map node or when the node has no map: layers then show a dash as their state
    // and the map node section is skipped. A map that is not null also proves that mapNode is not,
    // which the last section relies on.
    const osgEarth::Map* map = mapNode ? mapNode->getMap() : nullptr;

    if (frameInfo) {
        std::vector<zop::MapInfo*> maps;
        frameInfo->getSortedMapRecords(maps);

        Rows mapRows{{"order", "name", "enabled", "visible", "added", "opacity", "layers"}};
        // The layers of all maps share one table, printed after the maps, so each row starts with
        // the name of its map.
        Rows layerRows{{"map", "order", "type", "key", "name", "in map node"}};
        for (zop::MapInfo* record : maps) {
            if (!record) continue;
            mapRows.push_back({std::to_string(record->order), record->name, yesNo(record->enabled),
                               yesNo(record->visible), yesNo(record->added), JsonWriter::numberText(record->opacity),
                               std::to_string(record->layers.size())});
            std::vector<zop::LayerInfo*> layers;
            record->getSortedLayerRecords(layers);
            for (zop::LayerInfo* layer : layers) {
                if (!layer) continue;
                std::string type, name;
                const std::string state = layerState(map, layer, type, name);
                // Two names are shown: the record's own, then that of the layer it holds, which is
                // empty without a layer.
                layerRows.push_back({record->name, std::to_string(layer->order), type, layer->name, name, state});
            }
        }
        printSection(out, indent, "maps (" + std::to_string(maps.size()) + ")", mapRows);
        if (layerRows.size() > 1)
            printSection(out, indent, "layers (" + std::to_string(layerRows.size() - 1) + ")", layerRows);

        if (!frameInfo->effects.empty()) {
            Rows rows{{"name", "settings"}};
            for (auto& entry : frameInfo->effects) {
                if (!entry.second) continue;
                // Settings come through a separate interface; for an effect that does not
                // implement it the cast gives null and the cell stays empty.
                auto* conf = dynamic_cast<zop::GetEffectConf*>(entry.second);
                rows.push_back({entry.first, conf ? flatConfig(conf->getEffectConf()) : std::string()});
            }
            printSection(out, indent, "effects (" + std::to_string(frameInfo->effects.size()) + ")", rows);
        }

        if (!frameInfo->modules.empty()) {
            Rows rows{{"name", "path", "extension", "settings"}};
            for (auto& entry : frameInfo->modules) {
                zop::ModuleInfo* module = entry.second;
                if (!module) continue;
                auto* conf = dynamic_cast<zop::GetModulesConf*>(module);
                // A full frame's module records carry their settings, not
                // path and extension fields: show those from the settings.
                std::string path = module->path, extension = module->extension;
                if (conf) {
                    // The module's own field wins; the settings fill in only what it leaves empty.
                    if (path.empty()) path = conf->getModulesConf().value("path");
                    if (extension.empty()) extension = conf->getModulesConf().value("extension");
                }
                rows.push_back({module->name, path.empty() ? "-" : path, extension.empty() ? "-" : extension,
                                conf ? flatConfig(conf->getModulesConf()) : std::string("-")});
            }
            printSection(out, indent, "modules (" + std::to_string(frameInfo->modules.size()) + ")", rows);
        }
    }

    if (viewpoints && !viewpoints->empty()) {
        Rows rows{{"#", "name", "settings"}};
        size_t number = 0;
        for (const osgEarth::Viewpoint& viewpoint : *viewpoints) {
            const osgEarth::Config config = viewpoint.getConfig();
            rows.push_back({std::to_string(++number), config.value("name"), flatConfig(config)});
        }
        printSection(out, indent, "viewpoints (" + std::to_string(viewpoints->size()) + ")", rows);
    }

    if (map) {
        // There is no header row here: each row is a label with its value.
        Rows rows{{"image layers", std::to_string(map->getNumImageLayers())},
                  {"elevation layers", std::to_string(map->getNumElevationLayers())},
                  {"model layers", std::to_string(map->getNumModelLayers())}};
        std::string external;
        for (const osgEarth::Config& child : mapNode->externalConfig().children())
            external += (external.empty() ? "" : " ") + child.key();
        rows.push_back({"external config", external.empty() ? "-" : external});
        printSection(out, indent, "map node", rows);
    }
}

} // namespace zopglobe
