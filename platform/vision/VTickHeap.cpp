#include "vision/VTickHeap.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <vector>

namespace
{
constexpr size_t CLASS_COUNT = VTickHeap::MAX_BLOCK_SIZE / VTickHeap::LINE;
// The smallest page the system backs memory with.
constexpr size_t SMALL_PAGE = 4096;

size_t ClassOf(size_t iSize)
{
    return (iSize - 1) / VTickHeap::LINE;
}

struct TickHeapState_s
{
    std::mutex m_Lock;
    std::vector<void*> m_FreeLists[CLASS_COUNT];
    // What is left of the chunk being cut.
    char* m_pCut = nullptr;
    char* m_pCutEnd = nullptr;
    std::vector<void*> m_Chunks;
    size_t m_iBlocks = 0;
};

// Made on first use and never destroyed: blocks may be freed by static destructors that run
// after this file's would.
TickHeapState_s& State()
{
    static TickHeapState_s* s_pState = new TickHeapState_s();
    return *s_pState;
}

// A new chunk, asked of the system on huge pages where it has them; the rest of the old chunk
// (less than one block of the class being cut) is left unused.
void TakeChunk(TickHeapState_s& state)
{
    void* pChunk = std::aligned_alloc(VTickHeap::CHUNK_SIZE, VTickHeap::CHUNK_SIZE);
    if (!pChunk)
        throw std::bad_alloc();
    // Advice only: without huge pages the chunk works the same on small ones.
    ::madvise(pChunk, VTickHeap::CHUNK_SIZE, MADV_HUGEPAGE);
    // Touched whole now. A system with no huge page at hand backs the chunk with small pages as
    // they are first touched and may gather them into one later, at a moment of its choosing:
    // the process would then grow by most of a chunk long after the chunk was taken.
    for (size_t i = 0; i < VTickHeap::CHUNK_SIZE; i += SMALL_PAGE)
        static_cast<volatile char*>(pChunk)[i] = 0;
    state.m_Chunks.push_back(pChunk);
    ASAN_POISON_MEMORY_REGION(pChunk, VTickHeap::CHUNK_SIZE);
    state.m_pCut = static_cast<char*>(pChunk);
    state.m_pCutEnd = state.m_pCut + VTickHeap::CHUNK_SIZE;
}
} // namespace

void* VTickHeap::Allocate(size_t iSize)
{
    if (!IsPooled(iSize))
        return ::operator new(iSize);
    TickHeapState_s& state = State();
    const size_t iClass = ClassOf(iSize);
    const size_t iWidth = (iClass + 1) * LINE;
    std::lock_guard<std::mutex> lock(state.m_Lock);
    void* pBlock = nullptr;
    if (std::vector<void*>& free = state.m_FreeLists[iClass]; !free.empty())
    {
        pBlock = free.back();
        free.pop_back();
    }
    else
    {
        if (static_cast<size_t>(state.m_pCutEnd - state.m_pCut) < iWidth)
            TakeChunk(state);
        pBlock = state.m_pCut;
        state.m_pCut += iWidth;
    }
    ++state.m_iBlocks;
    ASAN_UNPOISON_MEMORY_REGION(pBlock, iSize);
    return pBlock;
}

void VTickHeap::Free(void* pBlock, size_t iSize)
{
    if (!pBlock)
        return;
    if (!IsPooled(iSize))
    {
        ::operator delete(pBlock);
        return;
    }
    TickHeapState_s& state = State();
    const size_t iClass = ClassOf(iSize);
    std::lock_guard<std::mutex> lock(state.m_Lock);
    --state.m_iBlocks;
    try
    {
        state.m_FreeLists[iClass].push_back(pBlock);
    }
    catch (const std::bad_alloc&)
    {
        // A list that cannot grow loses the block: it is never handed out again.
        return;
    }
    ASAN_POISON_MEMORY_REGION(pBlock, (iClass + 1) * LINE);
}

size_t VTickHeap::GetChunkCount()
{
    TickHeapState_s& state = State();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    return state.m_Chunks.size();
}

size_t VTickHeap::GetBlockCount()
{
    TickHeapState_s& state = State();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    return state.m_iBlocks;
}

bool VTickHeap::ReleaseIfUnused()
{
    TickHeapState_s& state = State();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    if (state.m_iBlocks != 0)
        return false;
    for (std::vector<void*>& free : state.m_FreeLists)
        std::vector<void*>().swap(free);
    for (void* pChunk : state.m_Chunks)
    {
        ASAN_UNPOISON_MEMORY_REGION(pChunk, CHUNK_SIZE);
        std::free(pChunk);
    }
    std::vector<void*>().swap(state.m_Chunks);
    state.m_pCut = nullptr;
    state.m_pCutEnd = nullptr;
    return true;
}
