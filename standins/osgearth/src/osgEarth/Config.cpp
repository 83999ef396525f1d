/*
 * Implements a tree of options in which each node has a key, a text value, a referrer and an
 * ordered list of children. Copies of a tree share their blocks of children: reading goes through
 * children(), and changing goes through editChildren(), which first gives the node a block of its
 * own. A block may also be held as packed text, which is turned into a list when needed. Children
 * enter through append(), which adjusts their referrers to the new parent. The JSON writer and
 * reader at the end build on these same calls.
 */
#include <osgEarth/Config>
#include <osgEarth/FileUtils>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace osgEarth
{
    namespace
    {
        // children() returns a reference, so a node without a block needs a list that outlives the
        // call.
        const ConfigSet noChildren;
    }

    //------------------------------------------------------------------------
    // Packed children. A layer keeps its option tree for the life of the
    // map, and a node per child (a list node, two strings, two pointers)
    // costs several times the text it holds. A packed block holds the whole
    // subtree below it as one text instead: per child, in order, its key,
    // its value, its referrer (an index into the block's referrers, 0 for
    // none) and its number of children, followed by those children; sizes
    // as base-128 numbers. Reading the children makes the list, once, for
    // every holder of the block; changing them makes the changer its own.

    struct Config::Packed
    {
        // A child with key "a", value "b", no referrer and no children takes six bytes: 1, 'a', 1,
        // 'b', 0, 0.
        std::string text;
        std::vector<Referrer> referrers;
        std::size_t count = 0;             // children at the top
        // Set after the list is complete. From then on the list counts and the text is no longer
        // read for new requests, but it stays until a sole holder edits the block or the block is
        // destroyed.
        std::atomic<bool> listMade{false}; // the block's list now holds them
    };

    // The block owns its packed form through a plain pointer. This stands below the definition of
    // Packed because delete needs the complete type.
    Config::Children::~Children()
    {
        delete packed;
    }

    namespace
    {
        // Seven bits per byte, lowest first, with the high bit meaning that more follow. 300
        // becomes 0xAC 0x02: the low bits 0x2C with the mark, then 300 >> 7 = 2. Zero still takes
        // one byte.
        void putSize(std::string& out, std::size_t n)
        {
            while (n >= 0x80)
            {
                out.push_back(static_cast<char>((n & 0x7F) | 0x80));
                n >>= 7;
            }
            out.push_back(static_cast<char>(n));
        }

        // Reads one number and leaves p just behind it: 0xAC 0x02 gives 44 + (2 << 7) = 300. There
        // is no end check, so p must stand on a number that putSize wrote.
        std::size_t getSize(const char*& p)
        {
            std::size_t n = 0;
            for (unsigned shift = 0;; shift += 7)
            {
                const unsigned char b = static_cast<unsigned char>(*p++);
                n |= static_cast<std::size_t>(b & 0x7F) << shift;
                if (!(b & 0x80))
                    return n;
            }
        }

        // Lists made from packed blocks in place: seldom (a reader of a kept
        // tree), so one lock serves them all.
        std::mutex& listMaking()
        {
            // Made on first use, so it also works for trees that are read while other static
            // objects are still being built.
            static std::mutex s_mutex;
            return s_mutex;
        }
    }

    struct Config::PackAccess
    {
        // Appends the list, subtree by subtree, and returns false when something below cannot be
        // packed. The packed form is then half written and has to be thrown away.
        static bool put(const ConfigSet& list, Packed& packed)
        {
            for (const Config& c : list)
            {
                putSize(packed.text, c._key.size());
                packed.text.append(c._key);
                putSize(packed.text, c._defaultValue.size());
                packed.text.append(c._defaultValue);
                std::size_t index = 0;
                if (c._referrer)
                {
                    const std::vector<Referrer>& refs = packed.referrers;
                    // find() compares the shared pointers, not the texts. When nothing matches,
                    // index equals the old size, which is the slot the push_back fills. Adding one
                    // afterwards keeps 0 free for "no referrer".
                    index = static_cast<std::size_t>(std::find(refs.begin(), refs.end(), c._referrer) - refs.begin());
                    if (index == refs.size())
                        packed.referrers.push_back(c._referrer);
                    ++index;
                }
                putSize(packed.text, index);
                if (!c._children)
                {
                    putSize(packed.text, 0);
                    continue;
                }
                const Children& block = *c._children;
                // Two kinds of block have no packed form: one whose list was handed out, as
                // someone may hold pointers into it, and one with in-memory objects, which have no
                // text.
                if (!block.shareable || block.refMap)
                    return false;
                // A child block that is itself packed is read into this temporary list, so that
                // packing the parent does not leave the child unpacked.
                ConfigSet scratch;
                const ConfigSet& children = readList(block, scratch);
                // The number goes before the children, since take() has no other way to know where
                // they end.
                putSize(packed.text, children.size());
                if (!put(children, packed))
                    return false;
            }
            return true;
        }

        // The mirror of put(): the fields must be read in exactly the order they were written. p
        // is passed by reference, so after the recursion it stands at the next sibling.
        static void take(const char*& p, std::size_t count, const Packed& packed, ConfigSet& out)
        {
            for (std::size_t n = 0; n < count; ++n)
            {
                out.emplace_back();
                Config& c = out.back();
                std::size_t size = getSize(p);
                c._key.assign(p, size);
                p += size;
                size = getSize(p);
                c._defaultValue.assign(p, size);
                p += size;
                const std::size_t index = getSize(p);
                if (index)
                    c._referrer = packed.referrers[index - 1];
                const std::size_t children = getSize(p);
                // A node without children gets no block at all.
                if (children)
                {
                    c._children = Shared<Children>(new Children());
                    take(p, children, packed, c._children->list);
                }
            }
        }

        static void take(const Packed& packed, ConfigSet& out)
        {
            const char* p = packed.text.data();
            take(p, packed.count, packed, out);
        }
    };

    // Returns null for an empty list and for one that cannot be packed, so on null the caller
    // still needs its list.
    Config::Shared<Config::Children> Config::packedOf(const ConfigSet& list)
    {
        if (list.empty())
            return Shared<Children>();
        // Frees the half-written form on the early return. release() below passes it to the block,
        // whose destructor then deletes it.
        std::unique_ptr<Packed> packed(new Packed());
        packed->count = list.size();
        if (!PackAccess::put(list, *packed))
            return Shared<Children>();
        packed->text.shrink_to_fit();
        packed->referrers.shrink_to_fit();
        Shared<Children> block(new Children());
        block->packed = packed.release();
        return block;
    }

    // True while the text alone holds the children. The acquire load pairs with the release store
    // in listOf: a thread that sees listMade set also sees the finished list.
    bool Config::isPacked(const Children& children)
    {
        return children.packed && !children.packed->listMade.load(std::memory_order_acquire);
    }

    bool Config::hasEntries(const Children* children)
    {
        // A packed block counts as filled without being unpacked, because packedOf never packs an
        // empty list.
        return children && (children->packed || !children->list.empty());
    }

    const ConfigSet& Config::listOf(const Children& children)
    {
        if (isPacked(children))
        {
            std::lock_guard<std::mutex> lock(listMaking());
            // Asked again under the lock, since another thread may have made the list while this
            // one waited; a second take() would add every child twice. The const_cast changes the
            // form of the block, not what it says. The text is not deleted here, because a
            // readList in another thread may still be reading it.
            if (!children.packed->listMade.load(std::memory_order_relaxed))
            {
                PackAccess::take(*children.packed, const_cast<Children&>(children).list);
                children.packed->listMade.store(true, std::memory_order_release);
            }
        }
        return children.list;
    }

    // For a passing look: a packed block is unpacked into scratch and stays packed. scratch must
    // be empty, as take() appends, and must live as long as the returned reference is used.
    const ConfigSet& Config::readList(const Children& children, ConfigSet& scratch)
    {
        if (!isPacked(children))
            return children.list;
        PackAccess::take(*children.packed, scratch);
        return scratch;
    }

    // Called before a search that may lead to a change. Going through children() instead would
    // make the list in a shared block for all its holders, and the change would then copy it once
    // more. When the block is shared, this node gets its own list and the others stay packed.
    void Config::unpackOwn()
    {
        if (_children && isPacked(*_children))
            editChildren();
    }

    // A copy shares what it can: the children (unless they were handed out),
    // the referrer text and the in-memory objects.
    Config::Config(const Config& rhs) : _key(rhs._key), _defaultValue(rhs._defaultValue), _referrer(rhs._referrer)
    {
        // A block with neither children nor in-memory objects is not taken over, so the copy
        // starts without one.
        if (hasEntries(rhs._children.get()) || (rhs._children && rhs._children->refMap))
        {
            if (rhs._children->shareable)
                _children = rhs._children;
            else
                _children = copyOf(*rhs._children);
        }
    }

    Config::Config(Config&& rhs) noexcept
        : _key(std::move(rhs._key)), _defaultValue(std::move(rhs._defaultValue)), _children(std::move(rhs._children)),
          _referrer(std::move(rhs._referrer))
    {
    }

    Config& Config::operator=(const Config& rhs)
    {
        // Through a copy: rhs may live inside this tree.
        if (this != &rhs)
            *this = Config(rhs);
        return *this;
    }

    Config& Config::operator=(Config&& rhs) noexcept
    {
        if (this != &rhs)
        {
            _key = std::move(rhs._key);
            _defaultValue = std::move(rhs._defaultValue);
            _children = std::move(rhs._children);
            _referrer = std::move(rhs._referrer);
        }
        return *this;
    }

    Config::~Config() { }

    // A shareable copy: the list (each child a copy) and the same in-memory objects.
    Config::Shared<Config::Children> Config::copyOf(const Children& children)
    {
        // The copy never has a packed form: a packed source is read straight into the new list and
        // stays as it is. The map of objects is shared for now; mutableRefMap separates it when
        // one side changes it.
        Shared<Children> copy(new Children());
        if (isPacked(children))
            PackAccess::take(*children.packed, copy->list);
        else
            copy->list = children.list;
        copy->refMap = children.refMap;
        return copy;
    }

    // Unpacks the block for good if need be, for every holder. The reference is good until this
    // node's children change.
    const ConfigSet& Config::children() const
    {
        return _children ? listOf(*_children) : noChildren;
    }

    // The block is then this object's own list: a packed form left in it
    // would no longer say what the list holds.
    ConfigSet& Config::editChildren()
    {
        // Three cases end in a list that belongs to this node alone: no block gets a new one, a
        // shared block is copied, and a sole holder of a packed block unpacks it in place. A sole,
        // unpacked block is used as it is.
        if (!_children)
            _children = Shared<Children>(new Children());
        else if (!_children.unique())
            _children = copyOf(*_children);
        else if (_children->packed)
        {
            // The list has to be made before the text it comes from is deleted. As this node is
            // the only holder, no other tree still needs that text.
            listOf(*_children);
            delete _children->packed;
            _children->packed = 0L;
        }
        return _children->list;
    }

    ConfigSet& Config::ownChildren()
    {
        // editChildren comes first, so that the mark goes on this node's own block and not on one
        // that others share. With the mark, later copies get a list of their own, and changes made
        // through a pointer handed out earlier do not show up in them.
        ConfigSet& list = editChildren();
        _children->shareable = false;
        return list;
    }

    // Finds the first child with the key for a change on the spot. The block stays shareable,
    // unlike with mutable_child, so the pointer must not be kept: a copy made later would share
    // what it points to.
    Config* Config::editChild(const std::string& key)
    {
        unpackOwn();
        // Looking first means that a missing key does not copy a shared list.
        if (!child_ptr(key))
            return 0L;
        for (Config& c : editChildren())
            if (c.key() == key)
                return &c;
        return 0L;
    }

    Config::RefMap& Config::mutableRefMap()
    {
        // Two levels are separated here: the block by this call, then the map, which copyOf leaves
        // shared between blocks. A use count above one means another block still holds the map, so
        // it is copied before it is handed out.
        editChildren();
        std::shared_ptr<RefMap>& refMap = _children->refMap;
        if (!refMap)
            refMap = std::make_shared<RefMap>();
        else if (refMap.use_count() > 1)
            refMap = std::make_shared<RefMap>(*refMap);
        return *refMap;
    }

    //------------------------------------------------------------------------
    // Referrers. setReferrer(r) stores r and gives each child
    // getFullPath(r, child's referrer), level by level; the texts are shared
    // and only the lists where something changes are copied.

    // Trees are mostly built from one document at a time, each node given
    // the document's location: the text made last is shared while it is
    // asked for again.
    Config::Referrer Config::makeReferrer(const std::string& text)
    {
        // An empty text becomes null, so "no referrer" has one form here and testing the pointer
        // is enough.
        if (text.empty())
            return Referrer();
        // One per thread, so that no lock is needed. Whether the text is a relative path is worked
        // out once, when the object is made.
        thread_local Referrer last;
        if (!last || last->text != text)
            last = Referrer(new ReferrerText(text, isRelativePath(text)));
        return last;
    }

    const std::string& Config::referrer() const
    {
        return _referrer ? _referrer->text : EMPTY_STRING;
    }

    bool Config::sameText(const Referrer& a, const Referrer& b)
    {
        // The same object means the same text and saves the comparison; this is the common case,
        // since referrers are shared.
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return a->text == b->text;
    }

    // What getFullPath(r, child) gives, without building a text when it is
    // one of the two; false when it would be a new text (relative child).
    bool Config::rebaseShared(const Referrer& r, const Referrer& child, Referrer& out)
    {
        // With r "/maps/" a child without a referrer takes r, a child with "/x/" keeps its own,
        // and a child with "b/" needs a newly built text. In that last case the result is false
        // and out is left alone.
        if (!r)
        {
            out = child;
            return true;
        }
        if (child && !child->relative)
        {
            out = child;
            return true;
        }
        if (!child)
        {
            out = r;
            return true;
        }
        return false;
    }

    // A dry run of assignReferrer that changes nothing. It lets callers leave shared lists alone
    // when the outcome would be the same.
    bool Config::referrerWouldChange(const Referrer& r) const
    {
        return !sameText(_referrer, r) || childrenWouldChange(r);
    }

    bool Config::childrenWouldChange(const Referrer& r) const
    {
        if (!_children)
            return false;
        // Packed children are read into a temporary list, as this question alone is no reason to
        // unpack them. A relative child counts as a change at once, without its new text being
        // built.
        ConfigSet scratch;
        for (const Config& c : readList(*_children, scratch))
        {
            Referrer rebased;
            if (!rebaseShared(r, c._referrer, rebased) || c.referrerWouldChange(rebased))
                return true;
        }
        return false;
    }

    void Config::assignReferrer(const Referrer& r)
    {
        // The node's own text is set in any case; the list is made this node's own only if
        // something below really changes.
        _referrer = r;
        if (!childrenWouldChange(r))
            return;
        for (Config& c : editChildren())
        {
            Referrer rebased;
            // rebaseShared returns true whenever r or the child's referrer is null, so both can be
            // dereferenced here.
            if (!rebaseShared(r, c._referrer, rebased))
                rebased = makeReferrer(getFullPath(r->text, c._referrer->text));
            // A child whose subtree already fits is skipped, and its block remains shared with
            // other trees.
            if (c.referrerWouldChange(rebased))
                c.assignReferrer(rebased);
        }
    }

    void Config::setReferrer(const std::string& value)
    {
        // An equal value reuses the existing text object, but the call still runs: children below
        // may not be adjusted to it yet.
        assignReferrer(value == referrer() ? _referrer : makeReferrer(value));
    }

    void Config::inheritReferrer(const std::string& value)
    {
        inheritReferrerFrom(value == referrer() ? _referrer : makeReferrer(value));
    }

    void Config::inheritReferrerFrom(const Referrer& parent)
    {
        // No own referrer, or an absolute parent: the parent's. An own
        // referrer stays when the parent has none.
        if (!_referrer || (parent && !parent->relative))
        {
            assignReferrer(parent);
            return;
        }
        if (!parent)
            return;
        // Plain concatenation, as the path helper of the original does.
        const std::string& own = _referrer->text;
        // makeReferrer turns an empty text into null, so own has at least one character here.
        const char last = own[own.size() - 1];
        assignReferrer(makeReferrer(last == '/' || last == '\\' ? own + parent->text : own + "/" + parent->text));
    }

    // Returns copies in their original order. They share their blocks with the tree, which keeps
    // this cheap, and changing them does not change the tree.
    const ConfigSet Config::children(const std::string& key) const
    {
        ConfigSet r;
        for (const Config& c : children())
            if (c.key() == key)
                r.push_back(c);
        return r;
    }

    bool Config::hasChild(const std::string& key) const
    {
        return child_ptr(key) != 0L;
    }

    // In place when the list is this tree's alone; when it is shared, into
    // a new list of the children that stay rather than a copy of all of them
    // to erase from. The list has children to drop, and is not packed.
    template <class Drops> void Config::dropChildren(std::size_t keep, Drops drops)
    {
        // The first keep children are known to stay and are not tested. drops is called exactly
        // once for each child after them, in order; merge counts its calls and depends on that.
        ConfigSet& list = _children->list;
        ConfigSet::iterator i = std::next(list.begin(), static_cast<std::ptrdiff_t>(keep));
        if (_children.unique())
        {
            while (i != list.end())
                i = drops(*i) ? list.erase(i) : std::next(i);
            return;
        }
        // The shared block is left as it was for its other holders. The new one starts with the
        // untested children, then takes those that pass, and keeps the same in-memory objects.
        Shared<Children> kept(new Children());
        kept->list.insert(kept->list.end(), list.begin(), i);
        for (; i != list.end(); ++i)
            if (!drops(*i))
                kept->list.push_back(*i);
        kept->refMap = _children->refMap;
        _children = kept;
    }

    void Config::remove(const std::string& key)
    {
        if (!_children)
            return;
        // dropChildren works on the list directly, so it must not be packed any more.
        unpackOwn();
        const auto isKey = [&key](const Config& c) { return c.key() == key; };
        const ConfigSet& list = _children->list;
        const ConfigSet::const_iterator first = std::find_if(list.begin(), list.end(), isKey);
        // For the keys a, b, c, b and the key b the distance is 1: a stays untested, both b go,
        // and a, c remain. If nothing matches, the list is not touched.
        if (first != list.end())
            dropChildren(static_cast<std::size_t>(std::distance(list.begin(), first)), isKey);
    }

    Config Config::child(const std::string& key) const
    {
        const Config* c = child_ptr(key);
        if (c)
            return *c;
        // A missing child gives an empty node that still carries this node's referrer, so a path
        // taken from it resolves from the same place.
        Config empty;
        empty._referrer = _referrer;
        return empty;
    }

    // The first child with the key wins. The pointer is null if there is none, and is valid only
    // until the children change.
    const Config* Config::child_ptr(const std::string& key) const
    {
        for (const Config& c : children())
            if (c.key() == key)
                return &c;
        return 0L;
    }

    Config* Config::mutable_child(const std::string& key)
    {
        // Same order as in editChild, but the list is marked as handed out, so the caller may keep
        // the pointer across later copies of the tree. A missing key returns before the mark is
        // set.
        unpackOwn();
        if (!child_ptr(key))
            return 0L;
        for (Config& c : ownChildren())
            if (c.key() == key)
                return &c;
        return 0L;
    }

    // Whether appending a copy of c here leaves it as it is (referrer inherited).
    bool Config::keepsOnAppend(const Config& c) const
    {
        // Without a referrer here, inheritReferrerFrom leaves the child as it is. Otherwise a
        // child with a referrer of its own is unchanged only under an absolute parent that gives
        // it the same text again.
        if (!_referrer)
            return true;
        return (!c._referrer || !_referrer->relative) && !c.referrerWouldChange(_referrer);
    }

    // Every child whose key the source has goes, then the source's children
    // are appended; one look-up per child of this tree says which go.
    void Config::merge(const Config& rhs)
    {
        // rhs may be this tree or live inside it.
        Config source(rhs);
        // source shares its block with rhs at this point, so a packed block is unpacked into
        // source's own copy and rhs stays packed.
        source.unpackOwn();
        const Children* from = source._children.get();
        if (!from || from->list.empty())
            return;
        unpackOwn();

        const ConfigSet& own = children();
        // One flag per child of this tree. The array on the stack saves an allocation for up to 64
        // children; more use the heap.
        bool fewReplaced[64]; // most trees have fewer children
        std::unique_ptr<bool[]> manyReplaced;
        bool* replaced = fewReplaced;
        if (own.size() > sizeof(fewReplaced) / sizeof(bool))
        {
            manyReplaced.reset(new bool[own.size()]);
            replaced = manyReplaced.get();
        }
        std::size_t count = 0, n = 0;
        // With own keys a, b, c and source keys b, d the flags are 0, 1, 0 and count is 1; the
        // result is then a, c, b, d. Replaced children do not keep their place.
        for (const Config& c : own)
            count += (replaced[n++] = source.child_ptr(c.key()) != 0L);

        // Every child of this one replaced and the source's children taken
        // as they are: the result is the source's list, shared.
        if (count == n && from->shareable && !from->refMap && !(_children && _children->refMap) &&
            std::all_of(from->list.begin(), from->list.end(), [this](const Config& c) { return keepsOnAppend(c); }))
        {
            // This also covers a tree with no children, where count and n are both 0. It is ruled
            // out when either side has in-memory objects, as the swap would lose this tree's or
            // bring in the source's.
            _children = source._children;
            return;
        }

        if (count > 0)
        {
            // The counter starts again so that the flags line up with the calls dropChildren
            // makes; that is also why it is told to keep 0 children untested.
            n = 0;
            dropChildren(0, [&](const Config&) { return replaced[n++]; });
        }
        // Appends copies, as the list may still be shared with rhs and must not be emptied.
        for (const Config& c : from->list)
            append(Config(c));
    }

    Config* Config::find(const std::string& key, bool checkThis)
    {
        if (checkThis && key == _key)
            return this;
        // The const search runs first, so that a miss does not mark any list as handed out. The
        // same check in each recursive call keeps the mark to the lists on the way to the match.
        unpackOwn();
        if (!const_cast<const Config*>(this)->find(key, false))
            return 0L;
        // The result is handed out: every list on the way becomes ours.
        ConfigSet& list = ownChildren();
        for (Config& c : list)
            if (c.key() == key)
                return &c;
        for (Config& c : list)
        {
            Config* r = c.find(key, false);
            if (r)
                return r;
        }
        return 0L;
    }

    const Config* Config::find(const std::string& key, bool checkThis) const
    {
        if (checkThis && key == _key)
            return this;
        // All direct children are tried before any subtree is entered, so a child of this node
        // wins over a deeper node with the same key. After that each subtree is searched in turn,
        // not level by level.
        for (const Config& c : children())
            if (c.key() == key)
                return &c;
        for (const Config& c : children())
        {
            const Config* r = c.find(key, false);
            if (r)
                return r;
        }
        return 0L;
    }

    // The single way in for new children. The referrer is passed on after the node is in the list,
    // and reaches its whole subtree through assignReferrer.
    void Config::append(Config&& conf)
    {
        ConfigSet& list = editChildren();
        list.push_back(std::move(conf));
        list.back().inheritReferrerFrom(_referrer);
    }

    void Config::add(const Config& conf)
    {
        // The copy is made before append touches the list, so conf may be a child of this very
        // node.
        append(Config(conf));
    }

    void Config::add(Config&& conf)
    {
        // conf may live inside this tree: take it out before the list changes.
        Config taken(std::move(conf));
        append(std::move(taken));
    }

    void Config::add(const std::string& key, const Config& conf)
    {
        // The key is set on a copy, and the caller's node keeps its own.
        Config temp = conf;
        temp.key() = key;
        append(std::move(temp));
    }

    void Config::add(const std::string& key, Config&& conf)
    {
        Config temp(std::move(conf));
        temp.key() = key;
        append(std::move(temp));
    }

    void Config::add(const ConfigSet& set)
    {
        for (const Config& c : set)
            add(c);
    }

    const std::string Config::value(const std::string& key) const
    {
        const Config* c = child_ptr(key);
        // The child's value is trimmed: " 5 " is returned as "5". If that leaves nothing and this
        // node itself has the key, its own value is returned untrimmed. A missing child and a
        // blank one look the same to the caller.
        std::string r = c ? trim(c->value()) : std::string();
        if (r.empty() && _key == key)
            r = _defaultValue;
        return r;
    }

    //------------------------------------------------------------------------
    // JSON form: a tree with children is an object of its children (children
    // sharing a key become an array, in order); a tree without children is
    // its value as a string.

    namespace
    {
        void writeString(std::string& out, const std::string& s)
        {
            out.push_back('"');
            // Read as unsigned so that bytes from 0x80 up are not taken for control characters
            // below 0x20. They are copied unchanged, which lets UTF-8 text through.
            for (unsigned char c : s)
            {
                switch (c)
                {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20)
                    {
                        char buf[8];
                        std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                        out += buf;
                    }
                    else
                        out.push_back(static_cast<char>(c));
                }
            }
            out.push_back('"');
        }

        void newline(std::string& out, bool pretty, int depth)
        {
            if (!pretty)
                return;
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
        }

        void writeBody(std::string& out, const Config& conf, bool pretty, int depth)
        {
            // A node's own value is written only when it has no children; beside children it is
            // left out. The node's key is not written here either, but by its parent.
            if (conf.children().empty())
            {
                writeString(out, conf.value());
                return;
            }

            // Keys in order of first appearance.
            std::vector<std::string> keys;
            // Children a=1, b=2, a=3 are written as {"a":["1","3"],"b":"2"}. The order within a
            // key survives, the order between different keys does not.
            for (const Config& c : conf.children())
                if (std::find(keys.begin(), keys.end(), c.key()) == keys.end())
                    keys.push_back(c.key());

            out.push_back('{');
            bool first = true;
            for (const std::string& key : keys)
            {
                if (!first)
                    out.push_back(',');
                first = false;
                newline(out, pretty, depth + 1);
                writeString(out, key);
                out += pretty ? ": " : ":";
                const ConfigSet same = conf.children(key);
                // A key that occurs once is written without an array, so reading it back gives one
                // child in either form.
                if (same.size() == 1)
                {
                    writeBody(out, same.front(), pretty, depth + 1);
                }
                else
                {
                    out.push_back('[');
                    bool firstElement = true;
                    for (const Config& c : same)
                    {
                        if (!firstElement)
                            out.push_back(',');
                        firstElement = false;
                        newline(out, pretty, depth + 2);
                        writeBody(out, c, pretty, depth + 2);
                    }
                    newline(out, pretty, depth + 1);
                    out.push_back(']');
                }
            }
            newline(out, pretty, depth);
            out.push_back('}');
        }

        struct JsonReader
        {
            // A reference, so the text must outlive the reader. All methods move the one position
            // i, and a failed call leaves it, and the node being filled, partway.
            const std::string& s;
            std::size_t i;

            explicit JsonReader(const std::string& text) : s(text), i(0) { }

            void ws()
            {
                while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
                    ++i;
            }

            bool literal(const char* word)
            {
                std::size_t n = std::char_traits<char>::length(word);
                // compare() stops at the end of the text, so a word cut short there does not
                // match. What follows the word is not looked at: in "trueX" the word matches and
                // the caller then fails on the X.
                if (s.compare(i, n, word) != 0)
                    return false;
                i += n;
                return true;
            }

            // Writes one to three bytes, which covers the four hex digits the caller reads. 0xE9
            // becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
            static void appendUtf8(std::string& out, unsigned cp)
            {
                if (cp < 0x80)
                    out.push_back(static_cast<char>(cp));
                else if (cp < 0x800)
                {
                    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
                else
                {
                    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
            }

            // Expects i on the opening quote and leaves it behind the closing one. The text is
            // appended, so out should be empty on entry. A missing closing quote, a lone backslash
            // at the end or an unknown escape fails.
            bool string(std::string& out)
            {
                if (i >= s.size() || s[i] != '"')
                    return false;
                ++i;
                while (i < s.size() && s[i] != '"')
                {
                    char c = s[i++];
                    if (c != '\\')
                    {
                        out.push_back(c);
                        continue;
                    }
                    if (i >= s.size())
                        return false;
                    char e = s[i++];
                    switch (e)
                    {
                    case '"':
                        out.push_back('"');
                        break;
                    case '\\':
                        out.push_back('\\');
                        break;
                    case '/':
                        out.push_back('/');
                        break;
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case 'u':
                    {
                        // The four digits must all be present before they are read, since the loop
                        // below has no check of its own.
                        if (i + 4 > s.size())
                            return false;
                        unsigned cp = 0;
                        for (int k = 0; k < 4; ++k)
                        {
                            char h = s[i++];
                            cp <<= 4;
                            if (h >= '0' && h <= '9')
                                cp |= unsigned(h - '0');
                            else if (h >= 'a' && h <= 'f')
                                cp |= unsigned(h - 'a' + 10);
                            else if (h >= 'A' && h <= 'F')
                                cp |= unsigned(h - 'A' + 10);
                            else
                                return false;
                        }
                        appendUtf8(out, cp);
                        break;
                    }
                    default:
                        return false;
                    }
                }
                if (i >= s.size())
                    return false;
                ++i;
                return true;
            }

            // Reads one value into conf (whose key the caller set).
            bool value(Config& conf, int depth)
            {
                // Each level of nesting is a call of this method, so the limit keeps a deeply
                // nested text from using up the stack. The top value has depth 0.
                if (depth > 512)
                    return false;
                ws();
                if (i >= s.size())
                    return false;
                char c = s[i];
                if (c == '{')
                {
                    ++i;
                    ws();
                    // An empty object gives a node without children or value, which is written
                    // back as an empty string.
                    if (i < s.size() && s[i] == '}')
                    {
                        ++i;
                        return true;
                    }
                    for (;;)
                    {
                        // After a comma a new key must follow, so a trailing comma before the
                        // closing brace is rejected.
                        ws();
                        std::string key;
                        if (!string(key))
                            return false;
                        ws();
                        if (i >= s.size() || s[i] != ':')
                            return false;
                        ++i;
                        ws();
                        // Arrays are accepted only as the value of a key, each element becoming a
                        // child with that key. At the top or directly inside another array, '['
                        // reaches the number scan below and fails. An empty array adds no child,
                        // so its key disappears.
                        if (i < s.size() && s[i] == '[')
                        {
                            ++i;
                            ws();
                            if (i < s.size() && s[i] == ']')
                                ++i;
                            else
                                for (;;)
                                {
                                    Config child(key);
                                    if (!value(child, depth + 1))
                                        return false;
                                    conf.add(std::move(child));
                                    ws();
                                    if (i < s.size() && s[i] == ',')
                                    {
                                        ++i;
                                        continue;
                                    }
                                    if (i < s.size() && s[i] == ']')
                                    {
                                        ++i;
                                        break;
                                    }
                                    return false;
                                }
                        }
                        else
                        {
                            Config child(key);
                            if (!value(child, depth + 1))
                                return false;
                            // The child is completed before it is added. It has no referrer of its
                            // own yet, so add() passes down conf's referrer, if any, to the
                            // finished subtree.
                            conf.add(std::move(child));
                        }
                        ws();
                        if (i < s.size() && s[i] == ',')
                        {
                            ++i;
                            continue;
                        }
                        if (i < s.size() && s[i] == '}')
                        {
                            ++i;
                            return true;
                        }
                        return false;
                    }
                }
                if (c == '"')
                    return string(conf.value());
                // Literals and numbers are kept as text, so a value read as true is later written
                // as the string "true".
                if (literal("true"))
                {
                    conf.value() = "true";
                    return true;
                }
                if (literal("false"))
                {
                    conf.value() = "false";
                    return true;
                }
                if (literal("null"))
                {
                    // The node stays, with an empty value; null does not remove the key.
                    conf.value().clear();
                    return true;
                }
                std::size_t start = i;
                // Collects the characters a number may have without checking their order. The
                // spelling is kept, so 1.50 stays "1.50".
                while (i < s.size() && (::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' ||
                                        s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
                    ++i;
                // Nothing collected means the character starts no known kind of value. Failing
                // here also catches stray punctuation.
                if (i == start)
                    return false;
                conf.value() = s.substr(start, i - start);
                return true;
            }
        };
    }

    std::string Config::toJSON(bool pretty) const
    {
        std::string out;
        writeBody(out, *this, pretty, 0);
        return out;
    }

    // Parses into a separate tree, so that a failure leaves this one unchanged. On success value
    // and children are replaced, while key and referrer stay.
    bool Config::fromJSON(const std::string& json)
    {
        Config temp(_key);
        // Given before parsing, so that the children pick up this node's referrer as they are
        // added.
        temp.assignReferrer(_referrer);
        JsonReader reader(json);
        if (!reader.value(temp, 0))
            return false;
        reader.ws();
        // Anything but white space after the value makes the whole text invalid.
        if (reader.i != json.size())
            return false;
        _defaultValue = std::move(temp._defaultValue);
        // The in-memory objects stay.
        std::shared_ptr<RefMap> refMap = _children ? _children->refMap : std::shared_ptr<RefMap>();
        _children = std::move(temp._children);
        if (refMap)
        {
            // Makes sure there is a block of this node's own to hold the objects, also when the
            // JSON had no children and _children is null.
            editChildren();
            _children->refMap = refMap;
        }
        return true;
    }
}
