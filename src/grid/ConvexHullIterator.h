#pragma once
// Visits, row by row, the on-map cells whose square a convex hull (under a matrix) overlaps,
// touching included. Only the cells of the hull's covering rectangle, clamped to the map,
// are tested. The hull and the matrix are borrowed and must outlive the walk.

#include "grid/AreaIterator.h"
#include "grid/Location.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VisMatrix.h"

namespace TorvaneBase
{
class ConvexHullIterator
{
public:
    ConvexHullIterator(const ConvexHull2D& hull, const VisMatrix4x4_cl* pMatrix);

    // Ends by putting the current cell off the map.
    bool IsEnd() const { return !m_Current.IsValidMapLocation(); }
    void Next();
    const Location& GetLocation() const { return m_Current; }

    // The square of a cell in world units, corners (x, y), (x + 1, y), (x + 1, y + 1),
    // (x, y + 1) times SIZE; an off-map cell gives an empty hull. Reuses the hull's storage.
    static void MakeCellSquare(const Location& cell, ConvexHull2D& square);

private:
    Location m_Current;
    const ConvexHull2D& m_Hull;
    const VisMatrix4x4_cl* m_pMatrix;
    AreaIterator m_Area;
    ConvexHull2D m_Square;
};
} // namespace TorvaneBase
