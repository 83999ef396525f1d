// The frame model: what a read of the configuration plug-in hands to the
// viewer. The viewer compiles this header too, so the members (in order) and
// the virtual operations (in slot order) are an interface between the two:
// change nothing here without changing the viewer.
#ifndef ZOP_MAPFRAME_H
#define ZOP_MAPFRAME_H 1

#include <osg/Object>
#include <osg/ref_ptr>
#include <osgEarth/Config>
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/Map>
#include <osgEarth/MapNode>
#include <osgEarth/ModelLayer>
#include <osgEarth/Viewpoint>
#include "Diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The records cross the plug-in boundary and the viewer down-casts them, so
// their type information must be shared, not private to each library: ELF
// compilers compare a hidden class's type information by address. Windows
// compares it by name, and the records live in no DLL of their own to export
// them or import them from: nothing to mark there.
#if defined(_WIN32)
#define ZOP_FRAME_EXPORT
#elif defined(__GNUC__)
#define ZOP_FRAME_EXPORT __attribute__((visibility("default")))
#else
#define ZOP_FRAME_EXPORT
#endif

namespace zop {

// Stores `record` under `key`, deleting the record it replaces: tables own
// their records and a replaced one would otherwise be lost.
template <class Record>
inline void storeRecord(std::map<std::string, Record*>& table, const std::string& key, Record* record)
{
    auto it = table.find(key);
    if (it == table.end()) {
        table.emplace(key, record);
    } else if (it->second != record) {
        delete it->second;
        it->second = record;
    }
}

template <class Record> inline void deleteRecords(std::map<std::string, Record*>& table)
{
    for (auto& entry : table) delete entry.second;
    table.clear();
}

// Fills `out` with the table's records in key order, then orders them by
// their order number; equal numbers keep key order.
template <class Record>
inline void sortRecordsByOrder(const std::map<std::string, Record*>& table, std::vector<Record*>& out)
{
    out.clear();
    for (const auto& entry : table) out.push_back(entry.second);
    std::stable_sort(out.begin(), out.end(), [](const Record* a, const Record* b) {
        return static_cast<uint16_t>(a->order) < static_cast<uint16_t>(b->order);
    });
}

class ZOP_FRAME_EXPORT LayerInfo {
public:
    explicit LayerInfo(const std::string& name_) : name(name_) {}
    virtual ~LayerInfo() {}

    LayerInfo(const LayerInfo&) = delete;
    LayerInfo& operator=(const LayerInfo&) = delete;

    std::string name;   // the layer key
    uint16_t order = 0; // index among the map's created layers

    const std::string& getName() const { return name; }
    uint16_t getOrder() const { return order; }
    void setOrder(uint16_t value) { order = value; }
};

// Interfaces reached from a LayerInfo by dynamic_cast. They are never deleted
// through, hence no virtual destructor.
class ZOP_FRAME_EXPORT LayerAdder {
public:
    virtual void addTo(osgEarth::Map* map) = 0;
protected:
    ~LayerAdder() = default;
};

class ZOP_FRAME_EXPORT LayerVisible {
public:
    virtual void setVisible(osgEarth::Map* map, bool visible) = 0;
protected:
    ~LayerVisible() = default;
};

class ZOP_FRAME_EXPORT ImageLayerInfo : public LayerInfo, public LayerAdder, public LayerVisible {
public:
    ImageLayerInfo(const std::string& name_, osgEarth::ImageLayer* layer_) : LayerInfo(name_), layer(layer_) {}

    // Image layers are appended unconditionally.
    void addTo(osgEarth::Map* map) override { map->addImageLayer(layer.get()); }
    void setVisible(osgEarth::Map*, bool visible) override { layer->setVisible(visible); }

    osg::ref_ptr<osgEarth::ImageLayer> layer;
};

class ZOP_FRAME_EXPORT ElevationLayerInfo : public LayerInfo, public LayerAdder, public LayerVisible {
public:
    ElevationLayerInfo(const std::string& name_, osgEarth::ElevationLayer* layer_) : LayerInfo(name_), layer(layer_) {}

    void addTo(osgEarth::Map* map) override
    {
        if (!map->getElevationLayerByUID(layer->getUID())) map->addElevationLayer(layer.get());
    }

