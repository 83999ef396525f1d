// Where a read's remote documents came from: a caller that wants to tell
// its user (say, that an atlas opened offline from the cache, and how much
// of it was out of date) passes one of these through the read's plug-in
// data (DocumentSourcesKey) and reads it when the read returns. Plain data:
// the viewer compiles this header too.
#ifndef ZOP_DOCUMENTSOURCES_H
#define ZOP_DOCUMENTSOURCES_H 1

namespace zop {

struct DocumentSources {
    unsigned fetched = 0;     // read from the server (or the application's read callback)
    unsigned fromCache = 0;   // from osgEarth's cache: fresh, revalidated or stale
    unsigned revalidated = 0; // of those, expired entries the server said are unchanged (304)
    unsigned stale = 0;       // of those, expired entries used without the server's word (offline)
};

// data: a DocumentSources* the read adds its remote documents to (the frame
// included); filled on the read's thread, before the read returns.
constexpr char DocumentSourcesKey[] = "zop::document_sources";

} // namespace zop

#endif
