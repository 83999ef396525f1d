// The cache model: policies as the registry resolves them (the environment
// included), the filesystem cache's entries (whole or not at all, kept below
// their bin), and URI::readString with the cache, revalidation, the read
// callback and the HTTP client's settings, against a local server.
#include <osgEarth/Cache>
#include <osgEarth/CachePolicy>
#include <osgEarth/HTTPClient>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>
#include <osgEarth/URI>
#include <osgEarthDrivers/cache_filesystem/FileSystemCache>

#include <TestHttpServer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace osgEarth;
namespace fs = std::filesystem;

namespace {

// Fixture that gives each test a newly made registry and a cache folder that does not exist yet.
// The process id in the folder's name keeps two runs at the same time apart, while tests within
// one process reuse the same path, which is why it is removed both before and after a test.
class CacheModel : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        // Policies, caches and callbacks that a test sets live in the registry, so a new one is
        // made here. A Registry pointer taken before this call must not be kept.
        Registry::instance(true);
        root = fs::temp_directory_path() / ("zopearth-cache-" + std::to_string(::getpid()));
        // Removing a path that is not there is no error. Afterwards root itself is missing, so a
        // test that writes its own files below it creates the folders first.
        fs::remove_all(root);
    }
    void TearDown() override
    {
        Registry::instance(true);
        // The rewriter and the user agent are static settings of the client, which are put back by
        // hand here, or the last test's values would reach later reads.
        HTTPClient::setURLRewriter(0L);
        HTTPClient::setUserAgent("osgearth2.7");
        fs::remove_all(root);
    }

    // Makes a new cache object over the same root at every call; what two of them share is on
    // disk. Tests take bins from it as plain pointers, so the returned reference has to stay alive
    // as long as the bin is used.
    osg::ref_ptr<Cache> makeCache() const
    {
        Drivers::FileSystemCacheOptions options;
        options.rootPath() = root.string();
        return CacheFactory::create(options);
    }
};

// Reads the file byte for byte, nul bytes included. A file that cannot be opened gives an empty
// string instead of a failure.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a bin is given to write (it keeps no reference).
osg::ref_ptr<StringObject> object(const std::string& text) { return new StringObject(text); }

// Sets environment variables for a scope and makes a registry that reads them.
class Environment {
public:
    // Takes the names and values by copy because the destructor needs the names again. The
    // variables are set before the registry is made; the other way round the new registry would
    // not see them.
    explicit Environment(std::vector<std::pair<std::string, std::string>> values) : values_(std::move(values))
    {
        for (const auto& v : values_) ::setenv(v.first.c_str(), v.second.c_str(), 1);
        Registry::instance(true);
    }
    ~Environment()
    {
        // The variables are unset, not put back to what they held before the scope. The registry
        // made next then starts without them, and pointers taken from the registry inside the
        // scope end with it.
        for (const auto& v : values_) ::unsetenv(v.first.c_str());
        Registry::instance(true);
    }

private:
    std::vector<std::pair<std::string, std::string>> values_;
};

