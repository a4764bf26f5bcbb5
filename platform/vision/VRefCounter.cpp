/*
 * Ties an object to its lazily made weak block: destruction nulls the block's pointer, then drops
 * the object's own reference.
 */
#include "vision/VRefCounter.h"

VRefCounter::~VRefCounter()
{
    if (m_pWeakBlock)
    {
        m_pWeakBlock->m_pObject = nullptr;
        m_pWeakBlock->Release();
    }
}

VWeakRefBlock* VRefCounter::GetWeakRefBlock()
{
    if (!m_pWeakBlock)
    {
        m_pWeakBlock = new VWeakRefBlock();
        m_pWeakBlock->m_pObject = this;
    }
    return m_pWeakBlock;
}
