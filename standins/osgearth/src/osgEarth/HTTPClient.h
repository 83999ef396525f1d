#ifndef OSGEARTH_HTTPCLIENT_INTERNAL_H
#define OSGEARTH_HTTPCLIENT_INTERNAL_H 1

#include <osgEarth/IOTypes>
#include <osgEarth/Progress>
#include <string>

namespace osgEarth { namespace detail
{
    /**
     * GET over http/https with the calling thread's reused connection.
     * 2xx -> OK with the body as a StringObject; 404 -> NOT_FOUND; 304 ->
     * NOT_MODIFIED; other >= 400 -> SERVER_ERROR without the error page;
     * timeouts -> TIMEOUT; cancel -> CANCELED; other failures -> UNKNOWN_ERROR.
     * Response headers go to the metadata.
     */
    ReadResult httpGet(const std::string& url, ProgressCallback* progress);
} }

#endif
