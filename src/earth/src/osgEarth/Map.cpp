/*
 * Keeps a map's image, elevation and model layers in three ordered lists, with the options its
 * reads use and its spatial reference. One mutex guards the lists and the revision number, and a
 * change to a list raises the revision under the same lock. A caller can therefore copy a list,
 * keep the revision returned with it, and later compare that with getDataModelRevision to see
 * whether the copy is out of date. The templates at the top don't lock; the Map methods call them
 * with the mutex held.
 */
#include <osgEarth/Map>
#include <osgEarth/Registry>
#include <osgEarth/URI>

#include <algorithm>

namespace
{
    // L appears only in the return type, so it can't be deduced and callers name both template
    // arguments.
    template<typename V, typename L>
    L* findByUID(const V& layers, osgEarth::UID uid)
    {
        for (const auto& layer : layers)
            if (layer->getUID() == uid)
                return layer.get();
        return 0L;
    }

    // Names aren't checked for uniqueness; with duplicates the first in list order is returned.
    template<typename V, typename L>
    L* findByName(const V& layers, const std::string& name)
    {
        for (const auto& layer : layers)
            if (layer->getName() == name)
                return layer.get();
        return 0L;
    }

    template<typename V, typename L>
    L* at(const V& layers, int index)
    {
        // With three layers, index 2 gives the last one, while 3 and -1 give null.
        if (index < 0 || static_cast<std::size_t>(index) >= layers.size())
            return 0L;
        return layers[static_cast<std::size_t>(index)].get();
    }

    template<typename V, typename L>
    bool removeFrom(V& layers, L* layer)
    {
        for (auto i = layers.begin(); i != layers.end(); ++i)
        {
            if (i->get() == layer)
            {
                // Erasing invalidates the iterator, so the loop must end here. A layer listed
                // twice loses only its first entry.
                layers.erase(i);
                return true;
            }
        }
        return false;
    }

    template<typename V, typename L>
    bool moveIn(V& layers, L* layer, unsigned newIndex)
    {
        // The list may hold the last reference; without this one, the erase would destroy the
        // layer before it is put back.
        osg::ref_ptr<L> keep = layer;
        if (!removeFrom(layers, layer))
            return false;
        // The index counts positions after the removal: moving A to 1 in A, B, C leaves B, C and
        // gives B, A, C. An index of 2 or more puts A last.
        if (newIndex >= layers.size())
            layers.push_back(keep);
        else
            layers.insert(layers.begin() + newIndex, keep);
        return true;
    }
}

namespace osgEarth
{
    Map::Map(const MapOptions& options)
        : _uid(Registry::instance()->createUID()),
          _mapOptions(options),
          _initMapOptions(options),
          _dataModelRevision(0)
    {
        Registry* registry = Registry::instance();

        // The registry's default is shared by all maps, so this map's policy fills it only when
        // none is set yet.
        if (_mapOptions.cachePolicy().isSet() && !registry->defaultCachePolicy().isSet())
            registry->setDefaultCachePolicy(_mapOptions.cachePolicy().get());

        if (_mapOptions.name().isSet())
            _name = _mapOptions.name().get();

        // I/O options for everything the map reads: no object cache, and the
        // map's referrer so relative locations resolve against the map file.
        _dbOptions = Registry::cloneOrCreateOptions(registry->getDefaultOptions());
        // Set on the map's own copy, so the registry's default options keep their cache hint.
        _dbOptions->setObjectCacheHint(osgDB::Options::CACHE_NONE);
        // The map's own policy goes into its read options even when the registry already had
        // another default.
        if (_mapOptions.cachePolicy().isSet())
        {
            CachePolicy policy = _mapOptions.cachePolicy().get();
            policy.apply(_dbOptions.get());
        }
        URIContext(_mapOptions.referrer()).apply(_dbOptions.get());
    }

    Map::~Map() { }

    const SpatialReference* Map::getSRS() const
    {
        // Worked out on the first call and then kept, so later calls don't look at the profile
        // again. Threads arriving during the first call wait for its result, without using _mutex.
        std::call_once(_srsOnce, [this]() {
            const optional<Config>& profile = _mapOptions.profile();
            if (profile.isSet() && profile->hasValue("srs"))
                _srs = SpatialReference::get(profile->value("srs"));
            // Covers a missing profile, a profile without "srs", and an srs for which no valid
            // reference came back.
            if (!_srs.valid())
                _srs = SpatialReference::get("wgs84");
        });
        return _srs.get();
    }

    // --- image layers --------------------------------------------------------

    Revision Map::getImageLayers(ImageLayerVector& out_layers) const
    {
        // Held over both the copy and the return value, so the revision belongs to exactly the
        // layers copied.
        std::lock_guard<std::mutex> lock(_mutex);
        // Appends and doesn't clear first: a vector that already holds two layers ends with five
        // when the map has three.
        out_layers.insert(out_layers.end(), _imageLayers.begin(), _imageLayers.end());
        return _dataModelRevision;
    }

