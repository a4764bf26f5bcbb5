#pragma once
// The framework's oriented box: a centre, three orthonormal axes and a half extent along
// each. Built from an axis-aligned box, from its parts, or from a position, a row-major 3x3
// rotation (the columns are the box's axes) and half extents, as definition files give it.

#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"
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

    void SetCenter(const VisVector_cl& vCenter) { m_vCenter = vCenter; }
    // The axes become the columns of the row-major 3x3 rotation (m11 m12 m13 m21 ... m33).
    void SetRotation(const float rotation[9]);
    // The row-major 3x3 rotation whose columns are the axes.
    void GetRotation(float rotation[9]) const;

    // The eight corners: centre +/- each half extent along its axis, x varying fastest.
    void GetCorners(VisVector_cl corners[8]) const;
    // The smallest axis-aligned box holding the corners.
    VisBoundingBox_cl GetAxisAlignedBox() const;
    VisBoundingBox_cl GetAABB() const { return GetAxisAlignedBox(); }

    // Places the box by a rigid transform (rotation and translation): the centre moves as a
    // point, the axes turn with the matrix's 3x3 part, the extents stay. A size change belongs
    // in the extents, not in the matrix.
    OrientedBoundingBox& operator*=(const VisMatrix4x4_cl& matrix);
    // Separating-axis test of two boxes in 3-D (15 axes); touching boxes overlap.
    bool Overlaps(const OrientedBoundingBox& other) const;

    // Inside or on the surface: the point's distance from the centre along every axis is at
    // most that axis's half extent.
    bool IsPointInBox(const VisVector_cl& vPoint) const;

    // The ground-plane tests use the box's first two axes and ignore heights: a box stands on
    // the map as the rectangle of those two axes around its centre.
    // Inside or on the rectangle's border.
    bool IsPointInBox2D(const VisVector_cl& vPoint) const;
    // Separating-axis test of the two rectangles; touching rectangles intersect.
    bool Intersects2D(const OrientedBoundingBox& other) const;

private:
    VisVector_cl m_vCenter;
    VisVector_cl m_vAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    VisVector_cl m_vHalfExtents;
};
} // namespace Nimbral
