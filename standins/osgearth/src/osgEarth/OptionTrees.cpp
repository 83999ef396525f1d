#include "OptionTrees.h"

#include <osgEarth/TerrainLayer>

namespace osgEarth
{
    bool ConfigAccess::sameTree(const Config& a, const Config& b)
    {
        if (a._key != b._key || a._defaultValue != b._defaultValue || a.referrer() != b.referrer())
            return false;
        if (a._children == b._children)
            return true;
        const ConfigSet& ac = a.children();
        const ConfigSet& bc = b.children();
        if (ac.size() != bc.size())
            return false;
        for (ConfigSet::const_iterator i = ac.begin(), j = bc.begin(); i != ac.end(); ++i, ++j)
            if (!sameTree(*i, *j))
                return false;
        return true;
    }

    bool ConfigAccess::noChildren(const Config& c)
    {
        return !c._children || (c._children->list.empty() && !c._children->refMap);
    }

    // sameTree, and the same in-memory objects at every level.
    bool ConfigAccess::identical(const Config& a, const Config& b)
    {
        if (a._key != b._key || a._defaultValue != b._defaultValue || a.referrer() != b.referrer())
            return false;
        if (a._children == b._children || (noChildren(a) && noChildren(b)))
            return true;
        if (!a._children || !b._children || a._children->refMap != b._children->refMap)
            return false;
        const ConfigSet& ac = a._children->list;
        const ConfigSet& bc = b._children->list;
        if (ac.size() != bc.size())
            return false;
        for (ConfigSet::const_iterator i = ac.begin(), j = bc.begin(); i != ac.end(); ++i, ++j)
            if (!identical(*i, *j))
                return false;
        return true;
    }

    // The shortest tail of the held children such that the base's children
    // without the tail's keys are the rest.
    bool ConfigAccess::storeOnBase(ConfigOptions& options, const ConfigOptions& owner)
    {
        const Config& held = options._conf;
        const Config& base = owner._conf;
        if (options._tail || owner._tail || !held._children || !base._children || held._children == base._children)
            return false;
        if (held._key != base._key || held._defaultValue != base._defaultValue || held.referrer() != base.referrer() ||
            held._children->refMap != base._children->refMap)
            return false;

        const ConfigSet& heldList = held._children->list;
        const ConfigSet& baseList = base._children->list;
        ConfigSet::const_iterator tailBegin = heldList.end();
        for (size_t k = 0; k < heldList.size(); ++k, --tailBegin)
        {
            const auto inTail = [&](const Config& c)
            {
                for (ConfigSet::const_iterator t = tailBegin; t != heldList.end(); ++t)
                    if (t->key() == c.key())
                        return true;
                return false;
            };
            ConfigSet::const_iterator h = heldList.begin();
            bool same = true;
            for (const Config& b : baseList)
            {
                if (inTail(b))
                    continue;
                if (h == tailBegin || !identical(*h, b))
                {
                    same = false;
                    break;
                }
                ++h;
            }
            if (!same || h != tailBegin)
                continue;

            Config::Shared<const Config::Children> tail;
            if (tailBegin != heldList.end())
            {
                Config::Children* block = new Config::Children();
                block->list.assign(tailBegin, heldList.end());
                tail = Config::Shared<const Config::Children>(block);
            }
            options._conf = base;
            options._tail = tail;
            return true;
        }
        return false;
    }

    void ConfigAccess::shareTail(ConfigOptions& options, const ConfigOptions& like)
    {
        if (!options._tail || !like._tail || options._tail == like._tail ||
            !(options._conf._children == like._conf._children) || !identical(options._conf, like._conf))
            return;
        const ConfigSet& a = options._tail->list;
        const ConfigSet& b = like._tail->list;
        if (a.size() != b.size())
            return;
        for (ConfigSet::const_iterator i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (!identical(*i, *j))
                return;
        options._tail = like._tail;
    }

    namespace OptionTrees
    {
        void shareDriverTree(TerrainLayerOptions& options, const TerrainLayerOptions* like)
        {
            const optional<TileSourceOptions>& driver = static_cast<const TerrainLayerOptions&>(options).driver();
            if (driver.isSet() && ConfigAccess::storeOnBase(options, driver.get()) && like)
                ConfigAccess::shareTail(options, *like);
        }

        void readLegacyCacheSwitches(const Config& conf, optional<CachePolicy>& policy)
        {
            if (conf.value<bool>("cache_only", false))
                policy->usage() = CachePolicy::USAGE_CACHE_ONLY;
            if (!conf.value<bool>("cache_enabled", true))
                policy->usage() = CachePolicy::USAGE_NO_CACHE;
        }

        void writeCachePolicy(Config& conf, const optional<CachePolicy>& policy)
        {
            conf.updateObjIfSet("cache_policy", policy);
        }

        void writeSubtree(Config& conf, const std::string& key, const optional<Config>& subtree)
        {
            conf.updateIfSet(key, subtree);
        }
    }
}
