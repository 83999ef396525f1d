// Whole reads of the served test atlas through osgDB, with what an
// application sets for osgEarth's URI reads: the cache and its policy (cold,
// warm, expired, offline, a server gone), entries shared with plain
// URI::readString reads, the read callback, URL rewriter, curl
// configuration handler, user agent and proxy — each checked in the
// server's request log.
#include "AtlasTestSupport.h"

#include <osgEarth/Cache>
#include <osgEarth/CachePolicy>
#include <osgEarth/HTTPClient>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>
#include <osgEarth/URI>
#include <osgEarthDrivers/cache_filesystem/FileSystemCache>
#include <zop/DocumentSources.h>

#include <curl/curl.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using osgEarth::Registry;

// A fresh registry per test (cache, policies, read callback) and the HTTP
// client's settings back to their defaults afterwards.
class RemoteCache : public ::testing::Test {
protected:
    fs::path cacheRoot;

    void SetUp() override
    {
        Registry::instance(true);
        cacheRoot = fs::temp_directory_path() / ("zop-cache-" + std::to_string(::getpid()));
        fs::remove_all(cacheRoot);
    }
    void TearDown() override
    {
        Registry::instance(true);
        osgEarth::HTTPClient::setURLRewriter(nullptr);
        osgEarth::HTTPClient::setCurlConfighandler(nullptr);
        osgEarth::HTTPClient::setUserAgent("osgearth2.7");
        std::error_code ignored;
        fs::remove_all(cacheRoot, ignored);
    }

    // The registry's cache, as OSGEARTH_CACHE_PATH would make it.
    void useCache(const fs::path& root)
    {
        osgEarth::Drivers::FileSystemCacheOptions options;
        options.rootPath() = root.string();
        osg::ref_ptr<osgEarth::Cache> cache = osgEarth::CacheFactory::create(options);
        ASSERT_TRUE(cache.valid() && cache->isOK());
        Registry::instance()->setCache(cache.get());
    }

    static void overridePolicy(const osgEarth::CachePolicy& policy)
    {
        Registry::instance()->setOverrideCachePolicy(policy);
    }
};

// A full read that tells where its documents came from.
struct CountedRead {
    zop::DocumentSources sources;
    std::string described; // empty when the read failed

    explicit CountedRead(const std::string& location, osgDB::Options* base = nullptr)
    {
        osg::ref_ptr<osgDB::Options> options = base ? base : new osgDB::Options;
        options->setPluginData(zop::DocumentSourcesKey, &sources);
        AtlasRead read(location, options.get());
        options->removePluginData(zop::DocumentSourcesKey);
        if (read.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED && read.result.valid())
            described = describeFrame(read);
    }
};

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> sortedTargets(const std::vector<zoptest::TestHttpServer::Request>& log)
{
    std::vector<std::string> targets;
    for (const auto& request : log) targets.push_back(request.target);
    std::sort(targets.begin(), targets.end());
    return targets;
}

// Every entry of the cache folder, found on disk.
std::vector<fs::path> entries(const fs::path& root)
{
    std::vector<fs::path> found;
    if (!fs::exists(root)) return found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) found.push_back(e.path());
    return found;
}

// Where the stand-in's filesystem cache keeps the entry of a URL.
fs::path entryOf(const fs::path& root, const std::string& url)
{
    return root / "__default" / (osgEarth::toLegalFileName(url) + ".entry");
}

// The test atlas names one document it lacks (effects/fog.fx): a failure is
// never stored, so every mode but the offline ones asks for it again.
const std::string missing = "/x/base/y/effects/fog.fx";

