// Configuration sources: document names turned into locations beside the
// frame document, fetched locally or over HTTP.
#include "ConfigCatalog.h"
#include "ConfigReader.h"

#include <TestHttpServer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first because an output stream creates only the file itself.
// Binary mode keeps the bytes exactly as given, which the byte order mark checks depend on. The
// temporary stream closes at the end of its statement, so the text can be read back once this
// returns.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using ReadOperation = void (zop::ConfigReader::*)(const char*, std::string&);

// The pointer to member lets one loop drive all five read calls. `file` does double duty: it says
// where a test writes the document and forms the end of the text expected back.
struct LocationCase {
    const char* what;
    ReadOperation read;
    const char* name;
    const char* file; // relative to the frame's folder
};

// Row order matters: the byte order mark test pairs these rows by index with its own list of kinds
// and takes row 3 as the style. Options and effects gain a folder as well as an extension ("sky"
// becomes "effects/sky.fx"), while the other kinds gain only the extension, so "roads/main"
// becomes "roads/main.style".
const LocationCase locationCases[] = {
    {"map", &zop::ConfigReader::readMap, "base", "base.map"},
    {"options", &zop::ConfigReader::readOptions, "default", "options/default.opt"},
    {"effect", &zop::ConfigReader::readEffect, "sky", "effects/sky.fx"},
    {"style", &zop::ConfigReader::readStyle, "roads/main", "roads/main.style"},
    {"script", &zop::ConfigReader::readScript, "util/style", "util/style.js"},
};

// Gives each test its own folder tree. The frames folder sits two levels below `root`, so a name
// that climbs with "../" still lands inside the tree that is removed afterwards.
class LocalSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps simultaneous runs apart and the test name keeps tests of one
        // process apart.
        root = fs::temp_directory_path() / ("zop_sources_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        frames = root / "data" / "frames";
        fs::create_directories(frames);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path frames;
};

