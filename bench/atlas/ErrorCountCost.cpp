// One side of what a plain read pays for counting the errors of its
// documents, for a profiler: ROUNDS full reads of a frame, through osgDB as
// the viewer makes them, either without a collector ("plain") or with the
// counting, errors-only collector the viewer passes for its one line
// ("counted"). Run each side in its own process (callgrind, perf) and compare;
// atlas_bench.py compares whole `tav --json` runs with and without the count.
//
//   atlas_error_count FRAME ROUNDS plain|counted
#include <FrameReads.h>
#include <ReadErrors.h>

#include <osgDB/Registry>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const std::string side = argc == 4 ? argv[3] : "";
    if (side != "plain" && side != "counted") {
        std::fprintf(stderr, "usage: atlas_error_count FRAME ROUNDS plain|counted\n");
        return 2;
    }
    const std::string frame = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));

    // The build tree's plug-ins and shape filter, as the viewer finds them there.
    const std::string folder = ZOP_BUILD_LIB_DIR;
    osgDB::Registry::instance()->getLibraryFilePathList().push_front(folder);
    if (!dlopen((folder + "/libshapefilter.so").c_str(), RTLD_NOW | RTLD_GLOBAL))
        std::fprintf(stderr, "atlas_error_count: no shape filter in %s\n", folder.c_str());

    for (int round = 0; round < rounds; ++round) {
        zopglobe::ErrorCount count;
        if (!zopglobe::readMapFrame(frame, side == "counted" ? &count : nullptr, true).loaded()) {
            std::fprintf(stderr, "atlas_error_count: %s gave no map frame\n", frame.c_str());
            return 1;
        }
        if (round + 1 == rounds && side == "counted") std::printf("%zu errors counted\n", count.errors());
    }
    return 0;
}
