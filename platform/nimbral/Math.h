#pragma once
// The framework's geometric tests used by spatial searches. Exact for axis-aligned boxes; sums
// of squares are formed in double and compared there, so every machine agrees on the boundary.

#include "vision/VisBoundingBox.h"
#include "vision/VisVector.h"

namespace Nimbral
{
namespace Math
{
template <class T> T Clamp(T value, T low, T high)
{
    return value < low ? low : (high < value ? high : value);
}

// Whether the box and the circle of the radius around the centre meet in the x-y plane
// (touching counts; z is ignored).
bool IntersectAABBCircle(const VisBoundingBox_cl& box, const VisVector_cl& vCentre, float fRadius);
// The squared 3-D distance from the point to the nearest point of the box (0 inside).
double PointToBoxDistanceSquared(const VisBoundingBox_cl& box, const VisVector_cl& vPoint);
} // namespace Math
} // namespace Nimbral
