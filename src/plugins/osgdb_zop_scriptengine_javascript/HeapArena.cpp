/*
 * Serves small blocks from malloc'ed chunks and larger ones from malloc directly. A small request
 * takes a free block of its size class, else cuts one at _cursor, else adds a chunk; when that
 * fails too, it is served like a large one. The header in front of each block tells release and
 * reallocate which way it came. Small blocks return to their class's free list, while large ones
 * sit in a ring so that clear can find them. Nothing here locks, so calls on one arena must not
 * overlap.
 */
#include "HeapArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZOP_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOP_ARENA_ASAN 1
#endif
#endif

#if defined(ZOP_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
// Free and not yet handed out memory stays poisoned, so that the sanitizer
// builds still catch a use after free inside the heap.
#define ZOP_POISON(p, n)   ASAN_POISON_MEMORY_REGION((p), (n))
#define ZOP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZOP_POISON(p, n)   ((void)(p), (void)(n))
#define ZOP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using namespace zop;

// In front of every block: its size, and where it comes from. A free small
// block keeps the next free block of its class in place of its size.
struct HeapArena::Header {
    union {
        std::size_t size;
        Header* nextFree;
    };
    // 1 for a block with its own malloc, 0 for one cut from a chunk. The size alone cannot tell,
    // since small requests may end up in malloc.
    std::size_t large;
};

struct HeapArena::Chunk {
    Chunk* next;
    std::size_t size;
};

namespace {
static_assert(alignof(std::max_align_t) <= 16, "blocks are aligned to 16 bytes");

// The first chunk holds what a style's heap needs with its built-in objects;
// later ones grow.
constexpr std::size_t kFirstChunk = 256 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;
} // namespace

HeapArena::HeapArena() : _cursor(nullptr), _end(nullptr), _chunks(nullptr), _chunkBytes(0)
{
    for (Header*& f : _free) f = nullptr;
    _ring.prev = _ring.next = &_ring;
}

HeapArena::~HeapArena() { clear(); }

void HeapArena::clear()
{
    for (Large* l = _ring.next; l != &_ring;) {
        Large* next = l->next;
        std::free(l);
        l = next;
    }
    _ring.prev = _ring.next = &_ring;
    while (_chunks) {
        Chunk* next = _chunks->next;
        // The allocator gets the chunk back whole, so no part of it may stay poisoned.
        ZOP_UNPOISON(_chunks, _chunks->size);
        std::free(_chunks);
        _chunks = next;
    }
    // These lists and the cursor point into the chunks just freed; reset, they leave the arena
    // ready for use again.
    for (Header*& f : _free) f = nullptr;
    _cursor = _end = nullptr;
    _chunkBytes = 0;
}

std::size_t HeapArena::sizeOf(const void* ptr) { return (static_cast<const Header*>(ptr) - 1)->size; }

bool HeapArena::addChunk()
{
    std::size_t size = _chunks ? _chunks->size * 2 : kFirstChunk;
    if (size > kLargestChunk) size = kLargestChunk;
    // Chunks of 256 KiB, 512 KiB and then 1 MiB each add up to 7.75 MiB after nine; a tenth would
    // pass the 8 MiB limit. Refusing before anything changes lets the old chunk's rest go on
    // serving smaller requests.
    if (_chunkBytes + size > kMostChunkBytes) return false;
    Chunk* chunk = static_cast<Chunk*>(std::malloc(size));
    if (!chunk) return false;
    chunk->next = _chunks;
    chunk->size = size;
    _chunks = chunk;
    _chunkBytes += size;
    // The rest of the old chunk is too small for this block: it goes to the
    // free lists, largest class first.
    while (_end - _cursor >= static_cast<std::ptrdiff_t>(sizeof(Header) + kGranule)) {
        // With 560 bytes left, room is 544 and c is 33, so header and block use up the rest
        // exactly. A rest under 32 bytes cannot hold a header and one granule and is given up.
        std::size_t room = static_cast<std::size_t>(_end - _cursor) - sizeof(Header);
        if (room > kMaxSmall) room = kMaxSmall;
        const std::size_t c = room / kGranule - 1;
        Header* h = reinterpret_cast<Header*>(_cursor);
        ZOP_UNPOISON(h, sizeof(Header));
        h->nextFree = _free[c];
        h->large = 0;
        _free[c] = h;
        _cursor += sizeof(Header) + (c + 1) * kGranule;
    }
    _cursor = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
    _end = reinterpret_cast<char*>(chunk) + size;
    ZOP_POISON(_cursor, static_cast<std::size_t>(_end - _cursor));
    return true;
}

