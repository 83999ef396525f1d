/*
 * Checks how a location resolves against its referrer, how that referrer travels in osgDB options,
 * and how local and HTTP reads end in a result code and text. The HTTP cases read from
 * TestHttpServer objects that count requests and connections, so a test can assert what reached
 * the server as well as what came back. Timeouts and size limits live in the shared Registry, so a
 * test that changes them first creates an HttpLimits, whose destructor puts the old values back.
 * Local cases write their files into a TempDir that goes away with the test.
 */
#include <osgEarth/FileUtils>
#include <osgEarth/Registry>
#include <osgEarth/URI>

#include <TestHttpServer.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace osgEarth;

namespace {
// A scratch folder removed at the end of the test.
struct TempDir {
    // Empty when the folder could not be created; the destructor then has nothing to remove.
    std::string path;
    TempDir()
    {
        // mkdtemp() replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zopearth-uri-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir()
    {
        // Without the check, a failed mkdtemp() would still start a shell. The single quotes keep
        // the path one word for it.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    // Returns the full path of the file. The stream is closed when the function returns, so a
    // caller can read the content at once. Binary mode keeps line ends and null bytes as given.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path + "/" + name;
        std::ofstream out(file.c_str(), std::ios::binary);
        out << content;
        return file;
    }
};

// Restores the HTTP limits changed by a test.
struct HttpLimits {
    // Read once at construction. Create the object before the first setter call, otherwise the
    // changed value is what gets restored.
    long connect, timeout, perHost;
    long long size;
    HttpLimits()
        : connect(Registry::instance()->getHTTPConnectTimeout()), timeout(Registry::instance()->getHTTPTimeout()),
          perHost(Registry::instance()->getHTTPMaxConnectionsPerHost()),
          size(Registry::instance()->getMaxDocumentSize())
    {}
    // Also runs when a failed ASSERT leaves the test early, so later tests in the process don't
    // inherit the limits.
    ~HttpLimits()
    {
        Registry::instance()->setHTTPConnectTimeout(connect);
        Registry::instance()->setHTTPTimeout(timeout);
        Registry::instance()->setHTTPMaxConnectionsPerHost(perHost);
        Registry::instance()->setMaxDocumentSize(size);
    }
};

// `size` zero bytes, gzip-compressed (about a thousandth of the size).
std::string gzipOfZeros(std::size_t size)
{
    z_stream z;
    // Null zalloc, zfree and opaque members make zlib use its default allocators.
    std::memset(&z, 0, sizeof(z));
    // 15 is the window size (32 KiB); adding 16 asks for a gzip header and trailer instead of the
    // zlib ones.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // Each turn feeds at most 1 MiB, so 200 MiB takes 200 turns. The turn that brings left to 0
    // passes Z_FINISH. A size of 0 still makes one turn, which writes a complete empty stream.
    for (std::size_t left = size;;) {
        const std::size_t n = left < zeros.size() ? left : zeros.size();
        left -= n;
        // The same block of zeros serves each turn, so the input isn't held in memory at full
        // size.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A full output buffer means deflate() may hold more output for this input. With Z_FINISH
        // it has to be called until it reports Z_STREAM_END, or the trailer would be cut off.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            rc = deflate(&z, flush);
            out.append(buffer, sizeof(buffer) - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// The steady clock isn't moved by changes to the system time, so the measured span can't jump.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// The referrer's last component is dropped and the location is walked from the folder that
// remains: "/data/maps/world.earth" leaves "/data/maps", and "../x.tif" then gives "/data/x.tif".
// base() keeps the location as it was written.
TEST(URIResolution, RelativeLocationsResolveAgainstTheReferrerFolder)
{
    struct Case {
        const char* referrer;
        const char* location;
        const char* full;
    };
    // Queries are opaque to the path logic: the slash in "?token=a/b" doesn't start a folder, and
    // the dots in "?v=1/../2" are not collapsed. An empty location gives the referrer itself, and
    // an absolute path stays a local path even under an http referrer.
    const Case cases[] = {
        {"/data/maps/world.earth", "tiles/a.png", "/data/maps/tiles/a.png"},
        {"/data/maps/world.earth", "../x.tif", "/data/x.tif"},
        {"/data/maps/world.earth", "./a/./b/../c.txt", "/data/maps/a/c.txt"},
        {"/data/maps/world.earth", "/abs/f", "/abs/f"},
        {"/data/maps/world.earth", "", "/data/maps/world.earth"},
        {"/world.earth", "../../x", "/x"}, // never above the root
        {"http://srv/a/b/map.earth", "../img/t.png", "http://srv/a/img/t.png"},
        {"http://srv/a/map.earth", "/abs/f", "/abs/f"},
        {"http://srv/a/map.earth", "https://h/x", "https://h/x"},
        {"http://srv/map.earth", "../../up.json", "http://srv/up.json"}, // host is kept
        {"http://srv/cfg/frame.zop?token=a/b", "maps/m.json", "http://srv/cfg/maps/m.json"},
        {"http://srv/cfg/frame.zop", "m.json?v=1/../2", "http://srv/cfg/m.json?v=1/../2"},
        {"https://srv", "x.json", "https://srv/x.json"},
        {"file:///data/maps/world.earth", "a.png", "/data/maps/a.png"},
        {"", "rel/a.png", "rel/a.png"},
        {"frame.zop", "maps/m.json", "maps/m.json"},
    };
    for (const Case& c : cases) {
        URI uri(c.location, URIContext(c.referrer));
        EXPECT_EQ(c.full, uri.full()) << "referrer '" << c.referrer << "', location '" << c.location << "'";
        EXPECT_EQ(c.location, uri.base());
    }

    EXPECT_EQ("tiles/a.png", URI("tiles/a.png").full());
    EXPECT_TRUE(URI("https://h/x").isRemote());
    EXPECT_FALSE(URI("/h/x").isRemote());
    // A drive letter makes a path absolute, on this platform too.
    EXPECT_FALSE(isRelativePath("C:/x"));
    EXPECT_TRUE(isRelativePath("a/b"));
}

// The referrer is stored as a database path, yet being in that list isn't what marks it as one:
// the plain folder added further down must not be taken for a referrer.
TEST(URIContext, ReferrerTravelsThroughOptions)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    URIContext("http://srv/atlas/frame.zop").apply(options.get());
    EXPECT_EQ("http://srv/atlas/frame.zop", URIContext(options.get()).referrer());
    ASSERT_EQ(1u, options->getDatabasePathList().size());
    EXPECT_EQ("http://srv/atlas/frame.zop", options->getDatabasePathList().front());

    // A clone carries it on; a fresh one is never null.
    osg::ref_ptr<osgDB::Options> clone = Registry::cloneOrCreateOptions(options.get());
    ASSERT_TRUE(clone.valid());
    EXPECT_NE(options.get(), clone.get());
    EXPECT_EQ("http://srv/atlas/frame.zop", URIContext(clone.get()).referrer());
    osg::ref_ptr<osgDB::Options> fresh = Registry::instance()->cloneOrCreateOptions();
    ASSERT_TRUE(fresh.valid());
    EXPECT_TRUE(URIContext(fresh.get()).empty());

    // Empty context and null options change nothing.
    URIContext().apply(fresh.get());
    EXPECT_TRUE(fresh->getDatabasePathList().empty());
    URIContext("x").apply(0L);
    // The cast gives the null a pointer type, so that the constructor taking options is the one
    // called.
    EXPECT_TRUE(URIContext(static_cast<const osgDB::Options*>(0L)).empty());

    // Other database paths are not referrers.
    fresh->getDatabasePathList().push_back("/some/folder");
    EXPECT_TRUE(URIContext(fresh.get()).empty());

    // Adding a context resolves it like a location, so a document named by another document
    // becomes a full referrer for its own links.
    EXPECT_EQ("http://srv/a/b.json", URIContext("http://srv/a/frame.zop").add(URIContext("b.json")).referrer());
}

TEST(URIRead, LocalFiles)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // The null is appended as a char because a literal would end there. The 20 bytes show up a
    // reader that stops at the null or translates "\r\n".
    const std::string content = std::string("line 1\nline 2\r\n") + '\0' + "tail";
    dir.write("doc.txt", content);

    // No frame.zop exists in the folder: a referrer only lends its folder and needn't be readable.
    ReadResult ok = URI("doc.txt", URIContext(dir.path + "/frame.zop")).readString();
    ASSERT_TRUE(ok.succeeded());
    EXPECT_EQ(ReadResult::RESULT_OK, ok.code());
    EXPECT_EQ(content, ok.getString());
    // The object is named after the location as written, not after the resolved path.
    EXPECT_EQ("doc.txt", ok.getObject()->getName());
    EXPECT_EQ(content, URI("file://" + dir.path + "/doc.txt").getString());

    ReadResult missing = URI(dir.path + "/none.txt").readString();
    EXPECT_EQ(ReadResult::RESULT_NOT_FOUND, missing.code());
    EXPECT_FALSE(missing.succeeded());
    EXPECT_TRUE(missing.getString().empty());

    EXPECT_EQ(ReadResult::RESULT_NOT_FOUND, URI(dir.path).readString().code()); // a folder
    ReadResult empty = URI().readString();
    EXPECT_EQ(ReadResult::RESULT_NOT_FOUND, empty.code());
    EXPECT_TRUE(empty.empty());

    dir.write("empty.txt", "");
    ReadResult emptyFile = URI(dir.path + "/empty.txt").readString();
    // An empty file is a success while a missing one also has empty text, so only the result tells
    // them apart.
    EXPECT_TRUE(emptyFile.succeeded());
    EXPECT_EQ("", emptyFile.getString());
}

// googletest builds a new fixture for each test, so the server's counters start from zero and
// exact counts can be expected. The Registry limits are shared between tests and are not reset
// here.
class HttpRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test server is local: a proxy from the environment would hide it.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);

