// Helpers for the suites that reach the reader only through osgDB, exactly
// as the viewer does (these executables never link the reader itself).
#ifndef ZOP_TESTS_PLUGINTESTSUPPORT_H
#define ZOP_TESTS_PLUGINTESTSUPPORT_H 1

#include <zop/Registry.h>

#include <osgEarth/Registry>

#include <osgDB/Registry>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace zoptest {

// The viewer has the common library and osgEarth loaded, and their registries
// set up, before its first read; the suites do the same, so these libraries
// outlive the module as they do in the viewer.
inline void setUpLikeTheViewer()
{
    zop::Registry::instance();
    osgEarth::Registry::instance();
}

inline const char* readerClassName() { return "Corvenna Configuration Reader/Writer"; }

// The registered readers that are ours.
inline int countZopReaders()
{
    int count = 0;
    for (const auto& rw : osgDB::Registry::instance()->getReaderWriterList()) {
        if (std::string(rw->className()) == readerClassName()) ++count;
    }
    return count;
}

inline std::filesystem::path scratchFolder(const std::string& tag)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zop_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace zoptest

#endif
