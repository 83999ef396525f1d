/*
 * Turns model layer options into a model source, and the source's node into one scene graph per
 * map. Constructors copy the initial options into runtime values, and the setters change only
 * those. A layer built from driver options gets its source in initialize(), which must run before
 * getOrCreateSceneGraph() can give a graph; a layer given a source or a node has one from the
 * start. Graphs are kept by map UID as weak references, so the scene owns them. A recursive mutex
 * guards the source and the graphs.
 */
#include <osgEarth/ModelLayer>
#include <osgEarth/Map>
#include <osgEarth/Registry>

#include "OptionTrees.h"

#include <osg/Group>
#include <osg/StateSet>

#include <algorithm>

namespace
{
    using namespace osgEarth;

    // Stands in for a driver plug-in: holds the driver options, makes nothing.
    class DriverOptionsModelSource : public ModelSource
    {
    public:
        DriverOptionsModelSource(const ModelSourceOptions& options) : ModelSource(options) { }
        osg::Node* createNodeImplementation(const Map*, ProgressCallback*) override { return 0L; }
    };

    // Serves one ready-made node.
    class NodeModelSource : public ModelSource
    {
    public:
        NodeModelSource(osg::Node* node) : _node(node) { }
        // Each call returns the same node, so several maps can share it; _node keeps it alive.
        osg::Node* createNodeImplementation(const Map*, ProgressCallback*) override { return _node.get(); }
    private:
        osg::ref_ptr<osg::Node> _node;
    };
}

namespace osgEarth
{
    ModelLayerOptions::ModelLayerOptions(const ConfigOptions& options) : ConfigOptions(options)
    {
        setDefaults();
        fromConfig(_conf);
    }

    ModelLayerOptions::ModelLayerOptions(const std::string& name, const ModelSourceOptions& driverOptions)
        : ConfigOptions()
    {
        setDefaults();
        fromConfig(_conf);
        // Name and driver go straight into the values, as there is no tree to read them from.
        _name = name;
        _driver = driverOptions;
    }

    ModelLayerOptions::~ModelLayerOptions() { }

    void ModelLayerOptions::setDefaults()
    {
        _enabled.init(true);
        _visible.init(true);
        _lighting.init(true);
        _opacity.init(1.0f);
        _maskMinLevel.init(0);
        _terrainPatch.init(false);
    }

    void ModelLayerOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        conf.getIfSet("name", _name);
        conf.getIfSet("enabled", _enabled);
        conf.getIfSet("visible", _visible);
        conf.getIfSet("lighting", _lighting);
        conf.getIfSet("opacity", _opacity);
        conf.getIfSet("mask_min_level", _maskMinLevel);
        conf.getIfSet("patch", _terrainPatch);
        conf.getObjIfSet("cache_policy", _cachePolicy);
        conf.getIfSet("mask", _maskOptions);

