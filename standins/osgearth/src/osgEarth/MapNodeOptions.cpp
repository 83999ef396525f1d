/*
 * Carries the settings of a map node between typed values and a Config tree. Construction, copying
 * and assignment all go the same way: take a tree, set the defaults, then let the keys found in
 * the tree replace them. getConfig() goes back, writing the values that have been set.
 */
#include <osgEarth/MapNodeOptions>

#include "OptionTrees.h"

namespace osgEarth
{
    MapNodeOptions::MapNodeOptions(const Config& conf) : ConfigOptions(conf)
    {
        setDefaults();
        fromConfig(_conf);
    }

    MapNodeOptions::MapNodeOptions(const MapNodeOptions& rhs) : ConfigOptions(rhs)
    {
        setDefaults();
        fromConfig(_conf);
    }

    MapNodeOptions& MapNodeOptions::operator=(const MapNodeOptions& rhs)
    {
        if (this != &rhs)
        {
            // getConfig() writes the current values of rhs into the tree, so values changed since
            // rhs was read are copied too.
            _conf = rhs.getConfig();
            // Clears what this object held before: with a texture size of 1024 here and none set
            // in rhs, the result is 4096, not 1024.
            setDefaults();
            fromConfig(_conf);
        }
        return *this;
    }

    MapNodeOptions::~MapNodeOptions() { }

    void MapNodeOptions::setDefaults()
    {
        // These three are given no default here, and being unset keeps them out of getConfig().
        _proxySettings.unset();
        _terrainOptions.unset();
        _overlayVertexWarping.unset();
        _cacheOnly.init(false);
        _enableLighting.init(true);
        _overlayBlending.init(true);
        _overlayTextureSize.init(4096);
        _overlayMipMapping.init(false);
        _overlayAttachStencil.init(false);
        _overlayResolutionRatio.init(3.0f);
    }

    void MapNodeOptions::fromConfig(const Config& conf)
    {
        conf.getIfSet("proxy", _proxySettings);
        conf.getIfSet("cache_only", _cacheOnly);
        conf.getIfSet("lighting", _enableLighting);
        conf.getIfSet("overlay_warping", _overlayVertexWarping);
        conf.getIfSet("overlay_blending", _overlayBlending);
        conf.getIfSet("overlay_texture_size", _overlayTextureSize);
        conf.getIfSet("overlay_mipmapping", _overlayMipMapping);
        conf.getIfSet("overlay_attach_stencil", _overlayAttachStencil);
        conf.getIfSet("overlay_resolution_ratio", _overlayResolutionRatio);
        conf.getIfSet("terrain", _terrainOptions);
    }

    void MapNodeOptions::mergeConfig(const Config& conf)
    {
        // Keys missing from conf keep their present value, as no defaults are set on this path.
        ConfigOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config MapNodeOptions::getConfig() const
    {
        Config conf = ConfigOptions::getConfig();
        // The tree from the base class may carry another key, so it is named on each write-back.
        conf.key() = "options";
        OptionTrees::writeSubtree(conf, "proxy", _proxySettings);
        writeIfSet(conf, "cache_only", _cacheOnly);
        writeIfSet(conf, "lighting", _enableLighting);
        writeIfSet(conf, "overlay_warping", _overlayVertexWarping);
        writeIfSet(conf, "overlay_blending", _overlayBlending);
        writeIfSet(conf, "overlay_texture_size", _overlayTextureSize);
        writeIfSet(conf, "overlay_mipmapping", _overlayMipMapping);
        writeIfSet(conf, "overlay_attach_stencil", _overlayAttachStencil);
        writeIfSet(conf, "overlay_resolution_ratio", _overlayResolutionRatio);
        OptionTrees::writeSubtree(conf, "terrain", _terrainOptions);
        return conf;
    }
}
