// Whole reads of the test atlas through osgDB, as the viewer makes them:
// from files and from an HTTP server on 127.0.0.1, one kind of read each,
// malformed documents with their log file, and concurrent reads.
#include "AtlasTestSupport.h"
#include "ReadsTestSupport.h"
#include "zop/MapFrame.h"

#include <TestHttpServer.h>
#include <TlsFrontend.h>
#include <osgDB/Options>
#include <osgDB/Registry>
#include <zop/Notify.h>
#include <zop/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

TEST(AtlasRead, FullReadFromFiles)
{
    AtlasRead read(atlas + "/main.zop");
    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    ASSERT_TRUE(read.result.valid());
    ASSERT_TRUE(read.result->mapNode.valid());
    osgEarth::Map* map = read.result->mapNode->getMap();

    // Maps in name order, their layers in document order; "off" is disabled.
    const MapLayers layers(map);
    const auto& images = layers.images;
    const auto& elevations = layers.elevations;
    const auto& models = layers.models;
    EXPECT_EQ(layerList(images), (std::vector<std::string>{"relief", "shade (hidden)", "water", "zeta"}));
    EXPECT_EQ(layerList(elevations), (std::vector<std::string>{"dem", "height (hidden)"}));
    EXPECT_EQ(layerList(models), (std::vector<std::string>{"houses", "poi", "buoys"}));
    EXPECT_EQ(map->getMapOptions().name().get(), "test atlas");
    EXPECT_EQ(map->getMapOptions().elevationTileSize().get(), 9u);

    // Option trees as the plug-in built them (no server: locations as written),
    // written back as 2.7 does (each key a class writes re-appended; the
    // driver's options last); image layers carry the visibility they were
    // given when added, and the cache policy of a layer without a cache.
    EXPECT_EQ(describe(layerConfig(read, "relief")),
              "{visible=true,cache_policy{usage=no_cache},name=relief,type=image,url=tiles/relief/tms.xml,"
              "default_tile_size=256,driver=tms}");
    EXPECT_EQ(describe(layerConfig(read, "dem")),
              "{cache_policy{usage=no_cache},default_tile_size=32,name=dem,type=elevation,url=dem/alps.tif,"
              "default_tile_size=15,driver=gdal}");
    EXPECT_EQ(describe(layerConfig(read, "water")),
              "{visible=true,cache_policy{usage=no_cache},name=water,type=image,url=tiles/water/tms.xml,"
              "default_tile_size=256,driver=tms}");
    EXPECT_EQ(
        describe(layerConfig(read, "houses"), 40),
        "{altitude=12.5,name=houses,type=model,"
        "features{driver=tfs,format=json,url=features/houses/tfs.xml,name=houses},"
        "layout{crop_features=true,tile_size=2},"
        "styles{script=<451 chars>{language=javascript},selector{class_expr=roads_style()}},driver=feature_geom}");
    EXPECT_EQ(describe(layerConfig(read, "poi"), 40),
              "{name=poi,type=model,features{driver=ogr,url=poi/poi.shp,name=poi},"
              "styles{script=<451 chars>{language=javascript},selector{class_expr=city_style()}},driver=feature_geom}");
    EXPECT_EQ(describe(layerConfig(read, "buoys")),
              "{name=buoys,type=model,"
              "features{driver=tfsb,format=pbf,url=features/buoys/tfsb.mpb,name=buoys},driver=feature_geom}");
    const std::string script = layerConfig(read, "poi").child("styles").child("script").value();
    EXPECT_NE(script.find("require(\"style\").zop_styling;"), std::string::npos);
    EXPECT_NE(script.find("var colors = { roof: '#a33', road: '#555' };\n"), std::string::npos);

    // Records, effects (first naming wins, documents laid over), modules,
    // viewpoints.
    const std::string frame = describeFrame(read);
    for (const char* line : {
             "map alpha 111 1 0 alphadem11@1 alphahouses12@2 alphapoi13@3 alpharelief10@0\n",
             "map hidden 101 1 0 hiddenheight11@1 hiddenshade10@0\n",
             "map lake 111 1 0 lakebuoys11@1 lakewater10@0\n",
             "map off 010 1 0 offold10@0\n",
             "map zeta 111 0 0 zetazeta10@0\n",
             "effect fog\neffect sky\n",
             "external {fog{density=1},sky{color=red,density=3},panorama{extension=html,path=pano/index.html},"
             "search{extension=js,limit=20,path=search/index.js}}\n",
             "module panorama  \nmodule search  \n",
         })
        EXPECT_NE(frame.find(line), std::string::npos) << line << "\n--- in ---\n" << frame;
    ASSERT_EQ(read.result->viewpoints.size(), 2u);
    EXPECT_EQ(read.result->viewpoints[0].name().get(), "Alps");
    EXPECT_DOUBLE_EQ(read.result->viewpoints[0].focalPoint()->x(), 9.75);
    EXPECT_DOUBLE_EQ(read.result->viewpoints[0].range()->getValue(), 250000.0);
    EXPECT_EQ(read.result->viewpoints[1].name().get(), "Coast");
}

TEST(AtlasRead, FullReadOverHttpResolvesServerPaths)
{
    for (Transport transport : {Transport::Http1, Transport::Https}) {
        if (transport == Transport::Https && !zoptest::TlsFrontend::available()) continue;
        SCOPED_TRACE(transport == Transport::Https ? "https" : "http");
        AtlasServer served(transport);
        AtlasRead read(served.frameUrl);
        ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        ASSERT_TRUE(read.result.valid() && read.result->mapNode.valid());

        const std::string maps = served.host() + "/maps/base/";
        EXPECT_EQ(layerConfig(read, "relief").value("url"), maps + "tiles/relief/tms.xml");
        EXPECT_EQ(layerConfig(read, "dem").value("url"), maps + "dem/alps.tif");
        EXPECT_EQ(layerConfig(read, "houses").child("features").value("url"), maps + "features/houses/tfs.xml");
        EXPECT_EQ(layerConfig(read, "water").value("url"), "tiles/water/tms.xml"); // a local map
        EXPECT_EQ(layerConfig(read, "relief").referrer(), served.frameUrl);
        EXPECT_EQ(describe(read.result->mapNode->externalConfig().child("panorama")),
                  "panorama{extension=html,path=" + maps + "pano/index.html}");
        EXPECT_EQ(read.result->mapNode->getMap()->getNumImageLayers(), 4);
        EXPECT_EQ(read.result->mapNode->getMap()->getNumModelLayers(), 3);
        EXPECT_NE(layerConfig(read, "poi").child("styles").child("script").value().find("var colors"),
                  std::string::npos);

        // Every document the frame names is fetched once, relative to the frame.
        EXPECT_EQ(sortedRequests(*served.server), fullReadRequests);
        // Over TLS the server offers HTTP/2, and every document comes that way.
        if (served.tls) {
            const std::vector<std::string> protocols = served.tls->protocols();
            EXPECT_EQ(protocols, std::vector<std::string>(fullReadRequests.size(), "h2"));
        }
    }
}

