#pragma once
// A rectangle of cells: min inclusive, max exclusive. Merge counts it empty when min equals
// max; the cell walks count it empty when either side is shorter than one cell.

#include "grid/Location.h"

#include <vector>

namespace TorvaneBase
{
class Area
{
public:
    Area() = default;
    Area(const Location& min_, const Location& max_) : min(min_), max(max_) {}

    bool IsEmpty() const { return min == max; }
    // Empty for the walks: a width or height (16-bit difference) below 1.
    bool IsEmptyForWalk() const
    {
        return static_cast<int16_t>(max.x - min.x) < 1 || static_cast<int16_t>(max.y - min.y) < 1;
    }

    // The cells under the bounding rectangle of world points (the cell of the largest point
    // included), clamped to the map; an empty Area for no points.
    static Area Covering(const std::vector<VisVector_cl>& points);

    void Merge(const Location& cell);
    void Merge(const Area& other);
    // min into [0, DIMENSION - 1], max into [0, DIMENSION].
    void Clamp();

    bool operator==(const Area& other) const { return min == other.min && max == other.max; }

    Location min;
    Location max;
};
} // namespace TorvaneBase