TEST_F(LocalSource, LocationsBesideTheFrame)
{
    for (const LocationCase& c : locationCases) writeFile(frames / c.file, std::string("text of ") + c.file);
    // Same names in the wrong places must not be picked up.
    writeFile(frames / "default.opt", "wrong");
    writeFile(frames / "sky.fx", "wrong");

    // The frame document is not written here: its path alone is enough to place the others. The
    // reader receives the context's address, so the context is declared first and outlives it.
    osgEarth::URIContext context((frames / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);
    for (const LocationCase& c : locationCases) {
        // Starting from a non-empty string shows that a read replaces the old text rather than
        // appending to it.
        std::string out = "previous";
        (source.*c.read)(c.name, out);
        EXPECT_EQ(std::string("text of ") + c.file, out) << c.what;
    }
}

TEST_F(LocalSource, GatheredDocumentsCanBeAskedForAgain)
{
    // Map documents are handed over rather than kept once gathered: a second
    // ask must still give the text, and a missing one its failure.
    for (const LocationCase& c : locationCases) writeFile(frames / c.file, std::string("text of ") + c.file);
    osgEarth::URIContext context((frames / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);
    source.prefetch({{zop::DocumentKind::Map, "base"}, {zop::DocumentKind::Map, "absent"}});
    for (int ask = 1; ask <= 2; ++ask) {
        std::string out;
        source.readMap("base", out);
        EXPECT_EQ("text of base.map", out) << "ask " << ask;
        // `read` is used here instead of `readMap` because its returned document carries the
        // failure along with the text.
        const zop::Document absent = source.read(zop::DocumentKind::Map, "absent");
        EXPECT_EQ("", absent.text) << "ask " << ask;
        EXPECT_FALSE(absent.failure.empty()) << "ask " << ask;
    }
}

TEST_F(LocalSource, EveryKindIsReadWithoutItsByteOrderMark)
{
    // Editors write one; only the first is dropped, and only at the start.
    const std::string bom = "\xEF\xBB\xBF";
    // With two marks in front and one behind, dropping exactly one leading mark must leave mark,
    // "text", mark. Stripping too many, or touching the end, would change that result.
    for (const LocationCase& c : locationCases) writeFile(frames / c.file, bom + bom + "text" + bom);
    // A mark only at the end must survive and must not set the `byteOrderMark` flag.
    writeFile(frames / "plain.map", "text" + bom);
    osgEarth::URIContext context((frames / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);
    const zop::DocumentKind kinds[] = {zop::DocumentKind::Map, zop::DocumentKind::Options, zop::DocumentKind::Effect,
                                       zop::DocumentKind::Style, zop::DocumentKind::Script};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const zop::Document read = source.read(kinds[i], locationCases[i].name);
        EXPECT_EQ(read.text, bom + "text" + bom) << locationCases[i].what;
        EXPECT_TRUE(read.byteOrderMark) << locationCases[i].what;
    }
    std::string out;
    source.readStyle(locationCases[3].name, out);
    EXPECT_EQ(out, bom + "text" + bom) << "the reads by name too";
    const zop::Document plain = source.read(zop::DocumentKind::Map, "plain");
    EXPECT_EQ(plain.text, "text" + bom);
    EXPECT_FALSE(plain.byteOrderMark);
}

TEST_F(LocalSource, MissingDocumentEmptiesTheText)
{
    osgEarth::URIContext context((frames / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);
    // The old text has to be cleared, or a caller reusing its string would take the previous
    // document for the missing one.
    for (const LocationCase& c : locationCases) {
        std::string out = "previous";
        (source.*c.read)("absent", out);
        EXPECT_EQ("", out) << c.what;
    }
}

TEST_F(LocalSource, NameIsInsertedUnchanged)
{
    // From data/frames, "../shared/world" plus ".map" leads to data/shared/world.map. The absolute
    // name used below replaces the frame's folder altogether.
    writeFile(root / "data" / "shared" / "world.map", "shared world");
    writeFile(root / "abs.map", "absolute");
    osgEarth::URIContext context((frames / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);

    std::string out;
    source.readMap("../shared/world", out);
    EXPECT_EQ("shared world", out);
    source.readMap((root / "abs").string().c_str(), out);
    EXPECT_EQ("absolute", out);
}

TEST_F(LocalSource, LocationsResolveAsTheFramesPathDoes)
{
    // The frame is reached through a linked folder: every location, plain or
    // not, must be what resolving it against the frame gives.
    writeFile(frames / "main.zop", "{}");
    fs::create_directory_symlink(frames, root / "linked");
    osgEarth::URIContext context((root / "linked" / "main.zop").string());
    ZOPOSGEarthConfigReader source(&context);
    for (const char* name : {"base", "sub/dir/x", "../shared/world", "./here", "a//b", "a/./b", "x:y", "a\\b"}) {
        const std::string location = source.read(zop::DocumentKind::Map, name).location;
        EXPECT_EQ(osgEarth::URI(std::string(name) + ".map", context).full(), location) << name;
        // The location must name the real folder, not the link. The test's own name is part of
        // `root`, so renaming the test to contain "linked" would make this check fail.
        EXPECT_EQ(location.find("linked"), std::string::npos) << name;
    }

    // Plain means non-empty and relative, with no empty, "." or ".." component, no drive prefix
    // and no backslash. Dots inside a component do no harm, so "a..b" and ".hidden" still count as
    // plain.
    const std::pair<const char*, bool> plain[] = {
        {"base.map", true}, {"a/b.map", true}, {"", false},     {"/abs.map", false}, {"a//b", false},   {"./a", false},
        {"a/..", false},    {"a/", false},     {"c:/a", false}, {"a\\b", false},     {".hidden", true}, {"a..b", true}};
    for (const auto& c : plain) EXPECT_EQ(c.second, zop::isPlainRelative(c.first)) << c.first;
}

class HttpSource : public LocalSource {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it fills in `root`, which the server then serves.
        // The URL path /data/frames therefore matches the `frames` folder on disk.
        LocalSource::SetUp();
        server.setRoot(root.string());
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        // The server stops before the folder it serves is deleted.
        server.stop();
        LocalSource::TearDown();
    }

    zoptest::TestHttpServer server;
};

TEST_F(HttpSource, LocationsBesideTheFrameOnTheServer)
{
    for (const LocationCase& c : locationCases) writeFile(frames / c.file, std::string("served ") + c.file);

    osgEarth::URIContext context(server.url("/data/frames/main.zop"));
    ZOPOSGEarthConfigReader source(&context);
    for (const LocationCase& c : locationCases) {
        std::string out;
        (source.*c.read)(c.name, out);
        EXPECT_EQ(std::string("served ") + c.file, out) << c.what;
        // A count of one also rules out a repeated fetch of the same document.
        EXPECT_EQ(1u, server.requestCount(std::string("/data/frames/") + c.file)) << c.what;
    }
}

// Whatever a failed fetch carries (an error page) is not the document.
TEST_F(HttpSource, FailedFetchEmptiesTheText)
{
    // Both error bodies look like map documents, so only the status can tell the reader to discard
    // them. The third name, "absent", has neither a route nor a file.
    server.addRoute("/data/frames/denied.map", 403, "{layers: [{name: 'error page'}]}");
    server.addRoute("/data/frames/broken.map", 500, "{layers: []}");
    osgEarth::URIContext context(server.url("/data/frames/main.zop"));
    ZOPOSGEarthConfigReader source(&context);

    for (const char* name : {"denied", "broken", "absent"}) {
        std::string out = "previous";
        source.readMap(name, out);
        EXPECT_EQ("", out) << name;
    }
}

// Unlike the reader tested above, which empties the string when nothing is found, this source
// never writes to it.
TEST(NullSource, LeavesTheTextAlone)
{
    zop::NullConfigReader& source = zop::NullConfigReader::instance();
    // One shared instance is what makes the pointer comparison with the catalogue's reader below
    // meaningful.
    EXPECT_EQ(&source, &zop::NullConfigReader::instance());
    for (const LocationCase& c : locationCases) {
        std::string out = "kept";
        (source.*c.read)(c.name, out);
        EXPECT_EQ("kept", out) << c.what;
    }

    // a new catalogue reads through it until a read installs its own source
    zop::ConfigCatalog catalog;
    EXPECT_EQ(&source, catalog.reader);
    EXPECT_FALSE(catalog.scriptEngine.valid());
    EXPECT_TRUE(catalog.optionsName.empty());
}

} // namespace
