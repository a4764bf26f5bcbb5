/*
 * Threads the free slots as a linked list through m_Next: an entry holds the next free slot, -1 at
 * the end of the list, or IN_USE once handed out.
 */
#include "pathfinding/SlotFreeList.h"

namespace TorvaneBase
{
int32_t SlotFreeList::Allocate()
{
    int32_t iSlot;
    if (m_iFreeHead < 0)
    {
        iSlot = int32_t(m_iHighWater++);
        m_Next.push_back(IN_USE);
    }
    else
    {
        iSlot = m_iFreeHead;
        m_iFreeHead = m_Next[size_t(iSlot)];
        m_Next[size_t(iSlot)] = IN_USE;
    }
    ++m_iUsed;
    return iSlot;
}

void SlotFreeList::Release(int32_t iSlot)
{
    if (!IsInUse(iSlot))
        return;
    m_Next[size_t(iSlot)] = m_iFreeHead;
    m_iFreeHead = iSlot;
    --m_iUsed;
}
} // namespace TorvaneBase
