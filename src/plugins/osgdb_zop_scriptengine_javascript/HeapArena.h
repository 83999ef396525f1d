/* The memory of one Duktape heap. Duktape makes and drops thousands of small
 * blocks while it builds its built-in objects, compiles and runs; here they
 * are carved from a few large chunks and recycled through free lists, one
 * per size class, and whatever the heap still holds goes in one step with
 * the arena, so a heap need not be freed block by block. */
#ifndef ZOP_SCRIPTENGINE_HEAPARENA_H
#define ZOP_SCRIPTENGINE_HEAPARENA_H 1

#include <cstddef>
#include <limits>

namespace zop {

class HeapArena {
public:
    HeapArena();
    // Releases every block still held.
    ~HeapArena();

    HeapArena(const HeapArena&) = delete;
    HeapArena& operator=(const HeapArena&) = delete;

    // Blocks are aligned for any type. NULL when the system has no memory.
    void* allocate(std::size_t size);
    // `ptr` from this arena, `size` > 0; on failure `ptr` stays valid.
    void* reallocate(void* ptr, std::size_t size);
    void release(void* ptr);
    // The size a block was last given.
    static std::size_t sizeOf(const void* ptr);

    // Releases every block at once: those handed out become invalid.
    void clear();

    // Largest request served from the chunks; larger ones come from malloc.
    static constexpr std::size_t kMaxSmall = 1024;
    // Most memory taken in chunks: past it, small blocks come from malloc
    // too, so that memory kept for one size class never grows unbounded.
    static constexpr std::size_t kMostChunkBytes = 8 * 1024 * 1024;
    // Largest request the arena takes at all (its bookkeeping must fit too).
    static constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max() - 64;

private:
    struct Header;
    struct Chunk;
    // In front of a large block's header: the ring of large blocks.
    struct Large {
        Large* prev;
        Large* next;
    };

    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kClasses = kMaxSmall / kGranule;

    void* allocateSmall(std::size_t size);
    void* allocateLarge(std::size_t size);
    bool addChunk();

    Header* _free[kClasses];
    char* _cursor;
    char* _end;
    Chunk* _chunks;
    std::size_t _chunkBytes;
    Large _ring; // the anchor of the ring of large blocks
};

} // namespace zop

#endif
