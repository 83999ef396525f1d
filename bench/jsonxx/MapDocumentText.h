// The benchmarks' map document text.
#ifndef ZOP_BENCH_MAPDOCUMENTTEXT_H
#define ZOP_BENCH_MAPDOCUMENTTEXT_H 1

#include <string>

// About 1 MB in the atlas dialect, built once.
const std::string& mapDocumentText();

#endif