// Documents whose server answers badly fail as missing ones do: the read is
// the same, messages included, as when they are missing, and ends within
// the timeouts with their connections closed.
TEST(AtlasRead, MisbehavingAnswersFailLikeMissingDocuments)
{
    ScopedEnv timeout("OSGEARTH_HTTP_TIMEOUT", "2");
    ScopedEnv size("OSGEARTH_MAX_DOCUMENT_SIZE", "1048576");
    using M = zoptest::TestHttpServer::Misbehaviour;
    zoptest::TestHttpServer bad;
    bad.addMisbehaviour("/stall", M::STALL_AFTER_HEADERS);
    bad.addMisbehaviour("/drip", M::DRIP);
    bad.addMisbehaviour("/cut", M::CLOSE_MIDWAY);
    bad.addMisbehaviour("/endless", M::ENDLESS_CHUNKED);
    bad.addMisbehaviour("/huge", M::HUGE_LENGTH);
    bad.addRoute("/oversized", 200, "// " + std::string(1 << 20, 'x'));
    ASSERT_TRUE(bad.start());

    const std::vector<std::pair<std::string, std::string>> redirected = {
        {"hidden.map", "/stall"}, {"off.map", "/drip"},        {"lake.map", "/cut"},
        {"zeta.map", "/endless"}, {"effects/sky.fx", "/huge"}, {"lib/colors.js", "/oversized"}};

    AtlasServer served;
    auto readWith = [&](bool misbehaving, std::string& messages) {
        for (const auto& r : redirected) {
            if (misbehaving)
                served.server->addRedirect(served.path(r.first), bad.url(r.second));
            else
                served.server->addRoute(served.path(r.first), 404, "not here");
        }
        if (misbehaving) {
            served.server->addRoute(served.path("options/default.opt"), 500, "{ name: 'error page' }");
            served.server->addRedirect(served.path("effects/fog.fx"), served.path("effects/fog.fx"));
        } else {
            served.server->addRoute(served.path("options/default.opt"), 404, "");
            served.server->addRoute(served.path("effects/fog.fx"), 404, "");
        }
        served.server->clearRequests();
        zoptest::MessageCapture capture;
        AtlasRead read(served.frameUrl);
        for (const auto& m : capture.messages) messages += std::to_string(m.first) + " " + m.second + "\n";
        EXPECT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        // Each document once (the redirect loop aside: curl gives up after ten).
        std::vector<std::string> requests = sortedRequests(*served.server);
        EXPECT_EQ(std::count(requests.begin(), requests.end(), served.path("effects/fog.fx")), misbehaving ? 11 : 1);
        requests.erase(std::unique(requests.begin(), requests.end()), requests.end());
        EXPECT_EQ(requests, fullReadRequests);
        return read.result.valid() ? describeFrame(read) : std::string();
    };

    std::string missingMessages, badMessages;
    const std::string missing = readWith(false, missingMessages);
    const auto start = std::chrono::steady_clock::now();
    const std::string misbehaving = readWith(true, badMessages);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);

    ASSERT_NE(missing.find("map alpha 111"), std::string::npos) << missing;
    EXPECT_EQ(misbehaving, missing);
    EXPECT_EQ(badMessages, missingMessages);
    for (int i = 0; i < 50 && bad.openConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bad.openConnections(), 0u);
    for (const auto& r : redirected) EXPECT_EQ(bad.requestCount(r.second), 1u) << r.second;
}

// A frame that cannot be fetched is asked for once (osgDB offers a URL to
// the reader twice).
TEST(AtlasRead, AFrameThatFailsIsRequestedOnce)
{
    AtlasServer served;
    served.server->addMisbehaviour(served.path("main.zop"), zoptest::TestHttpServer::Misbehaviour::CLOSE_MIDWAY);
    served.server->addRoute(served.path("error.zop"), 500, "{ frame: { maps: [ { name: 'alpha' } ] } }");
    for (const char* frame : {"main.zop", "error.zop"}) {
        served.server->clearRequests();
        AtlasRead read(served.host() + served.path(frame));
        EXPECT_EQ(read.status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE) << frame;
        EXPECT_EQ(served.server->requests(), std::vector<std::string>{served.path(frame)});
    }
}

TEST(AtlasRead, DescriptionAndLoadMapThroughOsgDB)
{
    AtlasServer served;
    {
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
        options->setPluginData("load_config", reinterpret_cast<void*>(1));
        AtlasRead read(served.frameUrl, options.get());
        ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        ASSERT_TRUE(read.result.valid());
        EXPECT_FALSE(read.result->mapNode.valid());
        EXPECT_EQ(describeFrame(read),
                  "map alpha 110 1 1\nmap hidden 100 1 2\nmap lake 110 1 4\nmap off 010 1 3\nmap zeta 110 0 5\n"
                  "module panorama " +
                      served.host() +
                      "/maps/base/pano/index.html html\n"
                      "module search search/index.js js\n");
    }
    {
        // The viewer's own node and frame information receive one map.
        osg::ref_ptr<osgEarth::MapNode> node = new osgEarth::MapNode();
        zop::MapFrameInfo viewerInfo;
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
        options->setPluginStringData("load_map", "hidden");
        options->setPluginStringData("zop::visible", "true");
        options->setPluginData("osgEarth::MapNode", node.get());
        options->setPluginData("zop::MapFrameInfo", &viewerInfo);
        AtlasRead read(served.frameUrl, options.get());
        ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_EQ(read.info->maps.size(), 5u);
        const MapLayers layers(node->getMap());
        EXPECT_EQ(layerList(layers.images), std::vector<std::string>{"shade"});
        EXPECT_EQ(layerList(layers.elevations), std::vector<std::string>{"height"});
        ASSERT_EQ(viewerInfo.maps.count("hidden"), 1u);
        EXPECT_TRUE(viewerInfo.maps.at("hidden")->visible);
        EXPECT_EQ(describe(node->getMap()->getImageLayerAt(0)->getImageLayerOptions().getConfig()),
                  "{visible=true,cache_policy{usage=no_cache},name=shade,type=image,url=" + served.host() +
                      "/maps/base/shade.tif,default_tile_size=256,driver=gdal}");
    }
}

