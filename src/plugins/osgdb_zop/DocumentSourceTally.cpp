/*
 * Links the tallies of a thread into a stack through outer_, so they must end in reverse order;
 * the static calls act on the innermost alone.
 */
#include "DocumentSourceTally.h"

namespace zop {

namespace {
thread_local DocumentSourceTally* current = nullptr;
}

DocumentSourceTally::DocumentSourceTally(const osgDB::Options* options)
    : sources_(options ? static_cast<DocumentSources*>(const_cast<void*>(options->getPluginData(DocumentSourcesKey)))
                       : nullptr),
      outer_(current)
{
    current = this;
}

DocumentSourceTally::~DocumentSourceTally() { current = outer_; }

void DocumentSourceTally::count(DocumentSource source)
{
    if (!current || !current->sources_) return;
    DocumentSources& s = *current->sources_;
    switch (source) {
    case DocumentSource::Fetched: ++s.fetched; break;
    case DocumentSource::Cache: ++s.fromCache; break;
    // Also counted in fromCache: one document of each source gives fetched 1, fromCache 3.
    case DocumentSource::Revalidated:
        ++s.fromCache;
        ++s.revalidated;
        break;
    case DocumentSource::Stale:
        ++s.fromCache;
        ++s.stale;
        break;
    }
}

// True outside a read; a nested tally starts afresh, whatever failed in the outer one.
bool DocumentSourceTally::cacheWritable() { return !current || !current->cacheWriteFailed_; }

void DocumentSourceTally::cacheWriteFailed()
{
    if (current) current->cacheWriteFailed_ = true;
}

} // namespace zop