        server.addRoute("/doc.json", 200, "{\"a\":1}", "application/json");
        server.addRoute("/dir/b.json", 200, "B");
        server.addRoute("/missing", 404, "<html>not here</html>");
        server.addRoute("/forbidden", 403, "<html>go away</html>");
        server.addRoute("/broken", 500, "<html>stack trace</html>");
        // "/chain" leads to "/old" and that to "/doc.json": two hops, the first with status 301,
        // the second with the helper's default.
        server.addRedirect("/old", "/doc.json");
        server.addRedirect("/chain", "/old", 301);
        // This file commonly exists on Linux, so a client that followed the redirect would return
        // text instead of failing for want of a file.
        server.addRedirect("/to-file", "file:///etc/hostname");
        server.addHang("/hang");
        // A fatal failure in SetUp() makes googletest skip the test body.
        ASSERT_TRUE(server.start());
    }

    zoptest::TestHttpServer server;
};

TEST_F(HttpRead, StatusCodesMapToResults)
{
    ReadResult ok = URI(server.url("/doc.json")).readString();
    ASSERT_TRUE(ok.succeeded());
    EXPECT_EQ("{\"a\":1}", ok.getString());
    // The header is looked up by its lower-case name.
    EXPECT_EQ("application/json", ok.metadata().value("content-type"));

    struct Case {
        const char* path;
        ReadResult::Code code;
    };
    // "/nothing-here" has no route, so it covers the server's answer to unknown paths.
    const Case failures[] = {
        {"/missing", ReadResult::RESULT_NOT_FOUND},
        {"/forbidden", ReadResult::RESULT_SERVER_ERROR},
        {"/broken", ReadResult::RESULT_SERVER_ERROR},
        {"/nothing-here", ReadResult::RESULT_NOT_FOUND},
    };
    for (const Case& c : failures) {
        ReadResult r = URI(server.url(c.path)).readString();
        EXPECT_EQ(c.code, r.code()) << c.path;
        EXPECT_TRUE(r.failed()) << c.path;
        EXPECT_TRUE(r.getString().empty()) << c.path << ": the error page is not the document";
        EXPECT_TRUE(URI(server.url(c.path)).getString().empty()) << c.path;
    }
}

