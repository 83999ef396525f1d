// The read from a stream, in phases: the read fills the catalogue with the
// frame and every document it names (the styles the build will compile
// included); the styles are assembled and their runs queued; then the kind
// of result the viewer asked for through plug-in data is built from the
// catalogue, fetching nothing.
#include "ReadDispatch.h"

#include "ConfigCatalog.h"
#include "ConfigResults.h"
#include "FrameReader.h"
#include "MapNodeAssembly.h"
#include "StyleCompiler.h"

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
    // Where the frame is: styles try their functions on the layers' local
    // data, found from it.
    catalog.diagnostics.frameLocation = context.referrer();
    if (DiagnosticCollector* collector = diagnosticCollector(options)) {
        catalog.diagnostics.attach(collector, options->getPluginData(DiagnosticsErrorsOnlyKey) != nullptr);
        catalog.diagnostics.documentRead(context.referrer());
    }
    const bool describe = options && options->getPluginData(LoadConfigKey) == reinterpret_cast<const void*>(1);
    catalog.descriptionOnly = describe;
    readFrame(catalog, in, context);

    // A description builds no layers and needs no styles.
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
            const std::vector<std::string> names = {mapName};
            readStyleDocuments(catalog, names);
            StyleCompiler styles(catalog);
            styles.prepare(names);
            loadMapIntoFrame(catalog, styles, *info, *mapNode, mapName, visible, context.referrer());
        }
        return createConfigResult(catalog);
    }

    readStyleDocuments(catalog, catalog.mapOrder);
    StyleCompiler styles(catalog);
    styles.prepare(catalog.mapOrder);
    return createMapFrame(catalog, styles, context.referrer());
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