TEST_F(CacheModel, PoliciesResolveDefaultThenCallerThenOverride)
{
    Registry* registry = Registry::instance();
    // With neither a default nor a caller's policy, an unset policy resolves to read-write. The
    // time 1, one second after the epoch, stands for an extremely old entry.
    optional<CachePolicy> none;
    registry->resolveCachePolicy(none);
    EXPECT_EQ(none->usage().get(), CachePolicy::USAGE_READ_WRITE);
    EXPECT_FALSE(none->isExpired(1)); // no age limit: nothing expires

    CachePolicy defaults;
    // The default sets just the age and the caller just the usage, so the resolved policy shows a
    // merge field by field: READ_ONLY from the options, 3600 from the default.
    defaults.maxAge() = 3600;
    registry->setDefaultCachePolicy(defaults);
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    CachePolicy(CachePolicy::USAGE_READ_ONLY).apply(options.get());
    optional<CachePolicy> cp;
    ASSERT_TRUE(CachePolicy::fromOptions(options.get(), cp));
    registry->resolveCachePolicy(cp);
    EXPECT_EQ(cp->usage().get(), CachePolicy::USAGE_READ_ONLY);
    EXPECT_EQ(cp->maxAge().get(), 3600);
    // With a limit of 3600 seconds an age of 3700 is over it and one of 100 is not. Both are at
    // least 100 seconds from the limit, so a clock tick between the two calls changes nothing.
    EXPECT_TRUE(cp->isExpired(std::time(0) - 3700));
    EXPECT_FALSE(cp->isExpired(std::time(0) - 100));

    // The override beats the usage but sets no age, so the 3600 seconds of the default still come
    // through.
    registry->setOverrideCachePolicy(CachePolicy::NO_CACHE);
    optional<CachePolicy> overridden;
    registry->resolveCachePolicy(overridden);
    EXPECT_EQ(overridden->usage().get(), CachePolicy::USAGE_NO_CACHE);
    EXPECT_EQ(overridden->maxAge().get(), 3600);
}

TEST_F(CacheModel, TheEnvironmentMakesTheCacheAndOverridesThePolicy)
{
    {
        Environment env(
            {{"OSGEARTH_CACHE_PATH", root.string()}, {"OSGEARTH_CACHE_ONLY", "1"}, {"OSGEARTH_CACHE_MAX_AGE", "60"}});
        // Fetched after env is built, since building it replaces the registry.
        Registry* registry = Registry::instance();
        ASSERT_NE(registry->getCache(), (Cache*)0L);
        // The default options carry the same cache object, so code that is handed nothing but
        // options finds it too.
        EXPECT_EQ(Cache::get(registry->getDefaultOptions()), registry->getCache());
        optional<CachePolicy> cp;
        registry->resolveCachePolicy(cp);
        EXPECT_EQ(cp->usage().get(), CachePolicy::USAGE_CACHE_ONLY);
        EXPECT_EQ(cp->maxAge().get(), 60);
    }
    {
        // The first scope has closed by now, so OSGEARTH_CACHE_ONLY is unset again. A path is
        // still given here, yet OSGEARTH_NO_CACHE wins and no cache is made.
        Environment env({{"OSGEARTH_CACHE_PATH", root.string()}, {"OSGEARTH_NO_CACHE", "1"}});
        EXPECT_EQ(Registry::instance()->getCache(), (Cache*)0L);
        optional<CachePolicy> cp;
        Registry::instance()->resolveCachePolicy(cp);
        EXPECT_EQ(cp->usage().get(), CachePolicy::USAGE_NO_CACHE);
    }
}

TEST_F(CacheModel, EntriesKeepTextMetadataAndTime)
{
    osg::ref_ptr<Cache> cache = makeCache();
    CacheBin* bin = cache->getOrCreateDefaultBin();
    Config meta("metadata");
    meta.add("content-type", "text/plain");
    // The length is passed because a plain C string would end at the nul: 4 characters, the nul
    // and 8 more make 13, where the literal alone would give just "text".
    const std::string text("text\0with nul", 13);
    // The temporary reference made by object() lives until the end of this whole expression, which
    // is long enough for the write.
    ASSERT_TRUE(bin->write("http://h/a/doc.map", object(text).get(), meta));
    ReadResult r = bin->readString("http://h/a/doc.map");
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.getString(), text);
    EXPECT_EQ(r.metadata().value("content-type"), "text/plain");
    EXPECT_NEAR(static_cast<double>(r.lastModifiedTime()), static_cast<double>(std::time(0)), 5.0);
    EXPECT_EQ(bin->getRecordStatus("http://h/a/doc.map"), CacheBin::STATUS_OK);
    EXPECT_TRUE(bin->readString("http://h/a/other.map").empty());

    // Touched, it is as new again.
    const fs::path entry = root / "__default" / "h/a/doc.map.entry";
    // Shows the layout on disk: the scheme is dropped, host and path become folders below the bin,
    // and ".entry" is appended to the last part.
    ASSERT_TRUE(fs::exists(entry));
    // The entry's time is the modification time of its file. Setting that to 1000000 makes the bin
    // report exactly this value, and touch() moves it forward without a new write.
    struct utimbuf old = {1000000, 1000000};
    ASSERT_EQ(::utime(entry.c_str(), &old), 0);
    EXPECT_EQ(bin->readString("http://h/a/doc.map").lastModifiedTime(), 1000000);
    ASSERT_TRUE(bin->touch("http://h/a/doc.map"));
    EXPECT_GT(bin->readString("http://h/a/doc.map").lastModifiedTime(), 1000000);
}

