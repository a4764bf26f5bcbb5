#pragma once
// A position in the wall graph: the engine's vector and the w component the wall data keeps
// beside it. Only x, y and z take part in comparisons, distances and archives; w travels with
// a position where it is copied whole and is 1.0 wherever a position is read back.

#include "vision/VisVector.h"

namespace TorvaneBase
{
struct WallVector_s
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr WallVector_s() = default;
    constexpr WallVector_s(float fx, float fy, float fz, float fw = 1.0f) : x(fx), y(fy), z(fz), w(fw) {}
    constexpr explicit WallVector_s(const VisVector_cl& v, float fw = 1.0f) : x(v.x), y(v.y), z(v.z), w(fw) {}

    constexpr VisVector_cl XYZ() const { return {x, y, z}; }
    // Equal in x, y and z; w is not compared.
    constexpr bool SameXYZ(const WallVector_s& o) const { return x == o.x && y == o.y && z == o.z; }
};
} // namespace TorvaneBase
