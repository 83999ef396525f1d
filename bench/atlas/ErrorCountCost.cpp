// What a plain read pays for counting the errors of its documents: the same
// full read of a frame, through osgDB as the viewer makes it, alternately
// without a collector and with the counting, errors-only collector the
// viewer passes for its one line. Reports each side's best and median wall
// and CPU time (all threads), the median CPU time of the reading thread,
// and the ratios.
//
//   atlas_error_count FRAME [ROUNDS]
//   atlas_error_count FRAME ROUNDS plain|counted   (one side only, for a profiler)
#include <FrameReads.h>
#include <ReadErrors.h>

#include <osgDB/Registry>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Times {
    std::vector<double> wall, cpu, thread;
};

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One full read; false when it gave no map frame.
bool timedRead(const std::string& frame, zopglobe::ErrorCount* count, Times& times)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const bool loaded = zopglobe::readMapFrame(frame, count, count != nullptr).loaded();
    times.thread.push_back(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart);
    times.cpu.push_back(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
    times.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return loaded;
}

double best(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc == 4 ? argv[3] : "";
    if (argc < 2 || argc > 4 || (argc == 4 && only != "plain" && only != "counted")) {
        std::fprintf(stderr, "usage: atlas_error_count FRAME [ROUNDS [plain|counted]]\n");
        return 2;
    }
    const std::string frame = argv[1];
    const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 15;

    // The build tree's plug-ins and shape filter, as the viewer finds them there.
    const std::string folder = ZOP_BUILD_LIB_DIR;
    osgDB::Registry::instance()->getLibraryFilePathList().push_front(folder);
    if (!dlopen((folder + "/libshapefilter.so").c_str(), RTLD_NOW | RTLD_GLOBAL))
        std::fprintf(stderr, "atlas_error_count: no shape filter in %s\n", folder.c_str());

    Times warm, plain, counted;
    size_t errors = 0;
    // A first read of each kind loads the plug-ins and warms the caches.
    for (int round = -1; round < rounds; ++round) {
        Times& plainTimes = round < 0 ? warm : plain;
        Times& countedTimes = round < 0 ? warm : counted;
        zopglobe::ErrorCount count;
        // Which goes first alternates: what one read leaves running (the
        // engines' heap stock) falls on both sides alike.
        auto plainRead = [&] { return only == "counted" || timedRead(frame, nullptr, plainTimes); };
        auto countedRead = [&] { return only == "plain" || timedRead(frame, &count, countedTimes); };
        const bool loaded = round % 2 ? plainRead() && countedRead() : countedRead() && plainRead();
        if (!loaded) {
            std::fprintf(stderr, "atlas_error_count: %s gave no map frame\n", frame.c_str());
            return 1;
        }
        errors = count.errors();
    }

    if (!only.empty()) return 0;
    std::printf("%zu errors counted; %d alternating reads each\n", errors, rounds);
    std::printf("%-16s %9s %9s %9s %9s %9s\n", "", "best s", "median s", "cpu best", "cpu med", "reader");
    for (const auto& [name, times] : {std::make_pair("without count", &plain), std::make_pair("with count", &counted)})
        std::printf("%-16s %9.4f %9.4f %9.4f %9.4f %9.4f\n", name, best(times->wall), median(times->wall),
                    best(times->cpu), median(times->cpu), median(times->thread));
    auto cost = [](const std::vector<double>& with, const std::vector<double>& without,
                   double (*of)(std::vector<double>)) { return 100 * (of(with) / of(without) - 1); };
    std::printf("%-16s %+8.1f%% %+8.1f%% %+8.1f%% %+8.1f%% %+8.1f%%\n", "cost", cost(counted.wall, plain.wall, best),
                cost(counted.wall, plain.wall, median), cost(counted.cpu, plain.cpu, best),
                cost(counted.cpu, plain.cpu, median), cost(counted.thread, plain.thread, median));
    return 0;
}
