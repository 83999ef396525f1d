#include <osgEarth/Config>
#include <osgEarth/ElevationLayer>
#include <osgEarth/ImageLayer>
#include <osgEarth/ModelLayer>
#include <osgEarth/ModelSource>
#include <osgEarth/TerrainLayer>
#include <osgEarth/TileSource>

#include "OptionTrees.h"

#include <algorithm>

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
        : _conf(rhs.isWrittenBack() ? rhs._conf : writtenTree(rhs, rhs.storedConfig())), _writtenAs(0L)
    {
        tookWrittenTree(rhs);
    }

    ConfigOptions::~ConfigOptions() { }

    ConfigOptions& ConfigOptions::operator=(const ConfigOptions& rhs)
    {
        if (this != &rhs)
        {
            _conf = rhs.isWrittenBack() ? rhs._conf : writtenTree(rhs, rhs.storedConfig());
            _tail = Config::Shared<const Config::Children>();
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

    // A tree held as a shared base and a tail is never returned as _conf.
    bool ConfigOptions::isWrittenBack() const
    {
        return _writtenAs && *_writtenAs == typeid(*this) && !_tail;
    }

    Config ConfigOptions::storedConfig() const
    {
        if (!_tail)
            return _conf;
        Config conf = _conf;
        ConfigSet& list = ConfigAccess::editChildren(conf);
        ConfigSet scratch;
        const ConfigSet& tail = Config::readList(*_tail, scratch);
        for (ConfigSet::iterator i = list.begin(); i != list.end();)
        {
            const std::string& key = i->key();
            if (std::any_of(tail.begin(), tail.end(), [&key](const Config& c) { return c.key() == key; }))
                i = list.erase(i);
            else
                ++i;
        }
        list.insert(list.end(), tail.begin(), tail.end());
        return conf;
    }

    void ConfigOptions::merge(const ConfigOptions& rhs)
    {
        valuesMayChange();
        if (_tail)
        {
            _conf = storedConfig();
            _tail = Config::Shared<const Config::Children>();
        }
        _conf.merge(rhs.storedConfig());
        mergeConfig(rhs.getConfig());
    }

    Config ConfigOptions::getConfig() const
    {
        return ConfigAccess::unpacked(storedConfig());
    }

    Config ConfigOptions::getConfig(bool isolate) const
    {
        return isolate ? newConfig() : ConfigAccess::unpacked(storedConfig());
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
