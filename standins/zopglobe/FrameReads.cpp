/*
 * Reads a frame through the osgDB registry and packs the outcome into a FrameRead. Each of the
 * three public reads builds fresh Options, sets the plugin data that selects the kind of read and
 * hands over to readWith, so no setting carries over from one read to the next. The text helpers
 * turn a FrameRead or a location into words for the user.
 */
#include "FrameReads.h"

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/Registry>

namespace zopglobe {

namespace {

typedef osgDB::ReaderWriter::ReadResult ReadResult;

FrameRead readWith(const std::string& location, osgDB::Options* options, zop::DiagnosticCollector* collector = nullptr,
                   bool errorsOnly = false)
{
    // The options keep only the bare pointer, so the collector must live until the read is over.
    // Without a collector, `errorsOnly` has no effect.
    if (collector) options->setPluginData(zop::DiagnosticsKey, collector);
    if (collector && errorsOnly) options->setPluginData(zop::DiagnosticsErrorsOnlyKey, reinterpret_cast<void*>(1));
    FrameRead read;
    read.location = location;
    options->setPluginData(zop::DocumentSourcesKey, &read.sources);
    ReadResult rr = osgDB::Registry::instance()->readObject(location, options);
    // The options are reference counted and may outlive this call, whereas the address belongs to
    // the local `read`, so it is taken out as soon as the read returns.
    options->removePluginData(zop::DocumentSourcesKey);
    read.status = rr.status();
    read.message = rr.message();
    // A failed read leaves with its status, message and source counts, but without a result or
    // frame information.
    if (!rr.success()) return read;

    read.result = dynamic_cast<zop::MapFrameResult*>(rr.getObject());
    if (!read.result.valid()) {
        // Another reader took the file: it is not a frame configuration, and
        // "loaded" must never go with a failed read.
        read.status = ReadResult::FILE_NOT_HANDLED;
        if (read.message.empty()) read.message = "the read gave no map frame result";
        return read;
    }
    // The receiver owns the frame information from here on.
    read.frameInfo.reset(read.result->frameInfo);
    // The result still holds the same address in its frameInfo, but must be treated as borrowing
    // it: it is good only as long as `read.frameInfo` owns the object.
    return read;
}

} // namespace

const char* statusName(ReadResult::ReadStatus status)
{
    // Without a default label, compilers that check switches over an enum can point out a status
    // that has no case; such a value falls through to the last return.
    switch (status) {
    case ReadResult::NOT_IMPLEMENTED: return "NOT_IMPLEMENTED";
    case ReadResult::FILE_NOT_HANDLED: return "FILE_NOT_HANDLED";
    case ReadResult::FILE_NOT_FOUND: return "FILE_NOT_FOUND";
    case ReadResult::ERROR_IN_READING_FILE: return "ERROR_IN_READING_FILE";
    case ReadResult::FILE_LOADED: return "FILE_LOADED";
    case ReadResult::FILE_LOADED_FROM_CACHE: return "FILE_LOADED_FROM_CACHE";
    case ReadResult::FILE_REQUESTED: return "FILE_REQUESTED";
    case ReadResult::INSUFFICIENT_MEMORY_TO_LOAD: return "INSUFFICIENT_MEMORY_TO_LOAD";
    }
    return "UNKNOWN_STATUS";
}

std::string failureText(const FrameRead& read)
{
    // The reader's own message goes first, as it says more than the status can.
    if (!read.message.empty()) return read.message;
    switch (read.status) {
    case ReadResult::FILE_NOT_HANDLED: return "not a frame configuration (FILE_NOT_HANDLED)";
    case ReadResult::FILE_NOT_FOUND: return "no such file";
    default: return statusName(read.status);
    }
}

std::string cacheSummary(const FrameRead& read)
{
    const zop::DocumentSources& s = read.sources;
    // With 3 documents from the cache, 2 fetched and 1 stale the text ends "3 of 5 documents from
    // the cache, 1 stale". A read that used no cache gives an empty string.
    if (s.fromCache == 0) return std::string();
    return read.location + ": " + std::to_string(s.fromCache) + " of " + std::to_string(s.fromCache + s.fetched) +
           " documents from the cache, " + std::to_string(s.stale) + " stale";
}

std::string notHandledText(const std::string& location)
{
    // The folder test comes first, since a folder's name can have an extension too.
    if (osgDB::fileType(location) == osgDB::DIRECTORY)
        return "it is a folder, not a frame document; give the frame's .zop file in it";
    const std::string extension = osgDB::getLowerCaseFileExtension(location);
    if (extension.empty()) return "it has no extension, and a frame is read by its extension: .zop (or .map)";
    return "no reader handles the extension '." + extension + "'; a frame is a .zop document (or a .map)";
}

FrameRead readMapFrame(const std::string& location, zop::DiagnosticCollector* collector, bool errorsOnly)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    return readWith(location, options.get(), collector, errorsOnly);
}

FrameRead readDescription(const std::string& location, zop::DiagnosticCollector* collector, bool errorsOnly)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setPluginData(zop::LoadConfigKey, reinterpret_cast<void*>(1));
    return readWith(location, options.get(), collector, errorsOnly);
}

FrameRead readLoadMap(const std::string& location, const std::string& name, bool hidden, osgEarth::MapNode* mapNode,
                      zop::MapFrameInfo* frameInfo)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setPluginStringData(zop::LoadMapKey, name);
    // The node and the frame information go in as bare pointers and stay the caller's; both must
    // live through the read.
    options->setPluginData(zop::MapNodeKey, mapNode);
    options->setPluginData(zop::MapFrameInfoKey, frameInfo);
    // The key is set only for a hidden load; otherwise visibility is left to the plug-in.
    if (hidden) options->setPluginStringData(zop::VisibleKey, "false");
    return readWith(location, options.get());
}

} // namespace zopglobe
