/*
 * Reads image layer options from a Config tree, writes them back, and keeps the copy of them that
 * a layer changes at run time. The options constructors set defaults first and then read the tree,
 * so an absent key leaves its default in place. A layer passes its options to the terrain layer
 * base together with the address of its own runtime copy, and opacity changes go to that copy.
 */
#include <osgEarth/ImageLayer>

#include "OptionTrees.h"

#include <algorithm>

namespace
{
    using namespace osgEarth;

    // Serves both directions: fromConfig() turns a spelling into the value and getConfig() turns
    // the value into a spelling, so a new mode needs an entry here.
    constexpr OptionTrees::Spellings<ImageLayerOptions::TextureCompression> textureCompressions = {
        {"none", ImageLayerOptions::TEXCOMP_NONE},
        {"auto", ImageLayerOptions::TEXCOMP_AUTO},
        {"fastdxt", ImageLayerOptions::TEXCOMP_FASTDXT}};
}

namespace osgEarth
{
    ImageLayerOptions::ImageLayerOptions(const ConfigOptions& options) : TerrainLayerOptions(options)
    {
        setDefaults();
        fromConfig(_conf);
    }

    ImageLayerOptions::ImageLayerOptions(const std::string& name, const TileSourceOptions& driverOpt)
        : TerrainLayerOptions(name, driverOpt)
    {
        setDefaults();
        fromConfig(_conf);
    }

    ImageLayerOptions::~ImageLayerOptions() { }

    void ImageLayerOptions::setDefaults()
    {
        // init() gives a value without marking it as set, so getConfig() leaves out what has not
        // been chosen.
        _opacity.init(1.0f);
        _minRange.init(0.0f);
        _maxRange.init(FLT_MAX);
        _shared.init(false);
        _coverage.init(false);
        _featherPixels.init(false);
        _texcomp.init(TEXCOMP_NONE);
    }

    void ImageLayerOptions::fromConfig(const Config& conf)
    {
        valuesMayChange();
        conf.getIfSet("nodata_image", _noDataImageFilename);
        conf.getIfSet("opacity", _opacity);
        conf.getIfSet("min_range", _minRange);
        conf.getIfSet("max_range", _maxRange);
        conf.getIfSet("shared", _shared);
        conf.getIfSet("coverage", _coverage);
        conf.getIfSet("feather_pixels", _featherPixels);
        conf.getIfSet("mag_filter", _magFilter);
        conf.getIfSet("min_filter", _minFilter);
        OptionTrees::readEnumIfSet(conf, "texture_compression", _texcomp, textureCompressions);
        conf.getIfSet("shared_sampler", _shareTexUniformName);
        conf.getIfSet("shared_matrix", _shareTexMatUniformName);
    }

    void ImageLayerOptions::mergeConfig(const Config& conf)
    {
        // The base class merges its part first. Then the keys present in conf replace values here,
        // so merging a tree with just opacity keeps min_range as it was.
        TerrainLayerOptions::mergeConfig(conf);
        fromConfig(conf);
    }

    Config ImageLayerOptions::getConfig() const
    {
        // A stored tree that already is the write-back of this very type is returned unpacked,
        // without writing each value again.
        if (holdsWriteBackOf(typeid(ImageLayerOptions)))
            return ConfigAccess::unpacked(_conf);
        Config conf = TerrainLayerOptions::getConfig();
        // base() is the location as given, not resolved, so a relative path stays relative.
        if (_noDataImageFilename.isSet())
            conf.set("nodata_image", _noDataImageFilename->base());
        writeIfSet(conf, "opacity", _opacity);
        writeIfSet(conf, "min_range", _minRange);
        writeIfSet(conf, "max_range", _maxRange);
        writeIfSet(conf, "shared", _shared);
        writeIfSet(conf, "coverage", _coverage);
        writeIfSet(conf, "feather_pixels", _featherPixels);
        writeIfSet(conf, "mag_filter", _magFilter);
        writeIfSet(conf, "min_filter", _minFilter);
        writeEnumIfSet(conf, "texture_compression", _texcomp, textureCompressions);
        writeIfSet(conf, "shared_sampler", _shareTexUniformName);
        writeIfSet(conf, "shared_matrix", _shareTexMatUniformName);
        return conf;
    }

    //------------------------------------------------------------------------

    // Both option copies are taken from one written-back copy, so that they
    // share its tree.
    ImageLayer::ImageLayer(const ImageLayerOptions& options) : ImageLayer(ImageLayerOptions(options), 0L) { }

    ImageLayer::ImageLayer(const std::string& name, const TileSourceOptions& driverOptions)
        : ImageLayer(ImageLayerOptions(name, driverOptions), 0L)
    {
    }

    // Stand-in layers run without a cache, which 2.7 records in the runtime options.
    ImageLayer::ImageLayer(const ImageLayerOptions& options, TileSource* tileSource)
        : TerrainLayer(options, &_runtimeOptions, tileSource, RuntimeCopy()), _runtimeOptions(options)
    {
        // The base class was given the address of _runtimeOptions before this member was
        // constructed, so its values can be changed only from here on.
        _runtimeOptions.cachePolicy() = CachePolicy::NO_CACHE;
        OptionTrees::shareDriverTree(_runtimeOptions);
        // Kept for the life of the map: held packed.
        OptionTrees::packTrees(_runtimeOptions);
    }

    ImageLayer::~ImageLayer() { }

    void ImageLayer::setOpacity(float opacity)
    {
        std::lock_guard<std::mutex> lock(OptionTrees::runtimeChanges());
        // Clamped to 0..1: 1.7 is stored as 1.0 and -0.2 as 0.0.
        _runtimeOptions.opacity() = std::min(1.0f, std::max(0.0f, opacity));
    }

    float ImageLayer::getOpacity() const
    {
        return _runtimeOptions.opacity().get();
    }
}
