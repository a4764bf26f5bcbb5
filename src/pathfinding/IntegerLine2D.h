#pragma once
// A directed segment of the integer ground-plane geometry (world units, x right, y up).
// Side tests use 64-bit products: coordinates span whole maps, whose products overflow 32 bits.

#include "pathfinding/IntegerPoint2D.h"

#include <cstdint>

namespace TorvaneBase
{
struct IntegerLine2D
{
    enum Side_e
    {
        SIDE_ON = 0,
        SIDE_LEFT = 1,
        SIDE_RIGHT = 2
    };

    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    IntegerPoint2D GetStart() const { return {x0, y0}; }
    IntegerPoint2D GetEnd() const { return {x1, y1}; }

    // Where a point lies seen along this line from its start to its end: with
    // c1 = (p.x - x0)(y1 - y0) and c2 = (x1 - x0)(p.y - y0), equal is on the line, c1 < c2
    // left and c1 > c2 right.
    Side_e GetPointSide(const IntegerPoint2D& p) const;
    // The side of line a's start relative to line b.
    static Side_e GetSide(const IntegerLine2D& a, const IntegerLine2D& b)
    {
        return b.GetPointSide(a.GetStart());
    }

    bool operator==(const IntegerLine2D& other) const = default;
};
} // namespace TorvaneBase
