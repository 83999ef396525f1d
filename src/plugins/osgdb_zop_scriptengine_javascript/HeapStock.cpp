#include "HeapStock.h"

#include "LimitOptions.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using namespace zop;

namespace {
// One is enough: in a read the worker makes the next heap while the reading
// thread parses documents between styles (a deeper stock took no more heaps
// from it), and a process that makes one engine pays for one spare, made on
// the other core.
constexpr std::size_t kReadyHeaps = 1;

class HeapStock {
public:
    HeapStock()
    {
        ScriptHeap::keepSharedState();
        // A process that forks keeps the stock consistent in the child,
        // which has no worker (glibc drops the handlers when the module is
        // unloaded).
        pthread_atfork(&lockForFork, &unlockAfterFork, &forgetWorkerAfterFork);
    }
    // Runs when osgDB unloads the module or the process exits, whichever
    // comes first: the worker is stopped and joined before the code it runs
    // goes. It holds no lock while it makes a heap, and making one takes a
    // fraction of a millisecond, so this never waits long.
    ~HeapStock()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        if (_worker.joinable()) _worker.join();
    }

    HeapStock(const HeapStock&) = delete;
    HeapStock& operator=(const HeapStock&) = delete;

    void start()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_started || _stopping) return;
        _started = true;
        try {
            _worker = std::thread(&HeapStock::work, this);
        } catch (...) {
            // No thread: every engine makes its own heap, as before.
        }
    }

    std::unique_ptr<ScriptHeap> take(double timeLimit, std::size_t memoryLimit)
    {
        if (timeLimit != kDefaultTimeLimit || memoryLimit != kDefaultMemoryLimit) return nullptr;
        std::unique_ptr<ScriptHeap> heap;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_count == 0 || _stopping) return nullptr;
            heap = std::move(_ready[--_count]);
        }
        _wake.notify_one();
        return heap;
    }

private:
    static void lockForFork();
    static void unlockAfterFork();
    static void forgetWorkerAfterFork();

    void work()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        while (!_stopping) {
            if (_count == kReadyHeaps) {
                _wake.wait(lock);
                continue;
            }
            lock.unlock();
            std::unique_ptr<ScriptHeap> heap;
            try {
                std::string error;
                heap = ScriptHeap::create(kDefaultTimeLimit, kDefaultMemoryLimit, error);
            } catch (...) {}
            lock.lock();
            // When a heap cannot be made here (no memory, a machine too busy
            // for the time limit), the worker stops: every engine then makes
            // its own and reports why that failed.
            if (!heap) return;
            _ready[_count++] = std::move(heap);
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    // Heaps nobody took go with the stock.
    std::unique_ptr<ScriptHeap> _ready[kReadyHeaps];
    std::size_t _count = 0;
    bool _started = false;
    bool _stopping = false;
    std::thread _worker;
};

HeapStock s_stock;

void HeapStock::lockForFork() { s_stock._mutex.lock(); }

void HeapStock::unlockAfterFork() { s_stock._mutex.unlock(); }

// In the child only the forking thread exists: the worker's handle and any
// wait it was in are dropped without touching a thread that is not there,
// and engines make their own heaps once the stock is empty.
void HeapStock::forgetWorkerAfterFork()
{
    new (&s_stock._worker) std::thread();
    new (&s_stock._wake) std::condition_variable();
    s_stock._mutex.unlock();
}
} // namespace

void zop::startHeapStock() { s_stock.start(); }

std::unique_ptr<ScriptHeap> zop::takeReadyHeap(double timeLimit, std::size_t memoryLimit)
{
    return s_stock.take(timeLimit, memoryLimit);
}
