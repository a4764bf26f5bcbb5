#include "nimbral/OrientedBoundingBox.h"

#include <cmath>

namespace Nimbral
{
OrientedBoundingBox::OrientedBoundingBox(const VisBoundingBox_cl& box)
    : m_vCenter((box.m_vMin + box.m_vMax) * 0.5f), m_vHalfExtents((box.m_vMax - box.m_vMin) * 0.5f)
{
}

OrientedBoundingBox::OrientedBoundingBox(const VisVector_cl& vCenter, const VisVector_cl vAxes[3],
                                         const VisVector_cl& vHalfExtents)
    : m_vCenter(vCenter), m_vAxes{vAxes[0], vAxes[1], vAxes[2]}, m_vHalfExtents(vHalfExtents)
{
}

bool OrientedBoundingBox::IsPointInBox(const VisVector_cl& vPoint) const
{
    const VisVector_cl d = vPoint - m_vCenter;
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(d.Dot(m_vAxes[i])) <= m_vHalfExtents[i]))
            return false;
    return true;
}
} // namespace Nimbral
