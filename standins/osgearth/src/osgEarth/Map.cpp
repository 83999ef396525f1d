/*
 * Keeps a map's image, elevation and model layers in three ordered lists, each with an index from
 * UID to layer, and counts changes to them in one data-model revision. Most public methods are
 * thin: they hand a list to the templates at the top, which do the work. One mutex covers all
 * three lists, so a list and the revision returned with it belong together. Layers receive the
 * map's I/O options when they are added; the constructor builds these from the registry defaults,
 * the cache policy and the referrer.
 */
#include <osgEarth/Map>
#include <osgEarth/Registry>
#include <osgEarth/URI>

#include <algorithm>

namespace
{
    // The number counts how often a layer stands in its list. Added twice it is 2; removing it
    // once leaves 1, and a lookup by UID still finds it. The pointer owns nothing, as the list
    // holds the reference.
    typedef std::unordered_map<osgEarth::UID, std::pair<osgEarth::Layer*, unsigned>> UIDIndex;

    // The cast is unchecked, so an index must hold only layers of type L. That is why each list
    // has its own index.
    template <typename L> L* findByUID(const UIDIndex& index, osgEarth::UID uid)
    {
        auto i = index.find(uid);
        return i == index.end() ? 0L : static_cast<L*>(i->second.first);
    }

    void indexAdd(UIDIndex& index, osgEarth::Layer* layer)
    {
        // operator[] makes a missing entry with a count of zero, so the first add brings it to 1.
        auto& entry = index[layer->getUID()];
        entry.first = layer;
        ++entry.second;
    }

    void indexRemove(UIDIndex& index, osgEarth::Layer* layer)
    {
        auto i = index.find(layer->getUID());
        // The entry goes only when the last listing of the layer does.
        if (i != index.end() && --i->second.second == 0)
            index.erase(i);
    }

    // Names need not be unique: the first match in list order wins, and no match gives null.
    template <typename V, typename L> L* findByName(const V& layers, const std::string& name)
    {
        for (const auto& layer : layers)
            if (layer->getName() == name)
                return layer.get();
        return 0L;
    }

    template <typename V, typename L> L* at(const V& layers, int index)
    {
        // Negative indexes are turned away before the cast to an unsigned type. With three layers,
        // 0 to 2 give a layer, and -1 or 3 gives null.
        if (index < 0 || static_cast<std::size_t>(index) >= layers.size())
            return 0L;
        return layers[static_cast<std::size_t>(index)].get();
    }

    template <typename V, typename L> bool removeFrom(V& layers, L* layer)
    {
        for (auto i = layers.begin(); i != layers.end(); ++i)
        {
            if (i->get() == layer)
            {
                // Only the first listing is taken out. The loop must end here, since erase() makes
                // the iterator invalid.
                layers.erase(i);
                return true;
            }
        }
        return false;
    }

    // Past the end means at the end.
    template <typename V, typename L> void insertAt(V& layers, L* layer, unsigned index)
    {
        if (index >= layers.size())
            layers.push_back(layer);
        else
            layers.insert(layers.begin() + index, layer);
    }

    template <typename V, typename L> bool moveIn(V& layers, L* layer, unsigned newIndex)
    {
        // Holds the layer while it is in no list; if the list had the last reference, erasing
        // would delete it.
        osg::ref_ptr<L> keep = layer;
        if (!removeFrom(layers, layer))
            return false;
        // newIndex counts positions after the removal: in A, B, C, moving A to 1 gives B, A, C,
        // and moving it to 2 gives B, C, A.
        insertAt(layers, keep.get(), newIndex);
        return true;
    }

    // The operations below work on one of the map's layer lists under the
    // lock all its lists share; a change moves the data-model revision.

    template <typename V>
    osgEarth::Revision appendTo(V& out, const V& layers, std::mutex& mutex, const osgEarth::Revision& revision)
    {
        // The layers are added to what out already holds instead of replacing it. The revision is
        // read under the same lock, so it is the one the copied layers belong to.
        std::lock_guard<std::mutex> lock(mutex);
        out.insert(out.end(), layers.begin(), layers.end());
        return revision;
    }

    template <typename V> int countOf(const V& layers, std::mutex& mutex)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(layers.size());
    }

    template <typename V, typename L>
    void insertLayer(V& layers, UIDIndex& byUID, L* layer, unsigned index, std::mutex& mutex,
                     osgEarth::Revision& revision)
    {
        // List, index and revision change under one lock, so a reader that takes it cannot find a
        // layer in one but not in the other.
        std::lock_guard<std::mutex> lock(mutex);
        insertAt(layers, layer, index);
        indexAdd(byUID, layer);
        ++revision;
    }

    template <typename V, typename L>
    void removeLayer(V& layers, UIDIndex& byUID, L* layer, std::mutex& mutex, osgEarth::Revision& revision)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A layer that is not listed, or null, leaves the index and the revision alone.
        if (removeFrom(layers, layer))
        {
            indexRemove(byUID, layer);
            ++revision;
        }
    }

    template <typename V, typename L>
    void moveLayer(V& layers, L* layer, unsigned newIndex, std::mutex& mutex, osgEarth::Revision& revision)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The UID index needs no change, since a move keeps the number of listings. The revision
        // moves even if the layer ends up where it was.
        if (moveIn(layers, layer, newIndex))
            ++revision;
    }
}

