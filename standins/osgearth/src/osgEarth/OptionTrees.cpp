/*
 * Saves memory on option trees that are nearly the same, and reads and writes a few pieces common
 * to several option classes. storeOnBase replaces an object's own tree by a reference to another
 * object's tree plus a short tail of differing children, after compare and splitsAt have proved
 * that the result is equal. pack then swaps child lists for packed forms, using a list of those
 * already made so that a shared block stays shared. Sharing has to come before packing, because
 * storeOnBase refuses packed blocks.
 */
#include "OptionTrees.h"

#include <osgEarth/ModelLayer>
#include <osgEarth/TerrainLayer>

#include <iterator>

namespace osgEarth
{
    // Referrers compare by their shared text first: most nodes of two trees
    // share it. With objects, the in-memory objects must be the same ones at
    // every level too.
    bool ConfigAccess::compare(const Config& a, const Config& b, bool objects)
    {
        // The node's own fields come first, as they are cheaper to compare than whole subtrees.
        if (a._key != b._key || a._defaultValue != b._defaultValue || !Config::sameText(a._referrer, b._referrer))
            return false;
        // One block for both, or none for both, settles it without a walk.
        if (a._children == b._children)
            return true;
        if (objects && (a._children ? a._children->refMap : 0L) != (b._children ? b._children->refMap : 0L))
            return false;
        // Packed children are compared through lists of their own: a tree
        // kept packed stays so.
        ConfigSet aScratch, bScratch;
        // A node without a block reads as an empty list, so it equals a node whose block has no
        // children.
        const ConfigSet& ac = a._children ? Config::readList(*a._children, aScratch) : aScratch;
        const ConfigSet& bc = b._children ? Config::readList(*b._children, bScratch) : bScratch;
        if (ac.size() != bc.size())
            return false;
        // Order counts: the same children in another sequence compare as different.
        for (ConfigSet::const_iterator i = ac.begin(), j = bc.begin(); i != ac.end(); ++i, ++j)
            if (!compare(*i, *j, objects))
                return false;
        return true;
    }

    // Whether the held children from tailBegin on, appended to the base's
    // children without their keys, give the held children.
    bool ConfigAccess::splitsAt(const ConfigSet& held, const ConfigSet& base, ConfigSet::const_iterator tailBegin)
    {
        // A base child whose key appears in the tail was replaced by it, so it must be missing
        // from the front part of held.
        const auto inTail = [&](const Config& c)
        {
            for (ConfigSet::const_iterator t = tailBegin; t != held.end(); ++t)
                if (t->key() == c.key())
                    return true;
            return false;
        };
        // For example, base [a, b, c] and held [a, c, b2], where b2 has b's key and the tail
        // starts at b2: a matches, b is skipped, c matches, and h stops at the tail, so the split
        // fits.
        ConfigSet::const_iterator h = held.begin();
        for (const Config& b : base)
        {
            if (inTail(b))
                continue;
            if (h == tailBegin || !compare(*h, b, true))
                return false;
            ++h;
        }
        // Held children left over before the tail have no counterpart in base, so the split fails.
        return h == tailBegin;
    }