TEST_F(CacheModel, DamagedEntriesReadAsMissing)
{
    osg::ref_ptr<Cache> cache = makeCache();
    CacheBin* bin = cache->getOrCreateDefaultBin();
    const std::string text(5000, 'x');
    const fs::path entry = root / "__default" / "h/doc.entry";
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    // The lambdas hold entry and text by reference and run later, in the loop below, so both must
    // outlive this list. The changed byte keeps the file's length, so a length check alone would
    // miss it; the other cases alter the length.
    const std::vector<Damage> damages = {
        {"truncated", [&] { fs::resize_file(entry, fs::file_size(entry) - 1); }},
        {"cut in the header", [&] { fs::resize_file(entry, 10); }},
        {"a byte changed",
         [&] {
             std::string data = fileText(entry);
             data[data.size() / 2] = 'y';
             std::ofstream(entry, std::ios::binary | std::ios::trunc) << data;
         }},
        {"longer", [&] { std::ofstream(entry, std::ios::binary | std::ios::app) << "more"; }},
        {"not an entry", [&] { std::ofstream(entry, std::ios::binary | std::ios::trunc) << text; }},
        {"empty", [&] { std::ofstream(entry, std::ios::binary | std::ios::trunc); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Written anew in each round, so one damage never builds on another, and a damaged entry
        // is shown to be replaceable. The read that follows proves the entry was whole; without it
        // the empty result after the damage would mean nothing.
        ASSERT_TRUE(bin->write("http://h/doc", object(text).get()));
        ASSERT_EQ(bin->readString("http://h/doc").getString(), text);
        d.apply();
        EXPECT_TRUE(bin->readString("http://h/doc").empty());
    }
}

TEST_F(CacheModel, KeysStayBelowTheirBin)
{
    osg::ref_ptr<Cache> cache = makeCache();
    CacheBin* bin = cache->getOrCreateDefaultBin();
    fs::create_directories(root);
    // Keys that climb with "..", that start at the file system's root, or whose last part has 300
    // characters, more than the 255 bytes that common Linux file systems allow for a name. All of
    // them must still be stored and found.
    const std::vector<std::string> keys = {"http://h/../../escape", "http://h/./a//b/..", "../../../escape",
                                           "/abs/escape", "http://h/" + std::string(300, 'n')};
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // The key doubles as the stored text, so a read that found an earlier key's entry would
        // show the wrong text.
        ASSERT_TRUE(bin->write(key, object(key).get()));
        EXPECT_EQ(bin->readString(key).getString(), key);
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        // Seen from the bin, a file outside it has a relative path that begins with "..", as
        // "../escape.entry" would for one directly in root.
        const std::string rel = fs::relative(e.path(), root / "__default").string();
        EXPECT_NE(rel.compare(0, 2, ".."), 0) << e.path();
    }
    // The walk above covers root and what is below it, so the folder above root is checked
    // separately.
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape.entry"));
}

// Writers in several threads (as in several processes: each entry is
// written under its own temporary name, then renamed) never show a reader
// half an entry, and leave no temporary files.
TEST_F(CacheModel, ConcurrentWritersLeaveWholeEntries)
{
    osg::ref_ptr<Cache> cache = makeCache();
    CacheBin* bin = cache->getOrCreateDefaultBin();
    // The texts differ in letter and in length, so a mixture or a cut-off piece equals neither of
    // them.
    const std::string a(200000, 'a'), b(100000, 'b');
    // Stored before any thread starts, so the reader may count a missing entry as torn too.
    ASSERT_TRUE(bin->write("http://h/shared", object(a).get()));
    std::atomic<bool> stop(false);
    std::atomic<int> torn(0);
    std::vector<std::thread> threads;
    // The number w is captured by value, since the loop changes it while the threads run. It also
    // shifts the order: at step 0 writers 0 and 2 store b while writer 1 stores a, so different
    // texts compete for the one key.
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) bin->write("http://h/shared", object((i + w) % 2 ? a : b).get());
        });
    std::thread reader([&] {
        while (!stop) {
            const ReadResult r = bin->readString("http://h/shared");
            if (!r.succeeded() || (r.getString() != a && r.getString() != b)) ++torn;
        }
    });
    // The writers are joined before stop is set, so the reader keeps reading through all 300
    // writes. It is joined in turn before the count is checked.
    for (std::thread& t : threads) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// URI::readString with the registry's cache: cold, warm, expired
