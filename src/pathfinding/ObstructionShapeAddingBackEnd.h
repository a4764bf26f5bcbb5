#pragma once
// The combinator's back end in the game: every visible piece becomes a thin obstacle of the
// path finder (the piece swept by a 1 x 1 square), removed again when the piece goes.

#include "pathfinding/ShapeCombinator.h"
#include "pathfinding/SlotFreeList.h"

#include <vector>

namespace Navigation
{
class Obstacle;
}

namespace TorvaneBase
{
class ObstructionShapeAddingBackEnd : public IShapeCombinatorBackEnd
{
public:
    uint32_t AddShape(const PieceDescription_s& piece, bool bFlag) override;
    void RemoveShape(uint32_t iSlot) override;

    // The obstacle of a slot (null when the path finder refused the piece or the slot is free).
    Navigation::Obstacle* GetObstacle(uint32_t iSlot) const
    {
        return iSlot < m_Obstacles.size() ? m_Obstacles[iSlot] : nullptr;
    }
    const SlotFreeList& GetSlots() const { return m_Slots; }

private:
    std::vector<Navigation::Obstacle*> m_Obstacles;
    std::vector<bool> m_Flags;
    SlotFreeList m_Slots;
};
} // namespace TorvaneBase
