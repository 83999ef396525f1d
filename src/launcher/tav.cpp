// tav: the program the user starts. It fills the start-up record and hands
// the command line, the environment and the record to the viewer library;
// the viewer's result becomes the exit code.
#include "resource.h"

#include <zopglobe/ZOPGlobe.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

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

int runViewer(int argc, char** argv, char** envp, HICON icon)
{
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