// (revalidated with If-Modified-Since, touched by the 304), offline.
TEST_F(CacheModel, UriReadsUseTheCacheAndRevalidate)
{
    fs::create_directories(root / "site");
    std::ofstream(root / "site" / "doc.map") << "served";
    // Puts the document's time an hour back. The entry is later aged by 600 seconds, so it is
    // still newer than the document and the server can answer 304 instead of sending the text
    // again.
    fs::last_write_time(root / "site" / "doc.map", fs::file_time_type::clock::now() - std::chrono::hours(1));
    zoptest::TestHttpServer server((root / "site").string());
    ASSERT_TRUE(server.start());
    // The temporary reference ends with this statement; from here on the registry is what keeps
    // the cache, and the bin below, alive.
    Registry::instance()->setCache(makeCache().get());
    const URI uri(server.url("/doc.map"));
    const std::string key = uri.cacheKey();
    CacheBin* bin = Registry::instance()->getCache()->getOrCreateDefaultBin();

    ReadResult cold = uri.readString();
    ASSERT_TRUE(cold.succeeded());
    EXPECT_FALSE(cold.isFromCache());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(bin->readString(key).getString(), "served");

    ReadResult warm = uri.readString();
    EXPECT_TRUE(warm.isFromCache());
    EXPECT_EQ(warm.getString(), "served");
    EXPECT_EQ(server.requests().size(), 1u);

    // Expired: asked again with the entry's time, and the 304 touches it.
    const fs::path entry = root / "__default" / (toLegalFileName(key) + ".entry");
    // Both the access and the modification time go 600 seconds back, well over the limit of 60 set
    // below, so the next read counts the entry as expired.
    struct utimbuf old = {std::time(0) - 600, std::time(0) - 600};
    ASSERT_EQ(::utime(entry.c_str(), &old), 0);
    CachePolicy maxAge;
    maxAge.maxAge() = 60;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    maxAge.apply(options.get());
    ReadResult expired = uri.readString(options.get());
    EXPECT_EQ(expired.getString(), "served");
    ASSERT_EQ(server.requestLog().size(), 2u);
    // Index 1 is the second request, the revalidation; the size is asserted first so that the
    // index exists. A 304 carries no body, so "served" came from the entry, whose time has moved
    // on.
    EXPECT_FALSE(server.requestLog()[1].header("if-modified-since").empty());
    EXPECT_GT(bin->readString(key).lastModifiedTime(), old.modtime);

    // Offline: cache only never connects; what is not cached fails.
    server.stop();
    CachePolicy(CachePolicy::USAGE_CACHE_ONLY).apply(options.get());
    EXPECT_EQ(uri.readString(options.get()).getString(), "served");
    // The server's address is used here just to form a location that was never read, and so has no
    // entry to fall back on.
    EXPECT_FALSE(URI(server.url("/other.map")).readString(options.get()).succeeded());
}

