/*
 * Tells which side of a directed segment a point lies on; if both ends coincide, both products are
 * 0 and every point counts as on it.
 */
#include "pathfinding/IntegerLine2D.h"

namespace TorvaneBase
{
IntegerLine2D::Side_e IntegerLine2D::GetPointSide(const IntegerPoint2D& p) const
{
    const int64_t c1 = (static_cast<int64_t>(p.x) - x0) * (static_cast<int64_t>(y1) - y0);
    const int64_t c2 = (static_cast<int64_t>(x1) - x0) * (static_cast<int64_t>(p.y) - y0);
    if (c1 == c2)
        return SIDE_ON;
    return c1 < c2 ? SIDE_LEFT : SIDE_RIGHT;
}
} // namespace TorvaneBase
