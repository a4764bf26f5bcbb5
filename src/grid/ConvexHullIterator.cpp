/*
 * Finds the cells a hull overlaps by walking its covering rectangle and testing each cell's square
 * against the hull. The constructor already advances to the first hit, so GetLocation can be read
 * at once unless IsEnd holds.
 */
#include "grid/ConvexHullIterator.h"

#include <vector>

namespace TorvaneBase
{
ConvexHullIterator::ConvexHullIterator(const ConvexHull2D& hull, const VisMatrix4x4_cl* pMatrix)
    : m_Hull(hull), m_pMatrix(pMatrix)
{
    std::vector<VisVector_cl> points;
    hull.GetPoints(points, pMatrix);
    if (points.empty())
    {
        // An x of DIMENSION is off the map, which is what IsEnd tests.
        m_Current.x = Location::DIMENSION;
        return;
    }
    m_Area = AreaIterator(Area::Covering(points));
    Next();
}

void ConvexHullIterator::MakeCellSquare(const Location& cell, ConvexHull2D& square)
{
    if (!cell.IsValidMapLocation())
    {
        square.SetPoints(std::vector<VisVector_cl>());
        return;
    }
    const float size = Location::SIZE;
    const float x0 = static_cast<float>(cell.x) * size;
    const float y0 = static_cast<float>(cell.y) * size;
    const float x1 = static_cast<float>(cell.x + 1) * size;
    const float y1 = static_cast<float>(cell.y + 1) * size;
    // One buffer per thread is reused between calls; all four corners are rewritten each time, so
    // nothing carries over.
    thread_local std::vector<VisVector_cl> corners(4);
    corners[0].Set(x0, y0, 0.0f);
    corners[1].Set(x1, y0, 0.0f);
    corners[2].Set(x1, y1, 0.0f);
    corners[3].Set(x0, y1, 0.0f);
    square.SetPoints(corners);
}

void ConvexHullIterator::Next()
{
    while (!m_Area.IsEnd())
    {
        const Location cell = m_Area.GetLocation();
        // Advanced before the test, so that after a hit the next call resumes with the following
        // cell.
        m_Area.Next();
        if (!cell.IsValidMapLocation())
            continue;
        MakeCellSquare(cell, m_Square);
        if (ConvexHull2D::Overlaps(m_Hull, m_pMatrix, m_Square, nullptr))
        {
            m_Current = cell;
            return;
        }
    }
    m_Current.x = Location::DIMENSION;
}
} // namespace TorvaneBase
