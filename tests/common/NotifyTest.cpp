/*
 * Tests the notification stream and its delivery to a handler, then the log file that the
 * library's own handler writes. The in-process tests install a recording handler through a
 * fixture, write with zop::notify and compare what arrived at each flush. The log file tests do
 * their writing in a child process that exits, and the parent then reads the files left in a
 * temporary folder. Level, handler and stream are shared by the whole process, so what one test
 * leaves behind can reach the next.
 */
#include <zop/Notify.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies each message into a string on arrival, so the record does not depend on how long the
// pointer stays valid.
struct RecordingHandler : zop::NotifyHandler {
    void notify(zop::NotifySeverity severity, const char* message) override
    {
        received.emplace_back(severity, message);
    }
    std::vector<std::pair<zop::NotifySeverity, std::string>> received;
};

// The notification state is process-wide: every test puts it back.
class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The level is saved but not changed: a test that needs a particular one sets it itself.
        savedLevel_ = zop::getNotifyLevel();
        savedHandler_ = zop::getNotifyHandler();
        zop::setNotifyHandler(&handler);
    }
    void TearDown() override
    {
        // The recording handler dies with the fixture, so the library must let go of it here or it
        // would keep a dangling pointer.
        zop::setNotifyHandler(savedHandler_);
        zop::setNotifyLevel(savedLevel_);
    }

    RecordingHandler handler;

private:
    zop::NotifySeverity savedLevel_ = zop::NOTIFY_INFO;
    zop::NotifyHandler* savedHandler_ = nullptr;
};

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path makeTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "zopcommon-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the name of the
    // created folder. An empty path tells the caller that it failed.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

} // namespace

// Runs without the fixture and looks at the state as it finds it, so it holds only while nothing
// earlier in the process has changed the level or the handler.
TEST(NotifyDefaults, LevelThreeAndTheLibraryHandlerAfterLoad)
{
    EXPECT_EQ(zop::getNotifyLevel(), zop::NOTIFY_INFO);
    EXPECT_NE(zop::getNotifyHandler(), nullptr);
    EXPECT_TRUE(zop::initNotifyLevel());
    EXPECT_EQ(zop::getNotifyLevel(), zop::NOTIFY_INFO);
}

TEST_F(NotifyTest, SeverityIsEnabledUpToTheLevel)
{
    struct Case {
        int level;
        int severity;
        bool enabled;
    };
    // A severity is enabled when it is not above the level, by plain comparison: 3 passes at level
    // 3 and 5 does not. Level 0 shuts out 1, and negative values follow the same rule, -4 passing
    // at -4 but -3 not.
    const Case cases[] = {
        {3, 1, true},  {3, 3, true},  {3, 5, false},  {5, 5, true},
        {0, 1, false}, {0, 5, false}, {-4, -4, true}, {-4, -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " severity " << c.severity);
        handler.received.clear();
        zop::setNotifyLevel(static_cast<zop::NotifySeverity>(c.level));
        auto severity = static_cast<zop::NotifySeverity>(c.severity);
        EXPECT_EQ(zop::isNotifyEnabled(severity), c.enabled);
        zop::notify(severity) << "message" << std::endl;
        // An assertion that ends the test, since the next line reads element 0.
        ASSERT_EQ(handler.received.size(), c.enabled ? 1u : 0u);
        if (c.enabled) { EXPECT_EQ(handler.received[0], std::make_pair(severity, std::string("message\n"))); }
    }
}

