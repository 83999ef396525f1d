// The limits an engine's options ask for: what is read, and what keeps the
// defaults (a value that is not a limit must never lift one).
#include "LimitOptions.h"

#include <gtest/gtest.h>

using namespace osgEarth;
using namespace osgEarth::Features;

namespace {

ScriptEngineOptions optionsWith(const char* seconds, const char* bytes)
{
    Config conf;
    conf.set("driver", "javascript");
    if (seconds) conf.set("time_limit", std::string(seconds));
    if (bytes) conf.set("memory_limit", std::string(bytes));
    return ScriptEngineOptions(ConfigOptions(conf));
}

TEST(LimitOptions, ReadFromTheOptionsWithFiniteDefaults)
{
    const struct {
        const char* text;
        double seconds;  // 0: the default
        long long bytes; // -1: the default
    } cases[] = {
        {nullptr, 0, -1},
        {"", 0, -1},
        {"0.25", 0.25, -1},
        {"10", 10.0, 10},
        {"0", 0, 0}, // no memory limit, but a time limit always
        {"-1", 0, -1},
        {"nan", 0, -1},
        {"inf", 0, -1},
        {"3s", 0, -1},
        {" 5", 5.0, 5},
        {"1e3", 1000.0, -1},
        {"4294967296", 4294967296.0, 4294967296LL},
        {"18446744073709551616", 18446744073709551616.0, -1}, // more bytes than there are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        const ScriptEngineOptions options = optionsWith(c.text, c.text);
        EXPECT_EQ(zop::timeLimitOption(options), c.seconds > 0 ? c.seconds : zop::kDefaultTimeLimit);
        EXPECT_EQ(zop::memoryLimitOption(options),
                  c.bytes >= 0 ? static_cast<std::size_t>(c.bytes) : zop::kDefaultMemoryLimit);
    }
    EXPECT_EQ(zop::kDefaultTimeLimit, 3.0);
    EXPECT_EQ(zop::kDefaultMemoryLimit, 128u * 1024u * 1024u);
}

} // namespace
