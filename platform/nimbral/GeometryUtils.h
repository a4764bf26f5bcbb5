#pragma once
// The framework's small 2-D geometry helpers, in 32-bit floats on x and y (z is ignored).

#include "vision/VisVector.h"

namespace Nimbral
{
class GeometryUtils
{
public:
    // The crossing of the line a0-a1 with the line b0-b1, z 0. With bInfiniteLines both are
    // taken as unbounded lines and only parallel (or degenerate) lines give false; otherwise
    // the crossing must lie on both segments, ends included. vResult is untouched on false.
    static bool Intersect2DLines(const VisVector_cl& a0, const VisVector_cl& a1, const VisVector_cl& b0,
                                 const VisVector_cl& b1, VisVector_cl& vResult, bool bInfiniteLines);
};
} // namespace Nimbral
