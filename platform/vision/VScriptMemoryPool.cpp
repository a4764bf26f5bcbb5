/*
 * Serves small requests from the class's free list first, then from the uncut end of the newest
 * slab, and takes a new slab when neither will do. Blocks carry no record of their size, so Free
 * and Reallocate pick the list or the C heap purely from the size the caller passes.
 */
#include "vision/VScriptMemoryPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void* VScriptMemoryPool::Allocate(size_t iSize)
{
    if (!IsPooled(iSize))
        return iSize == 0 ? nullptr : std::malloc(iSize);
    const size_t iClass = ClassOf(iSize);
    if (FreeBlock_s* pFree = m_FreeLists[iClass])
    {
        m_FreeLists[iClass] = pFree->m_pNext;
        return pFree;
    }
    // A request of 20 bytes falls in class 1 (19 / 16) and is cut 32 bytes wide.
    const size_t iWidth = (iClass + 1) * GRANULE;
    if (static_cast<size_t>(m_pCutEnd - m_pCut) < iWidth)
    {
        // The rest of the slab (less than one block of this class) is left unused.
        void* pSlab = std::malloc(SLAB_SIZE);
        if (!pSlab)
            return nullptr;
        m_Slabs.push_back(pSlab);
        m_pCut = static_cast<char*>(pSlab);
        m_pCutEnd = m_pCut + SLAB_SIZE;
    }
    void* pBlock = m_pCut;
    m_pCut += iWidth;
    return pBlock;
}

void VScriptMemoryPool::Free(void* pBlock, size_t iSize)
{
    if (!pBlock)
        return;
    if (!IsPooled(iSize))
    {
        std::free(pBlock);
        return;
    }
    // The list link overwrites the block's first bytes, so Reallocate must copy the contents out
    // before freeing.
    FreeBlock_s* pFree = static_cast<FreeBlock_s*>(pBlock);
    const size_t iClass = ClassOf(iSize);
    pFree->m_pNext = m_FreeLists[iClass];
    m_FreeLists[iClass] = pFree;
}

void* VScriptMemoryPool::Reallocate(void* pBlock, size_t iOldSize, size_t iNewSize)
{
    if (!pBlock)
        return Allocate(iNewSize);
    if (!IsPooled(iOldSize) && !IsPooled(iNewSize))
        return std::realloc(pBlock, iNewSize);
    // Going from 20 to 30 bytes stays in class 1, whose 32 bytes already suffice.
    if (IsPooled(iOldSize) && IsPooled(iNewSize) && ClassOf(iOldSize) == ClassOf(iNewSize))
        return pBlock;
    void* pNew = Allocate(iNewSize);
    if (!pNew)
    {
        if (iNewSize > iOldSize)
            return nullptr;
        // A shrink keeps the block: it serves the smaller size, and is freed later into that
        // size's list. One from the C heap is then the pool's, returned with the slabs.
        if (!IsPooled(iOldSize) && !Adopt(pBlock))
            return nullptr;
        return pBlock;
    }
    std::memcpy(pNew, pBlock, std::min(iOldSize, iNewSize));
    Free(pBlock, iOldSize);
    return pNew;
}

bool VScriptMemoryPool::Adopt(void* pBlock)
{
    // Growing the vector can itself run out of memory; the exception becomes false, and Reallocate
    // then returns null.
    try
    {
        m_Adopted.push_back(pBlock);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void VScriptMemoryPool::Release()
{
    for (void* pSlab : m_Slabs)
        std::free(pSlab);
    m_Slabs.clear();
    for (void* pBlock : m_Adopted)
        std::free(pBlock);
    m_Adopted.clear();
    // These still point into the freed slabs; once reset, the next pooled Allocate starts a new
    // slab.
    std::fill(std::begin(m_FreeLists), std::end(m_FreeLists), nullptr);
    m_pCut = m_pCutEnd = nullptr;
}
