#include "DocumentStore.h"

#include "RemoteReads.h"

#include <osgEarth/IOTypes>
#include <osgEarth/StringUtils>

#include <set>
#include <utility>

namespace zop {

bool isRemoteLocation(const std::string& location)
{
    return osgEarth::startsWith(location, "http://", false) || osgEarth::startsWith(location, "https://", false);
}

std::string fetchFailureText(const osgEarth::ReadResult& result)
{
    if (!result.errorDetail().empty()) return result.errorDetail();
    switch (result.code()) {
    case osgEarth::ReadResult::RESULT_OK: return std::string();
    case osgEarth::ReadResult::RESULT_NOT_FOUND: return "not found";
    case osgEarth::ReadResult::RESULT_TIMEOUT: return "timed out";
    case osgEarth::ReadResult::RESULT_CANCELED: return "canceled";
    case osgEarth::ReadResult::RESULT_SERVER_ERROR: return "server error";
    default: return result.getResultCodeString();
    }
}

namespace {

// An unreadable document is simply an empty text, and why; the read's steps
// report it. A failed fetch may still carry a body (a server's error page):
// that is not the document.
std::string readOne(const osgEarth::URI& location, std::string& failure)
{
    // The caller's read options are deliberately not passed on: documents are
    // fetched plainly, relative to the frame document.
    if (isRemoteLocation(location.full())) {
        RemoteDocument document = readRemoteDocuments({location}, nullptr).front();
        failure = document.failure;
        return document.text;
    }
    const osgEarth::ReadResult result = location.readString(nullptr, nullptr);
    if (result.code() == osgEarth::ReadResult::RESULT_OK) return result.getString();
    failure = fetchFailureText(result);
    return std::string();
}

} // namespace

void DocumentStore::gather(const std::vector<osgEarth::URI>& locations)
{
    std::vector<osgEarth::URI> remote;
    std::set<std::string> pending;
    for (const osgEarth::URI& location : locations) {
        if (location.empty() || holds(location) || pending.count(location.full())) continue;
        if (isRemoteLocation(location.full())) {
            remote.push_back(location);
            pending.insert(location.full());
        } else {
            texts_[location.full()] = readNow(location);
        }
    }
    if (remote.empty()) return;

    // As each would be read alone: with no options of the caller's.
    std::vector<RemoteDocument> fetched = readRemoteDocuments(remote, nullptr);
    for (size_t i = 0; i < remote.size(); ++i) {
        texts_[remote[i].full()].swap(fetched[i].text);
        if (!fetched[i].ok) failures_[remote[i].full()] = fetched[i].failure;
    }
}

const std::string& DocumentStore::text(const osgEarth::URI& location)
{
    auto held = texts_.find(location.full());
    if (held != texts_.end()) return held->second;
    return texts_.emplace(location.full(), readNow(location)).first->second;
}

std::string DocumentStore::take(const osgEarth::URI& location)
{
    auto held = texts_.find(location.full());
    if (held == texts_.end()) return readNow(location);
    std::string text = std::move(held->second);
    texts_.erase(held);
    return text;
}

std::string DocumentStore::readNow(const osgEarth::URI& location)
{
    if (location.empty()) return std::string();
    // Only a failure is recorded: most documents have none.
    std::string failure;
    std::string text = readOne(location, failure);
    if (!failure.empty()) failures_[location.full()] = failure;
    return text;
}

const std::string& DocumentStore::failure(const osgEarth::URI& location) const
{
    static const std::string none;
    auto found = failures_.find(location.full());
    return found == failures_.end() ? none : found->second;
}

} // namespace zop
