#include <osgEarth/Config>

#include "OptionTrees.h"

namespace osgEarth
{
    ConfigOptions::ConfigOptions(const Config& conf) : _conf(conf) { }

    namespace
    {
        // The source's written-back tree; the source's own tree (shared, not
        // copied) when writing back leaves it as it is.
        Config writtenTree(const ConfigOptions& rhs, const Config& stored)
        {
            Config written = rhs.getConfig();
            return ConfigAccess::sameTree(written, stored) ? stored : written;
        }
    }

    // Copies take the source's written-back tree.
    ConfigOptions::ConfigOptions(const ConfigOptions& rhs) : _conf(writtenTree(rhs, rhs._conf)) { }

    ConfigOptions::~ConfigOptions() { }

    ConfigOptions& ConfigOptions::operator=(const ConfigOptions& rhs)
    {
        if (this != &rhs)
        {
            _conf = writtenTree(rhs, rhs._conf);
            mergeConfig(_conf);
        }
        return *this;
    }

    void ConfigOptions::merge(const ConfigOptions& rhs)
    {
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
