/*
 * Puts a map into the scene graph: the node holds a map, a given one or a new one, and a group for
 * the scene graphs of its model layers. The constructors all end in init(), which builds the group
 * and, if asked, fills it through syncModelLayers(). A small visitor finds such a node in a given
 * graph.
 */
#include <osgEarth/MapNode>

#include <osg/NodeVisitor>

namespace
{
    struct FindMapNode : public osg::NodeVisitor
    {
        osgEarth::MapNode* found;
        FindMapNode(unsigned travMask) : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN), found(0L)
        {
            setTraversalMask(travMask);
        }
        void apply(osg::Node& node) override
        {
            // Siblings are still visited after a hit; returning here keeps the first match.
            if (found)
                return;
            found = dynamic_cast<osgEarth::MapNode*>(&node);
            if (!found)
                traverse(node);
        }
    };
}

namespace osgEarth
{
    MapNode* MapNode::load(osg::ArgumentParser& /*arguments*/)
    {
        OE_WARN << "[MapNode] loading a map from the command line is not supported" << std::endl;
        return 0L;
    }

    MapNode::MapNode()
    {
        init(0L, true);
    }

    MapNode::MapNode(const MapNodeOptions& options) : _mapNodeOptions(options)
    {
        init(0L, true);
    }

    MapNode::MapNode(Map* map)
    {
        init(map, true);
    }

    MapNode::MapNode(Map* map, const MapNodeOptions& options) : _mapNodeOptions(options)
    {
        init(map, true);
    }

    MapNode::MapNode(Map* map, const MapNodeOptions& options, bool initMap) : _mapNodeOptions(options)
    {
        init(map, initMap);
    }

    MapNode::~MapNode() { }

    void MapNode::init(Map* map, bool initMap)
    {
        _map = map ? map : new Map();

        setName("osgEarth::MapNode");

        _modelLayerGroup = new osg::Group();
        _modelLayerGroup->setName("osgEarth::MapNode.modelLayerGroup");
        addChild(_modelLayerGroup.get());

        if (initMap)
            syncModelLayers();
    }

    void MapNode::syncModelLayers()
    {
        ModelLayerVector layers;
        // Works on a copy of the list, so the map's mutex is not held while graphs are built.
        _map->getModelLayers(layers);
        for (const auto& layer : layers)
        {
            // A layer that already has a graph for this map is passed over, so a second call adds
            // just the new ones.
            if (!layer->getEnabled() || layer->getSceneGraph(_map->getUID()))
                continue;
            osg::Node* node = layer->getOrCreateSceneGraph(_map.get(), 0L);
            // Null when the layer has no source or the source makes no node.
            if (node)
                _modelLayerGroup->addChild(node);
        }
    }

    osg::Node* MapNode::getModelLayerNode(ModelLayer* layer) const
    {
        return layer ? layer->getSceneGraph(_map->getUID()) : 0L;
    }

    MapNode* MapNode::findMapNode(osg::Node* graph, unsigned travMask)
    {
        if (!graph)
            return 0L;
        FindMapNode finder(travMask);
        graph->accept(finder);
        return finder.found;
    }
}
