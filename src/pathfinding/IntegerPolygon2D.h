#pragma once
// A convex polygon of integer corners, clockwise (interior on the right of every edge), with
// one flag bit per edge (edge i runs from corner i to corner i + 1, the last back to corner 0).
// The flag is the obstacle's separate flag and travels with every piece of the edge.

#include "pathfinding/IntegerLine2D.h"
#include "pathfinding/IntegerPoint2D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class IntegerPolygon2D
{
public:
    IntegerPolygon2D() = default;
    // n corners and an optional array of n flag bytes (non-zero sets the edge's bit).
    IntegerPolygon2D(int iCount, const IntegerPoint2D* pCorners, const uint8_t* pFlags);

    int GetCornerCount() const { return int(m_Corners.size()); }
    const IntegerPoint2D& GetCorner(int i) const { return m_Corners[size_t(i)]; }
    const std::vector<IntegerPoint2D>& GetCorners() const { return m_Corners; }
    IntegerLine2D GetEdge(int i) const;
    bool GetEdgeFlag(int i) const { return m_EdgeFlags[size_t(i)]; }

private:
    std::vector<IntegerPoint2D> m_Corners;
    std::vector<bool> m_EdgeFlags;
};

// Strictly right of every edge; a polygon without corners contains every point.
bool IsPointInsideConvexPolygon(const IntegerPoint2D& point, const IntegerPolygon2D& polygon);
// The edge through which the segment enters the polygon (the leaving edge: call it with the
// segment reversed). False when it does not enter.
bool IntersectsConvexPolygon(IntegerLine2D& edge, const IntegerLine2D& line, const IntegerPolygon2D& polygon);
// Four float corners in outline order, truncated; appended only when strictly convex, clockwise
// and without repeated corners.
void AppendConvexQuad(const float (&a)[2], const float (&b)[2], const float (&c)[2], const float (&d)[2],
                      std::vector<IntegerPolygon2D>& polygons);
} // namespace TorvaneBase
