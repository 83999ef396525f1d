// tav.exe under wine, with the probe zopglobe.dll beside it: what reaches the
// viewer's entry, and what comes back as the exit code.
#include "ProbeReport.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace {

// Wine's default drive Z: is the unix root.
std::string windowsPath(std::string path)
{
    // For example, /tmp/x.report becomes Z:\tmp\x.report.
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// Each test starts a program under wine and then reads the report that the probe library left
// behind. run() does the work for a given argument list, and runWithCommandLine() builds on it
// when the exact command line or the full 32-bit exit code matters.
class TavUnderWine : public ::testing::Test {
protected:
    struct Run {
        ProcessResult process;
        ProbeReport report;
    };

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps the files of different tests apart. Several runs within one test
        // share the same paths, so they have to follow one another.
        stem_ = std::string(LAUNCHER_TEST_WORK_DIR) + "/wine-" + info->name();
    }

    Run run(const std::vector<std::string>& argv, int result, const std::string& runnerTail = {})
    {
        const std::string reportPath = stem_ + ".report";
        // Without this, a report left by an earlier run would be read as the result of a launch
        // that never reached the probe.
        std::remove(reportPath.c_str());
        // No display: the launcher must not need one.
        std::vector<std::string> env =
            environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINEDEBUG", "ZOPGLOBE_PROBE_REPORT",
                                "ZOPGLOBE_PROBE_RESULT", "TAV_RUNNER_TAIL"});
        env.push_back("WINEPREFIX=" WINE_PREFIX_DIR);
        env.push_back("WINEDEBUG=-all");
        env.push_back("ZOPGLOBE_PROBE_REPORT=" + windowsPath(reportPath));
        env.push_back("ZOPGLOBE_PROBE_RESULT=" + std::to_string(result));
        // The value holds spaces and further equals signs, so it arrives whole only if the entry
        // is split at its first equals sign or not at all.
        env.push_back("ZOP_LAUNCHER_PROBE=value with spaces=and=equals");
        env.push_back("TAV_RUNNER_TAIL=" + runnerTail);

        std::vector<std::string> args{WINE64_PROGRAM};
        args.insert(args.end(), argv.begin(), argv.end());
        Run r;
        r.process = runProcess(args, env, stem_);
        // The report is written by the started process, so it can be read only after runProcess
        // has returned.
        r.report = readProbeReport(reportPath);
        return r;
    }

    // Starts tav.exe through the runner with an exact command-line tail; the
    // runner reports the full exit code and the program path it used.
    Run runWithCommandLine(const std::string& tail, int result, long& exitCode, std::string& programPath)
    {
        // The tail travels in an environment variable instead of as an argument, which keeps
        // quoting on the way to the runner from altering its quotes and backslashes.
        Run r = run({TAV_WIN_DIR "/tav_runner.exe"}, result, tail);
        // This marks a missing exit= line. With a 64-bit long it lies outside the int range, so it
        // cannot be mistaken for INT_MIN.
        exitCode = LONG_MIN;
        programPath.clear();
        const std::string& out = r.process.out;
        const std::size_t path = out.find("path=");
        const std::size_t exit = out.find("exit=");
        // The length runs from after path= to the line end. With path= at 0 and the line end at 13
        // it is 13 - 0 - 5 = 8 characters. If there is no line end, the rest of the output is
        // taken.
        if (path != std::string::npos) programPath = out.substr(path + 5, out.find_first_of("\r\n", path) - path - 5);
        if (exit != std::string::npos) exitCode = std::strtol(out.c_str() + exit + 5, nullptr, 10);
        return r;
    }

    // Path prefix, set in SetUp(), for the report file and for what runProcess is given.
    std::string stem_;
};