void* HeapArena::allocateSmall(std::size_t size)
{
    // Sizes 0 to 16 fall in class 0, 17 to 32 in class 1, and 1024 in class 63, the last.
    const std::size_t c = size == 0 ? 0 : (size - 1) / kGranule;
    const std::size_t span = (c + 1) * kGranule;
    Header* h = _free[c];
    if (h) {
        ZOP_UNPOISON(h, sizeof(Header) + span);
        // The link shares its storage with size, so it must be read before size is written below.
        _free[c] = h->nextFree;
    } else {
        // In an empty arena both pointers are null, the room is 0, and the first request makes the
        // first chunk.
        if (static_cast<std::size_t>(_end - _cursor) < sizeof(Header) + span && !addChunk()) return nullptr;
        h = reinterpret_cast<Header*>(_cursor);
        _cursor += sizeof(Header) + span;
        ZOP_UNPOISON(h, sizeof(Header) + span);
    }
    // The size asked for is stored, not the rounded span; the class can be worked out from it
    // again.
    h->size = size;
    h->large = 0;
    return h + 1;
}

void* HeapArena::allocateLarge(std::size_t size)
{
    static_assert(sizeof(Large) + sizeof(Header) <= 64, "kLargest leaves room for the bookkeeping");
    static_assert(sizeof(Header) == 16 && sizeof(Chunk) == 16, "blocks stay aligned to 16 bytes");
    // Keeps the sum passed to malloc from wrapping round to a small number.
    if (size > kLargest) return nullptr;
    Large* l = static_cast<Large*>(std::malloc(sizeof(Large) + sizeof(Header) + size));
    if (!l) return nullptr;
    l->next = _ring.next;
    l->prev = &_ring;
    _ring.next->prev = l;
    _ring.next = l;
    Header* h = reinterpret_cast<Header*>(l + 1);
    h->size = size;
    h->large = 1;
    return h + 1;
}

void* HeapArena::allocate(std::size_t size)
{
    if (size <= kMaxSmall) {
        if (void* p = allocateSmall(size)) return p;
    }
    return allocateLarge(size);
}

void HeapArena::release(void* ptr)
{
    if (!ptr) return;
    Header* h = static_cast<Header*>(ptr) - 1;
    if (h->large) {
        Large* l = reinterpret_cast<Large*>(h) - 1;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        std::free(l);
        return;
    }
    const std::size_t c = h->size == 0 ? 0 : (h->size - 1) / kGranule;
    h->nextFree = _free[c];
    _free[c] = h;
    // The header stays readable because it now carries the free list's link.
    ZOP_POISON(h + 1, (c + 1) * kGranule);
}

void* HeapArena::reallocate(void* ptr, std::size_t size)
{
    Header* h = static_cast<Header*>(ptr) - 1;
    if (h->large) {
        // A large block shrinking to 1024 bytes or less skips this branch and is moved by the
        // general path below.
        if (size > kMaxSmall) {
            if (size > kLargest) return nullptr;
            Large* l = reinterpret_cast<Large*>(h) - 1;
            // realloc may free the old block, so its neighbours are noted first. Its own links are
            // copied along; only theirs need the new address. On failure the ring is still intact.
            Large* prev = l->prev;
            Large* next = l->next;
            Large* moved = static_cast<Large*>(std::realloc(l, sizeof(Large) + sizeof(Header) + size));
            if (!moved) return nullptr;
            prev->next = moved;
            next->prev = moved;
            h = reinterpret_cast<Header*>(moved + 1);
            h->size = size;
            return h + 1;
        }
    } else if (size <= kMaxSmall && (size - 1) / kGranule == (h->size == 0 ? 0 : (h->size - 1) / kGranule)) {
        // The block's span already covers the new size: going from 20 to 30 bytes stays within
        // class 1, so nothing moves.
        h->size = size;
        return ptr;
    }
    // The new block is taken before the old one is released, so a failure leaves `ptr` and its
    // contents valid.
    void* moved = allocate(size);
    if (!moved) return nullptr;
    std::memcpy(moved, ptr, h->size < size ? h->size : size);
    release(ptr);
    return moved;
}
