/*
 * Converts between a Config tree and typed map options. The constructor and mergeConfig both pass
 * a Config to fromConfig, which overwrites a plain field when its key is present and otherwise
 * leaves it alone. getConfig goes the other way, starting from the base class's Config and writing
 * the set fields into it.
 */
#include <osgEarth/MapOptions>

namespace osgEarth
{
    MapOptions::MapOptions(const ConfigOptions& options)
        : ConfigOptions(options),
          _cstype(CSTYPE_GEOCENTRIC),
          _elevationInterpolation(INTERP_BILINEAR),
          _elevTileSize(17)
    {
        // Runs after the initializers, so keys found in the base's _conf override the defaults
        // above.
        fromConfig(_conf);
    }

    MapOptions::~MapOptions() { }

    void MapOptions::fromConfig(const Config& conf)
    {
        conf.getIfSet("name", _name);
        conf.getIfSet("profile", _profileOptions);
        conf.getIfSet("cache", _cacheOptions);
        conf.getObjIfSet("cache_policy", _cachePolicy);

        // Legacy cache switches.
        if (conf.value<bool>("cache_only", false))
            _cachePolicy->usage() = CachePolicy::USAGE_CACHE_ONLY;
        // Tested last, so cache_only=true with cache_enabled=false ends as USAGE_NO_CACHE. Either
        // switch overrides the usage read from cache_policy.
        if (!conf.value<bool>("cache_enabled", true))
            _cachePolicy->usage() = CachePolicy::USAGE_NO_CACHE;

        // Each call matches one spelling; an unknown type matches none and leaves _cstype as it
        // was.
        conf.getIfSet("type", "geocentric", _cstype, CSTYPE_GEOCENTRIC);
        conf.getIfSet("type", "globe", _cstype, CSTYPE_GEOCENTRIC);
        conf.getIfSet("type", "round", _cstype, CSTYPE_GEOCENTRIC);
        conf.getIfSet("type", "projected", _cstype, CSTYPE_PROJECTED);
        conf.getIfSet("type", "flat", _cstype, CSTYPE_PROJECTED);
        conf.getIfSet("type", "cube", _cstype, CSTYPE_GEOCENTRIC_CUBE);

        conf.getIfSet("elevation_interpolation", "nearest", _elevationInterpolation, INTERP_NEAREST);
        conf.getIfSet("elevation_interpolation", "average", _elevationInterpolation, INTERP_AVERAGE);
        conf.getIfSet("elevation_interpolation", "bilinear", _elevationInterpolation, INTERP_BILINEAR);
        conf.getIfSet("elevation_interpolation", "triangulate", _elevationInterpolation, INTERP_TRIANGULATE);

        conf.getIfSet("elevation_tile_size", _elevTileSize);
    }

    void MapOptions::mergeConfig(const Config& conf)
    {
        ConfigOptions::mergeConfig(conf);
        // Reads just the new conf, so options it doesn't mention keep their earlier values.
        fromConfig(conf);
    }

    Config MapOptions::getConfig() const
    {
        Config conf = ConfigOptions::getConfig();
        writeIfSet(conf, "name", _name);
        // A child already present in the base Config is kept, which avoids a second one with the
        // same key.
        if (_profileOptions.isSet() && !conf.hasChild("profile"))
            conf.add("profile", _profileOptions.get());
        if (_cacheOptions.isSet() && !conf.hasChild("cache"))
            conf.add("cache", _cacheOptions.get());
        if (_cachePolicy.isSet())
        {
            // The legacy switches can change the usage after this child was read, so an existing
            // child is written into, not skipped like profile and cache.
            Config* policy = conf.mutable_child("cache_policy");
            if (policy)
                writeChildren(*policy, _cachePolicy->getConfig());
            else
                conf.add("cache_policy", _cachePolicy->getConfig());
        }
        // These names mirror the ones fromConfig accepts; change both together.
        writeEnumIfSet(conf, "type", _cstype,
                       { { "geocentric", CSTYPE_GEOCENTRIC }, { "globe", CSTYPE_GEOCENTRIC }, { "round", CSTYPE_GEOCENTRIC },
                         { "projected", CSTYPE_PROJECTED }, { "flat", CSTYPE_PROJECTED }, { "cube", CSTYPE_GEOCENTRIC_CUBE } });
        writeEnumIfSet(conf, "elevation_interpolation", _elevationInterpolation,
                       { { "nearest", INTERP_NEAREST }, { "average", INTERP_AVERAGE },
                         { "bilinear", INTERP_BILINEAR }, { "triangulate", INTERP_TRIANGULATE } });
        writeIfSet(conf, "elevation_tile_size", _elevTileSize);
        return conf;
    }
}
