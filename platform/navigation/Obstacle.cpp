/*
 * Gives an obstacle's corners relative to its position, and tears it down in order: out of each
 * set, off its mesh, then freed.
 */
#include "navigation/Obstacle.h"

#include "navigation/Mesh.h"
#include "navigation/ObstacleSet.h"

namespace Navigation
{
Obstacle::Obstacle(Mesh* pMesh, uint64_t iSerial, std::vector<Point_s> outline, const Position_s& pos,
                   bool bHasShape)
    : m_pMesh(pMesh), m_iSerial(iSerial), m_Outline(std::move(outline)), m_Position(pos), m_bHasShape(bHasShape)
{
}

Point_s Obstacle::GetShapeCorner(int i) const
{
    // A corner at (12, 7) of an obstacle placed at (10, 5) comes back as (2, 2).
    const Point_s& c = m_Outline[size_t(i)];
    return Point_s{c.m_iX - m_Position.m_iX, c.m_iY - m_Position.m_iY};
}

void Obstacle::Destroy()
{
    // Copy: each removal edits m_Sets.
    const std::vector<ObstacleSet*> sets = m_Sets;
    for (ObstacleSet* s : sets)
        s->Remove(this);
    m_pMesh->ForgetObstacle(this);
    delete this;
}
} // namespace Navigation
