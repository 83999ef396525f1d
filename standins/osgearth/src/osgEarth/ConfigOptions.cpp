#include <osgEarth/Config>
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/ModelLayer>
#include <osgEarth/ModelSource>
#include <osgEarth/TerrainLayer>
#include <osgEarth/TileSource>

#include "OptionTrees.h"

namespace osgEarth
{
    ConfigOptions::ConfigOptions(const Config& conf) : _conf(conf), _writtenAs(0L) { }

    namespace
    {
        // The source's written-back tree; the source's own tree (shared, not
        // copied) when writing back leaves it as it is.
        Config writtenTree(const ConfigOptions& rhs, const Config& stored)
        {
            Config written = rhs.getConfig();
            return ConfigAccess::sameTree(written, stored) ? stored : written;
        }

        // This library's option classes: every value their write-back
        // writes changes only through a member that calls valuesMayChange().
        bool changesAreTracked(const std::type_info& type)
        {
            return type == typeid(TileSourceOptions) || type == typeid(TerrainLayerOptions) ||
                   type == typeid(ImageLayerOptions) || type == typeid(ElevationLayerOptions) ||
                   type == typeid(ModelSourceOptions) || type == typeid(ModelLayerOptions) ||
                   type == typeid(DriverConfigOptions);
        }
    }

    // Copies take the source's written-back tree. Writing back the values
    // that wrote a tree gives that tree again (each written key is removed
    // and appended with the same text), so a source known to hold its own
    // write-back is shared as it is, and its getConfig() returns it.
    ConfigOptions::ConfigOptions(const ConfigOptions& rhs)
        : _conf(rhs.isWrittenBack() ? rhs._conf : writtenTree(rhs, rhs._conf)), _writtenAs(0L)
    {
        tookWrittenTree(rhs);
    }

    ConfigOptions::~ConfigOptions() { }

    ConfigOptions& ConfigOptions::operator=(const ConfigOptions& rhs)
    {
        if (this != &rhs)
        {
            _conf = rhs.isWrittenBack() ? rhs._conf : writtenTree(rhs, rhs._conf);
            mergeConfig(_conf);
            tookWrittenTree(rhs);
        }
        return *this;
    }

    // The derived classes' implicit copy and assignment copy rhs's values
    // after this, so the object then holds the values that wrote _conf (as
    // rhs's class writes them back: a sliced copy is not written back).
    void ConfigOptions::tookWrittenTree(const ConfigOptions& rhs)
    {
        _writtenAs = changesAreTracked(typeid(rhs)) ? &typeid(rhs) : 0L;
    }

    bool ConfigOptions::isWrittenBack() const
    {
        return _writtenAs && *_writtenAs == typeid(*this);
    }

    void ConfigOptions::merge(const ConfigOptions& rhs)
    {
        valuesMayChange();
        _conf.merge(rhs._conf);
        mergeConfig(rhs.getConfig());
    }

    Config ConfigOptions::getConfig() const
    {
        return _conf;
    }

    Config ConfigOptions::getConfig(bool isolate) const
    {
        return isolate ? newConfig() : _conf;
    }

    Config ConfigOptions::newConfig() const
    {
        Config conf;
        conf.setReferrer(referrer());
        return conf;
    }

    void ConfigOptions::mergeConfig(const Config& /*conf*/) { }

    //------------------------------------------------------------------------

    DriverConfigOptions::DriverConfigOptions(const ConfigOptions& rhs) : ConfigOptions(rhs)
    {
        fromConfig(_conf);
    }

    DriverConfigOptions::~DriverConfigOptions() { }

    void DriverConfigOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        _driver = conf.value("driver");
        if (_driver.empty() && conf.hasValue("type"))
            _driver = conf.value("type");
    }

    void DriverConfigOptions::mergeConfig(const Config& conf)
    {
        ConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config DriverConfigOptions::getConfig() const
    {
        Config conf = ConfigOptions::getConfig();
        conf.set("driver", _driver);
        return conf;
    }

    Config DriverConfigOptions::getConfig(bool isolate) const
    {
        if (!isolate)
            return getConfig();
        Config conf = newConfig();
        conf.set("driver", _driver);
        return conf;
    }
}
