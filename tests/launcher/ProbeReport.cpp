/*
 * Parses the probe's NUL-separated "key=value" records into arguments, environment entries and a
 * map for the rest, which tests then query by key or by whole entry.
 */
#include "ProbeReport.h"

#include "ProcessRun.h"

#include <algorithm>
#include <fstream>

std::string ProbeReport::field(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string("<missing>") : it->second;
}

bool ProbeReport::hasEnv(const std::string& entry) const
{
    return std::find(env.begin(), env.end(), entry) != env.end();
}

// A file that cannot be opened leaves found false and the report empty.
ProbeReport readProbeReport(const std::string& path)
{
    ProbeReport report;
    if (!std::ifstream(path)) return report;
    report.found = true;
    const std::string text = readFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        // A last record without its NUL still counts.
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // Only the first '=' splits, so "env=A=B=C" gives the key "env" and the value "A=B=C".
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key == "arg")
            report.args.push_back(value);
        else if (key == "env")
            report.env.push_back(value);
        else
            report.fields[key] = value;
    }
    return report;
}
