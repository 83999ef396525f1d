// Reads http(s) documents with the meaning of osgEarth's URI::readString —
// the cache and its policy, revalidation, the application's read callback,
// URL rewriter, curl configuration handler, user agent, proxy and timeouts —
// while fetching all documents of a level at once.
//
// Which path a document takes:
// - a URIReadCallback is installed: URI::readString itself, on worker
//   threads (the callback may serve any document, and decides whether the
//   cache is used), so the documents still come concurrently;
// - otherwise the plug-in's own path: the cache bin and policy resolved as
//   osgEarth resolves them (a fresh entry answers with no request;
//   cache-only never connects), the rest fetched concurrently through the
//   multi interface with the client's settings and the rewritten URLs
//   (expired entries with If-Modified-Since; a 304 touches the entry),
//   answers stored in the bin. Beyond osgEarth: when revalidating an expired
//   entry fails on the network, the expired copy is used, with a warning.
#ifndef ZOP_REMOTEREADS_H
#define ZOP_REMOTEREADS_H 1

#include <osgDB/Options>
#include <osgEarth/URI>

#include <string>
#include <vector>

namespace zop {

struct RemoteDocument {
    bool ok = false;
    std::string text;         // when ok
    std::string failure;      // why not, when not ok
    bool userFixable = false; // failed on a certificate, TLS or the size cap: worth a warning
};

// Reads every location (http or https) as URI::readString(options) would;
// results in the order of `locations`. Each document is counted in the
// current read's DocumentSourceTally.
std::vector<RemoteDocument> readRemoteDocuments(const std::vector<osgEarth::URI>& locations,
                                                const osgDB::Options* options);

} // namespace zop

#endif