    int Map::getNumImageLayers() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_imageLayers.size());
    }

    // The pointer returned carries no reference. A caller that keeps it while others may remove
    // layers needs a ref_ptr of its own.
    ImageLayer* Map::getImageLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ImageLayerVector, ImageLayer>(_imageLayers, name);
    }

    ImageLayer* Map::getImageLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ImageLayerVector, ImageLayer>(_imageLayers, layerUID);
    }

    ImageLayer* Map::getImageLayerAt(int index) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return at<ImageLayerVector, ImageLayer>(_imageLayers, index);
    }

    void Map::addImageLayer(ImageLayer* layer)
    {
        // The largest unsigned value is at or past the end of the list, so the layer is appended.
        insertImageLayer(layer, ~0u);
    }

    void Map::insertImageLayer(ImageLayer* layer, unsigned int index)
    {
        if (!layer)
            return;
        // Done before the layer enters the list, so a thread that finds it there meets it with its
        // options set.
        layer->setDBOptions(_dbOptions.get());
        std::lock_guard<std::mutex> lock(_mutex);
        // An index past the end means append, which also keeps the iterator sum below within the
        // list.
        if (index >= _imageLayers.size())
            _imageLayers.push_back(layer);
        else
            _imageLayers.insert(_imageLayers.begin() + index, layer);
        ++_dataModelRevision;
    }

    void Map::removeImageLayer(ImageLayer* layer)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A layer that isn't listed, or null, changes nothing, so the revision stays and copies
        // remain current.
        if (removeFrom(_imageLayers, layer))
            ++_dataModelRevision;
    }

    void Map::moveImageLayer(ImageLayer* layer, unsigned int newIndex)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Moving a layer to the place it already has still counts as a change.
        if (moveIn(_imageLayers, layer, newIndex))
            ++_dataModelRevision;
    }

    // --- elevation layers ----------------------------------------------------

    Revision Map::getElevationLayers(ElevationLayerVector& out_layers) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        out_layers.insert(out_layers.end(), _elevationLayers.begin(), _elevationLayers.end());
        return _dataModelRevision;
    }

    int Map::getNumElevationLayers() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_elevationLayers.size());
    }

    ElevationLayer* Map::getElevationLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ElevationLayerVector, ElevationLayer>(_elevationLayers, name);
    }

    ElevationLayer* Map::getElevationLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ElevationLayerVector, ElevationLayer>(_elevationLayers, layerUID);
    }

    ElevationLayer* Map::getElevationLayerAt(int index) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return at<ElevationLayerVector, ElevationLayer>(_elevationLayers, index);
    }

    void Map::addElevationLayer(ElevationLayer* layer)
    {
        if (!layer)
            return;
        layer->setDBOptions(_dbOptions.get());
        std::lock_guard<std::mutex> lock(_mutex);
        // New elevation layers go last; moveElevationLayer changes their place afterwards.
        _elevationLayers.push_back(layer);
        ++_dataModelRevision;
    }

    void Map::removeElevationLayer(ElevationLayer* layer)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (removeFrom(_elevationLayers, layer))
            ++_dataModelRevision;
    }

    void Map::moveElevationLayer(ElevationLayer* layer, unsigned int newIndex)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (moveIn(_elevationLayers, layer, newIndex))
            ++_dataModelRevision;
    }

    // --- model layers --------------------------------------------------------

    Revision Map::getModelLayers(ModelLayerVector& out_layers) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        out_layers.insert(out_layers.end(), _modelLayers.begin(), _modelLayers.end());
        return _dataModelRevision;
    }

    int Map::getNumModelLayers() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_modelLayers.size());
    }

    ModelLayer* Map::getModelLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ModelLayerVector, ModelLayer>(_modelLayers, name);
    }

    ModelLayer* Map::getModelLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ModelLayerVector, ModelLayer>(_modelLayers, layerUID);
    }

    ModelLayer* Map::getModelLayerAt(int index) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return at<ModelLayerVector, ModelLayer>(_modelLayers, index);
    }

    void Map::addModelLayer(ModelLayer* layer)
    {
        insertModelLayer(layer, ~0u);
    }

    void Map::insertModelLayer(ModelLayer* layer, unsigned int index)
    {
        if (!layer)
            return;
        {
            // The inner block frees the mutex before initialize is called. std::mutex isn't
            // recursive, so a call back into a locking method of this map would otherwise
            // deadlock.
            std::lock_guard<std::mutex> lock(_mutex);
            if (index >= _modelLayers.size())
                _modelLayers.push_back(layer);
            else
                _modelLayers.insert(_modelLayers.begin() + index, layer);
            ++_dataModelRevision;
        }
        // Model layers get the read options only here, after they are listed, whereas image and
        // elevation layers get them before.
        layer->initialize(_dbOptions.get());
    }

    void Map::removeModelLayer(ModelLayer* layer)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (removeFrom(_modelLayers, layer))
            ++_dataModelRevision;
    }

    void Map::moveModelLayer(ModelLayer* layer, unsigned int newIndex)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (moveIn(_modelLayers, layer, newIndex))
            ++_dataModelRevision;
    }

    void Map::clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Dropping the last reference destroys a layer while the mutex is held, so a layer's
        // destructor must not call this map's locking methods.
        _imageLayers.clear();
        _elevationLayers.clear();
        _modelLayers.clear();
        // Raised once for the three lists together, even if they were already empty.
        ++_dataModelRevision;
    }

    Revision Map::getDataModelRevision() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _dataModelRevision;
    }
}