TEST(AtlasRead, MalformedDocumentsAreReportedInTheLogFile)
{
    const fs::path log = fs::temp_directory_path() / ("zop-reads-" + std::to_string(::getpid()) + ".log");
    zop::setLoggingFilename(log.string().c_str());
    const zop::NotifySeverity level = zop::getNotifyLevel();
    zop::setNotifyLevel(zop::NOTIFY_DEBUG);
    AtlasRead read(atlas + "/faults.zop");
    zop::setNotifyLevel(level);

    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    ASSERT_TRUE(read.result.valid() && read.result->mapNode.valid());
    osgEarth::Map* map = read.result->mapNode->getMap();
    EXPECT_EQ(map->getMapOptions().name().get(), "partial"); // read before the options' fault

    // Only the usable entries of "ugly" are built; styled layers come without styles.
    EXPECT_EQ(describeFrame(read).substr(describeFrame(read).find("map ")),
              "map badstyle 111 1 0 badstylem10@0\n"
              "map broken 111 1 0\n"
              "map nostyle 111 1 0 nostylem110@0 nostylem211@1\n"
              "map ugly 111 1 0 uglygood10@0 uglyugly11@1\n"
              "effect haze\neffect mist\n"
              "module full  \nmodule nopath  \n");
    EXPECT_FALSE(layerConfig(read, "m1").hasChild("styles"));
    EXPECT_FALSE(layerConfig(read, "m").hasChild("styles"));
    EXPECT_EQ(describe(read.result->mapNode->externalConfig()),
              "{haze{density=4},mist{density=1},full{extension=js,path=f/},nopath{extension=html}}");

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string expected = "[zop]* can't parse options file broken\n\n"
                                 "[zop]  can't parse map 'broken'\nerror on line: 3\n\n\n"
                                 "[zop]* Style missing not found\n\n\n"
                                 "[zop]* Style missing not found\n\n\n"
                                 "[zop]* can't compile styles file 'bad'\n";
    const std::string logged = text.str();
    ASSERT_GE(logged.size(), expected.size()) << logged;
    EXPECT_EQ(logged.substr(0, expected.size()), expected);
    EXPECT_GT(logged.size(), expected.size() + 2) << "the engine's message follows";
    EXPECT_EQ(logged.substr(logged.size() - 2), "\n\n");
    std::error_code ignored;
    fs::remove(log, ignored);
}

TEST(AtlasRead, EightConcurrentReadsGetEqualResults)
{
    for (Transport transport : {Transport::Http1, Transport::Https}) {
        if (transport == Transport::Https && !zoptest::TlsFrontend::available()) continue;
        SCOPED_TRACE(transport == Transport::Https ? "https" : "http");
        AtlasServer served(transport);
        const std::string expected = describeFrame(AtlasRead(served.frameUrl));
        ASSERT_NE(expected.find("map alpha 111"), std::string::npos);

        std::string described[8];
        std::thread readers[8];
        for (int i = 0; i < 8; ++i) {
            readers[i] = std::thread([&, i] {
                AtlasRead read(served.frameUrl);
                if (read.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED && read.result.valid())
                    described[i] = describeFrame(read);
            });
        }
        for (auto& reader : readers) reader.join();
        for (const std::string& d : described) EXPECT_EQ(d, expected);
        EXPECT_EQ(served.server->requestCount(served.path("main.zop")), 9u);
        EXPECT_EQ(served.server->requestCount(served.path("lib/colors.js")), 9u);
    }
}

