#include "OptionTrees.h"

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

    namespace OptionTrees
    {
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
