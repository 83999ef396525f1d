// A few script heaps made ahead, off the reading thread. Making a heap
// (Duktape's built-in objects, the environment, the feature API) is most of
// what a style's engine costs and depends on no script, so one worker thread
// keeps a small stock of heaps set up under the default limits; an engine
// takes one at its first run, or makes its own when none is ready or its
// limits differ. Each heap goes to one engine and is never used again.
#ifndef ZOP_SCRIPTENGINE_HEAPSTOCK_H
#define ZOP_SCRIPTENGINE_HEAPSTOCK_H 1

#include "ScriptHeap.h"

#include <cstddef>
#include <memory>

namespace zop {

// Starts the worker, once per process (at the first engine): a process that
// makes no engine runs no thread.
void startHeapStock();

// A heap made ahead with exactly these limits, or NULL (none ready, other
// limits, or the stock stopped). Never waits for one being made.
std::unique_ptr<ScriptHeap> takeReadyHeap(double timeLimit, std::size_t memoryLimit);

} // namespace zop

#endif