// Reads per thread of the repeated concurrent reads: a few in the normal
// suite; scripts/tsan.sh asks for 300 under ThreadSanitizer.
int concurrentReadsPerThread()
{
    const char* text = std::getenv("ZOP_CONCURRENT_READS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 3;
}

// Eight threads read the atlas again and again, from files and over HTTP:
// each read gets what a read alone gets.
TEST(AtlasRead, ConcurrentRepeatedReadsGetEqualResults)
{
    const int reads = concurrentReadsPerThread();
    AtlasServer served;
    for (const std::string& frame : {atlas + "/main.zop", served.frameUrl}) {
        SCOPED_TRACE(frame);
        const std::string expected = describeFrame(AtlasRead(frame));
        ASSERT_NE(expected.find("map alpha 111"), std::string::npos);

        int differing[8] = {};
        std::thread readers[8];
        for (int i = 0; i < 8; ++i) {
            readers[i] = std::thread([&, i] {
                for (int n = 0; n < reads; ++n) {
                    AtlasRead read(frame);
                    const bool loaded = read.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED;
                    if (!loaded || !read.result.valid() || describeFrame(read) != expected) ++differing[i];
                }
            });
        }
        for (auto& reader : readers) reader.join();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(differing[i], 0) << "reads of thread " << i;
    }
    EXPECT_EQ(served.server->requestCount(served.path("main.zop")), 1u + 8u * reads);
}

// Connections stay open between reads: the map loaded after a full read
// comes over the connections the full read opened.
TEST(AtlasRead, ReadsOfOneProcessReuseConnections)
{
    // One connection per host: then the figures do not depend on timing.
    ScopedEnv one("OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST", "1");
    AtlasServer served;
    AtlasRead full(served.frameUrl);
    ASSERT_EQ(full.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    const size_t connections = served.server->connectionCount();
    EXPECT_EQ(connections, 1u); // the frame and its documents share it

    osg::ref_ptr<osgEarth::MapNode> node = new osgEarth::MapNode();
    zop::MapFrameInfo viewerInfo;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    options->setPluginStringData("load_map", "alpha");
    options->setPluginData("osgEarth::MapNode", node.get());
    options->setPluginData("zop::MapFrameInfo", &viewerInfo);
    served.server->clearRequests();
    AtlasRead load(served.frameUrl, options.get());
    ASSERT_EQ(load.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    EXPECT_EQ(node->getMap()->getNumModelLayers(), 2);
    EXPECT_EQ(served.server->connectionCount(), connections);
    // The map's style and its include come along; nothing else is asked twice.
    EXPECT_EQ(served.server->requestCount(served.path("city.style")), 1u);
    EXPECT_EQ(served.server->requestCount(served.path("lib/colors.js")), 1u);
    EXPECT_EQ(served.server->requests().size(), fullReadRequests.size());
}

// Over HTTP/2 the frame and a level of its documents share one connection as
// far as the server allows streams on it: 150 maps (more than libcurl's
// default of 100 streams) come on the frame's connection, with no second TLS
// handshake.
TEST(AtlasRead, HttpsCarriesALevelOnOneConnection)
{
    if (!zoptest::TlsFrontend::available()) GTEST_SKIP() << "openssl or nghttpx missing";
    AtlasServer served(Transport::Https);
    const int mapCount = 150;
    std::string maps;
    for (int i = 0; i < mapCount; ++i) {
        const std::string name = "m" + std::to_string(i);
        maps += "{ name: '" + name + "' },";
        served.server->addRoute(served.path(name + ".map"), 200,
                                "{ layers: [ { name: 'img" + std::to_string(i) +
                                    "', type: 'image', driver: 'tms', url: 'tiles/" + std::to_string(i) + "' } ] }");
    }
    served.server->addRoute(served.path("many.zop"), 200, "{ frame: { maps: [ " + maps + " ] } }");

    AtlasRead read(served.host() + served.path("many.zop"));
    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    EXPECT_EQ(read.info->maps.size(), static_cast<size_t>(mapCount));
    EXPECT_EQ(served.server->requests().size(), static_cast<size_t>(mapCount + 1));
    EXPECT_EQ(served.tls->protocols(), std::vector<std::string>(mapCount + 1, "h2"));
    EXPECT_EQ(served.tls->connectionCount(), 1u);
}

// Over https the server must show a certificate the client trusts, and a
// document asked for over https never continues in the clear.
TEST(AtlasRead, HttpsNeedsATrustedCertificate)
{
    if (!zoptest::TlsFrontend::available()) GTEST_SKIP() << "openssl or nghttpx missing";
    AtlasServer served(Transport::Https);
    {
        ScopedEnv untrusted("CURL_CA_BUNDLE", served.tls->otherCaFile());
        testing::internal::CaptureStderr();
        AtlasRead read(served.frameUrl);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read.status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
        EXPECT_NE(log.find("certificate"), std::string::npos) << log;
        EXPECT_TRUE(served.server->requests().empty());
    }

    // A redirect from https to http is refused, for the frame and its documents.
    served.server->addRedirect(served.path("plain.zop"), served.server->url(served.path("main.zop")));
    AtlasRead redirected(served.host() + served.path("plain.zop"));
    EXPECT_EQ(redirected.status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
    served.server->addRedirect(served.path("alpha.map"), served.server->url(served.path("hidden.map")));
    AtlasRead read(served.frameUrl);
    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    EXPECT_EQ(read.info->maps.at("alpha")->layers.size(), 0u);
    EXPECT_EQ(served.server->requestCount(served.path("hidden.map")), 1u); // the frame's own entry only
}

// Keeps what the read reports, as text, one finding a line.
class RecordingCollector : public zop::DiagnosticCollector {
public:
    void report(const zop::Diagnostic& d) override
    {
        findings.push_back(std::string(d.severity == zop::DiagnosticSeverity::Error     ? "error"
                                       : d.severity == zop::DiagnosticSeverity::Warning ? "warning"
                                                                                        : "note") +
                           " " + d.code + " " + fs::path(d.location).filename().string() + ":" +
                           std::to_string(d.line) + ":" + std::to_string(d.column) + " " + d.subject + ": " +
                           d.message);
    }
    void documentRead(const char* location) override { documents.push_back(location); }

    std::vector<std::string> findings;
    std::vector<std::string> documents;
};

// A collector whose every call throws: the read must not notice.
class ThrowingCollector : public zop::DiagnosticCollector {
public:
    void report(const zop::Diagnostic&) override { throw std::runtime_error("collector broken"); }
    void documentRead(const char*) override { throw std::runtime_error("collector broken"); }
};

// One read with its messages at the debug level: the result as text, then
// every message delivered.
std::string readWithLog(const std::string& location, const char* kind, zop::DiagnosticCollector* collector,
                        bool errorsOnly = false)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    if (std::string(kind) == "description") options->setPluginData(zop::LoadConfigKey, reinterpret_cast<void*>(1));
    if (collector) options->setPluginData(zop::DiagnosticsKey, collector);
    if (errorsOnly) options->setPluginData(zop::DiagnosticsErrorsOnlyKey, reinterpret_cast<void*>(1));
    zoptest::MessageCapture capture(zop::NOTIFY_DEBUG);
    AtlasRead read(location, options.get());
    std::string text = std::to_string(read.status) + "\n";
    if (read.result.valid()) text += describeFrame(read);
    for (const auto& message : capture.messages) text += std::to_string(message.first) + "|" + message.second;
    return text;
}

// The errors among a full check's findings that a collector of errors alone
// (the viewer's plain read) gets too: all but members written twice, which
// only a full check looks for.
std::vector<std::string> countedErrors(const std::vector<std::string>& findings)
{
    std::vector<std::string> errors;
    for (const std::string& finding : findings)
        if (finding.rfind("error ", 0) == 0 && finding.rfind("error duplicate-member ", 0) != 0)
            errors.push_back(finding);
    return errors;
}

TEST(AtlasRead, ACollectorChangesNothingInTheRead)
{
    for (const char* frame : {"main.zop", "faults.zop"}) {
        for (const char* kind : {"full", "description"}) {
            SCOPED_TRACE(std::string(frame) + " " + kind);
            const std::string plain = readWithLog(atlas + "/" + frame, kind, nullptr);
            RecordingCollector collector;
            EXPECT_EQ(readWithLog(atlas + "/" + frame, kind, &collector), plain);
            ThrowingCollector throwing;
            EXPECT_EQ(readWithLog(atlas + "/" + frame, kind, &throwing), plain);
            if (std::string(frame) == "faults.zop") { EXPECT_FALSE(collector.findings.empty()); }
            // Errors alone: the same errors (a description's without its
            // layers'), and no documents named.
            RecordingCollector errors;
            EXPECT_EQ(readWithLog(atlas + "/" + frame, kind, &errors, true), plain);
            const std::vector<std::string> counted = countedErrors(collector.findings);
            if (std::string(kind) == "full") {
                EXPECT_EQ(errors.findings, counted);
            } else {
                for (const std::string& finding : errors.findings)
                    EXPECT_NE(std::find(counted.begin(), counted.end(), finding), counted.end()) << finding;
            }
            EXPECT_TRUE(errors.documents.empty());
            ASSERT_FALSE(collector.documents.empty());
            EXPECT_EQ(fs::path(collector.documents.front()).filename(), frame) << "the frame is read first";
        }
    }
    const std::string faults = readWithLog(atlas + "/faults.zop", "full", nullptr);
    EXPECT_NE(faults.find("can't parse map 'broken'"), std::string::npos) << "the log is really compared";
}

TEST(AtlasRead, ACollectorChangesNoRequest)
{
    AtlasServer served;
    std::vector<std::string> withCollector[2];
    for (int with = 0; with < 2; ++with) {
        served.server->clearRequests();
        RecordingCollector collector;
        readWithLog(served.frameUrl, "full", with ? &collector : nullptr);
        // Documents of one level are fetched at once: their order varies.
        withCollector[with] = served.server->requests();
        std::sort(withCollector[with].begin(), withCollector[with].end());
    }
    EXPECT_EQ(withCollector[1], withCollector[0]);
    EXPECT_EQ(withCollector[0].size(), 11u);
}

// (Server paths are left out: earlier tests of this process set a server.)
TEST(AtlasRead, FindingsOfTheFaultyFrameNameTheirDocumentAndLine)
{
    RecordingCollector collector;
    readWithLog(atlas + "/faults.zop", "full", &collector);
    readWithLog(atlas + "/faults.zop", "description", &collector);
    const std::string all = [&] {
        std::string text;
        for (const std::string& f : collector.findings) text += f + "\n";
        return text;
    }();
    for (
        const char* expected : {
            "error syntax broken.opt:4:13 options 'broken': '#' does not start a comment: the documents' comments are "
            "lines starting with //; the options before",
            "error syntax haze.fx:1:12 effect 'haze': expected a value, found '@'",
            "error not-object faults.zop:5:0 frame: an element of 'effects' is a number",
            "error not-object faults.zop:5:0 effect 'bad': the settings of effect 'bad' are a number",
            "note unreadable faults.zop:5:0 effect 'mist': effect 'mist' has no effect document",
            "error not-object faults.zop:6:0 frame: an element of 'modules' is a string",
            "error not-object faults.zop:6:0 module 'nested': the settings of module 'nested' are a number",
            "error module-incomplete faults.zop:6:0 module 'nopath': module 'nopath' has no 'path'",
            "error map-without-name faults.zop:9:0 frame: a map entry has no 'name'",
            "error syntax broken.map:3:24 map 'broken': '#' does not start a comment",
            "error not-object ugly.map:5:0 map 'ugly': an element of 'layers' is a number",
            "error missing-member ugly.map:6:0 layer 'tmsnourl' of map 'ugly': the layer has driver 'tms' but no 'url'",
            "error missing-member ugly.map:7:0 layer 'nodriver' of map 'ugly': the layer's 'features' have no 'driver'",
            "error missing-member ugly.map:8:0 layer 'tfsnourl' of map 'ugly': the layer's 'features' have no 'url'",
            "error ignored-value ugly.map:10:0 map 'ugly': the 'name' of a layer is a number",
            "error layer-type ugly.map:11:0 layer 'notype' of map 'ugly': the layer has no 'type'",
            "error model-without-features ugly.map:12:0 layer 'nofeatures' of map 'ugly'",
            "error unreadable nostyle.map:2:0 style 'missing' of map 'nostyle': cannot read the style document",
            "error style-compile bad.style:2:0 style 'bad': the style does not compile: SyntaxError",
        })
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n--- in ---\n" << all;
}

TEST(AtlasRead, AFrameThatCannotBeReadSaysWhy)
{
    RecordingCollector collector;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    options->setPluginData(zop::DiagnosticsKey, static_cast<zop::DiagnosticCollector*>(&collector));
    osgDB::ReaderWriter::ReadResult read =
        osgDB::Registry::instance()->readObject(atlas + "/nothere.zop", options.get());
    EXPECT_EQ(read.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
    EXPECT_EQ(read.message(), "no such file");
    EXPECT_EQ(collector.findings,
              std::vector<std::string>{
                  "error unreadable nothere.zop:0:0 frame: cannot read the frame document: no such file"});
    // Without a collector the result says it all the same.
    read = osgDB::Registry::instance()->readObject(atlas + "/nothere.zop", nullptr);
    EXPECT_EQ(read.message(), "no such file");

    AtlasServer served;
    read = osgDB::Registry::instance()->readObject(served.host() + "/x/base/y/nothere.zop", nullptr);
    EXPECT_EQ(read.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
    EXPECT_EQ(read.message(), "HTTP status 404");
}

} // namespace

namespace {

// Standard error of the process while it lives, as text.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture()
    {
        restore();
        std::fclose(file_);
    }
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

} // namespace

TEST(AtlasRead, TheViewersReadAndTheCheckMeetTheSameStyleFaults)
{
    // One map of model layers per case; the viewer's read (no collector)
    // and the check's (with one) run the same styles the same way: what
    // one meets, the other meets too.
    const fs::path root = fs::temp_directory_path() / ("zop-style-paths-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const struct {
        const char* style;      // the style document, or null for none
        const char* layerClass; // the layer's style class ("" for the map's)
        const char* logged;     // what the viewer's read writes ("" for nothing)
        const char* code;       // the check's finding ("" for none)
    } cases[] = {
        {"function s_style() { return {}; }", "", "", ""},
        {"function s_style( { return {}; }", "", "can't compile styles file 's'", "style-compile"},
        {"throw new Error('top');\nfunction s_style() { return {}; }", "", "can't compile styles file 's'",
         "style-compile"},
        {nullptr, "", "Style s not found", "unreadable"},
        {"", "", "Style s not found", "unreadable"},
        {"function s_style() { return feature.properties.h.toFixed(); }", "", "", "style-runtime"},
        {"function s_style() { return {}; }", "other", "", "undefined-style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style ? c.style : "(no style document)");
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "main.zop") << "{ frame: { maps: [ { name: 'm' } ] } }";
        std::ofstream(root / "m.map") << "{ styles: 's', layers: [ { name: 'l', type: 'model', driver: 'feature_geom',"
                                      << (*c.layerClass ? std::string(" style: '") + c.layerClass + "',"
                                                        : std::string())
                                      << " features: { driver: 'ogr', url: 'f.geojson' } } ] }";
        if (c.style) std::ofstream(root / "s.style") << c.style;

        const std::string frame = (root / "main.zop").string();
        const std::string viewer = readWithLog(frame, "full", nullptr);
        RecordingCollector collector;
        EXPECT_EQ(readWithLog(frame, "full", &collector), viewer) << "the check reads as the viewer does";
        std::string codes;
        for (const std::string& finding : collector.findings)
            if (finding.find(" style") != std::string::npos || finding.find("unreadable") != std::string::npos)
                codes += finding.substr(finding.find(' ') + 1,
                                        finding.find(' ', finding.find(' ') + 1) - finding.find(' ') - 1) +
                         " ";
        if (*c.logged)
            EXPECT_NE(viewer.find(c.logged), std::string::npos) << viewer;
        else
            EXPECT_EQ(viewer.find("[zop]*"), std::string::npos) << viewer;
        if (*c.code)
            EXPECT_NE(codes.find(std::string(c.code) + " "), std::string::npos) << codes;
        else
            EXPECT_EQ(codes, "") << codes;
    }
    fs::remove_all(root);
}

TEST(AtlasRead, NoFailedCheckTextReachesStandardError)
{
    // Readers probe documents instead of asking for members that may be
    // missing: faulty documents leave standard error to the plug-in's own
    // messages.
    StandardErrorCapture capture;
    for (const char* frame : {"main.zop", "faults.zop"})
        for (const char* kind : {"full", "description"}) {
            RecordingCollector collector;
            readWithLog(atlas + "/" + frame, kind, nullptr);
            readWithLog(atlas + "/" + frame, kind, &collector);
        }
    const std::string text = capture.text();
    EXPECT_EQ(text.find("[JSONXX]"), std::string::npos) << text;
}

TEST(AtlasRead, StyleFaultsAreFoundAtTheirDocumentLine)
{
    // A local map whose two model layers call s_style(); the style includes
    // the preamble and lib/c. Each style function runs once on the first
    // feature of the layers' local data (or, for data elsewhere, on a
    // feature without attributes); what it meets is found at the line of
    // the style or include, and the viewer's read says it once.
    const fs::path root = fs::temp_directory_path() / ("zop-style-lines-" + std::to_string(::getpid()));
    const std::string head = "// @include \"util/style\"\n// @include \"lib/c\"\n";
    const std::string sample = "{ \"type\": \"FeatureCollection\", \"features\": [ { \"type\": \"Feature\", "
                               "\"properties\": { \"name\": \"a\" }, \"geometry\": { \"type\": \"Point\", "
                               "\"coordinates\": [ 8, 47 ] } }, { \"type\": \"Feature\", \"properties\": {} } ] }";
    const struct {
        std::string style;
        std::string include; // lib/c.js
        bool localData;      // the layers' data: the local sample, or a served file
        const char* finding; // "severity code file:line", or "" for none
        const char* message; // part of the finding's message
        const char* said;    // the viewer's read's message (level|prefix and a part), or "" for none
    } cases[] = {
        // Runtime errors: on the layer's own feature, in the style or the include.
        {head + "function s_style() {\n  return attribute('nope').length;\n}", "", true,
         "error style-runtime s.style:4", "s_style() throws when run on the first feature of",
         "5|[zop]  " /* debug detail only */},
        {head + "function s_style() {\n  return c(attribute('name'));\n}",
         "var colors = {};\nfunction c(n) {\n  throw new RangeError('no colour for ' + n);\n}", true,
         "error style-runtime c.js:3", "RangeError: no colour for a", "5|[zop]  "},
        // A thrown value that is no Error, and a tail call into the styling
        // library: no frame of the style is left, the function's line is.
        {head + "\nfunction s_style() { throw 'no style'; }", "", true, "error style-runtime s.style:4",
         "throws when run on the first feature of", "5|[zop]  "},
        {head + "function s_style() {\n  return style(5);\n}", "", true, "error style-runtime s.style:3",
         "TypeError: style() expects", "5|[zop]  "},
        // Data elsewhere: a feature without attributes, and a warning.
        {head + "function s_style() {\n  return attribute('name').length;\n}", "", false,
         "warning style-runtime s.style:4", "a feature without attributes", "5|[zop]  "},
        {head + "function s_style() {\n  return attribute('name').length;\n}", "", true, "", "", ""},
        // A function the style does not define is not called.
        {head + "function t_style() {\n  return null.x;\n}", "", true, "error undefined-style m.map:2",
         "defines no function s_style()", ""},
        // A function that never ends is stopped by the engine's time limit.
        {head + "function s_style() { for (;;) {} }", "", true, "error style-runtime s.style:3", "Script ran too long",
         "5|[zop]  "},
        // Compile errors: the engine's script line becomes the document's.
        {head + "function s_style( {\n}", "var colors = {};", true, "error style-compile s.style:3", "(line 3)",
         "1|[zop]* "},
        {head + "function s_style() { return 1; }", "var colors = {};\nvar x = ;\n", true, "error style-compile c.js:2",
         "(line 2 of include 'lib/c')", "1|[zop]* "},
        {head + "function s_style() {\n  return 1;\n", "var colors = {};", true, "error style-compile s.style:4",
         "(line 4, end of input)", "1|[zop]* "},
        // A byte-order mark: skipped, so the preamble and the include stay.
        {"\xEF\xBB\xBF" + head + "function s_style() { return style({ fill: colors.red }); }", "var colors = {};", true,
         "note encoding s.style:1", "byte-order mark", ""},
        {head + "function s_style() { return style({ fill: colors.red }); }", "\xEF\xBB\xBFvar colors = {};", true,
         "note encoding c.js:1", "byte-order mark", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style + "\n--- lib/c ---\n" + c.include);
        fs::remove_all(root);
        fs::create_directories(root / "lib");
        fs::create_directories(root / "data");
        const std::string url = c.localData ? "data/f.geojson" : "http://127.0.0.1:9/f.geojson";
        std::ofstream(root / "main.zop") << "{ frame: { maps: [ { name: 'm', local: true } ] } }";
        std::ofstream(root / "m.map") << "{ styles: 's', layers: [\n"
                                      << "  { name: 'l', type: 'model', driver: 'feature_geom', style: 's',"
                                      << " features: { driver: 'ogr', url: '" << url << "' } },\n"
                                      << "  { name: 'l2', type: 'model', driver: 'feature_geom', style: 's',"
                                      << " features: { driver: 'ogr', url: '" << url << "' } } ] }";
        std::ofstream(root / "data" / "f.geojson") << sample;
        std::ofstream(root / "s.style") << c.style;
        std::ofstream(root / "lib" / "c.js") << c.include;

        const std::string frame = (root / "main.zop").string();
        const std::string viewer = readWithLog(frame, "full", nullptr);
        RecordingCollector collector;
        EXPECT_EQ(readWithLog(frame, "full", &collector), viewer) << "the check reads as the viewer does";
        std::vector<std::string> found;
        for (const std::string& f : collector.findings)
            if (f.find(" style-") != std::string::npos || f.find(" encoding ") != std::string::npos ||
                f.find(" undefined-style ") != std::string::npos)
                found.push_back(f);
        if (*c.finding) {
            // One finding; a layer's own (undefined-style) once for each layer.
            ASSERT_EQ(found.size(), std::string(c.finding).find("undefined") != std::string::npos ? 2u : 1u)
                << ::testing::PrintToString(found);
            EXPECT_EQ(found[0].rfind(c.finding, 0), 0u) << found[0];
            EXPECT_NE(found[0].find(c.message), std::string::npos) << found[0];
        } else {
            EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
        }
        // A style that does not compile: the viewer's log has the words it
        // always had, once for each layer that asks. What a run meets: said
        // once, though both layers ask, and at the level given.
        const size_t said = viewer.find("style 's': ");
        const size_t errors = viewer.find("|[zop]* ");
        if (c.said[0] == '1') {
            const std::string report = "1|[zop]* can't compile styles file 's'\n";
            size_t reports = 0;
            for (size_t at = viewer.find(report); at != std::string::npos; at = viewer.find(report, at + 1)) ++reports;
            EXPECT_EQ(reports, 2u) << viewer;
        } else if (*c.said) {
            ASSERT_NE(said, std::string::npos) << viewer;
            EXPECT_EQ(viewer.substr(viewer.rfind('\n', said) + 1, 9), c.said) << viewer;
            EXPECT_EQ(viewer.find("style 's': ", said + 1), std::string::npos) << viewer;
            EXPECT_NE(viewer.find(c.message, said), std::string::npos) << viewer;
        } else {
            EXPECT_EQ(said, std::string::npos) << viewer;
        }
        if (c.said[0] != '1') { EXPECT_EQ(errors, std::string::npos) << viewer; }
    }
    fs::remove_all(root);
}

TEST(AtlasRead, EveryMistakeOfATableIsFoundAtItsPlace)
{
    // One small atlas per row, beside a frame that lists the local map "m"
    // (unless the row gives its own frame): the finding the check must make,
    // with its document, line, column and code.
    const fs::path root = fs::temp_directory_path() / ("zop-mistakes-" + std::to_string(::getpid()));
    const char* frame = "{ frame: { maps: [ { name: 'm', local: true } ] } }";
    const char* layer = "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                        "    features: { driver: 'ogr', url: 'f.geojson' } } ] }";
    const struct {
        std::vector<std::pair<std::string, std::string>> files; // main.zop, m.map and f.geojson by default
        const char* expected;                                   // "severity code document:line:column"
    } rows[] = {
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'image', driver: 'tms', url: 'htps://t.example.org/x' } ] }"}},
         "error url-scheme m.map:2:0"},
        {{{"main.zop", "{ frame: { maps: [ { name: 'm' } ] } }"},
          {"m.map", "{ layers: [\n  { name: 'l', type: 'image', driver: 'xyz',\n    url: 'fle://x' } ] }"}},
         "error url-scheme m.map:3:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'image', drvier: 'tms', url: 'f.geojson' } ] }"}},
         "warning earth-option m.map:2:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'elevation', driver: 'gdal',\n    url: 'f.geojson', "
                    "interpolaton: 'bilinear' } ] }"}},
         "warning earth-option m.map:3:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom', "
                    "merge_geometery: true,\n    features: { driver: 'ogr', url: 'f.geojson' } } ] }"}},
         "warning earth-option m.map:2:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'org', url: 'f.geojson' } } ] }"}},
         "error unknown-driver m.map:3:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_gem',\n"
                    "    features: { driver: 'ogr', url: 'f.geojson' } } ] }"}},
         "error unknown-driver m.map:2:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'ogr', url: 'f.geojson',\n"
                    "      filters: { build_shape: { type: 'cirlce', radius: '5' } } } } ] }"}},
         "error shape-type m.map:4:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'ogr', url: 'f.geojson',\n"
                    "      filters: { build_shape: { type: 'circle', raduis: '5' } } } } ] }"}},
         "warning earth-option m.map:4:0"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'ogr',\n      url: 'nothere.geojson' } } ] }"}},
         "error missing-file m.map:4:0"},
        {{{"m.map", "{ layers: [\n  { type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'ogr', url: 'f.geojson' } } ] }"}},
         "warning layer-without-name m.map:2:0"},
        {{{"main.zop", "{ viewpoints: [\n  { name: 'v', long: 8, lat: 147 } ],\n  frame: { maps: [] } }"}},
         "error viewpoint-range main.zop:2:0"},
        {{{"main.zop", "{ viewpoints: [\n  { name: 'v', long: 8, lat: 47,\n    range: -5 } ], frame: { } }"}},
         "error viewpoint-range main.zop:3:0"},
        {{{"main.zop", "{ viewpoints: [\n  { name: 'v', long: 8, lat: 47, ptich: -30 } ], frame: { } }"}},
         "warning earth-option main.zop:2:0"},
        {{{"main.zop", "{ frame: { modules: [\n  { legend: { extension: 'js',\n    path: 'lib/legnd.js' } } ] } }"}},
         "error missing-file main.zop:3:0"},
        {{{"main.zop", "{ frame: { modules: [\n  { legend: { extension: 'js', path: 'htp://x/legend.js' } } ] } }"}},
         "error url-scheme main.zop:2:0"},
        {{{"main.zop", "{ frame: { maps: [ { name: 'm', local: true } ] } }"},
          {"m.map", "{ styles: 's', layers: [\n  { name: 'l', type: 'model', driver: 'feature_geom',\n"
                    "    features: { driver: 'ogr', url: 'f.geojson' } } ] }"},
          {"s.style", "// @include \"lib/a\"\nfunction s_style() { return {}; }\n"},
          {"lib/a.js", "var a = 1;\n// @include \"lib/b\"\n"}},
         "warning nested-include a.js:2:0"},
        // Text after the document, members written twice: in the frame and
        // in a map, after a trailing-comma list, with a comment after it.
        {{{"main.zop", "{ frame: { maps: [ { name: 'm', local: true }, ] } }\n// the end\n}\n"}},
         "error trailing-text main.zop:3:1"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'image', driver: 'gdal', url: 'f.geojson' },\n] } x"}},
         "error trailing-text m.map:3:5"},
        {{{"main.zop", "{ frame: { maps: [ { name: 'm', local: true } ],\n  maps: [ { name: 'm', local: true } ] } }"}},
         "error duplicate-member main.zop:2:3"},
        {{{"m.map", "{ layers: [\n  { name: 'l', type: 'image', driver: 'gdal', url: 'f.geojson', name: 'k' } ] }"}},
         "error duplicate-member m.map:2:65"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        fs::remove_all(root);
        fs::create_directories(root / "lib");
        std::map<std::string, std::string> files = {{"main.zop", frame}, {"m.map", layer}, {"f.geojson", "{}"}};
        for (const auto& file : row.files) files[file.first] = file.second;
        for (const auto& file : files) std::ofstream(root / file.first) << file.second;

        RecordingCollector collector;
        readWithLog((root / "main.zop").string(), "full", &collector);
        std::string found;
        for (const std::string& finding : collector.findings) {
            // "severity code document:line:column subject: message"
            const size_t end = finding.find(' ', finding.find(' ') + 1);
            const size_t place = finding.find(' ', end + 1);
            const std::string head = finding.substr(0, place);
            if (head == row.expected) found = finding;
        }
        std::string all;
        for (const std::string& finding : collector.findings) all += finding + "\n";
        EXPECT_FALSE(found.empty()) << all;
        // Where a name is close, the finding says which was meant.
        if (found.find("earth-option") != std::string::npos || found.find("unknown-driver") != std::string::npos ||
            found.find("shape-type") != std::string::npos || found.find("url-scheme") != std::string::npos) {
            EXPECT_NE(found.find("did you mean"), std::string::npos) << found;
        }
        // The rest of the atlas is clean: no other errors or warnings.
        for (const std::string& finding : collector.findings)
            if (finding != found && finding.compare(0, 5, "note ") != 0) ADD_FAILURE() << "also: " << finding;
        // The viewer's plain read counts the same errors.
        RecordingCollector errors;
        readWithLog((root / "main.zop").string(), "full", &errors, true);
        EXPECT_EQ(errors.findings, countedErrors(collector.findings));
    }
    fs::remove_all(root);
}

