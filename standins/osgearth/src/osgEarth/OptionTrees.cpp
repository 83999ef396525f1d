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
        namespace
        {
            // The n-th child with the key (counting from 0), or NULL.
            template <typename List, typename C> C* occurrence(List& children, const std::string& key, unsigned n)
            {
                for (C& candidate : children)
                    if (candidate.key() == key && n-- == 0)
                        return &candidate;
                return 0L;
            }

            // Whether writeChildren(conf, src) would change conf: the tree
            // is left as it is (and shared with its copies) when not.
            bool writeChanges(const Config& conf, const Config& src)
            {
                std::map<std::string, unsigned> seen;
                for (const Config& c : src.children())
                {
                    const Config* mine =
                        occurrence<const ConfigSet, const Config>(conf.children(), c.key(), seen[c.key()]++);
                    if (!mine)
                        return true;
                    if (c.children().empty() && mine->children().empty() && mine->value() != c.value())
                        return true;
                }
                return false;
            }
        }

        // Repeated keys are matched by occurrence (the n-th child of a key in src
        // writes the n-th child of that key here): a tree that carries a key twice
        // keeps each value in its own place.
        void writeChildren(Config& conf, const Config& src)
        {
            if (!writeChanges(conf, src))
                return;
            ConfigSet& children = ConfigAccess::editChildren(conf);
            std::map<std::string, unsigned> seen;
            for (const Config& c : src.children())
            {
                Config* mine = occurrence<ConfigSet, Config>(children, c.key(), seen[c.key()]++);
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
            const Config* existing = conf.child_ptr("cache_policy");
            if (!existing)
                conf.add("cache_policy", policy->getConfig());
            else
            {
                const Config written = policy->getConfig();
                if (writeChanges(*existing, written))
                    writeChildren(*ConfigAccess::editChild(conf, "cache_policy"), written);
            }
        }
    }
}