TEST_F(HttpRead, RedirectsAreFollowedAndRelativeLocationsResolve)
{
    EXPECT_EQ("{\"a\":1}", URI(server.url("/chain")).getString());
    // Taken before the next read adds to the log. The exact list also shows that no hop was
    // requested twice.
    const std::vector<std::string> seen = server.requests();
    EXPECT_EQ((std::vector<std::string>{"/chain", "/old", "/doc.json"}), seen);

    // The referrer's query is dropped before resolving, which leaves "/dir/b.json".
    EXPECT_EQ("B", URI("b.json", URIContext(server.url("/dir/frame.zop?x=1"))).getString());
    EXPECT_EQ(1u, server.requestCount("/dir/b.json"));

    // Redirects may not leave http/https.
    ReadResult toFile = URI(server.url("/to-file")).readString();
    EXPECT_TRUE(toFile.failed());
    EXPECT_TRUE(toFile.getString().empty());
}

// Three requests over one connection: the connection is kept between reads, and no read was
// answered from a cache.
TEST_F(HttpRead, OneConnectionServesConsecutiveReads)
{
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(URI(server.url("/doc.json")).readString().succeeded());
    EXPECT_EQ(1u, server.connectionCount());
    EXPECT_EQ(3u, server.requestCount("/doc.json"));
}

