// tav: the program the user starts. It fills the start-up record and hands
// the command line, the environment and the record to the viewer library;
// the viewer's result becomes the exit code.
#include "resource.h"

#include <zopglobe/ZOPGlobe.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// Read by the drivers of dual-GPU machines: run us on the fast GPU.
extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) DWORD AmdPowerXpressRequestHighPerformance = 1;
}
#endif

namespace {

// Bounded copy that always leaves a NUL-terminated text in the field.
template <std::size_t N> void copyText(char (&field)[N], const char* text)
{
    static_assert(N > 0, "text field without room for the NUL");
    const std::size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

#if defined(__linux__) && defined(__GLIBC__)
// A full read of a large atlas fills tens of megabytes of heap with small
// objects, and taking that memory from the system one 4 KiB page fault at a
// time is a large share of the read's time (most of all in a virtual
// machine). The heap grows by one large reserve instead, over which the
// system may use huge pages; the reserve costs nothing until it is touched.
// Not where the data size is limited: every later growth asks for as much.
void preferHugePageHeap()
{
    constexpr std::size_t reserve = std::size_t(256) << 20;
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) != 0 || data.rlim_cur != RLIM_INFINITY) return;
    if (mallopt(M_TOP_PAD, static_cast<int>(reserve)) != 1) return;
    // Blocks under the mmap threshold come from the top of the heap; once
    // the top is used up, the next one grows the heap by the reserve.
    char* const start = static_cast<char*>(sbrk(0));
    void* blocks[64];
    int count = 0;
    while (count < 64 && static_cast<char*>(sbrk(0)) == start) blocks[count++] = std::malloc(64 * 1024);
    while (count > 0) std::free(blocks[--count]);
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + hugePage - 1) & ~(hugePage - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(hugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
#endif

int runViewer(int argc, char** argv, char** envp, HICON icon)
{
#if defined(__linux__) && defined(__GLIBC__)
    preferHugePageHeap();
#endif
    ZOPGlobeConfig config{};
    copyText(config.fullName, "tav-public");
    copyText(config.applicationId, "zopglobe-7D2E41A0-5B93-4C6F-8E1D-A4F0C3B92E57");
    copyText(config.shortName, "tav");
    config.icon = icon;
    return zopglobe_main(argc, argv, envp, config);
}

} // namespace

#ifdef _WIN32
// The runtime's start-up has already split the command line (__argc,
// __argv) and built the environment; WinMain's own arguments stay unused.
// Returning lets the runtime shut down normally with our value as exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A missing icon gives a null handle; the viewer copes with that.
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(TAV_ICON_ID));
    return runViewer(__argc, __argv, _environ, icon);
}
#else
int main(int argc, char** argv, char** envp) { return runViewer(argc, argv, envp, nullptr); }
#endif