// Notes every location it is asked for, the declined ones too, so tests can count the calls. For a
// name with "declined" it answers RESULT_NOT_IMPLEMENTED, which makes the read go on to the
// server; the rest get a fixed text found in no file.
class Callback : public URIReadCallback {
public:
    explicit Callback(unsigned caching) : caching_(caching) {}
    unsigned cachingSupport() const override { return caching_; }
    ReadResult readString(const std::string& uri, const osgDB::Options*) override
    {
        asked.push_back(uri);
        if (uri.find("declined") != std::string::npos) return ReadResult(ReadResult::RESULT_NOT_IMPLEMENTED);
        return ReadResult(new StringObject("from the callback"));
    }
    std::vector<std::string> asked;

private:
    unsigned caching_;
};

TEST_F(CacheModel, TheReadCallbackComesFirst)
{
    fs::create_directories(root / "site");
    std::ofstream(root / "site" / "declined.map") << "served";
    std::ofstream(root / "site" / "local.map") << "on disk";
    zoptest::TestHttpServer server((root / "site").string());
    ASSERT_TRUE(server.start());
    Registry::instance()->setCache(makeCache().get());

    // Without caching support the cache is not used at all.
    osg::ref_ptr<Callback> plain = new Callback(URIReadCallback::CACHE_NONE);
    Registry::instance()->setURIReadCallback(plain.get());
    // No served.map exists in the folder, so this text can come from nowhere but the callback. The
    // local file below does exist and is still not read.
    EXPECT_EQ(URI(server.url("/served.map")).getString(), "from the callback");
    EXPECT_EQ(URI(server.url("/declined.map")).getString(), "served");
    EXPECT_EQ(URI((root / "site" / "local.map").string()).getString(), "from the callback");
    EXPECT_EQ(plain->asked.size(), 3u);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/declined.map"});
    EXPECT_FALSE(fs::exists(root / "__default"));

    // With it, what the server gives for a declined location is stored and
    // answers the next read, before the callback is asked (what the callback
    // itself gives is never stored).
    osg::ref_ptr<Callback> caching = new Callback(URIReadCallback::CACHE_STRINGS);
    Registry::instance()->setURIReadCallback(caching.get());
    EXPECT_EQ(URI(server.url("/declined.map")).getString(), "served");
    const ReadResult again = URI(server.url("/declined.map")).readString();
    EXPECT_TRUE(again.isFromCache());
    EXPECT_EQ(again.getString(), "served");
    // One call, because the second read was answered by the cache. The server's count is 2: one
    // request from the plain callback's part above and one from the first read here.
    EXPECT_EQ(caching->asked.size(), 1u);
    EXPECT_EQ(server.requests().size(), 2u);
}

// Swaps the made-up host for the test server's address and port. The replacement works on a copy,
// since the given location is const, and a location without that host comes back unchanged.
class Rewriter : public URLRewriter {
public:
    explicit Rewriter(const std::string& to) : to_(to) {}
    std::string rewrite(const std::string& url) override
    {
        std::string out = url;
        return replaceIn(out, "atlas.invalid", to_);
    }

private:
    std::string to_;
};

TEST_F(CacheModel, TheClientSettingsApplyToUriReads)
{
    fs::create_directories(root / "site");
    std::ofstream(root / "site" / "doc.map") << "served";
    zoptest::TestHttpServer server((root / "site").string());
    ASSERT_TRUE(server.start());
    // The port is known once the server has started, so the rewriter is made after that. Names
    // under ".invalid" are reserved never to resolve, so the read below can succeed just through
    // the rewriter.
    HTTPClient::setURLRewriter(new Rewriter("127.0.0.1:" + std::to_string(server.port())));
    HTTPClient::setUserAgent("AtlasViewer/3");
    EXPECT_EQ(URI("http://atlas.invalid/doc.map").getString(), "served");
    ASSERT_EQ(server.requestLog().size(), 1u);
    EXPECT_EQ(server.requestLog()[0].header("user-agent"), "AtlasViewer/3");
}

} // namespace
