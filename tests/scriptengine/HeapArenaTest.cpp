// The memory a script heap lives in: blocks keep their contents and sizes
// through every kind of reallocation, freed blocks are used again, and the
// arena goes on from malloc once its chunks are used up.
#include "HeapArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using zop::HeapArena;

namespace {

void fill(void* p, std::size_t n, unsigned char seed)
{
    for (std::size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i);
}

bool holds(const void* p, std::size_t n, unsigned char seed)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i)) return false;
    return true;
}

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0; }

TEST(HeapArena, ReallocationKeepsContentsAndSizes)
{
    const std::size_t small = HeapArena::kMaxSmall;
    const struct {
        std::size_t from, to;
    } cases[] = {
        {0, 1},            // empty block grows
        {20, 30},          // within its size class
        {30, 20},          // shrinks within its class
        {24, 200},         // to a larger class
        {200, 24},         // to a smaller class
        {100, small + 1},  // small to malloc'd
        {small + 1, 5000}, // malloc'd grows
        {5000, small + 1}, // malloc'd shrinks
        {small * 3, 40},   // malloc'd to small
        {small, small},    // largest small block
        {1, 1u << 20},     // far past any chunk's room
    };
    HeapArena arena;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        void* p = arena.allocate(c.from);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        EXPECT_EQ(HeapArena::sizeOf(p), c.from);
        fill(p, c.from, 7);
        void* q = arena.reallocate(p, c.to);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned(q));
        EXPECT_EQ(HeapArena::sizeOf(q), c.to);
        EXPECT_TRUE(holds(q, c.from < c.to ? c.from : c.to, 7));
        fill(q, c.to, 9); // the whole new size is usable
        arena.release(q);
    }
}

TEST(HeapArena, FreedBlocksAreUsedAgainAndNeighboursStayIntact)
{
    HeapArena arena;
    std::vector<void*> blocks;
    for (unsigned i = 0; i < 64; ++i) {
        blocks.push_back(arena.allocate(8 + i * 16));
        ASSERT_NE(blocks.back(), nullptr);
        fill(blocks.back(), 8 + i * 16, static_cast<unsigned char>(i));
    }
    void* freed = blocks[10];
    arena.release(freed);
    EXPECT_EQ(arena.allocate(8 + 10 * 16 - 3), freed) << "same size class, same block";
    for (unsigned i = 0; i < 64; ++i) {
        if (i == 10) continue;
        EXPECT_TRUE(holds(blocks[i], 8 + i * 16, static_cast<unsigned char>(i))) << i;
    }
}

TEST(HeapArena, GoesOnPastItsChunksAndReleasesEverythingAtOnce)
{
    // More small blocks than the chunks hold: the rest come from malloc,
    // and every one of them stays distinct and writable. The sanitizer
    // builds check that clear() and the destructor leave nothing behind.
    HeapArena arena;
    std::vector<void*> blocks;
    const std::size_t count = HeapArena::kMostChunkBytes / HeapArena::kMaxSmall * 3 / 2;
    for (std::size_t i = 0; i < count; ++i) {
        void* p = arena.allocate(HeapArena::kMaxSmall);
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>(i & 0xff), HeapArena::kMaxSmall);
        blocks.push_back(p);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 97) {
        const unsigned char* p = static_cast<const unsigned char*>(blocks[i]);
        EXPECT_EQ(p[0], i & 0xff);
        EXPECT_EQ(p[HeapArena::kMaxSmall - 1], i & 0xff);
    }
    arena.clear();
    void* again = arena.allocate(100);
    ASSERT_NE(again, nullptr);
    fill(again, 100, 3);
    EXPECT_NE(arena.allocate(50000), nullptr); // left for the destructor
}

} // namespace
