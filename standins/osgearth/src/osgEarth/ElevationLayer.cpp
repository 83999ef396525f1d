/*
 * Keeps the offset and nodata_policy options in step with their Config tree, and builds the
 * elevation layer that holds them. Constructors and mergeConfig() hand a tree to fromConfig(),
 * while getConfig() writes the values back on top of what the base class writes. The layer passes
 * the given options to its base and keeps a second copy as runtime options, which it then adjusts.
 */
#include <osgEarth/ElevationLayer>

#include "OptionTrees.h"

namespace
{
    using namespace osgEarth;

    // Both "interpolate" and "default" read as NODATA_INTERPOLATE.
    constexpr OptionTrees::Spellings<ElevationNoDataPolicy> noDataPolicies = {
        {"interpolate", NODATA_INTERPOLATE}, {"default", NODATA_INTERPOLATE}, {"msl", NODATA_MSL}};
}

namespace osgEarth
{
    ElevationLayerOptions::ElevationLayerOptions(const ConfigOptions& options)
        : TerrainLayerOptions(options), _offset(false), _noDataPolicy(NODATA_INTERPOLATE)
    {
        // A base constructor cannot reach this class's overrides, so the two keys are read here,
        // once _conf is filled.
        fromConfig(_conf);
    }

    ElevationLayerOptions::ElevationLayerOptions(const std::string& name, const TileSourceOptions& driverOptions)
        : TerrainLayerOptions(name, driverOptions), _offset(false), _noDataPolicy(NODATA_INTERPOLATE)
    {
        fromConfig(_conf);
    }

    ElevationLayerOptions::~ElevationLayerOptions() { }

    void ElevationLayerOptions::fromConfig(const Config& conf)
    {
        // Comes before the reads, so that getConfig() does not go on returning a tree written from
        // the old values.
        valuesMayChange();
        conf.getIfSet("offset", _offset);
        OptionTrees::readEnumIfSet(conf, "nodata_policy", _noDataPolicy, noDataPolicies);
    }

    void ElevationLayerOptions::mergeConfig(const Config& conf)
    {
        TerrainLayerOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config ElevationLayerOptions::getConfig() const
    {
        if (holdsWriteBackOf(typeid(ElevationLayerOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = TerrainLayerOptions::getConfig();
        writeIfSet(conf, "offset", _offset);
        writeEnumIfSet(conf, "nodata_policy", _noDataPolicy, noDataPolicies);
        return conf;
    }

    //------------------------------------------------------------------------

    // Both option copies are taken from one written-back copy, so that they
    // share its tree.
    ElevationLayer::ElevationLayer(const ElevationLayerOptions& options)
        : ElevationLayer(ElevationLayerOptions(options), 0L)
    {
    }

    ElevationLayer::ElevationLayer(const std::string& name, const TileSourceOptions& driverOptions)
        : ElevationLayer(ElevationLayerOptions(name, driverOptions), 0L)
    {
    }

    // Stand-in layers run without a cache, which 2.7 records in the runtime options.
    ElevationLayer::ElevationLayer(const ElevationLayerOptions& options, TileSource* tileSource)
        : TerrainLayer(options, &_runtimeOptions, tileSource, RuntimeCopy()), _runtimeOptions(options)
    {
        // The base was given the address of _runtimeOptions before that member was constructed, so
        // its constructor must not read through the pointer. Only the runtime copy is changed
        // here.
        _runtimeOptions.cachePolicy() = CachePolicy::NO_CACHE;
        OptionTrees::shareDriverTree(_runtimeOptions);
        // Kept for the life of the map: held packed.
        OptionTrees::packTrees(_runtimeOptions);
    }

    ElevationLayer::~ElevationLayer() { }
}
