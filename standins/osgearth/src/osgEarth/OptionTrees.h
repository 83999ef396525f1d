/* -*-c++-*- */
// Reading and writing pieces of option trees that several option classes
// share (maps, layers, cache policies). Internal to the library.
#ifndef OSGEARTH_OPTIONTREES_H
#define OSGEARTH_OPTIONTREES_H 1

#include <osgEarth/CachePolicy>
#include <osgEarth/Config>

#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace osgEarth
{
    class ModelLayerOptions;
    class TerrainLayerOptions;

    /**
     * Changes a tree in place without handing its children out for good
     * (see Config): for code that writes and lets go before returning.
     */
    struct ConfigAccess
    {
        static ConfigSet& editChildren(Config& conf) { return conf.editChildren(); }
        static Config* editChild(Config& conf, const std::string& key) { return conf.editChild(key); }

        /** Same key, value, referrer and children (children lists that are one and the same are not walked). */
        static bool sameTree(const Config& a, const Config& b) { return compare(a, b, false); }

        /** A copy of conf with a list of its own: reading it leaves a packed conf packed. */
        static Config unpacked(const Config& conf)
        {
            Config copy(conf);
            copy.unpackOwn();
            return copy;
        }

        /** Packed forms made so far for one object's trees, with the blocks they were made from. */
        typedef std::vector<std::pair<Config::Shared<const Config::Children>, Config::Shared<Config::Children>>>
            Packings;

        /**
         * Lets options hold their tree (and tail) packed; trees already
         * packed for another of made's options are shared. What the options
         * hold and give stays the same.
         */
        static void pack(const ConfigOptions& options, Packings& made);

        /**
         * Lets options hold the tree of owner (shared) and the children
         * written after it, when the tree options hold is exactly that
         * (in-memory objects too); the tail of like is shared when it fits.
         * False, and nothing changed, otherwise.
         */
        static bool storeOnBase(ConfigOptions& options, const ConfigOptions& owner, const ConfigOptions* like = 0L);

        /** Lets options hold the tree that from holds (shared, as it holds it); not a write-back of options. */
        static void holdTreeOf(ConfigOptions& options, const ConfigOptions& from)
        {
            options._conf = from._conf;
            options._tail = from._tail;
            options._writtenAs = 0L;
        }

    private:
        /** sameTree, with the same in-memory objects at every level when objects is set. */
        static bool compare(const Config& a, const Config& b, bool objects);
        static bool splitsAt(const ConfigSet& held, const ConfigSet& base, ConfigSet::const_iterator tailBegin);
        /** The packed form of block (made, or found in made); NULL when it stays as it is. */
        static Config::Shared<Config::Children> packedBlock(const Config::Children* block, Packings& made);
    };

    namespace OptionTrees
    {
        /** Texts that spell the values of one key; the first text per value is the one written. */
        template <typename X> using Spellings = std::initializer_list<std::pair<const char*, X>>;

        /** Sets opt from the key's text when it is one of the spellings. */
        template <typename X>
        void readEnumIfSet(const Config& conf, const std::string& key, optional<X>& opt, Spellings<X> spellings)
        {
            for (const auto& s : spellings)
                conf.getIfSet(key, s.first, opt, s.second);
        }

        /** Appends the value's first spelling when the option is set. */
        template <typename X>
        void addEnumIfSet(Config& conf, const std::string& key, const optional<X>& opt, Spellings<X> spellings)
        {
            if (!opt.isSet())
                return;
            for (const auto& s : spellings)
            {
                if (s.second == opt.value())
                {
                    conf.add(key, std::string(s.first));
                    return;
                }
            }
        }

        /** The legacy switches "cache_only" and "cache_enabled" override the policy's usage. */
        void readLegacyCacheSwitches(const Config& conf, optional<CachePolicy>& policy);

        /** Writes a set policy as the tree's "cache_policy" child (removed and re-appended). */
        void writeCachePolicy(Config& conf, const optional<CachePolicy>& policy);

        /** Writes a set subtree under the key (removed and re-appended). */
        void writeSubtree(Config& conf, const std::string& key, const optional<Config>& subtree);

        /**
         * A terrain layer's own options hold their driver options' tree and
         * the few children written after it, when that is their tree: their
         * write-back merges the driver's, so the two differ in a key or two.
         */
        void shareDriverTree(TerrainLayerOptions& options, const TerrainLayerOptions* like = 0L);

        /** A terrain layer's options and their driver options hold their trees packed (one for both). */
        void packTrees(const TerrainLayerOptions& options);
        /** The same for a model layer's options. */
        void packTrees(const ModelLayerOptions& options);

        /**
         * Held by every change to an image or elevation layer's runtime
         * options, and while initial options are made from them. One for all
         * layers: changes are few, and initial options seldom asked for.
         */
        std::mutex& runtimeChanges();
    }
}

#endif
