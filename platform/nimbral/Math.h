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

// The plane n . p + d = 0 with a unit normal n.
struct Plane_s
{
    VisVector_cl m_vNormal;
    float m_fDistance = 0.0f;
};
// Where the ray from the origin along the direction meets the plane. With bSegmentOnly the hit
// must lie between the origin and origin + direction (both ends count); otherwise anywhere
// ahead of the origin. A ray parallel to the plane never hits.
bool RayPlaneIntersect(const VisVector_cl& vOrigin, const VisVector_cl& vDirection, const Plane_s& plane,
                       VisVector_cl& vHit, bool bSegmentOnly);
// The point of the segment a-b nearest to the point (a for a segment of no length).
VisVector_cl ClosestPointOnLine(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& vPoint);
// Where the segment a-b crosses the circle of the radius around the centre in the x-y plane
// (heights are ignored for the test; the hit points lie on the 3-D segment). Returns the
// number of crossings, 0 to 2, nearer a first; a tangent touch counts once. A segment of no
// length never crosses.
int RayCircleIntersect(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& vCentre,
                       float fRadius, VisVector_cl& vFirst, VisVector_cl& vSecond);
// Whether a point of the triangle's plane lies inside the triangle a, b, c or on its edge.
bool IsPointInsideTriangle(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& c,
                           const VisVector_cl& vPoint);
} // namespace Math
} // namespace Nimbral
