#pragma once
// An object that can stand in a quadtree: the slot index the tree gave it, -1 when none.

#include <cstdint>

namespace Nimbral
{
class QuadTreeItem
{
public:
    int32_t GetQuadTreeSlot() const { return m_iQuadTreeSlot; }
    void SetQuadTreeSlot(int32_t iSlot) { m_iQuadTreeSlot = iSlot; }

private:
    int32_t m_iQuadTreeSlot = -1;
};
} // namespace Nimbral