        // Driver options stand beside the layer's own keys, not in a child, so the whole tree is
        // handed on. Merging a tree without a driver key keeps the present driver.
        if (conf.hasValue("driver"))
            _driver = ModelSourceOptions(conf);
    }

    void ModelLayerOptions::mergeConfig(const Config& conf)
    {
        ConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    // A new tree, not the stored one: without a layer-level driver, only
    // the layer options are reported.
    Config ModelLayerOptions::getConfig() const
    {
        if (holdsWriteBackOf(typeid(ModelLayerOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = newConfig();
        writeIfSet(conf, "name", _name);
        writeIfSet(conf, "enabled", _enabled);
        writeIfSet(conf, "visible", _visible);
        writeIfSet(conf, "lighting", _lighting);
        writeIfSet(conf, "opacity", _opacity);
        writeIfSet(conf, "mask_min_level", _maskMinLevel);
        writeIfSet(conf, "patch", _terrainPatch);
        OptionTrees::writeCachePolicy(conf, _cachePolicy);

        // Laid flat into the layer's tree, where fromConfig() looks for the driver key.
        if (_driver.isSet())
            conf.merge(_driver->getConfig());

        if (_maskOptions.isSet())
            conf.add("mask", _maskOptions.get());
        return conf;
    }

    //------------------------------------------------------------------------

    // The runtime state starts as the initial options say. Options made
    // here are the initial options themselves, not a copy (which would hold
    // their write-back as its tree).
    ModelLayer::ModelLayer(const ModelLayerOptions& options) : _initOptions(options)
    {
        startRuntimeState();
    }

    ModelLayer::ModelLayer(const std::string& name, const ModelSourceOptions& options)
        : _initOptions(ModelLayerOptions(name, options))
    {
        startRuntimeState();
    }

    // With a source given, initialize() returns at once, so the source must come ready for use.
    // With null, a driver named in the options still gets its turn.
    ModelLayer::ModelLayer(const ModelLayerOptions& options, ModelSource* source)
        : _initOptions(options), _modelSource(source), _completeSource(source)
    {
        startRuntimeState();
    }

    ModelLayer::ModelLayer(const std::string& name, osg::Node* node)
        : _initOptions(ModelLayerOptions(name)), _modelSource(new NodeModelSource(node)),
          _completeSource(_modelSource.get())
    {
        startRuntimeState();
    }

    void ModelLayer::startRuntimeState()
    {
        // The copies keep whether a value was set, not just the value: with no lighting option,
        // _lighting is true but unset, and a new graph gets no lighting mode of its own.
        _visible = _initOptions.visible();
        _lighting = _initOptions.lightingEnabled();
        _opacity = _initOptions.opacity();
        _cachePolicy = _initOptions.cachePolicy();
        // Kept for the life of the map: held packed.
        OptionTrees::packTrees(_initOptions);
    }

    ModelLayer::~ModelLayer() { }

    const std::string& ModelLayer::getName() const
    {
        return _initOptions.name().get();
    }

    ModelSource* ModelLayer::getModelSource() const
    {
        // The quick way, without the lock, once a source is complete. The acquire pairs with the
        // release store in initialize(), so the setup done before that store is visible here.
        if (ModelSource* source = _completeSource.load(std::memory_order_acquire))
            return source;
        // Waits for an initialize() running in another thread. The initializing thread itself gets
        // in, as the mutex is recursive, and sees the source being set up.
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _modelSource.get();
    }

    void ModelLayer::initialize(const osgDB::Options* options)
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        // A second call, as when the layer joins another map, keeps the first source and options.
        // Without a driver the layer stays without a source.
        if (_modelSource.valid() || !_initOptions.driver().isSet())
            return;

        // Shared rather than cloned for every layer, as terrain layers do:
        // the layer only hands them on.
        _dbOptions = const_cast<osgDB::Options*>(options);
        _modelSource = new DriverOptionsModelSource(_initOptions.driver().get());
        _modelSource->setName(getName());
        _modelSource->initialize(_dbOptions.get());
        // Published last; any earlier, and getModelSource() could hand out a half-initialized
        // source.
        _completeSource.store(_modelSource.get(), std::memory_order_release);
    }

    osg::Node* ModelLayer::getOrCreateSceneGraph(const Map* map, ProgressCallback* progress)
    {
        if (!map)
            return 0L;

        // Held until the graph is stored, so two threads asking for the same map cannot build it
        // twice.
        std::lock_guard<std::recursive_mutex> lock(_mutex);

        osg::ref_ptr<osg::Group> existing;
        Graphs::iterator i = _graphs.find(map->getUID());
        // lock() fails once the scene has dropped the graph, and a new one is then built.
        // release() gives up the reference without deleting, so the caller must take one.
        if (i != _graphs.end() && i->second.lock(existing))
            return existing.release();

        if (!_modelSource.valid())
            return 0L;

        osg::ref_ptr<osg::Node> node = _modelSource->createNode(map, progress);
        // Nothing is stored on failure, so the next call tries again.
        if (!node.valid())
            return 0L;

        // The wrapper carries this layer's state for one map and leaves the source's node, which
        // other maps may share, untouched.
        osg::ref_ptr<osg::Group> group = new osg::Group();
        group->addChild(node.get());

        if (_lighting.isSet())
            group->getOrCreateStateSet()->setMode(GL_LIGHTING,
                                                  _lighting.get() ? osg::StateAttribute::ON : osg::StateAttribute::OFF);

        if (_visible.isSet())
            group->setNodeMask(getVisible() ? ~0u : 0u);

        // PROTECTED keeps an OVERRIDE higher in the scene from turning the depth test on again.
        if (!_modelSource->getOptions().depthTestEnabled().get())
            group->getOrCreateStateSet()->setMode(GL_DEPTH_TEST,
                                                  osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);

        _graphs[map->getUID()] = group.get();
        return group.release();
    }

    osg::Node* ModelLayer::getSceneGraph(const UID& mapUID) const
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        Graphs::const_iterator i = _graphs.find(mapUID);
        osg::ref_ptr<osg::Group> group;
        // The result is null both when no graph was built for the map and when it has since been
        // deleted.
        if (i != _graphs.end() && i->second.lock(group))
            return group.get();
        return 0L;
    }

    void ModelLayer::setCachePolicy(const CachePolicy& cachePolicy)
    {
        _cachePolicy = cachePolicy;
    }

    bool ModelLayer::getVisible() const
    {
        return getEnabled() && _visible.get();
    }

    void ModelLayer::setVisible(bool value)
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (_visible.get() == value)
            return;
        _visible = value;
        for (auto& entry : _graphs)
        {
            osg::ref_ptr<osg::Group> group;
            if (entry.second.lock(group))
                group->setNodeMask(value ? ~0u : 0u);
        }
    }

    bool ModelLayer::getEnabled() const
    {
        return _initOptions.enabled().get();
    }

    void ModelLayer::setLightingEnabled(bool value)
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        // Assigning marks the value as set, so graphs built later get the mode as well.
        _lighting = value;
        for (auto& entry : _graphs)
        {
            osg::ref_ptr<osg::Group> group;
            if (entry.second.lock(group))
                group->getOrCreateStateSet()->setMode(GL_LIGHTING,
                                                      value ? osg::StateAttribute::ON : osg::StateAttribute::OFF);
        }
    }

    bool ModelLayer::isLightingEnabled() const
    {
        return _lighting.get();
    }

    void ModelLayer::setOpacity(float opacity)
    {
        // Clamped to 0..1, so 2.5 becomes 1.0. Only the stored value changes; the graphs are not
        // touched.
        _opacity = std::min(1.0f, std::max(0.0f, opacity));
    }

    float ModelLayer::getOpacity() const
    {
        return _opacity.get();
    }
}