TEST(AtlasRead, EveryMissingFileIsFoundWhereverItsFolderIs)
{
    // Files of one local map in folders that are missing, present, or present
    // beside a missing one, in an order where a folder is met first through a
    // file that is there and through one that is not.
    const fs::path root = fs::temp_directory_path() / ("zop-files-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data" / "sub");
    for (const char* file : {"data/a.geojson", "data/sub/b.geojson", "c.geojson"}) std::ofstream(root / file) << "{}";
    const struct {
        const char* file;
        bool missing;
    } rows[] = {
        {"tiles/m1/x.geojson", true},   // the first file of a missing tree
        {"tiles/m2/y.geojson", true},   // the same tree, another branch
        {"tiles/m1/z.geojson", true},   // a folder already known missing
        {"data/gone.geojson", true},    // a present folder
        {"data/a.geojson", false},      // ... whose files are there
        {"data/sub/b.geojson", false},  // below a present folder
        {"data/nosub/b.geojson", true}, // a missing folder beside a present one
        // Named through a missing folder: as the system has it.
        {"tiles/../c.geojson", !fs::exists(root / "tiles/../c.geojson")},
        {"c.geojson", false},
        {"data//sub/b.geojson", false}, // a doubled separator
    };
    // One layer a line from line 2, each with its file.
    std::string map = "{ layers: [\n";
    std::set<unsigned> expected;
    for (size_t i = 0; i < std::size(rows); ++i) {
        map += "  { name: 'l" + std::to_string(i) +
               "', type: 'model', driver: 'feature_geom', features: { driver: "
               "'ogr', url: '" +
               rows[i].file + "' } },\n";
        if (rows[i].missing) expected.insert(static_cast<unsigned>(i + 2));
    }
    std::ofstream(root / "m.map") << map << "] }";
    std::ofstream(root / "main.zop") << "{ frame: { maps: [ { name: 'm', local: true } ] } }";

    RecordingCollector collector;
    const std::string log = readWithLog((root / "main.zop").string(), "full", &collector);
    std::set<unsigned> lines;
    for (const std::string& finding : collector.findings)
        if (finding.rfind("error missing-file m.map:", 0) == 0)
            lines.insert(static_cast<unsigned>(std::stoul(finding.substr(25))));
    EXPECT_EQ(lines, expected) << log;

    RecordingCollector errors;
    readWithLog((root / "main.zop").string(), "full", &errors, true);
    EXPECT_EQ(errors.findings, countedErrors(collector.findings));
    fs::remove_all(root);
}
