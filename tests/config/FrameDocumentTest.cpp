// The frame reader: map folder, viewpoints, options, effects, modules, maps.
#include "CatalogTestSupport.h"

#include <gtest/gtest.h>

using zoptest::CatalogFixture;
using zoptest::MessageCapture;

namespace {

// The panorama module's two-character path shows the map folder: with no
// server configured it resolves to "maps/" + folder + "/" + path.
std::string folderPathFor(const std::string& referrer)
{
    CatalogFixture f;
    f.readFrame("{ frame: { modules: [ { panorama: { path: 'pp' } } ] } }", referrer);
    return f.catalog.modules["panorama"].get<jsonxx::String>("path");
}

TEST(FrameDocument, MapFolderIsTheSecondOfFourOrMorePathComponents)
{
    const std::string longPath(600, 'p');
    const struct {
        std::string referrer;
        std::string expected;
    } cases[] = {
        {"https://atlas.example/x/base/y/main.zop", "maps/base/pp"},
        {"https://atlas.example/x/base/main.zop", "maps/pp"},
        {"http://atlas.example/x//base/y/main.zop", "maps/base/pp"},
        {"http://atlas.example/x/base/y/main.zop?v=1", "maps/base/pp"},
        {"atlas.example:8080/x/deep/y/z/main.zop", "maps/deep/pp"},
        {"/data/x/base/y/main.zop", "maps/pp"},        // local absolute: no host, no path
        {"C:\\data\\x\\base\\y\\main.zop", "maps/pp"}, // a drive letter reads as a host
        {"", "maps/pp"},
        {"https://atlas.example/x/base/y/" + longPath, "maps/base/pp"}, // path cut, folder intact
    };
    for (const auto& c : cases) EXPECT_EQ(folderPathFor(c.referrer), c.expected) << c.referrer;

    // A host beyond the URL syntax's limit must not overrun anything.
    folderPathFor("https://" + std::string(300, 'h') + "/x/base/y/main.zop");
}

TEST(FrameDocument, ViewpointsWithoutFrameAreAllThatIsRead)
{
    CatalogFixture f;
    f.readFrame("{ viewpoints: [ { name: 'a', lat: 1, long: 2 }, 7, { name: 'b', lat: 3, long: 4, range: 500 } ] }");

    ASSERT_EQ(f.catalog.viewpoints.size(), 2u); // the number element is skipped
    EXPECT_EQ(f.catalog.viewpoints[0].name().get(), "a");
    EXPECT_EQ(f.catalog.viewpoints[1].name().get(), "b");
    EXPECT_DOUBLE_EQ(f.catalog.viewpoints[1].focalPoint()->y(), 3.0);
    EXPECT_TRUE(f.source.requests.empty());
    EXPECT_TRUE(f.catalog.optionsName.empty());
    EXPECT_TRUE(f.catalog.mapOrder.empty());
}

TEST(FrameDocument, MalformedFrameIsUsedAsFarAsItWasRead)
{
    CatalogFixture f;
    f.source.documents["map:a"] = "{ enabled: false }";
    MessageCapture capture;
    // The failure comes after "frame" was stored; a failure inside "frame"
    // would discard the whole nested object.
    f.readFrame("{ frame: { maps: [ { name: 'a' } ] },\n viewpoints: # }");

    EXPECT_EQ(f.catalog.mapOrder, std::vector<std::string>{"a"});
    EXPECT_EQ(f.source.requests, std::vector<std::string>{"map:a"});
    EXPECT_TRUE(capture.messages.empty()); // the frame itself is never reported
}

TEST(FrameDocument, OptionsDocument)
{
    {
        CatalogFixture f;
        f.readFrame("{ frame: { options: 5 } }");
        EXPECT_TRUE(f.source.requests.empty());
        EXPECT_TRUE(f.catalog.optionsName.empty());
    }
    {
        CatalogFixture f;
        f.source.documents["options:main"] = "{ name: 'n', type: 'flat' }";
        f.readFrame("{ frame: { options: 'main' } }");
        EXPECT_EQ(f.catalog.optionsName, "main");
        EXPECT_EQ(f.catalog.options["main"].get<jsonxx::String>("type"), "flat");
    }
    {
        // A failed parse is reported and keeps the members read before it.
        CatalogFixture f;
        f.source.documents["options:bad"] = "{\n  name: 'n',\n  type: #\n}";
        MessageCapture capture;
        f.readFrame("{ frame: { options: 'bad' } }");
        EXPECT_EQ(f.catalog.optionsName, "bad");
        EXPECT_EQ(f.catalog.options["bad"].get<jsonxx::String>("name"), "n");
        EXPECT_FALSE(f.catalog.options["bad"].has<jsonxx::String>("type"));
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_EQ(capture.messages[0].first, zop::NOTIFY_ERROR);
        EXPECT_EQ(capture.messages[0].second, "[zop]* can't parse options file bad\n");
    }
    {
        // Errors switched off: nothing is written.
        CatalogFixture f;
        MessageCapture capture(static_cast<zop::NotifySeverity>(0));
        f.readFrame("{ frame: { options: 'missing' } }");
        EXPECT_TRUE(capture.messages.empty());
        EXPECT_TRUE(f.catalog.options.count("missing"));
    }
}

TEST(FrameDocument, EffectsFirstNamingWinsAndDocumentsOverrideSettings)
{
    CatalogFixture f;
    f.source.documents["effect:sky"] = "{ density: 3 }";
    f.source.documents["effect:fog"] = "{ density: "; // unparsable: silently ignored
    MessageCapture capture;
    f.readFrame("{ frame: { effects: [ { sky: { density: 2, color: 'red' }, fog: { density: 1 } },"
                " 'not an object', { sky: { density: 7 }, bad: 5, haze: { a: 1 } } ] } }");

    EXPECT_EQ(f.source.count("effect:sky"), 1u);
    EXPECT_EQ(f.source.count("effect:fog"), 1u);
    EXPECT_EQ(f.source.count("effect:bad"), 0u); // a member that is no object is skipped alone
    EXPECT_EQ(f.source.count("effect:haze"), 1u);
    EXPECT_EQ(f.catalog.effects.size(), 3u);
    EXPECT_EQ(f.catalog.effects["sky"].get<jsonxx::Number>("density"), 3);
    EXPECT_EQ(f.catalog.effects["sky"].get<jsonxx::String>("color"), "red");
    EXPECT_EQ(f.catalog.effects["fog"].get<jsonxx::Number>("density"), 1);
    EXPECT_TRUE(capture.messages.empty());
}

TEST(FrameDocument, ModulesTakeTheFirstMemberAndMergeWhenRepeated)
{
    CatalogFixture f;
    f.readFrame("{ frame: { modules: [ { b: { v: 1 }, a: { x: 1 } }, { a: { y: 2 } }, { c: 3 }, 4, {},"
                " { panorama: { path: 'pano/index.html' } }, { panoramas: { path: 'pano/index.html' } } ] } }",
                "https://atlas.example/x/base/y/main.zop");

    EXPECT_EQ(f.catalog.modules.size(), 3u); // a, panorama, panoramas; b ignored, c not an object
    EXPECT_EQ(f.catalog.modules["a"].get<jsonxx::Number>("x"), 1);
    EXPECT_EQ(f.catalog.modules["a"].get<jsonxx::Number>("y"), 2);
    // No server configured: paths longer than two characters stay as written.
    EXPECT_EQ(f.catalog.modules["panorama"].get<jsonxx::String>("path"), "pano/index.html");
    EXPECT_EQ(f.catalog.modules["panoramas"].get<jsonxx::String>("path"), "pano/index.html");
    EXPECT_TRUE(f.source.requests.empty()); // modules fetch nothing
}

TEST(FrameDocument, MapsKeepTheirOrderAndAreFetchedOnce)
{
    CatalogFixture f;
    f.source.documents["map:a"] = "{ layers: [ { name: 'l', type: 'image', url: 'u1' } ] }";
    f.source.documents["map:b"] = "{ layers: [ { name: 'l', type: 'image', url: 'u2' } ] }";
    f.source.documents["map:c"] = "{ layers: [ { name: 'l', type: 'image', url: 'u3' } ] }";
    f.readFrame("{ frame: { maps: [ { name: 'a', local: true }, { name: 'b', local: 'true' }, { title: 'x' },"
                " 'y', { name: 7 }, { name: 'a' }, { name: 'c' } ] } }");

    EXPECT_EQ(f.catalog.mapOrder, (std::vector<std::string>{"a", "b", "a", "c"}));
    EXPECT_EQ(f.source.requests, (std::vector<std::string>{"map:a", "map:b", "map:c"}));
    auto url = [&](const std::string& map) {
        return f.catalog.maps[map].get<jsonxx::Array>("layers").get<jsonxx::Object>(0).get<jsonxx::String>("url");
    };
    EXPECT_EQ(url("a"), "u1");      // local: as written
    EXPECT_EQ(url("b"), "maps/u2"); // "true" as a string is not local
    EXPECT_EQ(url("c"), "maps/u3"); // the flag does not leak from an earlier entry
}

} // namespace