TEST_F(NotifyTest, EachFlushDeliversTheTextSinceThePreviousOne)
{
    zop::setNotifyLevel(zop::NOTIFY_DEBUG);
    std::ostream& out = zop::notify(zop::NOTIFY_ERROR);
    EXPECT_EQ(&out, &zop::notify(zop::NOTIFY_DEBUG)) << "one stream for every enabled severity";

    zop::notify(zop::NOTIFY_INFO) << "first" << std::endl;
    zop::notify(zop::NOTIFY_INFO) << "\n";
    EXPECT_EQ(handler.received.size(), 1u) << "a newline alone delivers nothing";

    // Unflushed text waits for the next flush and goes with its severity.
    zop::notify(zop::NOTIFY_ERROR) << "pending ";
    zop::notify(zop::NOTIFY_DEBUG) << "second" << std::flush;
    zop::notify(zop::NOTIFY_ERROR) << "third" << std::endl;

    ASSERT_EQ(handler.received.size(), 3u);
    EXPECT_EQ(handler.received[0], std::make_pair(zop::NOTIFY_INFO, std::string("first\n")));
    // Three writes make up this message: the newline left over from the second call, "pending "
    // and "second". It carries the severity of the call that flushed, not that of the error text
    // inside it.
    EXPECT_EQ(handler.received[1], std::make_pair(zop::NOTIFY_DEBUG, std::string("\npending second")));
    EXPECT_EQ(handler.received[2], std::make_pair(zop::NOTIFY_ERROR, std::string("third\n")));
}

TEST_F(NotifyTest, NulCutsTheDeliveredMessage)
{
    std::string text("before");
    text += '\0';
    text += "after";
    zop::notify(zop::NOTIFY_ERROR) << text << std::endl;
    ASSERT_EQ(handler.received.size(), 1u);
    // The newline from std::endl comes after the NUL and is cut off with the rest.
    EXPECT_EQ(handler.received[0].second, "before");
}

TEST_F(NotifyTest, BufferIsReusedWithoutStaleText)
{
    // Much longer than the message after it, so any text left in the buffer would show behind
    // "short".
    const std::string longText(100000, 'x');
    zop::notify(zop::NOTIFY_ERROR) << longText << std::endl;
    zop::notify(zop::NOTIFY_ERROR) << "short" << std::endl;
    ASSERT_EQ(handler.received.size(), 2u);
    EXPECT_EQ(handler.received[0].second, longText + "\n");
    EXPECT_EQ(handler.received[1].second, "short\n");
}

TEST_F(NotifyTest, FormattingStaysOnTheStreamUntilChanged)
{
    zop::notify(zop::NOTIFY_ERROR) << std::hex << 255 << std::endl;
    // 255 is inserted before std::dec takes effect, so this message still prints ff and the change
    // shows only in the third.
    zop::notify(zop::NOTIFY_ERROR) << 255 << std::dec << std::endl;
    zop::notify(zop::NOTIFY_ERROR) << 255 << std::endl;
    ASSERT_EQ(handler.received.size(), 3u);
    EXPECT_EQ(handler.received[1].second, "ff\n");
    EXPECT_EQ(handler.received[2].second, "255\n");
}

TEST_F(NotifyTest, FailedInsertionDoesNotSilenceLaterMessages)
{
    // Inserting an empty stream buffer fails the shared stream; the text
    // written so far waits for the next delivery like any unflushed text.
    std::istringstream empty("");
    // With the stream failed, this std::endl adds no newline and delivers nothing. The next notify
    // call has to make the stream usable again, which is why "document: " and "next" arrive joined
    // in one message.
    zop::notify(zop::NOTIFY_ERROR) << "document: " << empty.rdbuf() << std::endl;
    zop::notify(zop::NOTIFY_ERROR) << "next" << std::endl;
    zop::notify(zop::NOTIFY_INFO) << "and on" << std::endl;
    ASSERT_EQ(handler.received.size(), 2u);
    EXPECT_EQ(handler.received[0], std::make_pair(zop::NOTIFY_ERROR, std::string("document: next\n")));
    EXPECT_EQ(handler.received[1], std::make_pair(zop::NOTIFY_INFO, std::string("and on\n")));
}

TEST_F(NotifyTest, NullHandlerDropsMessages)
{
    zop::setNotifyHandler(nullptr);
    EXPECT_EQ(zop::getNotifyHandler(), nullptr);
    // Dropped for good: once the handler is back, only "heard" is delivered, without this text in
    // front.
    zop::notify(zop::NOTIFY_ERROR) << "nobody listens" << std::endl;
    zop::setNotifyHandler(&handler);
    zop::notify(zop::NOTIFY_ERROR) << "heard" << std::endl;
    ASSERT_EQ(handler.received.size(), 1u);
    EXPECT_EQ(handler.received[0].second, "heard\n");
}

