#pragma once
// The script state's small blocks: tables, strings, closures and the other objects the
// interpreter makes by the hundred thousand, held apart from the rest of the process's heap.
//
// Model: blocks up to MAX_POOLED_SIZE bytes are cut, in size classes of GRANULE bytes, from
// slabs of SLAB_SIZE bytes taken in turn; a freed block goes on its class's free list and is
// the next one that class hands out. Larger blocks go to the C heap as they are.
//
// Why: the interpreter names the size of every block it frees (lua_Alloc passes it), so a
// block needs no header, and freeing one is a push on a list: no coalescing with neighbours
// that sit anywhere in memory. Unloading a game frees its script instances' objects all at
// once in the collector's sweep; with the C heap that sweep spent most of its time merging
// free chunks across a heap of a hundred megabytes, and the objects it walks lay scattered
// among the game's own. Cut from slabs in the order they are made, they lie together.
//
// Slabs are only returned by Release, when no block is in use any more (the state is closed):
// a game unloaded leaves its blocks on the free lists for the next one.

#include <cstddef>
#include <vector>

class VScriptMemoryPool
{
public:
    // Class width: a multiple of the interpreter's alignment (8), and of 16 so that every
    // block is aligned as malloc's are.
    static constexpr size_t GRANULE = 16;
    // The interpreter's own objects (tables, closures, upvalues, short strings, small node
    // and array parts) are smaller; larger blocks are rare and gain nothing from a class.
    static constexpr size_t MAX_POOLED_SIZE = 512;
    // 64 KiB: a state with nothing loaded uses a few slabs, and a slab is still below the C
    // heap's mapping threshold, so taking one is cheap.
    static constexpr size_t SLAB_SIZE = 64 * 1024;

    VScriptMemoryPool() = default;
    ~VScriptMemoryPool() { Release(); }
    VScriptMemoryPool(const VScriptMemoryPool&) = delete;
    VScriptMemoryPool& operator=(const VScriptMemoryPool&) = delete;

    // Whether blocks of this size come from the slabs (1 to MAX_POOLED_SIZE bytes).
    static bool IsPooled(size_t iSize) { return iSize != 0 && iSize <= MAX_POOLED_SIZE; }

    // A block of at least iSize bytes (1 or more), or null when memory is out.
    void* Allocate(size_t iSize);
    // Gives back a block from Allocate or Reallocate with the size it was asked with.
    void Free(void* pBlock, size_t iSize);
    // lua_Alloc's resize of a block (iNewSize 1 or more; pBlock null with iOldSize 0 makes a
    // new one). Null when memory is out, the old block then unchanged. A shrink fails only
    // when not even a pointer's worth of memory is left: without memory for a smaller block
    // the old one stays and serves the smaller size.
    void* Reallocate(void* pBlock, size_t iOldSize, size_t iNewSize);

    // Returns every slab to the C heap. Only when no pooled block is in use any more.
    void Release();

    size_t GetSlabCount() const { return m_Slabs.size(); }

private:
    static constexpr size_t CLASS_COUNT = MAX_POOLED_SIZE / GRANULE;
    static size_t ClassOf(size_t iSize) { return (iSize - 1) / GRANULE; }
    // Takes a block of the C heap into the pool (kept until Release); false without memory.
    bool Adopt(void* pBlock);

    struct FreeBlock_s
    {
        FreeBlock_s* m_pNext;
    };
    FreeBlock_s* m_FreeLists[CLASS_COUNT] = {};
    // What is left of the slab being cut.
    char* m_pCut = nullptr;
    char* m_pCutEnd = nullptr;
    std::vector<void*> m_Slabs;
    std::vector<void*> m_Adopted;
};