// Cold, warm, expired, a server gone and offline: the same atlas each time,
// with the requests each mode must make and no other.
TEST_F(RemoteCache, EachModeReadsTheSameAtlasWithItsOwnRequests)
{
    useCache(cacheRoot);
    AtlasServer served;
    served.server->setAnswerDelay(20);

    CountedRead cold(served.frameUrl);
    ASSERT_FALSE(cold.described.empty());
    EXPECT_EQ(sortedRequests(*served.server), fullReadRequests); // each once
    EXPECT_GT(served.server->peakInFlight(), 1u);                // concurrently
    const unsigned stored = fullReadRequests.size() - 1;
    EXPECT_EQ(cold.sources.fetched, stored);
    EXPECT_EQ(cold.sources.fromCache, 0u);
    EXPECT_EQ(entries(cacheRoot).size(), stored);

    struct Mode {
        const char* name;
        osgEarth::CachePolicy policy;
        bool serverUp;
        std::vector<std::string> requests;
        unsigned fromCache, revalidated, stale;
    };
    osgEarth::CachePolicy fresh, expired, cacheOnly(osgEarth::CachePolicy::USAGE_CACHE_ONLY);
    // Every entry has expired, also one a revalidation touches later in the
    // test (with "now + 1" a touch in the next second made it fresh again).
    expired.minTime() = std::time(nullptr) + 24 * 3600;
    const std::vector<Mode> modes = {
        {"warm", fresh, true, {missing}, stored, 0, 0},
        {"expired", expired, true, fullReadRequests, stored, stored, 0},
        {"expired, server gone", expired, false, {}, stored, 0, stored},
        {"offline, cache only", cacheOnly, false, {}, stored, 0, 0},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        overridePolicy(mode.policy);
        if (!mode.serverUp) served.server->stop();
        served.server->clearRequests();

        CountedRead read(served.frameUrl);
        EXPECT_EQ(read.described, cold.described);
        const auto log = served.server->requestLog();
        EXPECT_EQ(sortedTargets(log), mode.requests); // each once
        if (log.size() > 1) {
            EXPECT_GT(served.server->peakInFlight(), 1u); // concurrently
        }
        // Revalidation asks whether the stored copy is still current.
        for (const auto& request : log)
            EXPECT_EQ(request.header("if-modified-since").empty(), request.target == missing) << request.target;
        EXPECT_EQ(read.sources.fromCache, mode.fromCache);
        EXPECT_EQ(read.sources.revalidated, mode.revalidated);
        EXPECT_EQ(read.sources.stale, mode.stale);
        EXPECT_EQ(read.sources.fetched, 0u);
    }
}

// An entry stored by a plain osgEarth read serves the plug-in, and the other
// way round: both use the same bin and keys.
TEST_F(RemoteCache, EntriesAreSharedWithPlainUriReads)
{
    useCache(cacheRoot);
    AtlasServer served;
    const std::string alpha = served.host() + served.path("alpha.map");
    ASSERT_TRUE(osgEarth::URI(alpha).readString().succeeded());
    ASSERT_TRUE(osgEarth::URI(served.frameUrl).readString().succeeded());
    served.server->clearRequests();

    CountedRead read(served.frameUrl);
    ASSERT_FALSE(read.described.empty());
    std::vector<std::string> rest = fullReadRequests;
    rest.erase(std::remove(rest.begin(), rest.end(), served.path("alpha.map")), rest.end());
    rest.erase(std::remove(rest.begin(), rest.end(), served.path("main.zop")), rest.end());
    EXPECT_EQ(sortedRequests(*served.server), rest);
    EXPECT_EQ(read.sources.fromCache, 2u);
    EXPECT_EQ(read.sources.fetched, rest.size() - 1); // all but the missing one

    served.server->stop();
    const osgEarth::ReadResult zeta = osgEarth::URI(served.host() + served.path("zeta.map")).readString();
    ASSERT_TRUE(zeta.succeeded());
    EXPECT_TRUE(zeta.isFromCache());
    EXPECT_EQ(zeta.getString(), fileText(atlas + "/zeta.map"));
}

