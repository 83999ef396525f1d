#include "OptionTrees.h"

#include <map>

namespace osgEarth
{
    namespace OptionTrees
    {
        void addIfAbsent(Config& conf, const std::string& key, const optional<Config>& subtree)
        {
            if (subtree.isSet() && !conf.hasChild(key))
                conf.add(key, subtree.get());
        }

        // Repeated keys are matched by occurrence (the n-th child of a key in src
        // writes the n-th child of that key here): a tree that carries a key twice
        // keeps each value in its own place.
        void writeChildren(Config& conf, const Config& src)
        {
            ConfigSet& children = ConfigAccess::editChildren(conf);
            std::map<std::string, unsigned> seen;
            for (const Config& c : src.children())
            {
                unsigned occurrence = seen[c.key()]++;
                Config* mine = 0L;
                for (Config& candidate : children)
                {
                    if (candidate.key() == c.key() && occurrence-- == 0)
                    {
                        mine = &candidate;
                        break;
                    }
                }
                if (!mine)
                    conf.add(c);
                else if (c.children().empty() && mine->children().empty())
                    mine->value() = c.value();
            }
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
            if (!policy.isSet())
                return;
            Config* written = ConfigAccess::editChild(conf, "cache_policy");
            if (written)
                writeChildren(*written, policy->getConfig());
            else
                conf.add("cache_policy", policy->getConfig());
        }
    }
}
