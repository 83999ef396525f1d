// Whole reads through osgDB of atlases written by someone hostile: style
// scripts that loop, exhaust memory or multiply their includes, and served
// documents that name files on this machine. Each read still answers
// FILE_LOADED with everything else intact, in bounded time and memory.
#include "ReadsTestSupport.h"
#include "zop/MapFrame.h"

#include <TestHttpServer.h>
#include <osgDB/Registry>
#include <osgEarth/Cache>
#include <osgEarth/CachePolicy>
#include <osgEarth/Registry>
#include <osgEarthDrivers/cache_filesystem/FileSystemCache>
#include <zop/Notify.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using zoptest::MessageCapture;

namespace {

// One timed read and its outcome. The constructor does the reading, and result and info stay null
// when the read gave no MapFrameResult. Members are destroyed in reverse order, so the frame info
// goes before the result that holds the map node.
struct Read {
    osgDB::ReaderWriter::ReadResult::ReadStatus status = osgDB::ReaderWriter::ReadResult::NOT_IMPLEMENTED;
    osg::ref_ptr<zop::MapFrameResult> result;
    std::unique_ptr<zop::MapFrameInfo> info; // the receiver owns it
    std::chrono::steady_clock::duration took{};

    explicit Read(const std::string& location)
    {
        const auto start = std::chrono::steady_clock::now();
        osgDB::ReaderWriter::ReadResult read = osgDB::Registry::instance()->readObject(location, nullptr);
        took = std::chrono::steady_clock::now() - start;
        status = read.status();
        // The ref_ptr takes its reference while the local ReadResult still holds the object; a raw
        // pointer could dangle once the constructor returns.
        result = dynamic_cast<zop::MapFrameResult*>(read.getObject());
        if (result.valid()) info.reset(result->frameInfo);
    }

    // Model layer name -> its style script ("-" when the layer has none).
    std::map<std::string, std::string> modelStyles() const
    {
        // Needs a valid result and map node. The map is keyed by layer name, so two layers of one
        // name would count as one.
        std::map<std::string, std::string> styles;
        osgEarth::ModelLayerVector models;
        result->mapNode->getMap()->getModelLayers(models);
        for (const auto& layer : models) {
            const osgEarth::Config conf = layer->getModelLayerOptions().getConfig();
            styles[layer->getName()] = conf.hasChild("styles") ? conf.child("styles").child("script").value() : "-";
        }
        return styles;
    }