TEST_F(NotifyTest, DisabledSeverityWritesIntoNothing)
{
    // Relies on the level the process started with, at which debug messages are disabled.
    std::ostream& null = zop::notify(zop::NOTIFY_DEBUG);
    EXPECT_NE(&null, &zop::notify(zop::NOTIFY_ERROR));
    null << "dropped " << 42 << 'c' << std::endl;
    EXPECT_TRUE(handler.received.empty());
    // Still the same discarding stream later, failed state or not.
    EXPECT_EQ(&null, &zop::notify(zop::NOTIFY_DEBUG));
}

// The library's handler opens its file once per process, so each scenario
// runs in a child process of its own (fork: the parent never names a file).
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fast style forks at the statement, so the child shares dir with the parent. The
        // threadsafe style would run the test again from its start in the child, which would then
        // write into another temporary folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up does not fail the
        // test.
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

TEST_F(LogFileTest, MessageEndedByEndlStandsInTheFileFollowedByAnEmptyLine)
{
    const fs::path log = dir / "atlas.log";
    std::ofstream(log) << "old content that must go\n";
    // std::_Exit runs no destructors, so text still waiting in a file stream would be lost. The
    // messages must have reached the file by the time notify's flush returns.
    EXPECT_EXIT(
        {
            zop::setLoggingFilename(log.c_str());
            zop::notify(zop::NOTIFY_ERROR) << "[zop]* "
                                           << "can't read map 'base'" << std::endl;
            zop::notify(zop::NOTIFY_INFO) << "[zop]  second" << std::endl;
            zop::notify(zop::NOTIFY_DEBUG) << "[zop]  not enabled" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // One newline comes from std::endl and the second is added by the handler. The old content is
    // gone, and the debug message never got past the level.
    EXPECT_EQ(readFile(log), "[zop]* can't read map 'base'\n\n[zop]  second\n\n");
}

// A message without a name, or with one that cannot be opened, is lost but does not stop a later
// attempt. The first message that can open its file settles the choice: second.log, named last
// before "one", also receives "two" although third.log has been set by then.
TEST_F(LogFileTest, FileIsChosenByTheNameSetWhenTheFirstMessageArrives)
{
    const fs::path first = dir / "first.log";
    const fs::path second = dir / "second.log";
    const fs::path third = dir / "third.log";
    EXPECT_EXIT(
        {
            zop::notify(zop::NOTIFY_ERROR) << "no name yet" << std::endl;
            zop::setLoggingFilename((dir / "missing" / "x.log").c_str());
            zop::notify(zop::NOTIFY_ERROR) << "no folder" << std::endl;
            zop::setLoggingFilename(first.c_str());
            zop::setLoggingFilename(second.c_str());
            zop::notify(zop::NOTIFY_ERROR) << "one" << std::endl;
            zop::setLoggingFilename(third.c_str());
            zop::notify(zop::NOTIFY_ERROR) << "two" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Setting a name creates nothing by itself; first.log was replaced before a message came.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(third));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(readFile(second), "one\n\ntwo\n\n");
}

TEST_F(LogFileTest, OverlongNameIsCutAt512Characters)
{
    // Nest folders so that the cut falls inside the last file name, which
    // stays within the file system's name length.
    fs::path folder = dir;
    while (folder.string().size() < 400) folder /= std::string(60, 'd');
    // The folders must exist beforehand, as the handler creates none.
    ASSERT_TRUE(fs::create_directories(folder));
    // Each round adds 61 characters, so from a shorter start the folder ends up 400 to 460 long.
    // With 400, the name gets 199 characters and the cut at 512 keeps 111 of them.
    const std::string full = (folder / std::string(600 - folder.string().size() - 1, 'f')).string();
    ASSERT_EQ(full.size(), 600u);
    const std::string cut = full.substr(0, zop::kMaxLoggingFilename);
    EXPECT_EXIT(
        {
            zop::setLoggingFilename(full.c_str());
            zop::notify(zop::NOTIFY_ERROR) << "long" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(cut), "long\n\n");
    EXPECT_FALSE(fs::exists(full));
}