// A damaged or cut entry is read as missing and fetched again, whole.
TEST_F(RemoteCache, DamagedEntriesAreFetchedAgain)
{
    useCache(cacheRoot);
    AtlasServer served;
    CountedRead cold(served.frameUrl);
    ASSERT_FALSE(cold.described.empty());

    const fs::path frame = entryOf(cacheRoot, served.frameUrl);
    const fs::path alpha = entryOf(cacheRoot, served.host() + served.path("alpha.map"));
    ASSERT_TRUE(fs::exists(frame));
    ASSERT_TRUE(fs::exists(alpha));
    fs::resize_file(frame, fs::file_size(frame) - 7);
    std::string damaged = fileText(alpha);
    damaged[damaged.size() - 3] ^= 0x20;
    std::ofstream(alpha, std::ios::binary | std::ios::trunc) << damaged;

    served.server->clearRequests();
    CountedRead again(served.frameUrl);
    EXPECT_EQ(again.described, cold.described);
    EXPECT_EQ(sortedRequests(*served.server),
              (std::vector<std::string>{served.path("alpha.map"), missing, served.path("main.zop")}));

    // Stored again: the next read asks for nothing it has.
    served.server->clearRequests();
    CountedRead warm(served.frameUrl);
    EXPECT_EQ(warm.described, cold.described);
    EXPECT_EQ(served.server->requests(), std::vector<std::string>{missing});
}

// A cache folder that cannot be made costs one warning; the read goes on.
TEST_F(RemoteCache, AnUnwritableCacheWarnsOnceAndTheReadGoesOn)
{
    AtlasServer served;
    const std::string expected = CountedRead(served.frameUrl).described;
    ASSERT_FALSE(expected.empty());

    std::ofstream(cacheRoot.string()) << "a file where the folder should be";
    useCache(cacheRoot / "cache");
    served.server->clearRequests();
    // osgEarth's warnings go to standard error.
    std::ostringstream messages;
    std::streambuf* previous = std::cerr.rdbuf(messages.rdbuf());
    CountedRead read(served.frameUrl);
    std::cerr.rdbuf(previous);

    EXPECT_EQ(read.described, expected);
    EXPECT_EQ(sortedRequests(*served.server), fullReadRequests);
    const std::string text = messages.str();
    const std::string warning = "cannot write to the cache";
    const std::string::size_type first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
}

// Serves http://atlas.invalid/ from the test atlas's folder; declines the rest.
class FolderCallback : public osgEarth::URIReadCallback {
public:
    osgEarth::ReadResult readString(const std::string& uri, const osgDB::Options*) override
    {
        const int now = ++busy;
        for (int peak = maxBusy; now > peak && !maxBusy.compare_exchange_weak(peak, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --busy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(uri);
        }
        const std::string prefix = "http://atlas.invalid/";
        if (uri.compare(0, prefix.size(), prefix) != 0)
            return osgEarth::ReadResult(osgEarth::ReadResult::RESULT_NOT_IMPLEMENTED);
        const fs::path file = fs::path(atlas) / uri.substr(prefix.size());
        if (!fs::exists(file)) return osgEarth::ReadResult(osgEarth::ReadResult::RESULT_NOT_FOUND);
        return osgEarth::ReadResult(new osgEarth::StringObject(fileText(file)));
    }
    std::mutex mutex;
    std::vector<std::string> asked;
    std::atomic<int> busy{0}, maxBusy{0};
};

TEST_F(RemoteCache, TheReadCallbackIsAskedFirstAndConcurrently)
{
    AtlasServer served;
    const std::string expected = CountedRead(served.frameUrl).described;

    osg::ref_ptr<FolderCallback> callback = new FolderCallback;
    Registry::instance()->setURIReadCallback(callback.get());

    // Documents it serves never reach a server (there is none).
    CountedRead fromCallback("http://atlas.invalid/main.zop");
    EXPECT_FALSE(fromCallback.described.empty());
    EXPECT_EQ(callback->asked.size(), fullReadRequests.size());
    EXPECT_GT(callback->maxBusy.load(), 1);

    // Documents it declines are read as without it.
    callback->asked.clear();
    served.server->clearRequests();
    EXPECT_EQ(CountedRead(served.frameUrl).described, expected);
    EXPECT_EQ(callback->asked.size(), fullReadRequests.size());
    EXPECT_EQ(sortedRequests(*served.server), fullReadRequests);

    // It is asked for local documents too.
    callback->asked.clear();
    EXPECT_FALSE(CountedRead(atlas + "/main.zop").described.empty());
    EXPECT_EQ(callback->asked.size(), fullReadRequests.size());
}

// Points http://atlas.invalid/ at the test server.
class Rewriter : public osgEarth::URLRewriter {
public:
    explicit Rewriter(const std::string& host) : host_(host) {}
    std::string rewrite(const std::string& url) override
    {
        const std::string prefix = "http://atlas.invalid/";
        return url.compare(0, prefix.size(), prefix) == 0 ? host_ + "/" + url.substr(prefix.size()) : url;
    }

private:
    std::string host_;
};

// Adds a header to every transfer, as applications add credentials.
class HeaderHandler : public osgEarth::CurlConfigHandler {
public:
    HeaderHandler() { headers_ = curl_slist_append(nullptr, "X-Atlas-Client: field-kit"); }
    ~HeaderHandler() override { curl_slist_free_all(headers_); }
    void onInitialize(void* handle) override
    {
        ++initialized;
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_HTTPHEADER, headers_);
    }
    void onGet(void*) override { ++gets; }
    std::atomic<int> initialized{0}, gets{0};

private:
    curl_slist* headers_;
};

