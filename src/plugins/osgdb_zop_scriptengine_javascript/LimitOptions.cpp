/*
 * Reads the time and memory limits from the engine options' text values. An unset key quietly
 * gives the default; unusable text gives it with a warning.
 */
#include "LimitOptions.h"

#include <osgEarth/Notify>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

const char* const kTimeLimitKey = "time_limit";
const char* const kMemoryLimitKey = "memory_limit";

// A value the options give that cannot be a limit keeps the default: a
// mistyped key must not leave scripts unbounded.
void ignored(const char* key, const std::string& text)
{
    OE_WARN << "[duktape] Ignoring the script engine option " << key << " \"" << text << "\"" << std::endl;
}

} // namespace

double zop::timeLimitOption(const osgEarth::Features::ScriptEngineOptions& options)
{
    const std::string text = options.getConfig().value(kTimeLimitKey);
    if (text.empty()) return kDefaultTimeLimit;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "3s" stops at the s. strtod also accepts "inf" and "nan",
    // which would be no limit at all, hence the isfinite test.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) {
        ignored(kTimeLimitKey, text);
        return kDefaultTimeLimit;
    }
    return seconds;
}

std::size_t zop::memoryLimitOption(const osgEarth::Features::ScriptEngineOptions& options)
{
    const std::string text = options.getConfig().value(kMemoryLimitKey);
    if (text.empty()) return kDefaultMemoryLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(text.c_str(), &end, 10);
    // strtoull reports overflow only through errno, which is why it is cleared first, and turns
    // "-1" into a huge value without an error. 0 passes, as it stands for no limit.
    if (end == text.c_str() || *end != '\0' || text[0] == '-' || errno == ERANGE ||
        bytes > std::numeric_limits<std::size_t>::max()) {
        ignored(kMemoryLimitKey, text);
        return kDefaultMemoryLimit;
    }
    return static_cast<std::size_t>(bytes);
}
