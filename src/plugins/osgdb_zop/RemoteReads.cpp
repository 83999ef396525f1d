/*
 * Turns a list of locations into documents at the same indexes, by one of two ways. With a read
 * callback in the registry, a pool of threads reads each location through its URI. Otherwise a
 * first pass over the cache settles what it can and collects the rest as requests, one batch fetch
 * answers those, and a last pass brings each answer back to its location and updates the cache.
 * Both ways count served documents by source in the tally; a failed one is not counted and carries
 * its reason as text.
 */
#include "RemoteReads.h"

#include "DocumentStore.h"
#include "DocumentFetcher.h"
#include "DocumentSourceTally.h"
#include "HttpSettings.h"

#include <osgEarth/Cache>
#include <osgEarth/CacheBin>
#include <osgEarth/CachePolicy>
#include <osgEarth/HTTPClient>
#include <osgEarth/IOTypes>
#include <osgEarth/Notify>
#include <osgEarth/Registry>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zop {

namespace {

// The bin osgEarth's read would use: the options' bin, else the default bin
// of the options' cache, else that of the registry's cache.
osgEarth::CacheBin* cacheBinOf(const osgDB::Options* options)
{
    if (osgEarth::CacheBin* bin = osgEarth::CacheBin::get(options)) return bin;
    osgEarth::Cache* cache = osgEarth::Cache::get(options);
    if (!cache) cache = osgEarth::Registry::instance()->getCache();
    // Null is a normal result when no cache is set up: readRemoteDocuments tests the bin before it
    // reads or writes entries.
    return cache ? cache->getOrCreateDefaultBin() : nullptr;
}

RemoteDocument fromReadResult(const osgEarth::ReadResult& result)
{
    // userFixable stays false on this path; only answers from fetchDocuments set it.
    RemoteDocument document;
    if (result.code() == osgEarth::ReadResult::RESULT_OK) {
        document.ok = true;
        document.text = result.getString();
    } else {
        document.failure = fetchFailureText(result);
    }
    return document;
}

// With a read callback installed, each document is read by URI::readString
// itself: the callback may serve it, or decline and leave it to the cache
// and the client. Worker threads keep the documents coming concurrently.
std::vector<RemoteDocument> readThroughUri(const std::vector<osgEarth::URI>& locations, const osgDB::Options* options,
                                           long workers)
{
    // Sized before the threads start and not resized after, so each thread can write its own slots
    // without a lock.
    std::vector<osgEarth::ReadResult> results(locations.size());
    std::atomic<size_t> next(0);
    auto work = [&]() {
        // The atomic counter hands each index to one thread. With 3 locations and 2 threads,
        // indexes 0, 1 and 2 are read, and drawing 3 and 4 ends the two loops.
        for (size_t i = next++; i < locations.size(); i = next++) {
            // A callback is the application's code: whatever it throws stays
            // with its document.
            try {
                results[i] = locations[i].readString(options, nullptr);
            } catch (...) {
                // An exception that left a pool thread's function would end the whole process, so
                // it becomes a failed result here.
                results[i] = osgEarth::ReadResult(osgEarth::ReadResult::RESULT_UNKNOWN_ERROR);
                results[i].setErrorDetail("the read callback failed");
            }
        }
    };
    // The lower bound of 1 is applied before the cast, as a negative count would turn into a huge
    // unsigned one. Ten locations and 6 workers give 6 threads: 5 started below and the calling
    // thread itself.
    const size_t threads = std::min(locations.size(), static_cast<size_t>(std::max(1L, workers)));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();

    std::vector<RemoteDocument> documents;
    documents.reserve(results.size());
    for (const osgEarth::ReadResult& result : results) {
        documents.push_back(fromReadResult(result));
        // Counted after the join, on the calling thread, so the workers do not touch the tally.
        if (documents.back().ok)
            DocumentSourceTally::count(result.isFromCache() ? DocumentSource::Cache : DocumentSource::Fetched);
    }
    return documents;
}

// A cache entry found for a document.
struct Cached {
    bool found = false;
    bool expired = false;
    std::string text;
    std::time_t lastModified = 0;
};

} // namespace