    // Terrain changes invalidate what model layers draw on it, so their model
    // sources are marked dirty when the visibility really changes.
    void setVisible(osgEarth::Map* map, bool visible) override
    {
        addTo(map);
        if (layer->getVisible() == visible) return;
        layer->setVisible(visible);
        // Marking dirty adds and removes no layer: count once.
        const int count = map->getNumModelLayers();
        for (int i = 0; i < count; ++i) {
            osgEarth::ModelLayer* model = map->getModelLayerAt(i);
            if (model && model->getModelSource()) model->getModelSource()->dirty();
        }
    }

    osg::ref_ptr<osgEarth::ElevationLayer> layer;
};

class ZOP_FRAME_EXPORT ModelLayerInfo : public LayerInfo, public LayerAdder, public LayerVisible {
public:
    ModelLayerInfo(const std::string& name_, osgEarth::ModelLayer* layer_) : LayerInfo(name_), layer(layer_) {}

    void addTo(osgEarth::Map* map) override
    {
        if (!map->getModelLayerByUID(layer->getUID())) map->addModelLayer(layer.get());
    }
    void setVisible(osgEarth::Map*, bool visible) override { layer->setVisible(visible); }

    osg::ref_ptr<osgEarth::ModelLayer> layer;
};

typedef std::map<std::string, LayerInfo*> LayerTable;

class ZOP_FRAME_EXPORT MapInfo {
public:
    explicit MapInfo(const std::string& name_) : name(name_) {}
    virtual ~MapInfo() { deleteRecords(layers); }

    MapInfo(const MapInfo&) = delete;
    MapInfo& operator=(const MapInfo&) = delete;

    LayerTable layers; // layer key -> record, owned
    std::string name;
    bool enabled = true;
    bool visible = true;
    bool added = false;
    float opacity = 1.0f; // kept for the viewer; never applied to layers here
    uint16_t order = 0;

    LayerTable& getLayers() { return layers; }
    const LayerTable& getLayers() const { return layers; }
    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }
    bool getEnabled() const { return enabled; }
    void setEnabled(bool value) { enabled = value; }
    bool getVisible() const { return visible; }
    void setVisible(bool value) { visible = value; }
    bool getAdded() const { return added; }
    void setAdded(bool value) { added = value; }
    float getOpacity() const { return opacity; }
    void setOpacity(float value) { opacity = value; }
    uint16_t getOrder() const { return order; }
    void setOrder(uint16_t value) { order = value; }

    void getSortedLayerRecords(std::vector<LayerInfo*>& out) const { sortRecordsByOrder(layers, out); }
};

class ZOP_FRAME_EXPORT EffectInfo {
public:
    explicit EffectInfo(const std::string& name_) : name(name_) {}
    virtual ~EffectInfo() {}

    EffectInfo(const EffectInfo&) = delete;
    EffectInfo& operator=(const EffectInfo&) = delete;

    std::string name;
    const std::string& getName() const { return name; }
};

class ZOP_FRAME_EXPORT GetEffectConf {
public:
    virtual osgEarth::Config& getEffectConf() = 0;
protected:
    ~GetEffectConf() = default;
};

class ZOP_FRAME_EXPORT EffectConfig : public EffectInfo, public GetEffectConf {
public:
    EffectConfig(const std::string& name_, const osgEarth::Config& conf_) : EffectInfo(name_), conf(conf_) {}
    osgEarth::Config& getEffectConf() override { return conf; }

    osgEarth::Config conf;
};

class ZOP_FRAME_EXPORT ModuleInfo {
public:
    explicit ModuleInfo(const std::string& name_) : name(name_) {}
    ModuleInfo(const std::string& name_, const std::string& path_, const std::string& extension_)
        : name(name_), path(path_), extension(extension_)
    {}
    virtual ~ModuleInfo() {}

    ModuleInfo(const ModuleInfo&) = delete;
    ModuleInfo& operator=(const ModuleInfo&) = delete;

    std::string name;
    std::string path; // as the frame gives it ("panorama" resolved)
    std::string extension;

    const std::string& getName() const { return name; }
    const std::string& getPath() const { return path; }
    const std::string& getExtension() const { return extension; }
};

