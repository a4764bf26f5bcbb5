#pragma once
// The footprint polygon of the game: a convex outline in the ground plane (x, y) with a
// centre and one edge per corner, stored in model space so that one hull serves every placed
// instance through an optional world matrix. The interior lies to the right of every edge
// (clockwise seen from above, x right and y up).
//
// Rounding is part of the contract, because layers, obstacles and lockstep placement tests
// all compare the integers that come out:
//   - GetPoints (vectors) and ScalePoints floor x and y (-0.5 gives -1);
//   - GetLineForEdge, the integer GetPoints and IsPointInside of a vector truncate toward
//     zero (-0.5 gives 0);
//   - integer tests use exact 64-bit products.
// Points are engine vectors; their w is always 1, so a matrix applies as an affine transform.

#include "pathfinding/IntegerLine2D.h"
#include "pathfinding/IntegerPoint2D.h"
#include "vision/VColor.h"
#include "vision/VisMatrix.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

class VDynamicMesh;
namespace Nimbral
{
class OrientedBoundingBox;
}

namespace TorvaneBase
{
class ConvexHull2D
{
public:
    struct Edge
    {
        uint32_t m_iStart = 0;
        uint32_t m_iEnd = 0;
        // Meaningful only to the hull's users (walls mark their open sides with it).
        bool m_bOpen = false;
    };

    // Which qualifying edge Intersects keeps.
    enum ReturnType_e
    {
        RETURN_NEAREST = 0,
        RETURN_FARTHEST = 1,
        RETURN_FIRST = 2
    };

    ConvexHull2D() = default;

    // Empties the hull: no points and no edges (the centre stays). Edges left behind would name
    // points that are gone.
    void Reset()
    {
        m_Points.clear();
        m_Edges.clear();
    }

    uint32_t GetNumPoints() const { return static_cast<uint32_t>(m_Points.size()); }
    uint32_t GetEdgeCount() const { return static_cast<uint32_t>(m_Edges.size()); }
    const std::vector<VisVector_cl>& Points() const { return m_Points; }

    VisVector_cl GetCenter(const VisMatrix4x4_cl* pMatrix = nullptr) const;
    void SetCenter(const VisVector_cl& vCenter) { m_vCenter = vCenter; }

    // Replace the outline (taken in the given order, unrounded), then rebuild the edges.
    void SetPoints(const std::vector<VisVector_cl>& points);
    void SetPoints(const std::vector<IntegerPoint2D>& points);
    // One closed edge from each point to the next and from the last back to the first; the
    // centre becomes the mean of the points (unchanged without points).
    void RebuildEdges();

    // Appends the points with x and y floored (z 0). With a matrix the floored points are
    // wrapped into a hull again and that hull's points are appended transformed (unrounded).
    void GetPoints(std::vector<VisVector_cl>& out, const VisMatrix4x4_cl* pMatrix = nullptr) const;
    // As above, each result truncated to integers.
    void GetPoints(std::vector<IntegerPoint2D>& out, const VisMatrix4x4_cl* pMatrix = nullptr) const;
    // The rewrapped floored outline that GetPoints transforms under a matrix. It depends on the
    // hull alone: a hull placed many times (a definition's obstacle, once per building) keeps it
    // and hands it to PlaceOutline, which appends what the integer GetPoints would.
    void GetFlooredOutline(std::vector<VisVector_cl>& out) const;
    static void PlaceOutline(const std::vector<VisVector_cl>& outline, const VisMatrix4x4_cl& matrix,
                             std::vector<IntegerPoint2D>& out);
    // Point i to point i + 1 (point 0 after the last) by point order, transformed and
    // truncated. An index past the points gives a zero line.
    IntegerLine2D GetLineForEdge(uint32_t iIndex, const VisMatrix4x4_cl* pMatrix = nullptr) const;

    // Out-of-range indices: GetEdge gives a default edge, SetEdgeOpen does nothing and
    // IsEdgeOpen answers false, each with a warning.
    Edge GetEdge(uint32_t iIndex) const;
    void SetEdgeOpen(int iIndex, bool bOpen);
    bool IsEdgeOpen(int iIndex) const;

    // Whether the segment enters the hull across an edge (from outside, or from on the edge,
    // to strictly inside that edge). outEdge receives the kept edge, all zeros when none.
    bool Intersects(const IntegerLine2D& segment, IntegerLine2D& outEdge, ReturnType_e eReturnType,
                    const VisMatrix4x4_cl* pMatrix = nullptr) const;

    // Strictly inside every edge; points on an edge are outside. A hull without points
    // contains every point.
    bool IsPointInside(const IntegerPoint2D& point, const VisMatrix4x4_cl* pMatrix = nullptr) const;
    bool IsPointInside(const VisVector_cl& vPoint, const VisMatrix4x4_cl* pMatrix = nullptr) const;

    // Moves the point by the step while it (truncated) lies inside the hull. Stops at once on
    // a hull without points, and when a step no longer moves the point.
    void MakePointValid(VisVector_cl& vPoint, const VisVector_cl& vStep,
                        const VisMatrix4x4_cl* pMatrix = nullptr) const;

    // Gift wrapping of the vertices (those inside the box, when one is given), starting at
    // the lowest truncated x, then y. Duplicates are skipped and of collinear points only the
    // farthest stays. An empty vertex list changes nothing; no vertex left in the box empties
    // points and edges.
    void GenerateFromVertices(const std::vector<VisVector_cl>& vertices,
                              const Nimbral::OrientedBoundingBox* pBox = nullptr);
    // The hull of the mesh's vertex positions, each scaled in x and y and floored first.
    void GenerateFromModel(const VDynamicMesh* pMesh, const Nimbral::OrientedBoundingBox* pBox,
                           const VisVector_cl& vScale);

    // Scales the points about the centre, then floors them; centre and edges stay.
    void ScalePoints(float fFactor);

    // Every point of the other hull (under its matrix, truncated) lies strictly inside this
    // hull under its matrix. A hull never contains itself: its corners lie on its edges.
    bool ContainsHull(const VisMatrix4x4_cl* pThisMatrix, const ConvexHull2D& other,
                      const VisMatrix4x4_cl* pOtherMatrix) const;

    // Separating-axis test; touching hulls overlap. A hull without points overlaps nothing.
    static bool Overlaps(const ConvexHull2D& a, const VisMatrix4x4_cl* pMatrixA, const ConvexHull2D& b,
                         const VisMatrix4x4_cl* pMatrixB);

    // False without points; otherwise the path finder's shape test of the integer points.
    bool IsValid(const VisMatrix4x4_cl* pMatrix = nullptr) const;

    // The outline as debug lines (width 1) at the given height.
    void DebugRender(VColorRef color, float fHeight, const VisMatrix4x4_cl* pMatrix = nullptr) const;

private:
    std::vector<VisVector_cl> m_Points;
    VisVector_cl m_vCenter;
    std::vector<Edge> m_Edges;
};
} // namespace TorvaneBase
