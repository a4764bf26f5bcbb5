#pragma once
// The framework's oriented box: a centre, three orthonormal axes and a half extent along
// each. Only what the game uses so far: building one and the point-in-box test.

#include "vision/VisBoundingBox.h"
#include "vision/VisVector.h"

namespace Nimbral
{
class OrientedBoundingBox
{
public:
    // A degenerate box at the origin, axes along x, y and z.
    OrientedBoundingBox() = default;
    // The box covering an axis-aligned box.
    explicit OrientedBoundingBox(const VisBoundingBox_cl& box);
    OrientedBoundingBox(const VisVector_cl& vCenter, const VisVector_cl vAxes[3],
                        const VisVector_cl& vHalfExtents);

    const VisVector_cl& GetCenter() const { return m_vCenter; }
    const VisVector_cl& GetBasis(int iAxis) const { return m_vAxes[iAxis]; }
    // Half the box's size along each of its axes.
    const VisVector_cl& GetExtents() const { return m_vHalfExtents; }
    void SetExtents(const VisVector_cl& vHalfExtents) { m_vHalfExtents = vHalfExtents; }

    // Inside or on the surface: the point's distance from the centre along every axis is at
    // most that axis's half extent.
    bool IsPointInBox(const VisVector_cl& vPoint) const;

private:
    VisVector_cl m_vCenter;
    VisVector_cl m_vAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    VisVector_cl m_vHalfExtents;
};
} // namespace Nimbral
