/*
 * Checks how zop::Registry turns paths into URLs on a configured server, how handles copied from
 * one another share state, and that instance() gives one object for the process. The last test
 * stores a mode in that process-wide registry and leaves it there, while the others work on local
 * registries that start with no server.
 */
#include <zop/Registry.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string resolve(const zop::Registry& registry, const char* path)
{
    // The filled start value shows that resolve_url writes its output even for an empty or null
    // path.
    std::string out = "stale";
    registry.resolve_url(path, out);
    return out;
}

TEST(Registry, WithoutServerPathsStayAsTheyAre)
{
    zop::Registry registry;
    EXPECT_STREQ(registry.get_server_hostname(), "");
    EXPECT_EQ(resolve(registry, "maps/base/map.json"), "maps/base/map.json");
    EXPECT_EQ(resolve(registry, ""), "");
    EXPECT_EQ(resolve(registry, nullptr), "");
    EXPECT_EQ(registry.get_web_client_mode(), 0);
}

TEST(Registry, ResolvesAgainstSchemeAndHostOnly)
{
    zop::Registry registry;
    ASSERT_TRUE(registry.set_server_url("http://atlas.example.org:8080/ignored/path?x"));
    EXPECT_STREQ(registry.get_server_hostname(), "atlas.example.org:8080");
    EXPECT_EQ(resolve(registry, "maps/base/map.json"), "http://atlas.example.org:8080/maps/base/map.json");
    EXPECT_EQ(resolve(registry, "/maps/a"), "http://atlas.example.org:8080/maps/a");
    EXPECT_EQ(resolve(registry, ""), "http://atlas.example.org:8080/");
    // A path that is itself a URL gets no special treatment: it is appended after the slash like
    // any other.
    EXPECT_EQ(resolve(registry, "http://other/x"), "http://atlas.example.org:8080/http://other/x");

    // Without a scheme https is used, and nothing of the earlier server remains, neither its http
    // nor its port.
    ASSERT_TRUE(registry.set_server_url("tiles.example.org/data"));
    EXPECT_STREQ(registry.get_server_hostname(), "tiles.example.org");
    EXPECT_EQ(resolve(registry, "maps/a"), "https://tiles.example.org/maps/a");
}

TEST(Registry, RejectedUrlKeepsTheEarlierServer)
{
    zop::Registry registry;
    ASSERT_TRUE(registry.set_server_url("http://keep.example.org"));
    const std::string longHost(300, 'h');
    for (const char* bad : {"", "/absolute/path", "?query", "\nhost", longHost.c_str(), (const char*)nullptr}) {
        EXPECT_FALSE(registry.set_server_url(bad));
        EXPECT_STREQ(registry.get_server_hostname(), "keep.example.org");
        EXPECT_EQ(resolve(registry, "maps/a"), "http://keep.example.org/maps/a");
    }
}

TEST(Registry, HandlesShareOneRecord)
{
    zop::Registry a;
    zop::Registry b;
    // Both ways of copying join a's record before anything is set, so values set later through a
    // are seen through b and c.
    b = a;
    zop::Registry c(a);
    a.set_server_url("http://shared");
    a.set_web_client_mode(65535);
    EXPECT_STREQ(b.get_server_hostname(), "shared");
    EXPECT_STREQ(c.get_server_hostname(), "shared");
    EXPECT_EQ(b.get_web_client_mode(), 65535);

    zop::Registry fresh;
    EXPECT_STREQ(fresh.get_server_hostname(), "") << "a new handle gets a new record";
}

TEST(Registry, InstanceIsOneProcessWideRegistry)
{
    zop::Registry& registry = zop::Registry::instance();
    EXPECT_EQ(&registry, &zop::Registry::instance());
    zop::Registry handle;
    // Assignment makes handle share the process-wide record in place of its own.
    handle = registry;
    handle.set_web_client_mode(7);
    EXPECT_EQ(zop::Registry::instance().get_web_client_mode(), 7);
}

} // namespace