// The client's settings reach the server on every request of the read.
TEST_F(RemoteCache, TheClientSettingsReachTheServer)
{
    AtlasServer served;
    const std::string expected = CountedRead(served.frameUrl).described;
    const std::string invalidFrame = "http://atlas.invalid/x/base/y/main.zop";

    struct Case {
        const char* name;
        std::function<void()> set;
        std::string location;
        std::function<void(const zoptest::TestHttpServer::Request&)> check;
    };
    osg::ref_ptr<HeaderHandler> handler = new HeaderHandler;
    std::unique_ptr<zoptest::TestHttpServer> proxy;
    std::unique_ptr<ScopedEnv> env1, env2;
    const std::vector<Case> cases = {
        {"URL rewriter", [&] { osgEarth::HTTPClient::setURLRewriter(new Rewriter(served.host())); }, invalidFrame,
         [](const auto&) {}},
        {"user agent set in code", [] { osgEarth::HTTPClient::setUserAgent("AtlasViewer/3"); }, served.frameUrl,
         [](const auto& r) { EXPECT_EQ(r.header("user-agent"), "AtlasViewer/3"); }},
        {"user agent from the environment",
         [&] {
             osgEarth::HTTPClient::setUserAgent("AtlasViewer/3");
             env1.reset(new ScopedEnv("OSGEARTH_USERAGENT", "FieldKit/1"));
         },
         served.frameUrl, [](const auto& r) { EXPECT_EQ(r.header("user-agent"), "FieldKit/1"); }},
        {"curl configuration handler", [&] { osgEarth::HTTPClient::setCurlConfighandler(handler.get()); },
         served.frameUrl, [](const auto& r) { EXPECT_EQ(r.header("x-atlas-client"), "field-kit"); }},
        {"proxy from the environment",
         [&] {
             proxy.reset(new zoptest::TestHttpServer(served.root.string()));
             ASSERT_TRUE(proxy->start());
             env1.reset(new ScopedEnv("OSG_CURL_PROXY", "127.0.0.1"));
             env2.reset(new ScopedEnv("OSG_CURL_PROXYPORT", std::to_string(proxy->port())));
         },
         invalidFrame,
         [](const auto& r) { EXPECT_EQ(r.target.compare(0, 21, "http://atlas.invalid/"), 0) << r.target; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        served.server->clearRequests();
        c.set();
        CountedRead read(c.location);
        zoptest::TestHttpServer& seen = proxy ? *proxy : *served.server;
        if (c.location == served.frameUrl)
            EXPECT_EQ(read.described, expected);
        else
            EXPECT_FALSE(read.described.empty());
        const auto log = seen.requestLog();
        EXPECT_EQ(log.size(), fullReadRequests.size());
        for (const auto& request : log) c.check(request);
        TearDown();
        env1.reset();
        env2.reset();
        proxy.reset();
    }
    EXPECT_EQ(handler->gets.load(), static_cast<int>(fullReadRequests.size()));
    EXPECT_EQ(handler->initialized.load(), static_cast<int>(fullReadRequests.size()));
}

} // namespace
