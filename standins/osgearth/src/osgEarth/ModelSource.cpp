/*
 * Keeps a model source's options in step with their Config tree, and builds nodes that registered
 * operations then get to work on. createNode takes the node from createNodeImplementation and
 * hands it to the pre-merge operations, then to the post-merge ones, each list in the order of
 * adding. Both lists are shared between threads under _opsMutex, which the two helpers at the top
 * lock for every add and remove.
 */
#include <osgEarth/ModelSource>

#include "OptionTrees.h"

#include <algorithm>

namespace
{
    using namespace osgEarth;

    typedef std::vector<osg::ref_ptr<NodeOperation>> NodeOperations;

    void addOperation(NodeOperations& ops, NodeOperation* cb, std::mutex& mutex)
    {
        // Null is dropped here, so createNode can call every entry without a check.
        if (!cb)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        ops.push_back(cb);
    }

    void removeOperation(NodeOperations& ops, NodeOperation* cb, std::mutex& mutex)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Takes out every entry for cb, so an operation added twice is gone after one call; one
        // that was never added changes nothing.
        ops.erase(std::remove(ops.begin(), ops.end(), cb), ops.end());
    }
}

namespace osgEarth
{
    ModelSourceOptions::ModelSourceOptions(const ConfigOptions& options)
        : DriverConfigOptions(options), _minRange(0.0f), _maxRange(FLT_MAX), _renderOrder(11), _depthTestEnabled(true)
    {
        // Runs after the initializer list, so a key found in the tree replaces its default.
        fromConfig(_conf);
    }

    ModelSourceOptions::~ModelSourceOptions() { }

    void ModelSourceOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        conf.getIfSet("min_range", _minRange);
        conf.getIfSet("max_range", _maxRange);
        conf.getIfSet("render_order", _renderOrder);
        conf.getIfSet("depth_test_enabled", _depthTestEnabled);
    }

    void ModelSourceOptions::mergeConfig(const Config& conf)
    {
        // The base merges first; then only conf is read, so a key it lacks leaves the current
        // value alone.
        DriverConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config ModelSourceOptions::getConfig() const
    {
        if (holdsWriteBackOf(typeid(ModelSourceOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = DriverConfigOptions::getConfig();
        writeIfSet(conf, "min_range", _minRange);
        writeIfSet(conf, "max_range", _maxRange);
        writeIfSet(conf, "render_order", _renderOrder);
        writeIfSet(conf, "depth_test_enabled", _depthTestEnabled);
        return conf;
    }

    //------------------------------------------------------------------------

    ModelSource::ModelSource(const ModelSourceOptions& options) : _options(options) { }

    ModelSource::~ModelSource() { }

    osg::Node* ModelSource::createNode(const Map* map, ProgressCallback* progress)
    {
        osg::ref_ptr<osg::Node> node = createNodeImplementation(map, progress);
        if (node.valid())
        {
            std::vector<osg::ref_ptr<NodeOperation>> pre, post;
            {
                // The operations run on copies, outside the lock: one may add or remove operations
                // without deadlock, and the references in the copies keep it alive if another
                // thread removes it meanwhile.
                std::lock_guard<std::mutex> lock(_opsMutex);
                pre = _preMergeOps;
                post = _postMergeOps;
            }
            for (auto& op : pre)
                (*op)(node.get());
            for (auto& op : post)
                (*op)(node.get());
        }
        // Gives up the reference without deleting the node, so the caller must take it into a
        // ref_ptr. A failed creation comes back as NULL.
        return node.release();
    }

    void ModelSource::addPreMergeOperation(NodeOperation* cb)
    {
        addOperation(_preMergeOps, cb, _opsMutex);
    }

    void ModelSource::removePreMergeOperation(NodeOperation* cb)
    {
        removeOperation(_preMergeOps, cb, _opsMutex);
    }

    void ModelSource::addPostMergeOperation(NodeOperation* cb)
    {
        addOperation(_postMergeOps, cb, _opsMutex);
    }

    void ModelSource::removePostMergeOperation(NodeOperation* cb)
    {
        removeOperation(_postMergeOps, cb, _opsMutex);
    }

    void ModelSource::initialize(const osgDB::Options* /*dbOptions*/) { }
}
