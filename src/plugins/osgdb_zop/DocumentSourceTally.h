// What a read keeps of its remote documents across its steps: the caller's
// count of where they came from (zop/DocumentSources.h), and whether the
// cache took what was written to it. Reachable from every step of the read
// on its thread without passing the caller's options down: a read installs
// it for its length; a step outside any read counts nothing.
#ifndef ZOP_DOCUMENTSOURCETALLY_H
#define ZOP_DOCUMENTSOURCETALLY_H 1

#include <zop/DocumentSources.h>

#include <osgDB/Options>

namespace zop {

enum class DocumentSource { Fetched, Cache, Revalidated, Stale };

class DocumentSourceTally {
public:
    // Installs the caller's DocumentSources of `options` (none: nothing is
    // counted) for this thread until the tally ends; tallies nest.
    explicit DocumentSourceTally(const osgDB::Options* options);
    ~DocumentSourceTally();

    DocumentSourceTally(const DocumentSourceTally&) = delete;
    DocumentSourceTally& operator=(const DocumentSourceTally&) = delete;

    // Counts one document in the current read's tally, if any.
    static void count(DocumentSource source);

    // After one failed write the read stores nothing more in the cache: an
    // unwritable cache folder costs one warning, not one per document.
    static bool cacheWritable();
    static void cacheWriteFailed();

private:
    DocumentSources* sources_;
    DocumentSourceTally* outer_;
    bool cacheWriteFailed_ = false;
};

} // namespace zop

#endif
