// Concurrent HTTP(S) fetching of the documents a read needs: all locations
// of one level at once through libcurl's multi interface, on connections the
// process keeps between reads (HTTP/2 multiplexing where the server offers it
// over TLS, HTTP/1.1 keep-alive otherwise).
#ifndef ZOP_DOCUMENTFETCHER_H
#define ZOP_DOCUMENTFETCHER_H 1

#include "HttpSettings.h"

#include <osgEarth/Config>

#include <ctime>
#include <string>
#include <vector>

namespace zop {

struct FetchRequest {
    std::string url;                 // what is fetched (after the application's URL rewriter)
    std::time_t ifModifiedSince = 0; // > 0: a conditional request (revalidating a cache entry)
};

struct FetchedDocument {
    bool ok = false;          // a 2xx answer within the limits
    bool notModified = false; // a conditional request whose document has not changed
    std::string text;         // the body when ok, empty otherwise
    std::string failure;      // why not, when neither: "HTTP status 404", "timed out (...)", ...
    bool userFixable = false; // failed on a certificate, TLS or the size cap: the user's to fix
    bool unreachable = false; // no answer (connection, timeout) or a 5xx: the server failed, not the document
    osgEarth::Config headers; // the answer's headers (lower-case names), stored with a cache entry
};

// Fetches every request (http or https) concurrently and returns the results
// in the order of `requests`. A failure (transport, status, size, timeout)
// affects only its own document. The application's curl configuration
// handler configures each transfer (onInitialize, then onGet) on the calling
// thread. Never throws from inside libcurl; thread-safe.
std::vector<FetchedDocument> fetchDocuments(const std::vector<FetchRequest>& requests, const HttpSettings& settings);

} // namespace zop

#endif
