#include "vision/VScriptMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// Fills a block with a pattern of its own, so a block handed out twice or overlapping another
// shows as a broken pattern.
void Fill(void* pBlock, size_t iSize, uint8_t iSeed)
{
    auto* p = static_cast<uint8_t*>(pBlock);
    for (size_t i = 0; i < iSize; ++i)
        p[i] = static_cast<uint8_t>(iSeed + i);
}

bool Holds(const void* pBlock, size_t iSize, uint8_t iSeed)
{
    const auto* p = static_cast<const uint8_t*>(pBlock);
    for (size_t i = 0; i < iSize; ++i)
        if (p[i] != static_cast<uint8_t>(iSeed + i))
            return false;
    return true;
}
} // namespace

TEST(ScriptMemoryPoolTest, OnlyBlocksUpToTheLargestClassComeFromSlabs)
{
    EXPECT_FALSE(VScriptMemoryPool::IsPooled(0));
    EXPECT_TRUE(VScriptMemoryPool::IsPooled(1));
    EXPECT_TRUE(VScriptMemoryPool::IsPooled(VScriptMemoryPool::MAX_POOLED_SIZE));
    EXPECT_FALSE(VScriptMemoryPool::IsPooled(VScriptMemoryPool::MAX_POOLED_SIZE + 1));

    VScriptMemoryPool pool;
    void* pLarge = pool.Allocate(VScriptMemoryPool::MAX_POOLED_SIZE + 1);
    ASSERT_NE(nullptr, pLarge);
    EXPECT_EQ(0u, pool.GetSlabCount());
    void* pLargest = pool.Allocate(VScriptMemoryPool::MAX_POOLED_SIZE);
    ASSERT_NE(nullptr, pLargest);
    EXPECT_EQ(1u, pool.GetSlabCount());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pLargest) % VScriptMemoryPool::GRANULE);
    pool.Free(pLarge, VScriptMemoryPool::MAX_POOLED_SIZE + 1);
    pool.Free(pLargest, VScriptMemoryPool::MAX_POOLED_SIZE);
}

TEST(ScriptMemoryPoolTest, AFreedBlockServesItsClassNextAndNoOther)
{
    // 40 bytes lie in the class of 33 to 48.
    struct Case_s
    {
        size_t m_iSize;
        bool m_bSameBlock;
    };
    const Case_s cases[] = {{32, false}, {33, true}, {40, true}, {48, true}, {49, false}};
    for (const Case_s& c : cases)
    {
        VScriptMemoryPool pool;
        void* pFirst = pool.Allocate(40);
        void* pSecond = pool.Allocate(40);
        pool.Free(pFirst, 40);
        pool.Free(pSecond, 40);
        // The last one freed comes back first.
        void* pAgain = pool.Allocate(c.m_iSize);
        EXPECT_EQ(c.m_bSameBlock, pAgain == pSecond) << c.m_iSize;
        if (c.m_bSameBlock)
        {
            EXPECT_EQ(pFirst, pool.Allocate(c.m_iSize)) << c.m_iSize;
        }
    }
}

TEST(ScriptMemoryPoolTest, BlocksCutFromSlabsNeverOverlap)
{
    VScriptMemoryPool pool;
    const size_t iPerSlab = VScriptMemoryPool::SLAB_SIZE / VScriptMemoryPool::MAX_POOLED_SIZE;
    std::vector<void*> blocks;
    for (size_t i = 0; i < iPerSlab; ++i)
        blocks.push_back(pool.Allocate(VScriptMemoryPool::MAX_POOLED_SIZE));
    EXPECT_EQ(1u, pool.GetSlabCount());
    // One more block than the slab holds starts the next one.
    blocks.push_back(pool.Allocate(VScriptMemoryPool::MAX_POOLED_SIZE));
    EXPECT_EQ(2u, pool.GetSlabCount());
    // Mixed sizes after that, with the rest of the second slab too small for the last ones.
    std::vector<size_t> sizes(blocks.size(), VScriptMemoryPool::MAX_POOLED_SIZE);
    for (size_t i = 0; i < 2000; ++i)
    {
        sizes.push_back(1 + (i * 37) % VScriptMemoryPool::MAX_POOLED_SIZE);
        blocks.push_back(pool.Allocate(sizes.back()));
    }
    EXPECT_EQ(blocks.size(), std::set<void*>(blocks.begin(), blocks.end()).size());
    for (size_t i = 0; i < blocks.size(); ++i)
        Fill(blocks[i], sizes[i], static_cast<uint8_t>(i));
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(Holds(blocks[i], sizes[i], static_cast<uint8_t>(i))) << i;
    for (size_t i = 0; i < blocks.size(); ++i)
        pool.Free(blocks[i], sizes[i]);
    // Everything freed is handed out again before a slab is added.
    const size_t iSlabs = pool.GetSlabCount();
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = pool.Allocate(sizes[i]);
    EXPECT_EQ(iSlabs, pool.GetSlabCount());
    for (size_t i = 0; i < blocks.size(); ++i)
        pool.Free(blocks[i], sizes[i]);
}

TEST(ScriptMemoryPoolTest, ReallocationKeepsTheContentAcrossClassesAndTheHeap)
{
    const size_t largest = VScriptMemoryPool::MAX_POOLED_SIZE;
    struct Case_s
    {
        size_t m_iFrom;
        size_t m_iTo;
    };
    const Case_s cases[] = {
        {20, 30},                   // one class: the block stays
        {20, 100},                  // a larger class
        {100, 20},                  // a smaller class
        {largest, largest + 1},     // out to the heap
        {largest + 1, largest},     // back from the heap
        {largest + 1, 4 * largest}, // within the heap
        {4 * largest, largest + 1},
    };
    for (const Case_s& c : cases)
    {
        VScriptMemoryPool pool;
        void* pBlock = pool.Reallocate(nullptr, 0, c.m_iFrom);
        ASSERT_NE(nullptr, pBlock);
        Fill(pBlock, c.m_iFrom, 7);
        void* pResized = pool.Reallocate(pBlock, c.m_iFrom, c.m_iTo);
        ASSERT_NE(nullptr, pResized);
        EXPECT_TRUE(Holds(pResized, std::min(c.m_iFrom, c.m_iTo), 7)) << c.m_iFrom << " to " << c.m_iTo;
        if (c.m_iFrom == 20 && c.m_iTo == 30)
        {
            EXPECT_EQ(pBlock, pResized);
        }
        // The new size is the one the block is freed with; it must stay writable to its end.
        std::memset(pResized, 0, c.m_iTo);
        pool.Free(pResized, c.m_iTo);
    }
}

TEST(ScriptMemoryPoolTest, ReleaseReturnsTheSlabsAndStartsAgain)
{
    VScriptMemoryPool pool;
    void* pBlock = pool.Allocate(64);
    pool.Free(pBlock, 64);
    pool.Release();
    EXPECT_EQ(0u, pool.GetSlabCount());
    // The free lists went with the slabs: a new block comes from a new slab.
    void* pNew = pool.Allocate(64);
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(1u, pool.GetSlabCount());
    Fill(pNew, 64, 3);
    EXPECT_TRUE(Holds(pNew, 64, 3));
    pool.Free(pNew, 64);
}
