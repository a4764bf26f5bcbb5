/*
 * Answers point and box queries by projecting centre offsets and half extents onto axes. The
 * constructors, SetRotation and operator*= set the centre, axes and extents that the tests read
 * directly, with nothing cached in between. Both box tests look for one axis that separates the
 * boxes and report a meeting when none does. GetAxisAlignedBox builds on GetCorners.
 */
#include "nimbral/OrientedBoundingBox.h"

#include <algorithm>
#include <cmath>

namespace Nimbral
{
// The axes keep their defaults along x, y and z. A box from (0, 0, 0) to (4, 2, 2) gives centre
// (2, 1, 1) and half extents (2, 1, 1).
OrientedBoundingBox::OrientedBoundingBox(const VisBoundingBox_cl& box)
    : m_vCenter((box.m_vMin + box.m_vMax) * 0.5f), m_vHalfExtents((box.m_vMax - box.m_vMin) * 0.5f)
{
}

// The axes are copied as given, not normalised; the point tests compare projections directly with
// the half extents, so the axes must have unit length.
OrientedBoundingBox::OrientedBoundingBox(const VisVector_cl& vCenter, const VisVector_cl vAxes[3],
                                         const VisVector_cl& vHalfExtents)
    : m_vCenter(vCenter), m_vAxes{vAxes[0], vAxes[1], vAxes[2]}, m_vHalfExtents(vHalfExtents)
{
}

bool OrientedBoundingBox::IsPointInBox(const VisVector_cl& vPoint) const
{
    const VisVector_cl d = vPoint - m_vCenter;
    // The negated comparison also rejects a NaN projection, which a plain "greater than" would let
    // through as inside.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(d.Dot(m_vAxes[i])) <= m_vHalfExtents[i]))
            return false;
    return true;
}

bool OrientedBoundingBox::IsPointInBox2D(const VisVector_cl& vPoint) const
{
    const float dx = vPoint.x - m_vCenter.x;
    const float dy = vPoint.y - m_vCenter.y;
    for (int i = 0; i < 2; ++i)
        if (!(std::fabs(dx * m_vAxes[i].x + dy * m_vAxes[i].y) <= m_vHalfExtents[i]))
            return false;
    return true;
}

bool OrientedBoundingBox::Intersects2D(const OrientedBoundingBox& other) const
{
    const float dx = other.m_vCenter.x - m_vCenter.x;
    const float dy = other.m_vCenter.y - m_vCenter.y;
    const VisVector_cl* axes[4] = {&m_vAxes[0], &m_vAxes[1], &other.m_vAxes[0], &other.m_vAxes[1]};
    for (const VisVector_cl* pAxis : axes)
    {
        const float ax = pAxis->x, ay = pAxis->y;
        // An axis standing upright has no extent in the ground plane to separate with.
        if (ax * ax + ay * ay < 1e-12f)
            continue;
        // ra and rb are the half lengths of the two rectangles' shadows on this axis. The axis
        // need not have unit length, since both sides of the comparison scale with it.
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 2; ++i)
        {
            ra += std::fabs(m_vAxes[i].x * ax + m_vAxes[i].y * ay) * m_vHalfExtents[i];
            rb += std::fabs(other.m_vAxes[i].x * ax + other.m_vAxes[i].y * ay) * other.m_vHalfExtents[i];
        }
        if (std::fabs(dx * ax + dy * ay) > ra + rb)
            return false;
    }
    return true;
}

// The matrix's translation reaches the centre only; axes are directions, so just the 3x3 part
// applies to them.
OrientedBoundingBox& OrientedBoundingBox::operator*=(const VisMatrix4x4_cl& matrix)
{
    m_vCenter = matrix.TransformPoint(m_vCenter);
    for (VisVector_cl& axis : m_vAxes)
    {
        const VisVector_cl a = axis;
        axis = VisVector_cl(matrix.At(0, 0) * a.x + matrix.At(0, 1) * a.y + matrix.At(0, 2) * a.z,
                            matrix.At(1, 0) * a.x + matrix.At(1, 1) * a.y + matrix.At(1, 2) * a.z,
                            matrix.At(2, 0) * a.x + matrix.At(2, 1) * a.y + matrix.At(2, 2) * a.z);
    }
    return *this;
}

// Axis i is read from elements i, 3 + i and 6 + i: the rotation {0, -1, 0, 1, 0, 0, 0, 0, 1} gives
// the first axis (0, 1, 0). GetRotation uses the same layout, so the two round-trip.
void OrientedBoundingBox::SetRotation(const float rotation[9])
{
    for (int axis = 0; axis < 3; ++axis)
        m_vAxes[axis] = VisVector_cl(rotation[axis], rotation[3 + axis], rotation[6 + axis]);
}

void OrientedBoundingBox::GetRotation(float rotation[9]) const
{
    for (int axis = 0; axis < 3; ++axis)
    {
        rotation[axis] = m_vAxes[axis].x;
        rotation[3 + axis] = m_vAxes[axis].y;
        rotation[6 + axis] = m_vAxes[axis].z;
    }
}

void OrientedBoundingBox::GetCorners(VisVector_cl corners[8]) const
{
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of the index choose the signs, so corner 5 is +x, -y, +z.
        const float sx = (i & 1) ? 1.0f : -1.0f;
        const float sy = (i & 2) ? 1.0f : -1.0f;
        const float sz = (i & 4) ? 1.0f : -1.0f;
        corners[i] = m_vCenter + m_vAxes[0] * (sx * m_vHalfExtents.x) + m_vAxes[1] * (sy * m_vHalfExtents.y) +
                     m_vAxes[2] * (sz * m_vHalfExtents.z);
    }
}

VisBoundingBox_cl OrientedBoundingBox::GetAxisAlignedBox() const
{
    VisVector_cl corners[8];
    GetCorners(corners);
    // Starting from a real corner, not from zero, keeps the origin out of a box that lies away
    // from it.
    VisBoundingBox_cl box(corners[0], corners[0]);
    for (int i = 1; i < 8; ++i)
        for (int c = 0; c < 3; ++c)
        {
            box.m_vMin[c] = std::min(box.m_vMin[c], corners[i][c]);
            box.m_vMax[c] = std::max(box.m_vMax[c], corners[i][c]);
        }
    return box;
}

bool OrientedBoundingBox::Overlaps(const OrientedBoundingBox& other) const
{
    VisVector_cl axes[15];
    int iCount = 0;
    for (int i = 0; i < 3; ++i)
        axes[iCount++] = m_vAxes[i];
    for (int i = 0; i < 3; ++i)
        axes[iCount++] = other.m_vAxes[i];
    // The face axes alone miss boxes separated only edge against edge; the nine cross products
    // cover those, making 3 + 3 + 9 = 15.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes[iCount++] = m_vAxes[i].Cross(other.m_vAxes[j]);
    const VisVector_cl d = other.m_vCenter - m_vCenter;
    for (const VisVector_cl& axis : axes)
    {
        // Parallel edge pairs give a zero cross product, which separates nothing.
        if (axis.GetLengthSquared() < 1e-12f)
            continue;
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            ra += std::fabs(m_vAxes[i].Dot(axis)) * m_vHalfExtents[i];
            rb += std::fabs(other.m_vAxes[i].Dot(axis)) * other.m_vHalfExtents[i];
        }
        // Strictly greater, so touching counts: aligned cubes of half extent 1 with centres 2
        // apart give 2 > 2, which does not separate them.
        if (std::fabs(d.Dot(axis)) > ra + rb)
            return false;
    }
    return true;
}
} // namespace Nimbral