TEST_F(TavUnderWine, SplitsTheCommandLineByTheWindowsRules)
{
    struct Case {
        const char* tail;
        std::vector<std::string> args;
    };
    // Backslashes are special just before a quote: each pair gives one backslash, and an odd one
    // left over makes the quote literal. So two before a quote give one backslash and a closing
    // quote, three give one backslash and a literal quote, and those in front of other characters
    // stay as they are.
    const Case cases[] = {
        {"", {}},
        {"alpha beta", {"alpha", "beta"}},
        {"  spaced \t out  ", {"spaced", "out"}},
        {"\"two words\" plain", {"two words", "plain"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"\" after-empty", {"", "after-empty"}},
        {"quote\\\"inside", {"quote\"inside"}},
        {"\"trailing\\\\\" next", {"trailing\\", "next"}},
        {"three\\\\\\\"slashes", {"three\\\"slashes"}},
        {"plain\\\\backslashes\\", {"plain\\\\backslashes\\"}},
        {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("command line tail: ") + c.tail);
        long exitCode = 0;
        std::string programPath;
        const Run r = runWithCommandLine(c.tail, 0, exitCode, programPath);
        ASSERT_TRUE(r.report.found) << r.process.out << r.process.err;
        EXPECT_EQ(exitCode, 0);
        // The checks below use front() and begin() + 1, which need at least one argument.
        ASSERT_FALSE(r.report.args.empty());
        EXPECT_EQ(r.report.args.front(), programPath) << "program path must come first";
        EXPECT_EQ(std::vector<std::string>(r.report.args.begin() + 1, r.report.args.end()), c.args);
        // The count includes the program path, so an empty tail gives 1.
        EXPECT_EQ(r.report.field("argc"), std::to_string(c.args.size() + 1));
        EXPECT_EQ(r.report.field("argv_terminated"), "yes");
    }
}

TEST_F(TavUnderWine, ExitCodeIsTheViewersResultIncludingNegativeOnes)
{
    // These go through the runner because a unix exit status keeps just eight bits: 256 would look
    // like 0 and -1 like 255.
    for (const int result : {0, 42, 256, -1, -1234, INT_MAX, INT_MIN}) {
        SCOPED_TRACE("viewer returns " + std::to_string(result));
        long exitCode = 0;
        std::string programPath;
        const Run r = runWithCommandLine("x", result, exitCode, programPath);
        EXPECT_TRUE(r.report.found) << r.process.out << r.process.err;
        EXPECT_EQ(exitCode, result);
    }
}

TEST_F(TavUnderWine, HandsOverTheRecordTheIconAndTheEnvironment)
{
    long exitCode = 0;
    std::string programPath;
    const Run r = runWithCommandLine("", 0, exitCode, programPath);
    ASSERT_TRUE(r.report.found) << r.process.out << r.process.err;
    EXPECT_EQ(r.report.field("fullName"), "tav-public");
    EXPECT_EQ(r.report.field("shortName"), "tav");
    EXPECT_EQ(r.report.field("applicationId"), "zopglobe-7D2E41A0-5B93-4C6F-8E1D-A4F0C3B92E57");
    // A real icon from the program's resources, at the system's icon size.
    EXPECT_EQ(r.report.field("icon"), "32x32");
    EXPECT_TRUE(r.report.hasEnv("ZOP_LAUNCHER_PROBE=value with spaces=and=equals"));
}

TEST_F(TavUnderWine, StartsDirectlyAsUsersRunIt)
{
    // This bypasses the runner, so the status comes back through wine as a unix exit status. The
    // value 3 fits in its eight bits.
    const Run r = run({TAV_WIN_DIR "/tav.exe", "two words", "plain"}, 3);
    ASSERT_TRUE(r.process.exited);
    EXPECT_EQ(r.process.exitStatus, 3) << r.process.err;
    ASSERT_TRUE(r.report.found) << r.process.err;
    ASSERT_EQ(r.report.args.size(), 3u);
    const std::string& program = r.report.args[0];
    // The suffix compared below is 8 characters long. With a shorter path the unsigned subtraction
    // would wrap and substr would throw.
    ASSERT_GE(program.size(), 8u);
    EXPECT_EQ(program.substr(program.size() - 8), "\\tav.exe") << program;
    EXPECT_EQ(r.report.args[1], "two words");
    EXPECT_EQ(r.report.args[2], "plain");
}

} // namespace
