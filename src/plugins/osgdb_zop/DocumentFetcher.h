// Concurrent HTTP(S) fetching of the documents a read needs: all locations
// of one level at once through libcurl's multi interface, on connections the
// process keeps between reads (HTTP/2 multiplexing where the server offers it
// over TLS, HTTP/1.1 keep-alive otherwise).
#ifndef ZOP_DOCUMENTFETCHER_H
#define ZOP_DOCUMENTFETCHER_H 1

#include <string>
#include <vector>

namespace zop {

struct FetchedDocument {
    bool ok = false;          // a 2xx answer within the limits
    std::string text;         // the body when ok, empty otherwise
    std::string failure;      // why not, when not ok: "HTTP status 404", "timed out (...)", ...
    bool userFixable = false; // failed on a certificate, TLS or the size cap: the user's to fix
};

// The limits of every transfer, from the environment variables the osgEarth
// HTTP client reads, with its defaults: OSGEARTH_HTTP_CONNECTTIMEOUT (10 s),
// OSGEARTH_HTTP_TIMEOUT (60 s for the whole transfer; one that receives
// nothing for 30 s is dropped sooner), OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST
// (8) and OSGEARTH_MAX_DOCUMENT_SIZE (64 MiB, on the wire and decoded).
struct FetchLimits {
    long connectTimeout = 10;
    long timeout = 60;
    long connectionsPerHost = 8;
    long long maxDocumentSize = 64LL << 20;

    static FetchLimits fromEnvironment();
};

// Fetches every URL (http or https) concurrently and returns the results in
// the order of `urls`. A failure (transport, status, size, timeout) affects
// only its own document. Never throws from inside libcurl; thread-safe.
std::vector<FetchedDocument> fetchDocuments(const std::vector<std::string>& urls, const FetchLimits& limits);

} // namespace zop

#endif
