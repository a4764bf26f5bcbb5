#include "nimbral/Math.h"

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
} // namespace Math
} // namespace Nimbral
