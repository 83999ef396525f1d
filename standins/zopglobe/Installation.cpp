/*
 * Locates files relative to the folder this library was loaded from and makes them available to
 * the process. The folder found by asking the dynamic linker is meant to be passed to the other
 * functions, which all accept an empty one and then skip it or fall back.
 */
#include "Installation.h"

#include <osgDB/Registry>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zopglobe {

namespace {

// Compares the folders on disk, not their spelling, so a path through a symbolic link matches; a
// folder that does not exist gives false.
bool sameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

std::string libraryFolder()
{
    Dl_info info;
    // The function's own address tells the linker which loaded object to report.
    if (!dladdr(reinterpret_cast<void*>(&libraryFolder), &info) || !info.dli_fname || !*info.dli_fname)
        return std::string();
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::absolute(info.dli_fname, ec), ec);
    if (ec) return std::string();
    return path.parent_path().string();
}

void addPluginSearchFolder(const std::string& folder)
{
    if (folder.empty()) return;
    osgDB::FilePathList& paths = osgDB::Registry::instance()->getLibraryFilePathList();
    if (std::find(paths.begin(), paths.end(), folder) == paths.end()) paths.push_front(folder);
}

bool loadShapeFilter(const std::string& folder)
{
    // Never closed: the filter's factory stays registered for the process.
    if (!folder.empty() && dlopen((folder + "/libshapefilter.so").c_str(), RTLD_NOW | RTLD_GLOBAL)) return true;
    return dlopen("libshapefilter.so", RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

std::string exampleAtlas(const std::string& folder)
{
    const std::string source = ZOP_SOURCE_ATLAS;
    // Installed beside the libraries, so it moves with the install.
    const std::string installed =
        folder.empty() ? std::string() : (fs::path(folder) / ZOP_INSTALLED_ATLAS).lexically_normal().string();
    if (sameFolder(folder, ZOP_BUILD_LIB_DIR) && isFile(source)) return source;
    if (isFile(installed)) return installed;
    // With neither file present a path still comes back, the installed one if a folder was given,
    // so the result may name a missing file.
    if (isFile(source) || installed.empty()) return source;
    return installed;
}

} // namespace zopglobe