TEST_F(HttpRead, AStalledServerIsDroppedAfterTheTimeout)
{
    HttpLimits restore;
    Registry::instance()->setHTTPTimeout(1);

    ReadResult r = URI(server.url("/hang")).readString();
    EXPECT_EQ(ReadResult::RESULT_TIMEOUT, r.code());
    EXPECT_FALSE(r.errorDetail().empty());
    // A single request means that a timed-out read isn't tried again.
    EXPECT_EQ(1u, server.requestCount("/hang"));

    // The handle stays usable afterwards.
    EXPECT_TRUE(URI(server.url("/doc.json")).readString().succeeded());
}

// Servers that answer badly: each read fails as a missing document does,
// within the timeout, and leaves no connection open behind it.
TEST_F(HttpRead, MisbehavingServersFailTheirDocumentOnly)
{
    HttpLimits restore;
    Registry::instance()->setHTTPTimeout(2);
    Registry::instance()->setMaxDocumentSize(1 << 20);

    using M = zoptest::TestHttpServer::Misbehaviour;
    // A second server keeps the failing connections apart from the fixture's, which is read after
    // each failure to show that other documents still load.
    zoptest::TestHttpServer bad;
    bad.addMisbehaviour("/drip", M::DRIP);
    bad.addMisbehaviour("/stall", M::STALL_AFTER_HEADERS);
    bad.addMisbehaviour("/cut", M::CLOSE_MIDWAY);
    bad.addMisbehaviour("/endless", M::ENDLESS_CHUNKED);
    bad.addMisbehaviour("/huge", M::HUGE_LENGTH);
    // 200 MiB of zeros travel as roughly 200 KiB, well under the 1 MiB limit. The read fails only
    // if the limit counts the bytes after decompression.
    bad.addRawRoute("/bomb", 200, gzipOfZeros(200u << 20), "Content-Encoding: gzip\r\n");
    // One byte over the limit: 1048577 against 1048576.
    bad.addRoute("/oversized", 200, std::string((1 << 20) + 1, 'x'));
    // Below the size limit, so the status has to decide the result and not the length of the body.
    bad.addRoute("/error", 500, std::string(100000, 'e'));
    bad.addRedirect("/loop", "/loop");
    ASSERT_TRUE(bad.start());

    struct Case {
        const char* path;
        ReadResult::Code code;
    };
    const Case cases[] = {
        {"/drip", ReadResult::RESULT_TIMEOUT}, // bytes keep coming: only the overall time ends it
        {"/stall", ReadResult::RESULT_TIMEOUT},         {"/cut", ReadResult::RESULT_UNKNOWN_ERROR},
        {"/endless", ReadResult::RESULT_UNKNOWN_ERROR}, {"/huge", ReadResult::RESULT_UNKNOWN_ERROR},
        {"/bomb", ReadResult::RESULT_UNKNOWN_ERROR},    {"/oversized", ReadResult::RESULT_UNKNOWN_ERROR},
        {"/error", ReadResult::RESULT_SERVER_ERROR},    {"/loop", ReadResult::RESULT_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        ReadResult r = URI(bad.url(c.path)).readString();
        // Well above the timeout of 2, to leave room for a slow machine while still catching a
        // read that hangs.
        EXPECT_LT(secondsSince(start), 10.0) << c.path;
        EXPECT_EQ(c.code, r.code()) << c.path << ": " << r.errorDetail();
        EXPECT_TRUE(r.getString().empty()) << c.path;
        EXPECT_TRUE(URI(server.url("/doc.json")).readString().succeeded()) << "after " << c.path;
    }
    EXPECT_EQ(1u, bad.requestCount("/drip"));
    EXPECT_NE(std::string::npos, URI(bad.url("/oversized")).readString().errorDetail().find("larger than"));

    // The connections of failed transfers are closed; only answered ones stay for reuse.
    for (int i = 0; i < 50 && bad.openConnections() > 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(bad.openConnections(), 2u);
}

// A failed transfer leaves nothing behind: the same thread reads on.
TEST_F(HttpRead, TheClientIsReusedAfterAFailure)
{
    HttpLimits restore;
    server.addRoute("/big", 200, std::string(4096, 'b'));
    EXPECT_TRUE(URI(server.url("/doc.json")).readString().succeeded());
    Registry::instance()->setMaxDocumentSize(1000);
    EXPECT_TRUE(URI(server.url("/big")).readString().failed());
    for (int i = 0; i < 3; ++i) EXPECT_EQ("{\"a\":1}", URI(server.url("/doc.json")).getString());
    // The limit is inclusive: 4096 bytes pass at a limit of 4096, after the same document failed
    // at 1000.
    Registry::instance()->setMaxDocumentSize(4096);
    EXPECT_EQ(4096u, URI(server.url("/big")).getString().size());
}

TEST_F(HttpRead, ConnectionsPerHostAreLimited)
{
    HttpLimits restore;
    Registry::instance()->setHTTPMaxConnectionsPerHost(2);
    // Slow answers make the six reads overlap. Without the delay they could finish one after
    // another and stay under the limit by chance.
    server.setAnswerDelay(200);
    std::vector<std::thread> readers;
    int ok = 0;
    std::mutex okMutex;
    for (int i = 0; i < 6; ++i)
        readers.emplace_back([&]() {
            // Read outside the lock; holding the mutex here would run the readers one at a time
            // and hide the limit.
            const bool read = URI(server.url("/doc.json")).readString().succeeded();
            std::lock_guard<std::mutex> lock(okMutex);
            ok += read;
        });
    // The threads use locals by reference, and ok is read next, so they have to end first.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(6, ok);
    EXPECT_LE(server.peakInFlight(), 2u);
    EXPECT_LE(server.connectionCount(), 2u);

    // The threads' connections outlive them: this thread reads over one.
    const std::size_t connections = server.connectionCount();
    EXPECT_TRUE(URI(server.url("/doc.json")).readString().succeeded());
    EXPECT_EQ(connections, server.connectionCount());
}

// Tests both sides of the limit with 2000 bytes: 1999 fails and 2000 passes, as for HTTP
// documents.
TEST(LocalRead, AFileOverTheSizeLimitFails)
{
    HttpLimits restore;
    TempDir dir;
    const std::string file = dir.write("big.txt", std::string(2000, 'x'));
    Registry::instance()->setMaxDocumentSize(1999);
    EXPECT_TRUE(URI(file).readString().failed());
    EXPECT_EQ("", URI(file).getString());
    Registry::instance()->setMaxDocumentSize(2000);
    EXPECT_EQ(2000u, URI(file).getString().size());
}

TEST(HttpReadFailures, UnreachableAndUnsupportedLocationsFail)
{
    // Take a port, then free it: nothing listens there.
    std::string url;
    {
        zoptest::TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        // Copied out while the server still exists; the end of this scope frees its port.
        url = gone.url("/doc.json");
    }
    ReadResult refused = URI(url).readString();
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.getString().empty());

    ReadResult ftp = URI("ftp://127.0.0.1/x.txt").readString();
    EXPECT_TRUE(ftp.failed());

    // Needed although 0 is refused, because the setter still changes the stored timeout to 1.
    HttpLimits restore;
    Registry::instance()->setHTTPTimeout(0);
    EXPECT_EQ(1, Registry::instance()->getHTTPTimeout()); // never unbounded
}

TEST(ReadResultCodes, DescribeThemselves)
{
    EXPECT_EQ("OK", ReadResult::getResultCodeString(ReadResult::RESULT_OK));
    EXPECT_EQ("Target not found", ReadResult(ReadResult::RESULT_NOT_FOUND).getResultCodeString());
    EXPECT_EQ("Read timed out", ReadResult::getResultCodeString(ReadResult::RESULT_TIMEOUT));
    EXPECT_EQ("Unknown error", ReadResult::getResultCodeString(ReadResult::RESULT_NOT_MODIFIED));
    EXPECT_EQ(10, static_cast<int>(ReadResult::RESULT_NOT_MODIFIED));
    // OK without an object is neither a success nor a failure, so "not failed" must not be read as
    // "has a document".
    ReadResult noObject(ReadResult::RESULT_OK);
    EXPECT_FALSE(noObject.succeeded());
    EXPECT_FALSE(noObject.failed());
}
