/*
 * Collects, for one read, the user agent, proxy, timeouts, limits and curl handler from the
 * defaults in HttpSettings, osgEarth's HTTPClient, the read's options and the environment. The
 * proxy sources are visited from weakest to strongest, later ones overwriting what earlier ones
 * left, so their order is the precedence.
 */
#include "HttpSettings.h"

#include <cstdlib>
#include <sstream>

namespace zop {

namespace {

// A positive whole number from the environment, or `fallback`.
long long positiveFromEnvironment(const char* name, long long fallback)
{
    const char* text = std::getenv(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The number counts only when it takes up the whole text and is at least 1: "30" gives 30,
    // while "", "30s" and "0" give the fallback.
    return (end != text && *end == '\0' && value >= 1) ? value : fallback;
}

// osgEarth's rule for its timeouts: the environment wins over the value set
// in code; our bound stays where either means "no limit".
long timeoutFor(const char* name, long setInCode, long bound)
{
    // A variable that is set but unusable gives the bound, not the value set in code: "0" with 20
    // in code and a bound of 60 gives 60.
    if (std::getenv(name)) return static_cast<long>(positiveFromEnvironment(name, bound));
    return setInCode >= 1 ? setInCode : bound;
}

} // namespace

HttpSettings HttpSettings::forRead(const osgDB::Options* options)
{
    HttpSettings s;
    s.connectTimeout =
        timeoutFor("OSGEARTH_HTTP_CONNECTTIMEOUT", osgEarth::HTTPClient::getConnectTimeout(), s.connectTimeout);
    s.timeout = timeoutFor("OSGEARTH_HTTP_TIMEOUT", osgEarth::HTTPClient::getTimeout(), s.timeout);
    s.connectionsPerHost =
        static_cast<long>(positiveFromEnvironment("OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST", s.connectionsPerHost));
    s.maxDocumentSize = positiveFromEnvironment("OSGEARTH_MAX_DOCUMENT_SIZE", s.maxDocumentSize);

    const char* userAgent = std::getenv("OSGEARTH_USERAGENT");
    s.userAgent = userAgent ? std::string(userAgent) : osgEarth::HTTPClient::getUserAgent();

    std::string host, port = "8080";
    if (options) {
        std::istringstream words(options->getOptionString());
        std::string word;
        while (words >> word) {
            const std::string::size_type eq = word.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = word.substr(0, eq);
            if (name == "OSG_CURL_PROXY")
                host = word.substr(eq + 1);
            else if (name == "OSG_CURL_PROXYPORT")
                port = word.substr(eq + 1);
        }
    }
    osgEarth::optional<osgEarth::ProxySettings> proxy;
    if (osgEarth::ProxySettings::fromOptions(options, proxy)) {
        host = proxy->hostName();
        port = std::to_string(proxy->port());
    }
    // The environment's port is read only along with its host. A host without a port keeps the
    // earlier one, and a host set to empty text turns the proxy off.
    if (const char* envHost = std::getenv("OSG_CURL_PROXY")) {
        host = envHost;
        if (const char* envPort = std::getenv("OSG_CURL_PROXYPORT")) port = envPort;
    }
    if (!host.empty()) {
        s.proxy = host + ":" + port;
        if (const char* auth = std::getenv("OSGEARTH_CURL_PROXYAUTH")) s.proxyAuth = auth;
    }
    s.curlConfig = osgEarth::HTTPClient::getCurlConfigHandler();
    return s;
}

} // namespace zop
