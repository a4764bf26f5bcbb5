/*
 * Finds the cells under an entity by walking the area that covers its placed hull points and
 * testing each cell's square against the hulls. The constructor copies and scales the hulls,
 * builds that area and calls Next once, so the first match is current right away.
 */
#include "grid/ObstacleIterator.h"

#include "entities/GameEntity.h"
#include "grid/ConvexHullIterator.h"

namespace TorvaneBase
{
ObstacleIterator::ObstacleIterator(const GameEntity* pEntity, bool bWholeCells, float fScale)
    : m_bWholeCells(bWholeCells)
{
    // Set before the early returns, so that a walk with nothing to visit has already ended.
    m_Current.x = Location::DIMENSION;
    if (!pEntity)
        return;
    m_Matrix = pEntity->GetLockstepMatrix();
    for (const ConvexHull2D* pHull : pEntity->GetFootprintHulls())
    {
        if (!pHull)
            continue;
        m_Hulls.push_back(*pHull);
        if (fScale != 1.0f)
            m_Hulls.back().ScalePoints(fScale);
    }

    std::vector<VisVector_cl> points;
    for (const ConvexHull2D& hull : m_Hulls)
        hull.GetPoints(points, &m_Matrix);
    if (points.empty())
        return;
    m_Area = AreaIterator(Area::Covering(points));
    Next();
}

void ObstacleIterator::Next()
{
    while (!m_Area.IsEnd())
    {
        const Location cell = m_Area.GetLocation();
        // Moves on before the cell is tested, so the next call resumes behind the cell returned
        // here.
        m_Area.Next();
        if (!cell.IsValidMapLocation())
            continue;
        ConvexHullIterator::MakeCellSquare(cell, m_Square);
        for (const ConvexHull2D& hull : m_Hulls)
        {
            if (!ConvexHull2D::Overlaps(hull, &m_Matrix, m_Square, nullptr))
                continue;
            if (m_bWholeCells && !hull.ContainsHull(&m_Matrix, m_Square, nullptr))
                continue;
            // The first hull that accepts the cell ends the search, so a cell under several hulls
            // is visited once.
            m_Current = cell;
            return;
        }
    }
    m_Current.x = Location::DIMENSION;
}
} // namespace TorvaneBase
