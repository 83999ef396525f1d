/*
 * Reads and writes the elevation options, an offset and a no-data policy, on top of those of the
 * terrain layer. Both options constructors and mergeConfig go through fromConfig, and getConfig
 * writes the same two keys back. The layer constructors give their base a pointer to the layer's
 * own _runtimeOptions.
 */
#include <osgEarth/ElevationLayer>

namespace osgEarth
{
    ElevationLayerOptions::ElevationLayerOptions(const ConfigOptions& options)
        : TerrainLayerOptions(options), _offset(false), _noDataPolicy(NODATA_INTERPOLATE)
    {
        // Runs after the initialisers have set the defaults, so values found in _conf replace
        // them.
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
        conf.getIfSet("offset", _offset);
        // "default" and "interpolate" choose the same policy; a text matching none of the three
        // names leaves the policy as it was.
        conf.getIfSet("nodata_policy", "default", _noDataPolicy, NODATA_INTERPOLATE);
        conf.getIfSet("nodata_policy", "interpolate", _noDataPolicy, NODATA_INTERPOLATE);
        conf.getIfSet("nodata_policy", "msl", _noDataPolicy, NODATA_MSL);
    }

    void ElevationLayerOptions::mergeConfig(const Config& conf)
    {
        TerrainLayerOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config ElevationLayerOptions::getConfig() const
    {
        Config conf = TerrainLayerOptions::getConfig();
        writeIfSet(conf, "offset", _offset);
        // These are the names fromConfig reads; a new policy has to be added in both places.
        writeEnumIfSet(conf, "nodata_policy", _noDataPolicy,
                       { { "interpolate", NODATA_INTERPOLATE }, { "default", NODATA_INTERPOLATE }, { "msl", NODATA_MSL } });
        return conf;
    }

    //------------------------------------------------------------------------

    ElevationLayer::ElevationLayer(const ElevationLayerOptions& options)
        : TerrainLayer(options, &_runtimeOptions),
          _runtimeOptions(options)
    {
    }

    // The base is constructed before _runtimeOptions, so its constructor may store the pointer but
    // not read through it.
    ElevationLayer::ElevationLayer(const std::string& name, const TileSourceOptions& driverOptions)
        : TerrainLayer(ElevationLayerOptions(name, driverOptions), &_runtimeOptions),
          _runtimeOptions(ElevationLayerOptions(name, driverOptions))
    {
    }

    ElevationLayer::ElevationLayer(const ElevationLayerOptions& options, TileSource* tileSource)
        : TerrainLayer(options, &_runtimeOptions, tileSource),
          _runtimeOptions(options)
    {
    }

    ElevationLayer::~ElevationLayer() { }
}
