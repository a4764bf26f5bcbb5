#include "navigation/Shape.h"

namespace Navigation
{
bool Shape::CornersAreValid(int iCount, const int32_t* pCoords)
{
    if (!pCoords || iCount < 3 || iCount > MAX_CORNERS)
        return false;
    std::vector<Point_s> c(static_cast<size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
    {
        c[size_t(i)] = Point_s{pCoords[2 * i], pCoords[2 * i + 1]};
        if (!InRange(c[size_t(i)], SHAPE_LIMIT))
            return false;
    }
    if (!IsStrictlyConvexClockwise(c))
        return false;
    // The centre must lie strictly inside, or the shape would not surround its own position.
    Polygon_s p;
    p.m_Corners = c;
    p.UpdateBounds();
    return PointInside(p, Point_s{0, 0});
}
} // namespace Navigation
