/*
 * Converts terrain layer options to and from a Config tree and manages the two sets of options a
 * layer holds. The runtime options are what setName() and setVisible() change and what the getters
 * read, while the initial options preserve the state at construction. Depending on the
 * constructor, the initial copy is made at once or put off until getInitialOptions() is first
 * called. In the second case the layer remembers the first values of what may change, and
 * makeInitialOptions() puts them back into a copy of the runtime options. A mutex shared by all
 * layers keeps that copy and the setters apart.
 */
#include <osgEarth/TerrainLayer>
#include <osgEarth/Registry>

#include "OptionTrees.h"

namespace osgEarth
{
    TerrainLayerOptions::TerrainLayerOptions(const ConfigOptions& options) : ConfigOptions(options)
    {
        // Defaults go in first, so that values found in the tree replace them.
        setDefaults();
        fromConfig(_conf);
    }

    TerrainLayerOptions::TerrainLayerOptions(const std::string& name, const TileSourceOptions& driverOptions)
        : ConfigOptions()
    {
        setDefaults();
        fromConfig(_conf);
        // Set after fromConfig(), so the arguments have the last word over anything read from the
        // tree.
        _name = name;
        _driver = driverOptions;
    }

    TerrainLayerOptions::~TerrainLayerOptions() { }

    void TerrainLayerOptions::setDefaults()
    {
        _minLevel.init(0);
        _maxLevel.init(23);
        _loadingWeight.init(1.0f);
        _enabled.init(true);
        _visible.init(true);
        _reprojectedTileSize.init(256);
        _maxDataLevel.init(99);
        _exactCropping.init(false);
    }

    void TerrainLayerOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        conf.getIfSet("name", _name);
        conf.getIfSet("min_level", _minLevel);
        conf.getIfSet("max_level", _maxLevel);
        conf.getIfSet("min_resolution", _minResolution);
        conf.getIfSet("max_resolution", _maxResolution);
        conf.getIfSet("loading_weight", _loadingWeight);
        conf.getIfSet("enabled", _enabled);
        conf.getIfSet("visible", _visible);
        conf.getIfSet("edge_buffer_ratio", _edgeBufferRatio);
        conf.getIfSet("reprojected_tilesize", _reprojectedTileSize);
        conf.getIfSet("max_data_level", _maxDataLevel);
        conf.getIfSet("vsrs", _vertDatum);
        // Both keys fill the same field; "vdatum" is read second and wins if both are present.
        // getConfig() writes only "vdatum".
        conf.getIfSet("vdatum", _vertDatum);
        conf.getIfSet("cacheid", _cacheId);
        conf.getIfSet("cache_format", _cacheFormat);
        conf.getObjIfSet("cache_policy", _cachePolicy);
        // Runs after "cache_policy" has been read, and so works on the policy that key produced.
        OptionTrees::readLegacyCacheSwitches(conf, _cachePolicy);

