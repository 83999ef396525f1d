#include "FrameJson.h"

#include "LayerRecord.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace zopglobe {

namespace {

// The members of every tree node: most of a full read's output.
const JsonWriter::Name keyName("key");
const JsonWriter::Name valueName("value");
const JsonWriter::Name childrenName("children");

void writeConfigChildren(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginArray();
    for (const osgEarth::Config& child : config.children()) writeConfig(json, child);
    json.endArray();
}

template <class T> void writeMember(JsonWriter& json, const char* key, const T& value)
{
    json.key(key);
    json.value(value);
}

const osgEarth::ImageLayerOptions& optionsOf(const osgEarth::ImageLayer* layer)
{
    return layer->getImageLayerOptions();
}
const osgEarth::ElevationLayerOptions& optionsOf(const osgEarth::ElevationLayer* layer)
{
    return layer->getElevationLayerOptions();
}
const osgEarth::ModelLayerOptions& optionsOf(const osgEarth::ModelLayer* layer)
{
    return layer->getModelLayerOptions();
}

template <class Layer> void writeLayer(JsonWriter& json, const Layer* layer)
{
    json.beginObject();
    writeMember(json, "name", layer->getName());
    writeMember(json, "visible", layer->getVisible());
    json.key("config");
    writeConfig(json, optionsOf(layer).getConfig());
    json.endObject();
}

// Collects what a writer hands over, for another writer to place.
class TextSink : public std::streambuf {
public:
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        text.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

// A full read's layers and map records are most of its output, and writing
// a layer is mostly reading its options back into a tree. A second thread
// writes every other run of a long list into text while this one writes the
// runs between and then places that text: the same document, byte for byte,
// with at most two runs of text held. Should the second thread fail, this
// one writes its runs.
template <class Item> class ListRuns {
public:
    using Write = void (*)(JsonWriter&, Item*);
    static constexpr size_t kRun = 64;

    ListRuns(const std::vector<Item*>& items, size_t depth, Write writeItem)
        : _items(items), _depth(depth), _writeItem(writeItem)
    {
        try {
            _worker = std::thread(&ListRuns::work, this);
        } catch (const std::exception&) {
            _failed = true;
        }
    }
    ~ListRuns()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        if (_worker.joinable()) _worker.join();
    }
    ListRuns(const ListRuns&) = delete;
    ListRuns& operator=(const ListRuns&) = delete;

    size_t count() const { return (_items.size() + kRun - 1) / kRun; }

    void write(JsonWriter& json, size_t run) const
    {
        const size_t end = std::min(_items.size(), (run + 1) * kRun);
        for (size_t i = run * kRun; i < end; ++i) _writeItem(json, _items[i]);
    }

    // Places run (an odd one): the second thread's text, or written here.
    void place(JsonWriter& json, size_t run)
    {
        std::string text;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [&] { return _failed || (_hasReady && _readyRun == run); });
            if (_hasReady && _readyRun == run) {
                text.swap(_ready);
                _hasReady = false;
            }
        }
        _changed.notify_all();
        if (text.empty())
            write(json, run);
        else
            json.raw(text.data(), text.size());
    }

private:
    void work()
    {
        for (size_t run = 1; run < count(); run += 2) {
            TextSink sink;
            try {
                std::ostream out(&sink);
                {
                    JsonWriter json(out, _depth);
                    write(json, run);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(_mutex);
                _failed = true;
                _changed.notify_all();
                return;
            }
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [&] { return _stop || !_hasReady; });
            if (_stop) return;
            _ready.swap(sink.text);
            _readyRun = run;
            _hasReady = true;
            _changed.notify_all();
        }
    }

    const std::vector<Item*>& _items;
    const size_t _depth;
    const Write _writeItem;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _ready;
    size_t _readyRun = 0;
    bool _hasReady = false;
    bool _failed = false;
    bool _stop = false;
    std::thread _worker;
};

// The elements of an array, on two threads when the list is long.
template <class Item>
void writeElements(JsonWriter& json, const std::vector<Item*>& items, void (*writeItem)(JsonWriter&, Item*))
{
    if (items.size() <= ListRuns<Item>::kRun) {
        for (Item* item : items) writeItem(json, item);
        return;
    }
    ListRuns<Item> runs(items, json.depth(), writeItem);
    for (size_t run = 0; run < runs.count(); ++run) {
        if (run % 2 == 0)
            runs.write(json, run);
        else
            runs.place(json, run);
    }
}

