// What a transfer of the plug-in's own must use to be the request the
// osgEarth HTTP client would make: user agent, proxy, timeouts and the
// application's curl configuration handler, whether set in code or by the
// environment, and the plug-in's own bounds.
#ifndef ZOP_HTTPSETTINGS_H
#define ZOP_HTTPSETTINGS_H 1

#include <osg/ref_ptr>
#include <osgDB/Options>
#include <osgEarth/HTTPClient>

#include <string>

namespace zop {

struct HttpSettings {
    // Seconds; never unbounded. OSGEARTH_HTTP_CONNECTTIMEOUT and
    // OSGEARTH_HTTP_TIMEOUT win over HTTPClient::setConnectTimeout and
    // setTimeout (as in osgEarth); a value below 1 (osgEarth's "no limit")
    // leaves the plug-in's bound: 10 s to connect, 60 s for the transfer.
    long connectTimeout = 10;
    long timeout = 60;
    // OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST, OSGEARTH_MAX_DOCUMENT_SIZE.
    long connectionsPerHost = 8;
    long long maxDocumentSize = 64LL << 20;

    std::string userAgent;                                // OSGEARTH_USERAGENT, else HTTPClient::getUserAgent()
    std::string proxy;                                    // host:port, empty for none
    std::string proxyAuth;                                // user:password, empty for none
    osg::ref_ptr<osgEarth::CurlConfigHandler> curlConfig; // may be null

    // The settings for a read made with `options` (may be null). The proxy,
    // in osgEarth's order: the options' OSG_CURL_PROXY / OSG_CURL_PROXYPORT
    // option string, the options' ProxySettings, the environment's
    // OSG_CURL_PROXY / OSG_CURL_PROXYPORT; OSGEARTH_CURL_PROXYAUTH for the
    // credentials. (osgEarth keeps HTTPClient::setProxySettings to itself.)
    static HttpSettings forRead(const osgDB::Options* options);
};

} // namespace zop

#endif
