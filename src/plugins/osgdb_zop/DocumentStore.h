// The documents of one read, keyed by location: gathered level by level
// before the read's steps ask for them, so that the steps find their texts
// waiting and the build that follows the read fetches nothing.
#ifndef ZOP_DOCUMENTSTORE_H
#define ZOP_DOCUMENTSTORE_H 1

#include <osgEarth/URI>

#include <map>
#include <string>
#include <vector>

namespace zop {

// An http or https location (any letter case): a document on a server, which
// the read fetches over the network rather than from this machine.
bool isRemoteLocation(const std::string& location);

// Why a read failed, in a few words: the reader's own detail when it gives
// one, else what its result code says.
std::string fetchFailureText(const osgEarth::ReadResult& result);

class DocumentStore {
public:
    // Reads every location not held yet: http and https ones all at once
    // (RemoteReads.h), others (files) one after another as a single read
    // would.
    void gather(const std::vector<osgEarth::URI>& locations);

    // The document's text, empty when it cannot be read; read now when it
    // was not gathered. Each location is read once per store.
    const std::string& text(const osgEarth::URI& location);

    // The same, handed over: the store keeps no copy, and a location asked
    // for again is read again. For documents the read asks for once (all
    // that the catalogue asks for), which would otherwise stay in memory for
    // the whole read.
    std::string take(const osgEarth::URI& location);

    bool holds(const osgEarth::URI& location) const { return texts_.count(location.full()) != 0; }

    // Why the document read for `location` has no text ("no such file",
    // "HTTP status 404", ...); empty when it was read or not asked for.
    const std::string& failure(const osgEarth::URI& location) const;

private:
    // Reads a document not gathered (empty for an empty location), noting
    // why it failed.
    std::string readNow(const osgEarth::URI& location);

    std::map<std::string, std::string> texts_;
    std::map<std::string, std::string> failures_;
};

} // namespace zop

#endif
