#pragma once
// A point of the integer ground-plane geometry that footprints and obstacles are handed to
// the path finder in: world units, x to the right and y up.

#include <cstdint>

namespace TorvaneBase
{
struct IntegerPoint2D
{
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const IntegerPoint2D& other) const = default;
};
} // namespace TorvaneBase
