#include "vision/VTickHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif


namespace
{
void Fill(void* pBlock, size_t iSize, uint8_t iSeed)
{
    std::memset(pBlock, iSeed, iSize);
}

bool Holds(const void* pBlock, size_t iSize, uint8_t iSeed)
{
    const auto* p = static_cast<const uint8_t*>(pBlock);
    for (size_t i = 0; i < iSize; ++i)
        if (p[i] != iSeed)
            return false;
    return true;
}

struct Base
{
    V_TICK_HEAP_OBJECT
    virtual ~Base() = default;
    uint64_t m_iBase = 0;
};

// Larger than its base by more than a line: deleted through a Base pointer it must still go
// back with its own size.
struct Derived : Base
{
    uint8_t m_Payload[200] = {};
};

// Each test starts on the heap a fresh process starts on (no chunk, empty lists) and gives back
// every block it takes, as a game does by its end.
class TickHeapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VTickHeap::ReleaseIfUnused());
        ASSERT_EQ(0u, VTickHeap::GetChunkCount());
    }
    void TearDown() override { EXPECT_EQ(0u, VTickHeap::GetBlockCount()); }
};
} // namespace

TEST_F(TickHeapTest, OnlyBlocksUpToTheLargestClassComeFromChunks)
{
    EXPECT_FALSE(VTickHeap::IsPooled(0));
    EXPECT_TRUE(VTickHeap::IsPooled(1));
    EXPECT_TRUE(VTickHeap::IsPooled(VTickHeap::MAX_BLOCK_SIZE));
    EXPECT_FALSE(VTickHeap::IsPooled(VTickHeap::MAX_BLOCK_SIZE + 1));

    // Whole: the sanitiser would stop a write past the end of a shorter block.
    void* pLarge = VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE + 1);
    ASSERT_NE(nullptr, pLarge);
    Fill(pLarge, VTickHeap::MAX_BLOCK_SIZE + 1, 0x5A);
    EXPECT_TRUE(Holds(pLarge, VTickHeap::MAX_BLOCK_SIZE + 1, 0x5A));
    EXPECT_EQ(0u, VTickHeap::GetChunkCount());
    void* pLargest = VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE);
    ASSERT_NE(nullptr, pLargest);
    EXPECT_EQ(1u, VTickHeap::GetChunkCount());
    VTickHeap::Free(pLarge, VTickHeap::MAX_BLOCK_SIZE + 1);
    VTickHeap::Free(pLargest, VTickHeap::MAX_BLOCK_SIZE);
    VTickHeap::Free(nullptr, 1);
}

TEST_F(TickHeapTest, EveryBlockStartsOnALineAndTakesWholeLines)
{
    // Cut one after another from a fresh chunk: each block starts where the last one's lines end.
    const size_t sizes[] = {1, 63, 64, 65, 128, 129, 700};
    std::vector<std::pair<char*, size_t>> blocks;
    char* pLast = nullptr;
    size_t iLastWidth = 0;
    for (size_t iSize : sizes)
    {
        auto* pBlock = static_cast<char*>(VTickHeap::Allocate(iSize));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pBlock) % VTickHeap::LINE) << iSize;
        if (pLast)
        {
            EXPECT_EQ(pLast + iLastWidth, pBlock) << iSize;
        }
        pLast = pBlock;
        iLastWidth = (iSize + VTickHeap::LINE - 1) / VTickHeap::LINE * VTickHeap::LINE;
        blocks.emplace_back(pBlock, iSize);
    }
    for (const auto& [pBlock, iSize] : blocks)
        VTickHeap::Free(pBlock, iSize);
}

TEST_F(TickHeapTest, AFreedBlockServesItsClassNextAndNoOther)
{
    // 100 bytes lie in the class of 65 to 128.
    struct Case_s
    {
        size_t m_iSize;
        bool m_bSameBlock;
    };
    const Case_s cases[] = {{64, false}, {65, true}, {100, true}, {128, true}, {129, false}};
    for (const Case_s& c : cases)
    {
        void* pFirst = VTickHeap::Allocate(100);
        void* pSecond = VTickHeap::Allocate(100);
        VTickHeap::Free(pFirst, 100);
        VTickHeap::Free(pSecond, 100);
        // The last one freed comes back first.
        void* pAgain = VTickHeap::Allocate(c.m_iSize);
        EXPECT_EQ(c.m_bSameBlock, pAgain == pSecond) << c.m_iSize;
        void* pThen = VTickHeap::Allocate(c.m_iSize);
        if (c.m_bSameBlock)
        {
            EXPECT_EQ(pFirst, pThen) << c.m_iSize;
        }
        VTickHeap::Free(pAgain, c.m_iSize);
        VTickHeap::Free(pThen, c.m_iSize);
    }
}