namespace osgEarth
{
    Map::Map(const MapOptions& options)
        : _uid(Registry::instance()->createUID()), _mapOptions(options), _initMapOptions(options), _dataModelRevision(0)
    {
        Registry* registry = Registry::instance();

        // This map's policy becomes the registry's default only where none is set yet.
        if (_mapOptions.cachePolicy().isSet() && !registry->defaultCachePolicy().isSet())
            registry->setDefaultCachePolicy(_mapOptions.cachePolicy().get());

        if (_mapOptions.name().isSet())
            _name = _mapOptions.name().get();

        // I/O options for everything the map reads: no object cache, and the
        // map's referrer so relative locations resolve against the map file.
        _dbOptions = Registry::cloneOrCreateOptions(registry->getDefaultOptions());
        _dbOptions->setObjectCacheHint(osgDB::Options::CACHE_NONE);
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
        // Looked up on the first call and only once, even when several threads ask together; later
        // changes to the profile have no effect. A profile without srs, or with one that cannot be
        // resolved, falls back to wgs84.
        std::call_once(_srsOnce,
                       [this]()
                       {
                           const optional<Config>& profile = _mapOptions.profile();
                           if (profile.isSet() && profile->hasValue("srs"))
                               _srs = SpatialReference::get(profile->value("srs"));
                           if (!_srs.valid())
                               _srs = SpatialReference::get("wgs84");
                       });
        return _srs.get();
    }

    // --- image layers --------------------------------------------------------

    Revision Map::getImageLayers(ImageLayerVector& out_layers) const
    {
        return appendTo(out_layers, _imageLayers, _mutex, _dataModelRevision);
    }

    int Map::getNumImageLayers() const
    {
        return countOf(_imageLayers, _mutex);
    }

    ImageLayer* Map::getImageLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ImageLayerVector, ImageLayer>(_imageLayers, name);
    }

    ImageLayer* Map::getImageLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ImageLayer>(_imageIndex, layerUID);
    }

    ImageLayer* Map::getImageLayerAt(int index) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return at<ImageLayerVector, ImageLayer>(_imageLayers, index);
    }

    void Map::addImageLayer(ImageLayer* layer)
    {
        // ~0u is past the end of the list, so the layer is appended.
        insertImageLayer(layer, ~0u);
    }

    void Map::insertImageLayer(ImageLayer* layer, unsigned int index)
    {
        if (!layer)
            return;
        // The options are set before the layer is listed, so a thread that finds it in the map
        // finds them in place.
        layer->setDBOptions(_dbOptions.get());
        insertLayer(_imageLayers, _imageIndex, layer, index, _mutex, _dataModelRevision);
    }

    void Map::removeImageLayer(ImageLayer* layer)
    {
        removeLayer(_imageLayers, _imageIndex, layer, _mutex, _dataModelRevision);
    }

    void Map::moveImageLayer(ImageLayer* layer, unsigned int newIndex)
    {
        moveLayer(_imageLayers, layer, newIndex, _mutex, _dataModelRevision);
    }

    // --- elevation layers ----------------------------------------------------

    Revision Map::getElevationLayers(ElevationLayerVector& out_layers) const
    {
        return appendTo(out_layers, _elevationLayers, _mutex, _dataModelRevision);
    }

    int Map::getNumElevationLayers() const
    {
        return countOf(_elevationLayers, _mutex);
    }

    ElevationLayer* Map::getElevationLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ElevationLayerVector, ElevationLayer>(_elevationLayers, name);
    }

    ElevationLayer* Map::getElevationLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ElevationLayer>(_elevationIndex, layerUID);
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
        insertLayer(_elevationLayers, _elevationIndex, layer, ~0u, _mutex, _dataModelRevision);
    }

    void Map::removeElevationLayer(ElevationLayer* layer)
    {
        removeLayer(_elevationLayers, _elevationIndex, layer, _mutex, _dataModelRevision);
    }

    void Map::moveElevationLayer(ElevationLayer* layer, unsigned int newIndex)
    {
        moveLayer(_elevationLayers, layer, newIndex, _mutex, _dataModelRevision);
    }

    // --- model layers --------------------------------------------------------

    Revision Map::getModelLayers(ModelLayerVector& out_layers) const
    {
        return appendTo(out_layers, _modelLayers, _mutex, _dataModelRevision);
    }

    int Map::getNumModelLayers() const
    {
        return countOf(_modelLayers, _mutex);
    }

    ModelLayer* Map::getModelLayerByName(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByName<ModelLayerVector, ModelLayer>(_modelLayers, name);
    }

    ModelLayer* Map::getModelLayerByUID(UID layerUID) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return findByUID<ModelLayer>(_modelIndex, layerUID);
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
        insertLayer(_modelLayers, _modelIndex, layer, index, _mutex, _dataModelRevision);
        // Runs after the insert and outside the map's mutex, so the time it takes does not hold up
        // readers, who may therefore meet the layer before it has a source.
        layer->initialize(_dbOptions.get());
    }

    void Map::removeModelLayer(ModelLayer* layer)
    {
        removeLayer(_modelLayers, _modelIndex, layer, _mutex, _dataModelRevision);
    }

    void Map::moveModelLayer(ModelLayer* layer, unsigned int newIndex)
    {
        moveLayer(_modelLayers, layer, newIndex, _mutex, _dataModelRevision);
    }

    void Map::clear()
    {
        // All lists and indexes are emptied under one lock, so readers cannot see a half-cleared
        // map. The revision moves once, even if nothing was listed.
        std::lock_guard<std::mutex> lock(_mutex);
        _imageLayers.clear();
        _elevationLayers.clear();
        _modelLayers.clear();
        _imageIndex.clear();
        _elevationIndex.clear();
        _modelIndex.clear();
        ++_dataModelRevision;
    }

    Revision Map::getDataModelRevision() const
    {
        // Comparing this with the revision that came with a copied layer list tells whether that
        // copy is out of date.
        std::lock_guard<std::mutex> lock(_mutex);
        return _dataModelRevision;
    }
}