        if (conf.hasValue("driver"))
            _driver = TileSourceOptions(conf);
    }

    void TerrainLayerOptions::mergeConfig(const Config& conf)
    {
        // The base class merges the tree; the fields are then read from the new conf alone, not
        // from the merged result. With min_level 3 already set, merging a conf that holds only
        // max_level 10 leaves min_level at 3.
        ConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config TerrainLayerOptions::getConfig() const
    {
        // A shortcut that returns the held tree unpacked; none of the field writes below take
        // place.
        if (holdsWriteBackOf(typeid(TerrainLayerOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = ConfigOptions::getConfig();

        conf.set("name", _name);
        writeIfSet(conf, "min_level", _minLevel);
        writeIfSet(conf, "max_level", _maxLevel);
        writeIfSet(conf, "min_resolution", _minResolution);
        writeIfSet(conf, "max_resolution", _maxResolution);
        writeIfSet(conf, "loading_weight", _loadingWeight);
        writeIfSet(conf, "enabled", _enabled);
        writeIfSet(conf, "visible", _visible);
        writeIfSet(conf, "edge_buffer_ratio", _edgeBufferRatio);
        writeIfSet(conf, "reprojected_tilesize", _reprojectedTileSize);
        writeIfSet(conf, "max_data_level", _maxDataLevel);
        writeIfSet(conf, "vdatum", _vertDatum);
        writeIfSet(conf, "cacheid", _cacheId);
        writeIfSet(conf, "cache_format", _cacheFormat);
        OptionTrees::writeCachePolicy(conf, _cachePolicy);

        // The tile source's options last: each of their keys replaces the
        // layer's children of that key.
        if (_driver.isSet())
            conf.merge(_driver->getConfig());
        return conf;
    }

    //------------------------------------------------------------------------

    std::mutex& OptionTrees::runtimeChanges()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }

    namespace
    {
        // The caller owns the result. In the constructors it goes to _initOptions, which the
        // layer's destructor deletes.
        TerrainLayerOptions* copyOf(const TerrainLayerOptions& options)
        {
            TerrainLayerOptions* copy = new TerrainLayerOptions(options);
            OptionTrees::shareDriverTree(*copy);
            return copy;
        }
    }

    // A layer of another class may have changed its runtime options in any
    // way by the time they are asked for: its initial options are made now.
    TerrainLayer::TerrainLayer(const TerrainLayerOptions& initOptions, TerrainLayerOptions* runtimeOptions)
        : _initOptions(copyOf(initOptions)), _runtimeOptions(runtimeOptions), _tileSize(256)
    {
    }

    TerrainLayer::TerrainLayer(const TerrainLayerOptions& initOptions, TerrainLayerOptions* runtimeOptions,
                               TileSource* tileSource)
        : _initOptions(copyOf(initOptions)), _runtimeOptions(runtimeOptions), _tileSource(tileSource), _tileSize(256)
    {
        // Without a tile source the size stays at 256.
        if (tileSource)
            _tileSize = static_cast<unsigned>(tileSource->getPixelsPerTile());
    }

    // The RuntimeCopy tag selects the deferred form: _initOptions starts as NULL, and only the
    // cache policy and visibility are saved now. The name is not saved here because setName()
    // records it before the first change. A new setter for another runtime option needs a similar
    // record, or the change would show up in the initial options.
    TerrainLayer::TerrainLayer(const TerrainLayerOptions& initOptions, TerrainLayerOptions* runtimeOptions,
                               TileSource* tileSource, RuntimeCopy)
        : _initOptions(0L), _initCachePolicy(initOptions.cachePolicy()), _initVisible(initOptions.visible()),
          _runtimeOptions(runtimeOptions), _tileSource(tileSource), _tileSize(256)
    {
        if (tileSource)
            _tileSize = static_cast<unsigned>(tileSource->getPixelsPerTile());
    }

    TerrainLayer::~TerrainLayer()
    {
        delete _initOptions.load(std::memory_order_acquire);
    }

    // The usual path takes no lock. The acquire load pairs with the release store in
    // makeInitialOptions(), so a thread that sees the pointer also sees the finished object. Once
    // set, the pointer is not replaced, and the reference lasts as long as the layer.
    const TerrainLayerOptions& TerrainLayer::getInitialOptions() const
    {
        const TerrainLayerOptions* init = _initOptions.load(std::memory_order_acquire);
        return init ? *init : makeInitialOptions();
    }

    // A copy of the runtime options as a terrain layer's (what a copy of the
    // layer's options gives), holding their tree (the layer options' written
    // tree), with the first values of what has changed since.
    const TerrainLayerOptions& TerrainLayer::makeInitialOptions() const
    {
        std::lock_guard<std::mutex> lock(OptionTrees::runtimeChanges());
        // Checked again under the lock, since another thread may have made the options between the
        // caller's load and this point; a second copy would leak the first and break references to
        // it.
        const TerrainLayerOptions* init = _initOptions.load(std::memory_order_acquire);
        if (init)
            return *init;

        TerrainLayerOptions* made = new TerrainLayerOptions(*_runtimeOptions);
        // Undoes later changes in the copy: a layer built visible and then hidden with
        // setVisible(false) still reports visible in its initial options.
        made->cachePolicy() = _initCachePolicy;
        made->visible() = _initVisible;
        if (_initName.isSet())
            made->name() = _initName.get();
        ConfigAccess::holdTreeOf(*made, *_runtimeOptions);
        // Stored last, when the object is complete, because readers use it without the lock.
        _initOptions.store(made, std::memory_order_release);
        return *made;
    }

    void TerrainLayer::setName(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(OptionTrees::runtimeChanges());
        // Only the first call records the old name. After "a" is renamed to "b" and then "c",
        // _initName is still "a".
        if (!_initName.isSet())
            _initName = _runtimeOptions->name();
        _runtimeOptions->name() = name;
    }

    bool TerrainLayer::getEnabled() const
    {
        return _runtimeOptions->enabled().get();
    }

    void TerrainLayer::setVisible(bool value)
    {
        std::lock_guard<std::mutex> lock(OptionTrees::runtimeChanges());
        // No old value is saved here, as the deferred constructor has already kept it in
        // _initVisible.
        _runtimeOptions->visible() = value;
    }

    bool TerrainLayer::getVisible() const
    {
        // A disabled layer reports itself as not visible, whatever its visible option says.
        return getEnabled() && _runtimeOptions->visible().get();
    }

    bool TerrainLayer::isCacheOnly() const
    {
        // Reads the runtime policy, not the one saved at construction, so a later change of policy
        // takes effect here and in isNoCache().
        return _runtimeOptions->cachePolicy().get().usage().get() == CachePolicy::USAGE_CACHE_ONLY;
    }

    bool TerrainLayer::isNoCache() const
    {
        return _runtimeOptions->cachePolicy().get().usage().get() == CachePolicy::USAGE_NO_CACHE;
    }

    void TerrainLayer::setDBOptions(const osgDB::Options* dbOptions)
    {
        // The map's options, shared rather than cloned for every layer (a
        // clone costs kilobytes): the layer only hands them on, never changes
        // them.
        _dbOptions = const_cast<osgDB::Options*>(dbOptions);
    }
}