TEST_F(TickHeapTest, AChunkHoldsWhatFitsAndTheNextBlockTakesANewOne)
{
    const size_t iPerChunk = VTickHeap::CHUNK_SIZE / VTickHeap::MAX_BLOCK_SIZE;
    std::vector<void*> blocks;
    for (size_t i = 0; i < iPerChunk; ++i)
    {
        blocks.push_back(VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE));
        Fill(blocks.back(), VTickHeap::MAX_BLOCK_SIZE, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(1u, VTickHeap::GetChunkCount());
    // A block that does not fit in what is left of the chunk starts the next one.
    void* pNext = VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE);
    EXPECT_EQ(2u, VTickHeap::GetChunkCount());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pNext) % VTickHeap::CHUNK_SIZE);
    Fill(pNext, VTickHeap::MAX_BLOCK_SIZE, 0xEE);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(Holds(blocks[i], VTickHeap::MAX_BLOCK_SIZE, static_cast<uint8_t>(i))) << i;
    // Chunks are huge-page aligned, so the first one starts on a huge page too.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(blocks.front()) % VTickHeap::CHUNK_SIZE);
    for (void* pBlock : blocks)
        VTickHeap::Free(pBlock, VTickHeap::MAX_BLOCK_SIZE);
    VTickHeap::Free(pNext, VTickHeap::MAX_BLOCK_SIZE);
}

TEST_F(TickHeapTest, AnObjectGoesBackWithTheSizeOfWhatItIs)
{
    Base* pObject = new Derived();
    void* pBlock = pObject;
    delete pObject;
    // Freed into the class of a Derived, not of a Base.
    void* pAgain = VTickHeap::Allocate(sizeof(Derived));
    EXPECT_EQ(pBlock, pAgain);
    VTickHeap::Free(pAgain, sizeof(Derived));

    Base* pSmall = new Base();
    void* pSmallBlock = pSmall;
    delete pSmall;
    EXPECT_EQ(pSmallBlock, VTickHeap::Allocate(sizeof(Base)));
    VTickHeap::Free(pSmallBlock, sizeof(Base));
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(TickHeapTest, AFreedBlockIsPoisonedUntilItIsHandedOutAgain)
{
    auto* pBlock = static_cast<char*>(VTickHeap::Allocate(100));
    EXPECT_FALSE(__asan_address_is_poisoned(pBlock));
    EXPECT_FALSE(__asan_address_is_poisoned(pBlock + 99));
    // The rest of the chunk, not handed out yet, is poisoned too.
    EXPECT_TRUE(__asan_address_is_poisoned(pBlock + 128));
    VTickHeap::Free(pBlock, 100);
    EXPECT_TRUE(__asan_address_is_poisoned(pBlock));
    EXPECT_TRUE(__asan_address_is_poisoned(pBlock + 127));
    EXPECT_EQ(pBlock, VTickHeap::Allocate(100));
    EXPECT_FALSE(__asan_address_is_poisoned(pBlock + 99));
    VTickHeap::Free(pBlock, 100);
}
#endif

// A chunk is the process's memory from the moment it is taken: every page of it is resident
// before its first block is used, so the process cannot grow by it later.
TEST_F(TickHeapTest, ANewChunkIsResidentWholeBeforeItsFirstBlockIsUsed)
{
    // On small pages only, as on a system with no huge page at hand: a huge page would make the
    // whole chunk resident at its first touch anyway.
    ASSERT_EQ(0, prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0));
    void* pFirst = VTickHeap::Allocate(VTickHeap::LINE);
    ASSERT_EQ(1u, VTickHeap::GetChunkCount());
    ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(pFirst) % VTickHeap::CHUNK_SIZE);
    const size_t iPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(VTickHeap::CHUNK_SIZE / iPage);
    ASSERT_EQ(0, mincore(pFirst, VTickHeap::CHUNK_SIZE, resident.data()));
    for (size_t i = 0; i < resident.size(); ++i)
        EXPECT_NE(0, resident[i] & 1) << "page " << i;
    VTickHeap::Free(pFirst, VTickHeap::LINE);
}

// The chunks go back only when every block is back; the heap then starts over, as at start: the
// next block opens a new chunk and the freed blocks are no longer on any list.
TEST_F(TickHeapTest, ChunksGoBackOnlyWhenNoBlockIsOut)
{
    void* pFirst = VTickHeap::Allocate(100);
    void* pSecond = VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE);
    void* pLarge = VTickHeap::Allocate(VTickHeap::MAX_BLOCK_SIZE + 1);
    EXPECT_EQ(2u, VTickHeap::GetBlockCount()) << "blocks from the C++ heap are not counted";
    VTickHeap::Free(pFirst, 100);
    EXPECT_EQ(1u, VTickHeap::GetBlockCount());
    EXPECT_FALSE(VTickHeap::ReleaseIfUnused());
    EXPECT_EQ(1u, VTickHeap::GetChunkCount());
    VTickHeap::Free(pSecond, VTickHeap::MAX_BLOCK_SIZE);
    VTickHeap::Free(pLarge, VTickHeap::MAX_BLOCK_SIZE + 1);
    EXPECT_TRUE(VTickHeap::ReleaseIfUnused());
    EXPECT_EQ(0u, VTickHeap::GetChunkCount());
    auto* pAgain = static_cast<char*>(VTickHeap::Allocate(100));
    EXPECT_EQ(1u, VTickHeap::GetChunkCount());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pAgain) % VTickHeap::CHUNK_SIZE) << "a new chunk's first block";
    Fill(pAgain, 100, 0x11);
    VTickHeap::Free(pAgain, 100);
}
