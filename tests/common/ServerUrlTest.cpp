/*
 * Checks how zop::parseServerUrl splits a server address into scheme, host and path. One
 * parameterised test runs each row of a table. The rows cover the reading with "://" after a
 * scheme, the one that takes the text up to '/' or '?' as the host with scheme https, and the
 * lengths at which the first gives way to the second or the text is rejected.
 */
#include <zop/ServerUrl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string text;
    bool ok;
    std::string scheme;
    std::string host;
    std::string path;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; the cut at 40
// characters keeps the rows with very long hosts and paths readable.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << '"' << c.text.substr(0, 40) << (c.text.size() > 40 ? "..." : "") << '"';
}

class ServerUrlCases : public ::testing::TestWithParam<Case> {};

TEST_P(ServerUrlCases, ReadsSchemeHostAndPath)
{
    const Case& c = GetParam();
    // Starts filled because a rejected text must also clear all three fields: those rows expect
    // empty strings.
    zop::ServerUrl url{"stale", "stale", "stale"};
    EXPECT_EQ(zop::parseServerUrl(c.text.c_str(), url), c.ok);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.path, c.path);
}

const std::string host255(255, 'h');
const std::string host256(256, 'h');
const std::string host300(300, 'h');
// 600 characters with the slash, so the cut at 511 leaves the slash and 510 times 'p'.
const std::string path600 = "/" + std::string(599, 'p');

// The two scheme rows sit on either side of a limit: 15 characters are read as a scheme, while
// with 16 the host runs to the first slash and keeps the colon.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ServerUrlCases,
    ::testing::Values(
        // Form A.
        Case{"http://atlas.example.org/x/base/y/main.zop", true, "http", "atlas.example.org", "/x/base/y/main.zop"},
        Case{"https://host", true, "https", "host", ""}, Case{"http://host:8080/p", true, "http", "host:8080", "/p"},
        Case{"http://host?q=1/2", true, "http", "host", "?q=1/2"},
        Case{"http://host/a\nrest", true, "http", "host", "/a"}, Case{"http://host\n/a", true, "http", "host", ""},
        Case{"fifteen-chars-s://h/p", true, "fifteen-chars-s", "h", "/p"},
        Case{"http://" + host255 + "/p", true, "http", host255, "/p"},
        // Form B: no "://", so everything up to '/' or '?' is the host.
        Case{"atlas.example.org:8080/maps", true, "https", "atlas.example.org:8080", "/maps"},
        Case{"://", true, "https", ":", "//"}, Case{"C:\\data\\main.zop", true, "https", "C:\\data\\main.zop", ""},
        Case{"sixteen-chars-sc://h/p", true, "https", "sixteen-chars-sc:", "//h/p"},
        Case{"http:///p", true, "https", "http:", "///p"},
        Case{"http:/" + host300, true, "https", "http:", "/" + host300},
        // A form-A host over 255 characters cannot be read; form B takes over.
        Case{"http://" + host256 + "/p", true, "https", "http:", "//" + host256 + "/p"},
        Case{host255 + "/p", true, "https", host255, "/p"},
        // Paths are cut at 511 characters.
        Case{"http://h" + path600, true, "http", "h", path600.substr(0, 511)},
        Case{"h" + path600, true, "https", "h", path600.substr(0, 511)},
        // No host can be read.
        Case{"", false, "", "", ""}, Case{"/x/base/main.zop", false, "", "", ""}, Case{"?q", false, "", "", ""},
        Case{"\nhost", false, "", "", ""}, Case{host300 + "/p", false, "", "", ""}, Case{host256, false, "", "", ""}));

TEST(ServerUrl, NullTextIsRejected)
{
    zop::ServerUrl url{"s", "h", "p"};
    EXPECT_FALSE(zop::parseServerUrl(nullptr, url));
    EXPECT_TRUE(url.scheme.empty() && url.host.empty() && url.path.empty());
}

} // namespace
