// A whole read through osgDB, as the viewer makes it, of one input cut into
// a frame, a map and a style document at lines "@@": the frame is read from
// a stream whose referrer is a scratch folder, where the map is written as
// m.map and the style as s.style (with an include, lib.js, beside them).
#include "zop/MapFrame.h"

#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgEarth/URI>
#include <zop/Notify.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string s_folder;

// Quiet: the read's messages are not what is tested.
class NullHandler : public zop::NotifyHandler {
public:
    void notify(zop::NotifySeverity, const char*) override {}
};

void writeFile(const std::string& name, const std::string& text)
{
    std::ofstream(s_folder + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

// The next part of `input` from `start`, up to a line "@@" or the end.
std::string part(const std::string& input, size_t& start)
{
    if (start > input.size()) return std::string();
    const size_t cut = input.find("\n@@\n", start);
    const size_t end = cut == std::string::npos ? input.size() : cut;
    std::string text = input.substr(start, end - start);
    start = cut == std::string::npos ? input.size() + 1 : cut + 4;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static NullHandler quiet;
    zop::setNotifyHandler(&quiet);
    zop::setNotifyLevel(zop::NOTIFY_DEBUG); // every message is built, then dropped

    char folder[] = "/tmp/zop-read-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    s_folder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    });
    writeFile("lib.js", "var lib = { fill: '#a33' };\n");
    osgDB::Registry::instance()->getLibraryFilePathList().push_front(ZOP_LIB_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    const std::string frame = part(input, start);
    writeFile("m.map", part(input, start));
    writeFile("s.style", part(input, start));

    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("zop");
    if (!reader) std::abort();
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    osgEarth::URIContext(s_folder + "/main.zop").apply(options.get());

    std::istringstream in(frame);
    osgDB::ReaderWriter::ReadResult read = reader->readObject(in, options.get());
    // A read of a stream always loads something; the receiver owns the frame
    // information.
    if (read.status() != osgDB::ReaderWriter::ReadResult::FILE_LOADED) std::abort();
    osg::ref_ptr<zop::MapFrameResult> result = dynamic_cast<zop::MapFrameResult*>(read.getObject());
    if (!result.valid()) std::abort();
    delete result->frameInfo;
    return 0;
}
