/*
 * Turns an entity's footprint boxes into a sequence of grid cells. The constructor scales and
 * places the boxes, bounds them with one cell rectangle and moves to the first accepted cell, so
 * callers test IsEnd before their first read. Next filters the rectangle's cells through Accepts.
 */
#include "grid/FootprintIterator.h"

#include "entities/GameEntity.h"

#include <algorithm>

namespace TorvaneBase
{
FootprintIterator::FootprintIterator(const GameEntity* pEntity, bool bCentreTest, float fScale)
    : m_bCentreTest(bCentreTest)
{
    if (pEntity)
    {
        m_Matrix = pEntity->GetLockstepMatrix();
        for (const Nimbral::OrientedBoundingBox& source : pEntity->GetFootprintBoxes())
        {
            Nimbral::OrientedBoundingBox box = source;
            box.SetExtents(box.GetExtents() * fScale);
            box *= m_Matrix;
            m_Boxes.push_back(box);
        }
    }
    if (m_Boxes.empty())
    {
        m_bFinished = true;
        return;
    }
    VisBoundingBox_cl bounds = m_Boxes[0].GetAABB();
    for (const Nimbral::OrientedBoundingBox& box : m_Boxes)
    {
        const VisBoundingBox_cl b = box.GetAABB();
        bounds.m_vMin.x = std::min(bounds.m_vMin.x, b.m_vMin.x);
        bounds.m_vMin.y = std::min(bounds.m_vMin.y, b.m_vMin.y);
        bounds.m_vMax.x = std::max(bounds.m_vMax.x, b.m_vMax.x);
        bounds.m_vMax.y = std::max(bounds.m_vMax.y, b.m_vMax.y);
    }
    Location maxCell(bounds.m_vMax);
    // The area's maximum is exclusive, so one is added to keep the far corner's cell: bounds
    // ending in cell 7 give a maximum of 8.
    maxCell.x = static_cast<int16_t>(maxCell.x + 1);
    maxCell.y = static_cast<int16_t>(maxCell.y + 1);
    m_Area = AreaIterator(Area(Location(bounds.m_vMin), maxCell));
    Next();
}

bool FootprintIterator::Accepts(const Location& cell) const
{
    if (m_bCentreTest)
    {
        const VisVector_cl vMid = cell.GetMidPosition();
        // One matching box is enough, so a cell under two overlapping boxes is still yielded once.
        return std::any_of(m_Boxes.begin(), m_Boxes.end(),
                           [&vMid](const Nimbral::OrientedBoundingBox& box)
                           { return box.IsPointInBox2D(vMid); });
    }
    const float size = Location::SIZE;
    const VisVector_cl vCorner(static_cast<float>(cell.x) * size, static_cast<float>(cell.y) * size, 0.0f);
    const VisVector_cl vFar(static_cast<float>(cell.x + 1) * size, static_cast<float>(cell.y + 1) * size,
                            0.0f);
    const Nimbral::OrientedBoundingBox square(VisBoundingBox_cl(vCorner, vFar));
    return std::any_of(m_Boxes.begin(), m_Boxes.end(),
                       [&square](const Nimbral::OrientedBoundingBox& box)
                       { return box.Intersects2D(square); });
}

void FootprintIterator::Next()
{
    while (!m_Area.IsEnd())
    {
        const Location cell = m_Area.GetLocation();
        // Moves on before the test, so that after a return the next call resumes behind the
        // yielded cell instead of finding it again.
        m_Area.Next();
        if (Accepts(cell))
        {
            m_Current = cell;
            return;
        }
    }
    m_bFinished = true;
}
} // namespace TorvaneBase
