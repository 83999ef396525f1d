// The native launcher (same source as tav.exe) built against the probe
// library: what reaches the viewer's entry and what comes back.
#include "ProbeReport.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct NativeRun {
    ProcessResult process;
    ProbeReport report;
};

// Runs the launcher once with the given arguments and has the probe return result. The report and
// output paths carry the test name, so tests do not overwrite each other's files.
NativeRun runNative(const std::vector<std::string>& args, int result)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem = std::string(LAUNCHER_TEST_WORK_DIR) + "/native-" + info->name();
    const std::string reportPath = stem + ".report";
    // Removed first, so that found cannot be true because of an earlier run.
    std::remove(reportPath.c_str());
    // Inherited settings are dropped before new ones are added, otherwise the environment could
    // hold two entries for one name.
    std::vector<std::string> env =
        environmentWithout({"ZOPGLOBE_PROBE_REPORT", "ZOPGLOBE_PROBE_RESULT", "ZOP_LAUNCHER_PROBE"});
    env.push_back("ZOPGLOBE_PROBE_REPORT=" + reportPath);
    env.push_back("ZOPGLOBE_PROBE_RESULT=" + std::to_string(result));
    env.push_back("ZOP_LAUNCHER_PROBE=value with spaces=and=equals");
    std::vector<std::string> argv{TAV_NATIVE_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    NativeRun r;
    r.process = runProcess(argv, env, stem);
    r.report = readProbeReport(reportPath);
    return r;
}

TEST(NativeLauncher, PassesArgumentsEnvironmentAndRecordUnchanged)
{
    // The empty argument must survive as an element of its own, and the quote and backslash must
    // arrive untouched, as no command line is split here.
    const std::vector<std::string> args{"one", "two words", "", "quote\"and\\slash"};
    const NativeRun r = runNative(args, 0);
    ASSERT_TRUE(r.report.found) << r.process.err;
    EXPECT_EQ(r.process.exitStatus, 0);
    // The path used to start the program is expected back as the first argument, exactly as given.
    std::vector<std::string> expected{TAV_NATIVE_PROBE};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(r.report.args, expected);
    EXPECT_EQ(r.report.field("argv_terminated"), "yes");
    EXPECT_TRUE(r.report.hasEnv("ZOP_LAUNCHER_PROBE=value with spaces=and=equals"));
    EXPECT_EQ(r.report.field("fullName"), "tav-public");
    EXPECT_EQ(r.report.field("shortName"), "tav");
    EXPECT_EQ(r.report.field("applicationId"), "zopglobe-7D2E41A0-5B93-4C6F-8E1D-A4F0C3B92E57");
    EXPECT_EQ(r.report.field("icon"), "null") << "no window icon handle outside Windows";
}

TEST(NativeLauncher, ExitStatusIsTheViewersResult)
{
    // A unix exit status keeps the low eight bits of the value.
    for (const int result : {0, 42, 255, -1, 300}) {
        SCOPED_TRACE("viewer returns " + std::to_string(result));
        const NativeRun r = runNative({}, result);
        // A process ended by a signal has no exit status to compare.
        ASSERT_TRUE(r.process.exited);
        EXPECT_TRUE(r.report.found);
        // For example, 300 gives 44 and -1 gives 255.
        EXPECT_EQ(r.process.exitStatus, result & 0xff);
    }
}

} // namespace
