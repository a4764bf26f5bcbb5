/*
 * Turns pieces into path finder obstacles and hands out slot numbers as the handles for removing
 * them. Both methods share the slot list and two arrays indexed by slot, which grow on demand and
 * do not shrink.
 */
#include "pathfinding/ObstructionShapeAddingBackEnd.h"

#include "pathfinding/PathFindingManager.h"

namespace TorvaneBase
{
uint32_t ObstructionShapeAddingBackEnd::AddShape(const PieceDescription_s& piece, bool bFlag)
{
    std::vector<IntegerPoint2D> corners;
    IntegerPoint2D anchor;
    ThickenPiece(piece, corners, anchor);
    Navigation::Obstacle* pObstacle = PathFindingManager::sm_singleton.AddObstacleAt(
        int(corners.size()), corners.data(), bFlag, anchor.x, anchor.y);
    const int32_t iSlot = m_Slots.Allocate();
    if (m_Obstacles.size() < m_Slots.GetHighWaterCount())
    {
        m_Obstacles.resize(m_Slots.GetHighWaterCount(), nullptr);
        m_Flags.resize(m_Slots.GetHighWaterCount(), false);
    }
    // A refused piece still takes a slot, with a null obstacle, so its handle can be removed like
    // any other.
    m_Obstacles[size_t(iSlot)] = pObstacle;
    m_Flags[size_t(iSlot)] = bFlag;
    return uint32_t(iSlot);
}

void ObstructionShapeAddingBackEnd::RemoveShape(uint32_t iSlot)
{
    if (!m_Slots.IsInUse(int32_t(iSlot)))
        return;
    if (Navigation::Obstacle* pObstacle = m_Obstacles[iSlot])
    {
        // The obstacle is removed with the same flag it was added with, which is why the flag is
        // kept per slot.
        PathFindingManager::sm_singleton.RemoveObstacle(pObstacle, m_Flags[iSlot]);
        PathFindingManager::sm_singleton.SetRemovalFlag(true);
    }
    m_Obstacles[iSlot] = nullptr;
    m_Slots.Release(int32_t(iSlot));
}
} // namespace TorvaneBase
