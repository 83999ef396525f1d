// What the probe viewer library (zopglobe_probe.cpp) recorded of its call.
#ifndef ZOP_TESTS_PROBEREPORT_H
#define ZOP_TESTS_PROBEREPORT_H 1

#include <map>
#include <string>
#include <vector>

struct ProbeReport {
    bool found = false;                        // the probe was called and wrote its report
    std::vector<std::string> args;             // argument vector, in order
    std::vector<std::string> env;              // environment entries, in order
    std::map<std::string, std::string> fields; // everything else, by key

    std::string field(const std::string& key) const;
    bool hasEnv(const std::string& entry) const;
};

ProbeReport readProbeReport(const std::string& path);

#endif
