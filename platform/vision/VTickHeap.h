#pragma once
// Memory for the objects that every simulation tick visits, one of each per unit (the unit, its
// lockstep transform, its chore stack, chores and path), held on huge pages.
//
// Model: blocks of up to MAX_BLOCK_SIZE bytes are cut, in classes of LINE bytes and aligned to
// a cache line, from chunks of CHUNK_SIZE bytes (one huge page each, asked of the system as
// such) in the order they are asked for; a freed block goes on its class's free list and is the
// next one that class hands out. Larger blocks go to the C++ heap as they are. Chunks are kept
// until no block is out and the game's end gives them back (ReleaseIfUnused).
//
// Why: a battle's tick walks thousands of units, each through a handful of objects that lie
// wherever the C heap put them. On ordinary 4 KiB pages nearly every one of those objects is a
// page of its own, past what the processor's address translation cache holds, so each is a
// page walk before it is a cache miss; on 2 MiB pages a whole army's worth fits a few entries.
// Cut in the order they are made, a unit's objects also lie next to one another. Line-aligned
// blocks start on a line, so a small object touches as few lines as its size allows.
//
// Only the memory's place changes: nothing in the game orders by address.
//
// Thread-safe (a lock around the lists). Under the address sanitiser a block on a free list is
// poisoned, so a use after its deletion is still caught; the chunks are C heap blocks, which the
// leak check reads like any other.

#include <cstddef>

class VTickHeap
{
public:
    // One cache line: the block width's unit and every block's alignment.
    static constexpr size_t LINE = 64;
    // One huge page on the processors the game runs on.
    static constexpr size_t CHUNK_SIZE = size_t(2) << 20;
    // The ticked objects are a few hundred bytes to a couple of kilobytes; larger ones would
    // leave much of a chunk's end unused.
    static constexpr size_t MAX_BLOCK_SIZE = 4096;

    // A block of at least iSize bytes (1 or more), aligned to LINE when iSize is at most
    // MAX_BLOCK_SIZE. Throws std::bad_alloc when memory is out, as operator new does.
    static void* Allocate(size_t iSize);
    // Gives back a block from Allocate with the size it was asked with (null does nothing).
    static void Free(void* pBlock, size_t iSize);

    // Whether blocks of this size come from the chunks.
    static bool IsPooled(size_t iSize) { return iSize != 0 && iSize <= MAX_BLOCK_SIZE; }
    // The chunks taken so far.
    static size_t GetChunkCount();
    // Blocks handed out and not yet given back.
    static size_t GetBlockCount();
    // Gives every chunk back to the system when no block is out, so that the next game starts on
    // the heap a fresh process starts on; true when it did (or there was nothing to give back).
    // A game's end calls it: blocks still out keep their chunks, and this does nothing.
    static bool ReleaseIfUnused();
};

// Gives a class (and the classes derived from it) blocks of the tick heap. Put in the class
// body; a class whose destructor is virtual is deleted with the size of what it really is.
#define V_TICK_HEAP_OBJECT                                                                                   \
public:                                                                                                      \
    static void* operator new(size_t iSize)                                                                  \
    {                                                                                                        \
        return VTickHeap::Allocate(iSize);                                                                   \
    }                                                                                                        \
    static void operator delete(void* pBlock, size_t iSize)                                                  \
    {                                                                                                        \
        VTickHeap::Free(pBlock, iSize);                                                                      \
    }