// An array of the records of a catalogue (name to record), skipping empty entries.
template <class Record>
void writeRecords(JsonWriter& json, const char* key, const std::map<std::string, Record*>& records,
                  void (*writeRecord)(JsonWriter&, Record*))
{
    json.key(key);
    json.beginArray();
    std::vector<Record*> present;
    present.reserve(records.size());
    for (const auto& entry : records)
        if (entry.second) present.push_back(entry.second);
    writeElements(json, present, writeRecord);
    json.endArray();
}

template <class Layers> void writeLayers(JsonWriter& json, const char* key, const Layers& layers)
{
    using Layer = const typename Layers::value_type::element_type;
    json.key(key);
    json.beginArray();
    std::vector<Layer*> valid;
    valid.reserve(layers.size());
    for (const auto& layer : layers)
        if (layer.valid()) valid.push_back(layer.get());
    writeElements<Layer>(json, valid, &writeLayer<typename Layers::value_type::element_type>);
    json.endArray();
}

void writeLayerRecord(JsonWriter& json, zop::LayerInfo* record)
{
    const LayerRecordSummary summary = summarizeLayerRecord(record);
    json.beginObject();
    writeMember(json, "key", record->name);
    writeMember(json, "order", static_cast<int64_t>(record->order));
    writeMember(json, "type", summary.type);                                      // null for a record of no known kind
    writeMember(json, "name", summary.hasLayer ? summary.name.c_str() : nullptr); // null when the record holds no layer
    json.endObject();
}

void writeMapRecord(JsonWriter& json, zop::MapInfo* map)
{
    json.beginObject();
    writeMember(json, "name", map->name);
    writeMember(json, "enabled", map->enabled);
    writeMember(json, "visible", map->visible);
    writeMember(json, "added", map->added);
    writeMember(json, "opacity", static_cast<double>(map->opacity));
    writeMember(json, "order", static_cast<int64_t>(map->order));
    writeRecords(json, "layers", map->layers, writeLayerRecord);
    json.endObject();
}

void writeEffectRecord(JsonWriter& json, zop::EffectInfo* effect)
{
    json.beginObject();
    writeMember(json, "name", effect->name);
    json.key("config");
    if (auto* conf = dynamic_cast<zop::GetEffectConf*>(effect)) {
        writeConfigChildren(json, conf->getEffectConf());
    } else {
        json.beginArray();
        json.endArray();
    }
    json.endObject();
}

void writeModuleRecord(JsonWriter& json, zop::ModuleInfo* module)
{
    json.beginObject();
    writeMember(json, "name", module->name);
    writeMember(json, "path", module->path);
    writeMember(json, "extension", module->extension);
    json.key("config");
    if (auto* conf = dynamic_cast<zop::GetModulesConf*>(module))
        writeConfigChildren(json, conf->getModulesConf());
    else
        json.null(); // a plain module record of a description
    json.endObject();
}

} // namespace

void writeConfig(JsonWriter& json, const osgEarth::Config& config)
{
    json.beginObject();
    json.member(keyName, config.key());
    json.member(valueName, config.value());
    json.key(childrenName);
    writeConfigChildren(json, config);
    json.endObject();
}

void writeMapNode(JsonWriter& json, const osgEarth::MapNode* mapNode)
{
    const osgEarth::Map* map = mapNode ? mapNode->getMap() : nullptr;
    if (!map) {
        json.null();
        return;
    }

    osgEarth::ImageLayerVector images;
    osgEarth::ElevationLayerVector elevations;
    osgEarth::ModelLayerVector models;
    map->getImageLayers(images);
    map->getElevationLayers(elevations);
    map->getModelLayers(models);

    json.beginObject();
    writeLayers(json, "imageLayers", images);
    writeLayers(json, "elevationLayers", elevations);
    writeLayers(json, "modelLayers", models);
    json.key("externalConfig");
    writeConfigChildren(json, mapNode->externalConfig());
    json.endObject();
}

void writeFrameInfo(JsonWriter& json, zop::MapFrameInfo* frameInfo)
{
    if (!frameInfo) {
        json.null();
        return;
    }
    json.beginObject();
    writeRecords(json, "maps", frameInfo->maps, writeMapRecord);
    writeRecords(json, "effects", frameInfo->effects, writeEffectRecord);
    writeRecords(json, "modules", frameInfo->modules, writeModuleRecord);
    json.endObject();
}

void writeResult(JsonWriter& json, const zop::MapFrameResult* result, zop::MapFrameInfo* frameInfo)
{
    if (!result) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("mapNode");
    writeMapNode(json, result->mapNode.get());
    json.key("frameInfo");
    writeFrameInfo(json, frameInfo);
    json.key("viewpoints");
    json.beginArray();
    for (const osgEarth::Viewpoint& viewpoint : result->viewpoints) writeConfig(json, viewpoint.getConfig());
    json.endArray();
    json.endObject();
}

} // namespace zopglobe
