// The command line of the viewer: `tav [OPTIONS] [FRAME]`.
#ifndef ZOPGLOBE_COMMANDLINE_H
#define ZOPGLOBE_COMMANDLINE_H 1

#include <string>

namespace zopglobe {

struct CommandLine {
    std::string frame; // empty: the example atlas
    bool hasServer = false;
    std::string serverUrl;
    bool hasLog = false;
    std::string logFile;
    bool hasNotifyLevel = false;
    int notifyLevel = 3;
    bool describe = false; // a "load_config" read
    bool loadMap = false;  // a full read, then a "load_map" read
    std::string mapName;
    bool hasFrom = false;
    std::string fromFrame; // the frame of the "load_map" read
    bool hidden = false;
    bool json = false;
    bool check = false;  // report the diagnostics of a full read and a description
    bool strict = false; // with --check: warnings fail the check too
    bool help = false;
    bool version = false;
};

// Fills `out` from argv[1..argc-1]. On a usage error returns false and says
// why in `error`. Options take their value as the next argument or after
// "="; "--" ends the options.
bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);

// One line: the synopsis shown with usage errors.
const char* usageLine();

// The full help text.
std::string helpText(const std::string& program);

} // namespace zopglobe

#endif
