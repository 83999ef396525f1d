// The read from a stream: reads the frame with everything it names, then
// builds the kind of result the viewer asked for through plug-in data.
#include "ReadDispatch.h"

#include "ConfigCatalog.h"
#include "ConfigResults.h"
#include "MapNodeAssembly.h"

#include <osgEarth/URI>

#include <exception>

namespace zop {

namespace {

MapFrameResult* readAndBuild(std::istream& in, const osgDB::Options* options)
{
    // A read without options (osgDB may call the stream read directly) is a
    // full map frame with no referrer.
    osgEarth::URIContext context(options);
    ZOPOSGEarthConfigReader source(&context);
    ConfigCatalog catalog;
    catalog.reader = &source;
    if (DiagnosticCollector* collector = diagnosticCollector(options)) {
        catalog.diagnostics.attach(collector);
        catalog.diagnostics.frameLocation = context.referrer();
        catalog.diagnostics.documentRead(context.referrer());
    }
    const bool describe = options && options->getPluginData(LoadConfigKey) == reinterpret_cast<const void*>(1);
    catalog.descriptionOnly = describe;
    catalog.readFrame(in, context);

    // Before a build, the styles it will compile are gathered with the
    // scripts they include: building fetches nothing. A description builds
    // no layers and needs no styles.
    if (describe) return createConfigResult(catalog);

    const std::string mapName = options ? options->getPluginStringData(LoadMapKey) : std::string();
    if (!mapName.empty()) {
        osg::ref_ptr<osgEarth::MapNode> mapNode =
            static_cast<osgEarth::MapNode*>(const_cast<void*>(options->getPluginData(MapNodeKey)));
        MapFrameInfo* info = static_cast<MapFrameInfo*>(const_cast<void*>(options->getPluginData(MapFrameInfoKey)));
        const bool visible = options->getPluginStringData(VisibleKey) != "false";
        // Without the viewer's node and frame information there is nothing to
        // load into; the description is returned all the same.
        if (mapNode.valid() && info && info->getMapTable().find(mapName) == info->getMapTable().end()) {
            catalog.prefetchStyles({mapName});
            catalog.loadMapIntoFrame(*info, *mapNode, mapName, visible, context.referrer());
        }
        return createConfigResult(catalog);
    }

    catalog.prefetchStyles(catalog.mapOrder);
    return createMapFrame(catalog, context.referrer());
}

} // namespace

DiagnosticCollector* diagnosticCollector(const osgDB::Options* options)
{
    if (!options) return nullptr;
    return static_cast<DiagnosticCollector*>(const_cast<void*>(options->getPluginData(DiagnosticsKey)));
}

osgDB::ReaderWriter::ReadResult readConfigStream(std::istream& in, const osgDB::Options* options)
{
    // Nothing may leave the plug-in as an exception; the only ones left at
    // this point are resource failures (out of memory).
    try {
        osg::ref_ptr<MapFrameResult> result = readAndBuild(in, options);
        return osgDB::ReaderWriter::ReadResult(result.get(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    } catch (const std::exception& error) {
        return osgDB::ReaderWriter::ReadResult(std::string("zop: read failed: ") + error.what());
    } catch (...) {
        return osgDB::ReaderWriter::ReadResult(osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
    }
}

} // namespace zop
