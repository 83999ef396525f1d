/*
 * Turns a tile source's settings into typed members and back again. Construction fills in defaults
 * and then lets the keys present in the stored configuration override them; merging applies a
 * further configuration in the same way. getConfig() goes the other way and starts from the base
 * class's configuration. The tile source keeps its own options object and answers the tile size
 * from it.
 */
#include <osgEarth/TileSource>

#include "OptionTrees.h"

namespace osgEarth
{
    // The defaults must be in place before fromConfig() runs, because an absent key leaves its
    // member as it is.
    TileSourceOptions::TileSourceOptions(const ConfigOptions& options)
        : DriverConfigOptions(options), _tileSize(256), _noDataValue(static_cast<float>(SHRT_MIN)),
          _minValidValue(-32000.0f), _maxValidValue(32000.0f), _L2CacheSize(16), _bilinearReprojection(true),
          _maxDataLevel(99), _coverage(false)
    {
        fromConfig(_conf);
    }

    TileSourceOptions::~TileSourceOptions() { }

    void TileSourceOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        conf.getIfSet("tile_size", _tileSize);
        conf.getIfSet("nodata_value", _noDataValue);
        conf.getIfSet("nodata_min", _minValidValue);
        // The nodata_* key is read first, so the min_valid_value key wins when both are given:
        // nodata_min -5 with min_valid_value -10 gives -10. The maximum pair below works alike.
        conf.getIfSet("min_valid_value", _minValidValue);
        conf.getIfSet("nodata_max", _maxValidValue);
        conf.getIfSet("max_valid_value", _maxValidValue);
        conf.getIfSet("blacklist_filename", _blacklistFilename);
        conf.getIfSet("l2_cache_size", _L2CacheSize);
        conf.getIfSet("bilinear_reprojection", _bilinearReprojection);
        conf.getIfSet("max_data_level", _maxDataLevel);
        conf.getIfSet("coverage", _coverage);
        conf.getIfSet("profile", _profile);
    }

    void TileSourceOptions::mergeConfig(const Config& conf)
    {
        // The base merges first; fromConfig() then reads only the passed conf, so members without
        // a key there keep their values.
        DriverConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config TileSourceOptions::getConfig() const
    {
        if (holdsWriteBackOf(typeid(TileSourceOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = DriverConfigOptions::getConfig();
        writeIfSet(conf, "tile_size", _tileSize);
        writeIfSet(conf, "nodata_value", _noDataValue);
        // The nodata_* spelling is kept only when it stands alone in conf; otherwise the value
        // goes to the key that fromConfig() reads last.
        writeIfSet(conf,
                   conf.hasChild("nodata_min") && !conf.hasChild("min_valid_value") ? "nodata_min" : "min_valid_value",
                   _minValidValue);
        writeIfSet(conf,
                   conf.hasChild("nodata_max") && !conf.hasChild("max_valid_value") ? "nodata_max" : "max_valid_value",
                   _maxValidValue);
        writeIfSet(conf, "blacklist_filename", _blacklistFilename);
        writeIfSet(conf, "l2_cache_size", _L2CacheSize);
        writeIfSet(conf, "bilinear_reprojection", _bilinearReprojection);
        writeIfSet(conf, "max_data_level", _maxDataLevel);
        writeIfSet(conf, "coverage", _coverage);
        conf.updateIfSet("profile", _profile);
        return conf;
    }

    //------------------------------------------------------------------------

    TileSource::TileSource(const TileSourceOptions& options) : _options(options) { }

    TileSource::~TileSource() { }

    int TileSource::getPixelsPerTile() const
    {
        return _options.tileSize().get();
    }
}
