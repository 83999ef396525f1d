// The three reads the viewer makes of a frame configuration through osgDB:
// the full map frame, the description ("load_config") and the loading of one
// more map into the viewer's state ("load_map").
#ifndef ZOPGLOBE_FRAMEREADS_H
#define ZOPGLOBE_FRAMEREADS_H 1

#include <zop/DocumentSources.h>
#include <zop/MapFrame.h>

#include <osgDB/ReaderWriter>

#include <memory>
#include <string>

namespace zopglobe {

struct FrameRead {
    std::string location; // what was read
    osgDB::ReaderWriter::ReadResult::ReadStatus status = osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
    std::string message;                          // why the read failed, when it says
    osg::ref_ptr<zop::MapFrameResult> result;     // set when loaded
    std::unique_ptr<zop::MapFrameInfo> frameInfo; // the result's, now ours
    zop::DocumentSources sources;                 // where the remote documents came from

    // A map frame result arrived.
    bool loaded() const { return result.valid(); }
};

// osgDB's name of a read status, e.g. "FILE_LOADED".
const char* statusName(osgDB::ReaderWriter::ReadResult::ReadStatus status);

// Why a read failed, in a few words: the read's own message, else what its
// status says.
std::string failureText(const FrameRead& read);

// "FRAME: N of M documents from the cache, S stale" when the read took any
// from osgEarth's cache; empty otherwise (the usual, online read says nothing).
std::string cacheSummary(const FrameRead& read);

// Why no reader took `location` (a read answered FILE_NOT_HANDLED): a
// folder, an extension no reader handles, or no extension at all.
std::string notHandledText(const std::string& location);

// With a collector, the plug-in reports its diagnostics of the read to it
// (with `errorsOnly`, its errors alone).
FrameRead readMapFrame(const std::string& location, zop::DiagnosticCollector* collector = nullptr,
                       bool errorsOnly = false);
FrameRead readDescription(const std::string& location, zop::DiagnosticCollector* collector = nullptr,
                          bool errorsOnly = false);

// Loads the map `name` listed by the frame at `location` into the viewer's
// map node and frame information (both stay the caller's); the result is a
// description of that frame.
FrameRead readLoadMap(const std::string& location, const std::string& name, bool hidden, osgEarth::MapNode* mapNode,
                      zop::MapFrameInfo* frameInfo);

} // namespace zopglobe

#endif
