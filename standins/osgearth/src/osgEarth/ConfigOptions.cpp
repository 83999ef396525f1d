#include <osgEarth/Config>

#include "OptionTrees.h"

namespace osgEarth
{
    ConfigOptions::ConfigOptions(const Config& conf) : _conf(conf) { }

    // Copies take the source's written-back tree.
    ConfigOptions::ConfigOptions(const ConfigOptions& rhs) : _conf(rhs.getConfig()) { }

    ConfigOptions::~ConfigOptions() { }

    ConfigOptions& ConfigOptions::operator=(const ConfigOptions& rhs)
    {
        if (this != &rhs)
        {
            _conf = rhs.getConfig();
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

    void ConfigOptions::writeValue(Config& conf, const std::string& key, const std::string& value)
    {
        const Config* c = conf.child_ptr(key);
        if (!c)
            conf.add(key, value);
        else if (c->value() != value)
            conf.editChild(key)->value() = value;
    }

    void ConfigOptions::writeChildren(Config& conf, const Config& src)
    {
        OptionTrees::writeChildren(conf, src);
    }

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
        // An empty driver is only written where the tree already names one.
        if (!_driver.empty() || conf.hasChild("driver"))
        {
            if (conf.value("driver") != _driver)
                writeValue(conf, "driver", _driver);
        }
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
