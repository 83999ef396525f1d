/*
 * Reads the options of a map from a Config tree and writes them back. The constructor gives three
 * values their defaults, then reads the tree; mergeConfig() reads a further tree on top, so its
 * keys win and absent ones keep the present values. Enum values go through the spelling tables in
 * both directions.
 */
#include <osgEarth/MapOptions>

#include "OptionTrees.h"

namespace
{
    using namespace osgEarth;

    // Several spellings share a value: geocentric, globe and round all become CSTYPE_GEOCENTRIC,
    // so the stored value no longer tells which one was read.
    constexpr OptionTrees::Spellings<MapOptions::CoordinateSystemType> coordinateSystemTypes = {
        {"geocentric", MapOptions::CSTYPE_GEOCENTRIC}, {"globe", MapOptions::CSTYPE_GEOCENTRIC},
        {"round", MapOptions::CSTYPE_GEOCENTRIC},      {"projected", MapOptions::CSTYPE_PROJECTED},
        {"flat", MapOptions::CSTYPE_PROJECTED},        {"cube", MapOptions::CSTYPE_GEOCENTRIC_CUBE}};

    constexpr OptionTrees::Spellings<ElevationInterpolation> elevationInterpolations = {
        {"nearest", INTERP_NEAREST},
        {"average", INTERP_AVERAGE},
        {"bilinear", INTERP_BILINEAR},
        {"triangulate", INTERP_TRIANGULATE}};
}

namespace osgEarth
{
    MapOptions::MapOptions(const ConfigOptions& options)
        : ConfigOptions(options), _cstype(CSTYPE_GEOCENTRIC), _elevationInterpolation(INTERP_BILINEAR),
          _elevTileSize(17)
    {
        fromConfig(_conf);
    }

    MapOptions::~MapOptions() { }

    void MapOptions::fromConfig(const Config& conf)
    {
        conf.getIfSet("name", _name);
        conf.getIfSet("profile", _profileOptions);
        conf.getIfSet("cache", _cacheOptions);
        conf.getObjIfSet("cache_policy", _cachePolicy);
        // Works on the same _cachePolicy that the cache_policy key has just filled, so it has to
        // follow that read.
        OptionTrees::readLegacyCacheSwitches(conf, _cachePolicy);
        OptionTrees::readEnumIfSet(conf, "type", _cstype, coordinateSystemTypes);
        OptionTrees::readEnumIfSet(conf, "elevation_interpolation", _elevationInterpolation, elevationInterpolations);
        conf.getIfSet("elevation_tile_size", _elevTileSize);
    }

    void MapOptions::mergeConfig(const Config& conf)
    {
        ConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config MapOptions::getConfig() const
    {
        // Starts from the base class's tree and lays the set values over it; a default that was
        // not set is not written.
        Config conf = ConfigOptions::getConfig();
        writeIfSet(conf, "name", _name);
        OptionTrees::writeSubtree(conf, "profile", _profileOptions);
        OptionTrees::writeSubtree(conf, "cache", _cacheOptions);
        OptionTrees::writeCachePolicy(conf, _cachePolicy);
        writeEnumIfSet(conf, "type", _cstype, coordinateSystemTypes);
        writeEnumIfSet(conf, "elevation_interpolation", _elevationInterpolation, elevationInterpolations);
        writeIfSet(conf, "elevation_tile_size", _elevTileSize);
        return conf;
    }
}
