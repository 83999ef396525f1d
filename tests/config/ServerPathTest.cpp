// Server paths: document-relative locations resolved against the atlas
// server. The registry is process-wide and cannot go back to "no server", so
// the two states are separate tests (each runs in its own process).
#include "ServerPath.h"

#include <zop/Registry.h>

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* path;
    const char* mapFolder;
    const char* expected;
};

zop::MapReadOptions folder(const char* mapFolder, bool local = false)
{
    zop::MapReadOptions options;
    options.mapFolder = mapFolder;
    options.local = local;
    return options;
}

void expectResolved(const std::vector<PathCase>& cases)
{
    for (const PathCase& c : cases) {
        EXPECT_EQ(c.expected, zop::resolveServerPath(c.path, folder(c.mapFolder)))
            << "path '" << c.path << "', map folder '" << c.mapFolder << "'";
    }
}

TEST(ServerPath, WithoutServer)
{
    ASSERT_STREQ("", zop::Registry::instance().get_server_hostname()) << "needs a process without server";
    expectResolved({
        {"pano/index.html", "base", "pano/index.html"},
        {"./pano/index.html", "base", "./pano/index.html"},
        {"abc", "", "abc"},
        // two characters or fewer always get the server prefix
        {"ab", "", "maps/ab"},
        {"ab", "base", "maps/base/ab"},
        {"./", "base", "maps/base/./"},
        {"", "", "maps/"},
    });

    jsonxx::Object layer;
    ASSERT_TRUE(layer.parse("{url: 'tiles/a.png', other: 'x'}"));
    zop::resolveUrlMember(layer, "url", folder("base"));
    EXPECT_EQ("tiles/a.png", layer.get<jsonxx::String>("url"));
}

TEST(ServerPath, WithServer)
{
    ASSERT_TRUE(zop::Registry::instance().set_server_url("https://atlas.example:8443/root/"));
    expectResolved({
        {"pano/index.html", "base", "https://atlas.example:8443/maps/base/pano/index.html"},
        {"pano/index.html", "", "https://atlas.example:8443/maps/pano/index.html"},
        // beside the frame: never sent to the server
        {"./pano/index.html", "base", "pano/index.html"},
        {".\\pano\\index.html", "base", "pano\\index.html"},
        {"../up/x.png", "base", "https://atlas.example:8443/maps/base/../up/x.png"},
        {"ab", "", "https://atlas.example:8443/maps/ab"},
        {"./", "base", "https://atlas.example:8443/maps/base/./"},
    });
}

TEST(ServerPath, UrlMember)
{
    ASSERT_TRUE(zop::Registry::instance().set_server_url("http://127.0.0.1:8080"));

    jsonxx::Object layer;
    ASSERT_TRUE(layer.parse("{url: 'tiles/a.png', size: 256}"));
    zop::resolveUrlMember(layer, "url", folder("base"));
    EXPECT_EQ("http://127.0.0.1:8080/maps/base/tiles/a.png", layer.get<jsonxx::String>("url"));
    EXPECT_EQ(2u, layer.size());

    // a local map keeps its locations as written, server or not
    jsonxx::Object local;
    ASSERT_TRUE(local.parse("{url: 'tiles/a.png'}"));
    zop::resolveUrlMember(local, "url", folder("base", true));
    EXPECT_EQ("tiles/a.png", local.get<jsonxx::String>("url"));

    // a member that is absent or not a string is left alone
    jsonxx::Object numeric;
    ASSERT_TRUE(numeric.parse("{url: 5, name: 'n'}"));
    zop::resolveUrlMember(numeric, "url", folder("base"));
    zop::resolveUrlMember(numeric, "href", folder("base"));
    EXPECT_TRUE(numeric.has<jsonxx::Number>("url"));
    EXPECT_FALSE(numeric.has<jsonxx::String>("href"));
    EXPECT_EQ(2u, numeric.size());
}

} // namespace
