/*
 * Builds and grows cell rectangles whose max side is exclusive. Covering turns world points into
 * such a rectangle and clamps it to the map, while the Merge overloads widen an existing one by a
 * cell or another area without clamping.
 */
#include "grid/Area.h"

#include <algorithm>

namespace TorvaneBase
{
Area Area::Covering(const std::vector<VisVector_cl>& points)
{
    if (points.empty())
        return Area();
    VisVector_cl lo = points[0];
    VisVector_cl hi = points[0];
    for (const VisVector_cl& p : points)
    {
        lo.x = p.x < lo.x ? p.x : lo.x;
        lo.y = p.y < lo.y ? p.y : lo.y;
        hi.x = p.x > hi.x ? p.x : hi.x;
        hi.y = p.y > hi.y ? p.y : hi.y;
    }
    Location maxCell(hi);
    // max is exclusive, so it goes one past the cell of the largest point: points all inside cell
    // (3, 5) give min (3, 5) and max (4, 6).
    maxCell.x = static_cast<int16_t>(maxCell.x + 1);
    maxCell.y = static_cast<int16_t>(maxCell.y + 1);
    Area area(Location(lo), maxCell);
    area.Clamp();
    return area;
}

void Area::Merge(const Location& cell)
{
    if (IsEmpty())
    {
        min = cell;
        max = cell;
        max.x = static_cast<int16_t>(max.x + 1);
        max.y = static_cast<int16_t>(max.y + 1);
        return;
    }
    // A cell equal to max already lies outside: with max.x at 4, merging x 4 raises it to 5.
    if (cell.x < min.x)
        min.x = cell.x;
    else if (cell.x >= max.x)
        max.x = static_cast<int16_t>(cell.x + 1);
    if (cell.y < min.y)
        min.y = cell.y;
    else if (cell.y >= max.y)
        max.y = static_cast<int16_t>(cell.y + 1);
}

void Area::Merge(const Area& other)
{
    if (other.IsEmpty())
        return;
    if (IsEmpty())
    {
        *this = other;
        return;
    }
    if (other.min.x < min.x)
        min.x = other.min.x;
    if (other.max.x >= max.x)
        max.x = other.max.x;
    if (other.min.y < min.y)
        min.y = other.min.y;
    if (other.max.y >= max.y)
        max.y = other.max.y;
}

void Area::Clamp()
{
    min.Clamp();
    max.x = std::clamp<int16_t>(max.x, 0, Location::DIMENSION);
    max.y = std::clamp<int16_t>(max.y, 0, Location::DIMENSION);
}
} // namespace TorvaneBase
