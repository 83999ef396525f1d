// Runs a program with an explicit environment and collects its output.
#ifndef ZOP_TESTS_PROCESSRUN_H
#define ZOP_TESTS_PROCESSRUN_H 1

#include <string>
#include <vector>

struct ProcessResult {
    bool started = false;
    bool exited = false; // ended normally (not by a signal)
    int exitStatus = -1; // unix exit status, 0..255
    std::string out;     // what it wrote to stdout
    std::string err;     // what it wrote to stderr
};

// Output goes through files named <outputStem>.out/.err rather than pipes:
// wine leaves its server running with the child's descriptors, so a pipe
// would not see its end until that server quits.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& outputStem);

// This process's environment without the named variables.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

std::string readFile(const std::string& path);

#endif