class ZOP_FRAME_EXPORT GetModulesConf {
public:
    virtual osgEarth::Config& getModulesConf() = 0;
protected:
    ~GetModulesConf() = default;
};

class ZOP_FRAME_EXPORT ModuleConfig : public ModuleInfo, public GetModulesConf {
public:
    ModuleConfig(const std::string& name_, const osgEarth::Config& conf_) : ModuleInfo(name_), conf(conf_) {}
    osgEarth::Config& getModulesConf() override { return conf; }

    osgEarth::Config conf;
};

typedef std::map<std::string, MapInfo*> MapTable;
typedef std::map<std::string, EffectInfo*> EffectTable;
typedef std::map<std::string, ModuleInfo*> ModuleTable;

class ZOP_FRAME_EXPORT MapFrameInfo {
public:
    MapFrameInfo() {}
    virtual ~MapFrameInfo()
    {
        deleteRecords(maps);
        deleteRecords(effects);
        deleteRecords(modules);
    }

    MapFrameInfo(const MapFrameInfo&) = delete;
    MapFrameInfo& operator=(const MapFrameInfo&) = delete;

    MapTable maps;       // owned
    EffectTable effects; // owned
    ModuleTable modules; // owned

    MapTable& getMapTable() { return maps; }
    const MapTable& getMapTable() const { return maps; }
    EffectTable& getEffectTable() { return effects; }
    const EffectTable& getEffectTable() const { return effects; }
    ModuleTable& getModuleTable() { return modules; }
    const ModuleTable& getModuleTable() const { return modules; }

    void getSortedMapRecords(std::vector<MapInfo*>& out) const { sortRecordsByOrder(maps, out); }
};

// The object every read returns. It never owns the frame information: the
// receiver takes it over (and may hand it back with "load_map").
class ZOP_FRAME_EXPORT MapFrameResult : public osg::Object {
public:
    MapFrameResult() {}
    MapFrameResult(const MapFrameResult& rhs, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY)
        : osg::Object(rhs, copyop)
    {}

    // A copy carries only the osg::Object part: the frame information has a
    // single owner and the map node is not the copy's to share.
    osg::Object* cloneType() const override { return new MapFrameResult(); }
    osg::Object* clone(const osg::CopyOp& copyop) const override { return new MapFrameResult(*this, copyop); }
    bool isSameKindAs(const osg::Object* obj) const override
    {
        return dynamic_cast<const MapFrameResult*>(obj) != nullptr;
    }
    const char* libraryName() const override { return "config"; }
    const char* className() const override { return "MapFrameResult"; }

    osg::ref_ptr<osgEarth::MapNode> mapNode;
    MapFrameInfo* frameInfo = nullptr; // not owned
    std::vector<osgEarth::Viewpoint> viewpoints;

protected:
    ~MapFrameResult() override {}
};

// Keys of the plug-in data (osgDB::Options::setPluginData and
// setPluginStringData) with which a viewer chooses what a read builds.
// Without any of them a read builds the full map frame.
constexpr char LoadConfigKey[] = "load_config";         // data (void*)1: the description of the frame only
constexpr char LoadMapKey[] = "load_map";               // string: load this map of the frame into the viewer's state
constexpr char MapNodeKey[] = "osgEarth::MapNode";      // data: the viewer's osgEarth::MapNode (load_map)
constexpr char MapFrameInfoKey[] = "zop::MapFrameInfo"; // data: the viewer's MapFrameInfo (load_map)
constexpr char VisibleKey[] = "zop::visible";           // string "false": the loaded map's layers hidden
// data: a DiagnosticCollector* (zop/Diagnostics.h) that receives the read's
// diagnostics, with any kind of read; without it the read reports none.
constexpr char DiagnosticsKey[] = "zop::diagnostics";
// data (void*)1, beside DiagnosticsKey: the collector takes errors only (a
// viewer that counts them on every read); the read spends nothing on warnings
// and notes, does not name the documents it reads (documentRead), and a
// description does not look at layers.
constexpr char DiagnosticsErrorsOnlyKey[] = "zop::diagnostics_errors_only";

} // namespace zop

#endif