    std::vector<std::string> imageLayers() const
    {
        osgEarth::ImageLayerVector images;
        result->mapNode->getMap()->getImageLayers(images);
        std::vector<std::string> names;
        for (const auto& layer : images) names.push_back(layer->getName());
        return names;
    }
};

// A folder under the system's temporary directory that lives as long as the object. The process id
// in its name keeps test processes that run at the same time apart.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("zop-" + name + "-" + std::to_string(::getpid())))
    {
        // A crashed run with the same process id could have left files here that would mix with
        // this test's.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        // The error_code overload reports failure instead of throwing; an exception leaving a
        // destructor would end the whole test process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void write(const std::string& name, const std::string& text) const
    {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A map whose two model layers use the style of the same name.
std::string styledMap(const std::string& style)
{
    // For 'good' this gives the layers good-a and good-b. The style belongs to the map, so both
    // layers depend on one script and its failure must show on both.
    return "{ styles: '" + style +
           "', layers: [\n"
           "  { name: '" +
           style +
           "-a', type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: 'a.geojson' } },\n"
           "  { name: '" +
           style + "-b', type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: 'b.geojson' } } ] }\n";
}

size_t count(const std::vector<std::pair<int, std::string>>& messages, const std::string& start)
{
    size_t n = 0;
    // With position 0, rfind can match at the very start and nowhere else, so this tests for a
    // prefix without scanning the rest of a long message.
    for (const auto& m : messages) n += m.second.rfind(start, 0) == 0;
    return n;
}

long peakRssKiB()
{
    // On Linux ru_maxrss is in KiB. It is the high-water mark of the whole process, so memory used
    // by earlier tests in the same run counts too.
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

TEST(HostileRead, EachHostileStyleFailsAloneAndTheReadGoesOn)
{
    // Style name -> script, and how its failure must read.
    const struct {
        const char* name;
        // An empty script marks the case whose text is generated below from include lines. In
        // resulttostring the script's own code ends normally; the loop starts when its last value,
        // ({}), is turned into text. In doublings one character doubled 30 times would be
        // 1,073,741,824 characters.
        std::string script;
        // Matched as the start of the text after the report's first line, so a shorter entry
        // accepts more endings: 'Script ' leaves open which limit stops arrayjoin, while repeat
        // has to name the memory limit.
        const char* message;
    } cases[] = {
        {"throwtostring", "throw { toString: function () { for (;;) {} } };", "a thrown value that is not an Error"},
        {"messagegetter",
         "var e = new Error('x');\nObject.defineProperty(e, 'message', { get: function () { for (;;) {} } });\nthrow "
         "e;",
         "Error: (message not readable)"},
        {"objecttostring", "Object.prototype.toString = function () { for (;;) {} };\nthrow {};",
         "a thrown value that is not an Error"},
        {"resulttostring", "Object.prototype.toString = function () { for (;;) {} };\n({})", "Script ran too long"},
        {"arrayjoin", "new Array(1e9).join('x')", "Script "},
        {"repeat", "'x'.repeat(1e9)", "Script stopped: it needed more memory than the limit of 128 MiB"},
        {"doublings", "var s = 'x';\nfor (var i = 0; i < 30; i++) s += s;\ns.length", "Script stopped"},
        {"includes", std::string(), "the script is longer than 8 MiB with its includes"},
    };

    TempFolder atlas("hostile-styles");
    std::string maps = "{ name: 'good', local: true }";
    for (const auto& c : cases) {
        atlas.write(std::string(c.name) + ".map", styledMap(c.name));
        std::string script = c.script;
        // A thousand includes of a file just over 1 MiB ask for about 1 GiB of text. Eight already
        // pass the limit: 8 times 1,048,589 bytes is 8,388,712, against 8,388,608 for 8 MiB.
        if (script.empty())
            for (int i = 0; i < 1000; ++i) script += "// @include \"lib/big\"\n";
        atlas.write(std::string(c.name) + ".style", script);
        maps += std::string(", { name: '") + c.name + "', local: true }";
    }
    atlas.write("lib/big.js", std::string(1024 * 1024, ' ') + "var big = 1;\n");
    atlas.write("good.map", styledMap("good"));
    atlas.write("good.style", "// @include \"util/style\"\nfunction good_style() { return style({ fill: 'red' }); }\n");
    atlas.write("main.zop", "{ frame: { maps: [ " + maps + " ] } }\n");

    MessageCapture capture(zop::NOTIFY_ERROR);
    Read read(atlas / "main.zop");
    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    ASSERT_TRUE(read.result.valid() && read.result->mapNode.valid());

    const std::map<std::string, std::string> styles = read.modelStyles();
    // Eight failing maps and the good one, with two layers each, make 18 names: a failed style
    // must not remove its layers from the map.
    ASSERT_EQ(styles.size(), 2 * (std::size(cases) + 1));
    EXPECT_NE(styles.at("good-a").find("function good_style()"), std::string::npos);
    EXPECT_EQ(styles.at("good-a"), styles.at("good-b"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styles.at(std::string(c.name) + "-a"), "-");
        EXPECT_EQ(styles.at(std::string(c.name) + "-b"), "-");
        // Run once, reported for each of the two layers.
        const std::string report = std::string("[zop]* can't compile styles file '") + c.name + "'\n" + c.message;
        EXPECT_EQ(count(capture.messages, report), 2u);
    }
    // Sixteen reports, two for each of the eight cases, and no others, so the good style must not
    // report an error.
    EXPECT_EQ(capture.messages.size(), 2 * std::size(cases));
    for (const auto& m : capture.messages) EXPECT_LT(m.second.size(), 4300u);

    // About one time limit per looping style, not one per layer; memory near
    // one heap's cap, not the gigabytes the scripts ask for.
    EXPECT_LT(read.took, std::chrono::seconds(60));
    EXPECT_LT(peakRssKiB(), 1024L * 1024L);
}

TEST(HostileRead, ServedDocumentsCannotNameLocalFiles)
{
    TempFolder local("hostile-local");
    // The contents make a wrong read visible: 'secret' would appear among the image layers, and
    // evil.js in the script of 'houses'.
    local.write("secret.map", "{ layers: [ { name: 'secret', type: 'image', driver: 'gdal', url: 's.tif' } ] }");
    local.write("evil.js", "var evil = 1;");

    TempFolder served("hostile-served");
    served.write("atlas/main.zop", "{ frame: { maps: [ { name: 'plain' }, { name: '" + (local / "secret") +
                                       "' }, { name: 'file://" + (local / "secret") + "' } ] } }");
    served.write("atlas/plain.map",
                 "{ styles: 'plain', layers: [ { name: 'relief', type: 'image', driver: 'gdal', url: 'r.tif' },\n"
                 "  { name: 'houses', type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: "
                 "'h.geojson' } } ] }");
    served.write("atlas/plain.style",
                 "// @include \"" + (local / "evil") + "\"\n// @include \"lib/fine\"\nfunction plain_style() {}\n");
    served.write("atlas/lib/fine.js", "var fine = 1;");

    // The server is declared after the folder it serves, so it is destroyed before that folder is
    // removed.
    zoptest::TestHttpServer server(served.path.string());
    ASSERT_TRUE(server.start());
    MessageCapture capture(zop::NOTIFY_DEBUG);
    Read read(server.url("/atlas/main.zop"));
    ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    ASSERT_TRUE(read.result.valid() && read.result->mapNode.valid());

    // The served map and its style are read; the local ones are not.
    EXPECT_EQ(read.imageLayers(), std::vector<std::string>{"relief"});
    // Included text takes the place of its include line and the line's newline stays. The refused
    // include therefore leaves an empty line, followed by the text of lib/fine.
    EXPECT_EQ(read.modelStyles().at("houses"), "\nvar fine = 1;\nfunction plain_style() {}\n");
    // Refused maps still get a record, so the frame lists all three.
    ASSERT_EQ(read.info->maps.size(), 3u);
    EXPECT_EQ(count(capture.messages, "[zop]  refused '" + (local / "secret.map") + "'"), 1u);
    EXPECT_EQ(count(capture.messages, "[zop]  refused 'file://" + (local / "secret.map") + "'"), 1u);
    EXPECT_EQ(count(capture.messages, "[zop]  refused '" + (local / "evil.js") + "'"), 1u);

    // A frame on disk may still name local documents by absolute path.
    local.write("main.zop", "{ frame: { maps: [ { name: '" + (local / "secret") + "', local: true } ] } }");
    // The same secret.map is read here, which shows that the refusals above depend on where the
    // frame came from and not on an unreadable file.
    Read fromDisk(local / "main.zop");
    ASSERT_EQ(fromDisk.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    EXPECT_EQ(fromDisk.imageLayers(), std::vector<std::string>{"secret"});
}

// A served frame read from osgEarth's cache is still a served frame: online
// or offline, the documents it names on this machine are not read, and
// nothing of them reaches the cache.
TEST(HostileRead, ServedDocumentsCannotNameLocalFilesThroughTheCache)
{
    TempFolder local("hostile-cached-local");
    local.write("secret.map", "{ layers: [ { name: 'secret', type: 'image', driver: 'gdal', url: 's.tif' } ] }");
    TempFolder served("hostile-cached-served");
    served.write("atlas/main.zop",
                 "{ frame: { maps: [ { name: 'plain' }, { name: '" + (local / "secret") + "' } ] } }");
    served.write("atlas/plain.map", "{ layers: [ { name: 'relief', type: 'image', driver: 'gdal', url: 'r.tif' } ] }");
    TempFolder cacheRoot("hostile-cache");

    // The cache and the policy override set below live in the process-wide registry, hence the
    // erase here and the matching one at the end.
    osgEarth::Registry::instance(true);
    osgEarth::Drivers::FileSystemCacheOptions options;
    options.rootPath() = cacheRoot.path.string();
    osgEarth::Registry::instance()->setCache(osgEarth::CacheFactory::create(options));

    zoptest::TestHttpServer server(served.path.string());
    ASSERT_TRUE(server.start());
    const std::string frame = server.url("/atlas/main.zop");
    // The order matters: the online pass fills the cache that the offline pass has to rely on.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline, cache only" : "online");
        if (offline) {
            server.stop();
            osgEarth::Registry::instance()->setOverrideCachePolicy(osgEarth::CachePolicy::CACHE_ONLY);
        }
        // A new capture for each pass, so that one refusal is expected in each and not one in
        // total.
        MessageCapture capture(zop::NOTIFY_DEBUG);
        Read read(frame);
        ASSERT_EQ(read.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_EQ(read.imageLayers(), std::vector<std::string>{"relief"});
        EXPECT_EQ(count(capture.messages, "[zop]  refused '" + (local / "secret.map") + "'"), 1u);
    }
    size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cacheRoot.path)) {
        if (!entry.is_regular_file()) continue;
        ++stored;
        // This searches the whole path, so the cache root's own name must not contain 'secret'
        // either.
        EXPECT_EQ(entry.path().string().find("secret"), std::string::npos) << entry.path();
    }
    // The count also catches an entry whose file name doesn't show the location it came from.
    EXPECT_EQ(stored, 2u); // the frame and the served map
    osgEarth::Registry::instance(true);
}

} // namespace
