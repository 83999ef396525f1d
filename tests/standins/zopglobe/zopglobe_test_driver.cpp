// Calls the viewer the way the launcher does on Linux, for builds without
// the launcher.
#include <zopglobe/ZOPGlobe.h>

#include <cstring>

extern char** environ;

int main(int argc, char** argv)
{
    ZOPGlobeConfig config{};
    std::strncpy(config.fullName, "tav-public", sizeof config.fullName - 1);
    std::strncpy(config.shortName, "tav", sizeof config.shortName - 1);
    std::strncpy(config.applicationId, "zopglobe-7D2E41A0-5B93-4C6F-8E1D-A4F0C3B92E57",
                 sizeof config.applicationId - 1);
    return zopglobe_main(argc, argv, environ, config);
}
