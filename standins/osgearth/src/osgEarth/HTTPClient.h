#ifndef OSGEARTH_HTTPCLIENT_INTERNAL_H
#define OSGEARTH_HTTPCLIENT_INTERNAL_H 1

#include <osgEarth/DateTime>
#include <osgEarth/IOTypes>
#include <osgEarth/Progress>
#include <osgDB/Options>
#include <string>

namespace osgEarth
{
    namespace detail
    {
        /**
         * GET over http/https on a connection the process keeps for the host
         * (HTTP/2 where the server offers it over TLS, keep-alive otherwise; at
         * most the registry's limit of connections per host). Bounded by the
         * registry's timeouts and document size. 2xx -> OK with the body as a
         * StringObject; 404 -> NOT_FOUND; 304 -> NOT_MODIFIED; other >= 400 ->
         * SERVER_ERROR without the error page; timeouts -> TIMEOUT; cancel ->
         * CANCELED; a document over the size limit and other failures ->
         * UNKNOWN_ERROR. Response headers go to the metadata. Thread-safe.
         *
         * Uses the HTTPClient settings as osgEarth does: the URL rewriter,
         * user agent, proxy (from the settings, the options or the
         * environment), timeouts and the curl configuration handler. With
         * ifModifiedSince > 0 the request is conditional; an answer that
         * the document has not changed since is NOT_MODIFIED.
         */
        ReadResult httpGet(const std::string& url, const osgDB::Options* options, ProgressCallback* progress,
                           TimeStamp ifModifiedSince = 0);
    }
}

#endif
