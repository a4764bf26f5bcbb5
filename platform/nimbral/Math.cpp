/*
 * Geometry tests for boxes, planes, triangles, segments and circles, with no state between calls.
 * The box tests share one helper that measures how far a coordinate lies outside a range, and they
 * sum its squares in double, so no square root is needed. The box-circle and segment-circle tests
 * work in x and y alone; the others use all three axes.
 */
#include "nimbral/Math.h"

#include <cmath>

namespace Nimbral
{
namespace Math
{
namespace
{
// How far the value lies outside [low, high], 0 inside.
double Outside(float fValue, float fLow, float fHigh)
{
    if (fValue < fLow)
        return static_cast<double>(fLow) - fValue;
    if (fValue > fHigh)
        return static_cast<double>(fValue) - fHigh;
    return 0.0;
}
} // namespace

// Touching counts as a hit. With the box's maximum corner at (10, 10), a centre at (13, 14) and
// radius 5, the distances are 3 and 4, and 9 + 16 <= 25 holds.
bool IntersectAABBCircle(const VisBoundingBox_cl& box, const VisVector_cl& vCentre, float fRadius)
{
    const double dx = Outside(vCentre.x, box.m_vMin.x, box.m_vMax.x);
    const double dy = Outside(vCentre.y, box.m_vMin.y, box.m_vMax.y);
    const double r = fRadius;
    return dx * dx + dy * dy <= r * r;
}

double PointToBoxDistanceSquared(const VisBoundingBox_cl& box, const VisVector_cl& vPoint)
{
    const double dx = Outside(vPoint.x, box.m_vMin.x, box.m_vMax.x);
    const double dy = Outside(vPoint.y, box.m_vMin.y, box.m_vMax.y);
    const double dz = Outside(vPoint.z, box.m_vMin.z, box.m_vMax.z);
    return dx * dx + dy * dy + dz * dz;
}
bool RayPlaneIntersect(const VisVector_cl& vOrigin, const VisVector_cl& vDirection, const Plane_s& plane,
                       VisVector_cl& vHit, bool bSegmentOnly)
{
    const float denominator = plane.m_vNormal.Dot(vDirection);
    // A ray parallel to the plane gives no hit, even when it lies in the plane. This also keeps
    // the division below from dividing by zero.
    if (denominator == 0.0f)
        return false;
    // Solves normal · point + distance = 0 along the ray. With normal (0, 0, 1), distance -5,
    // origin at z 0 and direction (0, 0, 10), t is 0.5. vHit is written on success alone.
    const float t = -(plane.m_vNormal.Dot(vOrigin) + plane.m_fDistance) / denominator;
    if (t < 0.0f || (bSegmentOnly && t > 1.0f))
        return false;
    vHit = vOrigin + vDirection * t;
    return true;
}

bool IsPointInsideTriangle(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& c,
                           const VisVector_cl& vPoint)
{
    // Inside when the point lies on the inner side of all three edges, as seen along the normal.
    const VisVector_cl normal = (b - a).Cross(c - a);
    // The normal comes from the same corners, so either winding works. A point off the plane is
    // judged by its projection along the normal, and one on an edge counts as inside.
    const float ab = (b - a).Cross(vPoint - a).Dot(normal);
    const float bc = (c - b).Cross(vPoint - b).Dot(normal);
    const float ca = (a - c).Cross(vPoint - c).Dot(normal);
    return ab >= 0.0f && bc >= 0.0f && ca >= 0.0f;
}

VisVector_cl ClosestPointOnLine(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& vPoint)
{
    const VisVector_cl ab = b - a;
    const float fLengthSquared = ab.GetLengthSquared();
    if (fLengthSquared <= 0.0f)
        return a;
    // The clamp keeps the result between a and b, so a point beyond an end gets that end.
    const float t = Clamp((vPoint - a).Dot(ab) / fLengthSquared, 0.0f, 1.0f);
    return a + ab * t;
}
int RayCircleIntersect(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& vCentre,
                       float fRadius, VisVector_cl& vFirst, VisVector_cl& vSecond)
{
    vFirst = VisVector_cl();
    vSecond = VisVector_cl();
    // |a + t (b - a) - c|^2 = r^2 in x and y, solved in double so every machine agrees on
    // which side of the circle an end lies.
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double fx = static_cast<double>(a.x) - vCentre.x;
    const double fy = static_cast<double>(a.y) - vCentre.y;
    const double qa = dx * dx + dy * dy;
    if (qa <= 0.0)
        return 0;
    const double qb = 2.0 * (fx * dx + fy * dy);
    const double qc = fx * fx + fy * fy - static_cast<double>(fRadius) * fRadius;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0)
        return 0;
    const double root = std::sqrt(disc);
    // The smaller root comes first, so hits are ordered from a to b. For a segment from x 0 to 10
    // through a circle at x 5 with radius 3, the roots are 0.2 and 0.8, giving x 2 and 8.
    const double t[2] = {(-qb - root) / (2.0 * qa), (-qb + root) / (2.0 * qa)};
    // A zero discriminant means the line touches the circle, and one root avoids reporting that
    // point twice.
    const int iRoots = disc == 0.0 ? 1 : 2;
    int iHits = 0;
    for (int i = 0; i < iRoots; ++i)
    {
        // When a lies inside the circle the first root is negative and skipped, so the exit point
        // lands in vFirst.
        if (t[i] < 0.0 || t[i] > 1.0)
            continue;
        const float f = static_cast<float>(t[i]);
        (iHits == 0 ? vFirst : vSecond) = a + (b - a) * f;
        ++iHits;
    }
    return iHits;
}
} // namespace Math
} // namespace Nimbral