    // A layer's option objects usually hold one tree: the tail of like is
    // tried first, and shared when it fits; else the shortest one that fits.
    bool ConfigAccess::storeOnBase(ConfigOptions& options, const ConfigOptions& owner, const ConfigOptions* like)
    {
        const Config& held = options._conf;
        const Config& base = owner._conf;
        // An object that already has a tail cannot be split again, and one block for both leaves
        // nothing to gain.
        if (options._tail || owner._tail || !held._children || !base._children || held._children == base._children)
            return false;
        if (Config::isPacked(*held._children) || Config::isPacked(*base._children))
            return false;
        // The root is taken over from base as well, so its own fields and in-memory objects must
        // agree, not just the children.
        if (held._key != base._key || held._defaultValue != base._defaultValue ||
            !Config::sameText(held._referrer, base._referrer) || held._children->refMap != base._children->refMap)
            return false;

        const ConfigSet& heldList = held._children->list;
        const ConfigSet& baseList = base._children->list;
        const size_t size = heldList.size();

        // The tail of like is only usable if like rests on this same base block. The size test
        // also keeps std::prev from stepping before the start of the list.
        if (like && like->_tail && !Config::isPacked(*like->_tail) && like->_conf._children == base._children &&
            like->_tail->list.size() < size)
        {
            const ConfigSet& likeTail = like->_tail->list;
            ConfigSet::const_iterator tailBegin = std::prev(heldList.end(), static_cast<long>(likeTail.size()));
            bool same = true;
            for (ConfigSet::const_iterator i = tailBegin, j = likeTail.begin(); same && i != heldList.end(); ++i, ++j)
                same = compare(*i, *j, true);
            // Equal tails are not enough: the front part of held must still match this base.
            if (same && splitsAt(heldList, baseList, tailBegin))
            {
                options._conf = base;
                options._tail = like->_tail;
                return true;
            }
        }

        // Tails of 1, 2, ... children, then none (the trees seldom have the
        // same children in separate lists).
        for (size_t k = 1; k <= size; ++k)
        {
            // With size 3, k % size gives tails of 1, 2 and 0 children. An empty held list never
            // enters the loop, so nothing is divided by zero.
            ConfigSet::const_iterator tailBegin = std::prev(heldList.end(), static_cast<long>(k % size));
            if (!splitsAt(heldList, baseList, tailBegin))
                continue;
            Config::Shared<const Config::Children> tail;
            // An empty tail is stored as NULL rather than as an empty block.
            if (tailBegin != heldList.end())
            {
                Config::Children* block = new Config::Children();
                block->list.assign(tailBegin, heldList.end());
                tail = Config::Shared<const Config::Children>(block);
            }
            // heldList belongs to the tree replaced here and may be freed by this assignment, so
            // the tail has to be copied beforehand.
            options._conf = base;
            options._tail = tail;
            return true;
        }
        return false;
    }

    Config::Shared<Config::Children> ConfigAccess::packedBlock(const Config::Children* block, Packings& made)
    {
        // Blocks with in-memory objects, or not marked shareable, stay as they are, and so do
        // packed ones.
        if (!block || block->packed || !block->shareable || block->refMap)
            return Config::Shared<Config::Children>();
        for (const auto& m : made)
            if (m.first.get() == block)
                return m.second;
        Config::Shared<Config::Children> packed = Config::packedOf(block->list);
        // The entry also holds the source block, so its address cannot be reused by another block
        // while made is searched by pointer.
        if (packed)
            made.emplace_back(Config::Shared<const Config::Children>(block), packed);
        return packed;
    }

    // Only the representation changes: the options give the same trees.
    void ConfigAccess::pack(const ConfigOptions& options, Packings& made)
    {
        // Writes through a const reference, so no other thread may be reading these options during
        // the call.
        ConfigOptions& held = const_cast<ConfigOptions&>(options);
        if (Config::Shared<Config::Children> packed = packedBlock(held._conf._children.get(), made))
            held._conf._children = packed;
        // The tail is packed separately, and may likewise find its form in made if another object
        // shares it.
        if (Config::Shared<Config::Children> packed = packedBlock(held._tail.get(), made))
            held._tail = Config::Shared<const Config::Children>(packed.get());
    }

    namespace
    {
        // A layer's options and their driver options: one packed form for
        // the tree they share.
        template <class LayerOptions> void packWithDriver(const LayerOptions& options)
        {
            // Both calls need the same list: if driver and layer hold one block, the second call
            // finds the form made by the first instead of building its own.
            ConfigAccess::Packings made;
            if (options.driver().isSet())
                ConfigAccess::pack(options.driver().get(), made);
            ConfigAccess::pack(options, made);
        }
    }

    namespace OptionTrees
    {
        void shareDriverTree(TerrainLayerOptions& options, const TerrainLayerOptions* like)
        {
            // The cast selects the const driver(), as options itself is not const here.
            const optional<TileSourceOptions>& driver = static_cast<const TerrainLayerOptions&>(options).driver();
            if (driver.isSet())
                ConfigAccess::storeOnBase(options, driver.get(), like);
        }

        void packTrees(const TerrainLayerOptions& options)
        {
            packWithDriver(options);
        }

        void packTrees(const ModelLayerOptions& options)
        {
            packWithDriver(options);
        }

        void readLegacyCacheSwitches(const Config& conf, optional<CachePolicy>& policy)
        {
            // The second test wins when both apply: cache_only true with cache_enabled false ends
            // as USAGE_NO_CACHE. With neither key present the policy is not touched.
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