std::vector<RemoteDocument> readRemoteDocuments(const std::vector<osgEarth::URI>& locations,
                                                const osgDB::Options* options)
{
    std::vector<RemoteDocument> documents(locations.size());
    if (locations.empty()) return documents;

    osgEarth::Registry* registry = osgEarth::Registry::instance();
    const HttpSettings settings = HttpSettings::forRead(options);
    // Tested before the cache is looked at, because an installed callback decides whether the
    // cache is used at all.
    if (osg::ref_ptr<osgEarth::URIReadCallback>(registry->getURIReadCallback()).valid())
        return readThroughUri(locations, options, settings.connectionsPerHost);

    // The policy and bin as osgEarth resolves them for a read with these
    // options (the registry's default options when none).
    const osgDB::Options* localOptions = options ? options : registry->getDefaultOptions();
    osgEarth::optional<osgEarth::CachePolicy> resolved;
    osgEarth::CachePolicy::fromOptions(localOptions, resolved);
    registry->resolveCachePolicy(resolved);
    // Unset: osgEarth's default policy (read-write, nothing expires).
    const osgEarth::CachePolicy policy = resolved.isSet() ? resolved.get() : osgEarth::CachePolicy::DEFAULT;
    // With no-cache the bin below stays null, which turns off the lookups and the writes further
    // down.
    const osgEarth::CachePolicy::Usage usage = policy.usage().get();
    osg::ref_ptr<osgEarth::CacheBin> bin =
        usage != osgEarth::CachePolicy::USAGE_NO_CACHE ? cacheBinOf(localOptions) : nullptr;

    // Fresh entries answer at once; the rest go to the server together.
    std::vector<Cached> cached(locations.size());
    std::vector<FetchRequest> requests;
    // requested[n] is the location index of requests[n]. If locations 0 and 2 of four are fresh,
    // it holds 1 and 3, and the second answer goes to documents[3].
    std::vector<size_t> requested;
    osg::ref_ptr<osgEarth::URLRewriter> rewriter = osgEarth::HTTPClient::getURLRewriter();
    for (size_t i = 0; i < locations.size(); ++i) {
        Cached& entry = cached[i];
        if (bin.valid() && policy.isCacheReadable()) {
            // Entries are keyed by the location's own cache key, not by the rewritten URL, here
            // and when answers are stored.
            const osgEarth::ReadResult r = bin->readString(locations[i].cacheKey());
            if (r.succeeded()) {
                entry.found = true;
                entry.text = r.getString();
                entry.lastModified = r.lastModifiedTime();
                entry.expired = policy.isExpired(entry.lastModified);
            }
        }
        if (entry.found && !entry.expired) {
            documents[i].ok = true;
            documents[i].text.swap(entry.text);
            DocumentSourceTally::count(DocumentSource::Cache);
            continue;
        }
        if (usage == osgEarth::CachePolicy::USAGE_CACHE_ONLY) {
            // Never a connection: an expired copy is what there is.
            if (entry.found) {
                documents[i].ok = true;
                documents[i].text.swap(entry.text);
                DocumentSourceTally::count(DocumentSource::Stale);
            } else {
                documents[i].failure = "not in the cache (cache only)";
            }
            continue;
        }
        FetchRequest request;
        request.url = rewriter.valid() ? rewriter->rewrite(locations[i].full()) : locations[i].full();
        // The copy's date makes the request conditional; its text stays in `cached` until the
        // answer tells whether it is needed.
        request.ifModifiedSince = entry.found ? entry.lastModified : 0;
        requests.push_back(request);
        requested.push_back(i);
    }
    if (requests.empty()) return documents;

    std::vector<FetchedDocument> fetched = fetchDocuments(requests, settings);
    const bool writeable = bin.valid() && policy.isCacheWriteable();
    for (size_t n = 0; n < requested.size(); ++n) {
        const size_t i = requested[n];
        FetchedDocument& answer = fetched[n];
        RemoteDocument& document = documents[i];
        Cached& entry = cached[i];
        const std::string& key = locations[i].cacheKey();
        // A not-modified answer brings no text, so it counts only with a copy at hand. Touching
        // the entry renews its time, so that it need not be revalidated at once.
        if (answer.notModified && entry.found) {
            bin->touch(key);
            document.ok = true;
            document.text.swap(entry.text);
            DocumentSourceTally::count(DocumentSource::Revalidated);
        } else if (answer.ok) {
            if (writeable && DocumentSourceTally::cacheWritable()) {
                osg::ref_ptr<osgEarth::StringObject> object = new osgEarth::StringObject(answer.text);
                // A failed write costs only the cache entry, as the document is still served. The
                // write has to come before the swap below, which takes the text out of the answer.
                if (!bin->write(key, object.get(), answer.headers)) DocumentSourceTally::cacheWriteFailed();
            }
            document.ok = true;
            document.text.swap(answer.text);
            DocumentSourceTally::count(DocumentSource::Fetched);
        } else if (entry.found && answer.unreachable) {
            // A stale atlas is better than none.
            OE_WARN << "[zop] " << locations[i].full() << ": cannot revalidate the expired cached copy ("
                    << answer.failure << "); using it" << std::endl;
            document.ok = true;
            document.text.swap(entry.text);
            DocumentSourceTally::count(DocumentSource::Stale);
        } else {
            // An expired copy is also passed over here when the failure is not marked unreachable,
            // so old text does not hide what the server answered.
            document.failure = answer.failure;
            document.userFixable = answer.userFixable;
        }
    }
    return documents;
}

} // namespace zop
