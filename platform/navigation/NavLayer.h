#pragma once
// The prepared forms the queries run on, internal to the navigation library:
// - Layer: a list of expanded obstacle polygons with a uniform grid over their bounds, so a
//   point or segment test looks only at the polygons near it;
// - VisGraph: the reduced visibility graph of a layer group (the free corners of the
//   expanded polygons, joined when they see each other along a line tangent at both ends),
//   with its connected regions (corners that see each other share one, and walled-in pockets
//   without a corner are regions of their own);
// - Scene: the layers and loose polygons one query must respect.
// Everything is built once and then only read, so several threads may query one Layer or
// VisGraph at the same time. Layer and Scene are in NavLayer.cpp; VisGraph's build from scratch
// in NavGraph.cpp, its pockets and landmarks in NavGraphPockets.cpp and NavGraphLandmarks.cpp,
// its update from an earlier graph in NavGraphUpdate.cpp.

#include "navigation/NavGeometry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace Navigation
{
class Layer
{
public:
    // Takes the polygons (kept in the given order) and grids them.
    void Build(std::vector<Polygon_s> polys);
    const std::vector<Polygon_s>& GetPolys() const { return m_Polys; }
    const Bounds_s& GetBounds() const { return m_Bounds; }
    int32_t GetCellSize() const { return m_iCellSize; }

    // Calls f(index) for every polygon listed in a grid cell the box touches (a polygon may come
    // more than once) whose bounds overlap the box.
    template <class F> void ForEachInBox(const Bounds_s& box, F&& f) const
    {
        if (m_Polys.empty() || !box.Overlaps(m_Bounds))
            return;
        const int c0 = CellX(box.m_iMinX), c1 = CellX(box.m_iMaxX);
        const int r0 = CellY(box.m_iMinY), r1 = CellY(box.m_iMaxY);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
            {
                const size_t cell = size_t(r) * size_t(m_iCols) + size_t(c);
                for (uint32_t k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
                {
                    const uint32_t i = m_CellItems[k];
                    if (m_Polys[i].m_Bounds.Overlaps(box))
                        f(i);
                }
            }
    }
    bool PointBlocked(const Point_s& p) const { return PointBlocker(p) != nullptr; }
    // A polygon whose interior holds the point, or null.
    const Polygon_s* PointBlocker(const Point_s& p) const;
    bool SegmentBlocked(const Point_s& a, const Point_s& b) const;
    // A polygon whose interior the segment enters, or null.
    const Polygon_s* SegmentBlocker(const Point_s& a, const Point_s& b) const;
    // Calls f(index) for the polygons near the segment (repeats possible); stops when f returns true.
    template <class F> bool AnyAlongSegment(const Point_s& a, const Point_s& b, F&& f) const
    {
        if (m_Polys.empty())
            return false;
        Bounds_s box;
        box.Add(a);
        box.Add(b);
        if (!box.Overlaps(m_Bounds))
            return false;
        const int c0 = CellX(box.m_iMinX), c1 = CellX(box.m_iMaxX);
        const int r0 = CellY(box.m_iMinY), r1 = CellY(box.m_iMaxY);
        // Cells are visited walking from a towards b: a blocked sight line usually meets its
        // blocker near one end, and the callers put that end first.
        const bool bDown = b.m_iY < a.m_iY, bLeft = b.m_iX < a.m_iX;
        for (int k = 0; k <= r1 - r0; ++k)
        {
            const int r = bDown ? r1 - k : r0 + k;
            int cs = c0, ce = c1;
            if (c0 != c1 && r0 != r1)
                RowColumns(a, b, r, cs, ce);
            for (int j = 0; j <= ce - cs; ++j)
            {
                const int c = bLeft ? ce - j : cs + j;
                const size_t cell = size_t(r) * size_t(m_iCols) + size_t(c);
                for (uint32_t k = m_CellStart[cell]; k < m_CellStart[cell + 1]; ++k)
                {
                    const uint32_t i = m_CellItems[k];
                    if (m_Polys[i].m_Bounds.Overlaps(box) && f(i))
                        return true;
                }
            }
        }
        return false;
    }

    int CellX(int32_t x) const;
    int CellY(int32_t y) const;

private:
    // Narrows [cs, ce] to the columns of grid row r that the segment a-b can touch.
    void RowColumns(const Point_s& a, const Point_s& b, int r, int& cs, int& ce) const;

    std::vector<Polygon_s> m_Polys;
    Bounds_s m_Bounds;
    int32_t m_iCellSize = 1;
    int m_iCols = 0, m_iRows = 0;
    std::vector<uint32_t> m_CellStart;
    std::vector<uint32_t> m_CellItems;
};

// How many polygons differ between two lists, counted as VisGraph::BuildFrom counts them:
// 'after' is taken as 'before' with some taken out and the rest appended, matched by value in
// order.
size_t PolygonChanges(const std::vector<Polygon_s>& before, const std::vector<Polygon_s>& after);

// The obstacles one query respects: prepared layers and loose (unprepared) polygons.
struct Scene
{
    std::vector<const Layer*> m_Layers;
    std::vector<const Polygon_s*> m_Loose;
    int32_t m_iRingSize = 1000;

    bool PointBlocked(const Point_s& p) const { return PointBlocker(p) != nullptr; }
    const Polygon_s* PointBlocker(const Point_s& p) const;
    bool SegmentBlocked(const Point_s& a, const Point_s& b) const;
    const Polygon_s* SegmentBlocker(const Point_s& a, const Point_s& b) const;
    // A bound on how far anything visible from p can lie (squared), found by growing a box around
    // p until the polygons in it shadow every direction; -1 when no bound was found.
    int64_t VisibilityRadiusSquared(const Point_s& p, int iMaxRings = 3) const;
};

class VisGraph
{
public:
    // Vertex data, one entry per vertex.
    std::vector<Point_s> m_Pos;
    std::vector<Point_s> m_Prev, m_Next; // the neighbouring corners on the vertex's polygon
    std::vector<uint8_t> m_Shared;       // 1 when another vertex lies at the same point
    // Adjacency in compressed rows. A row lists the neighbours at the vertex's own point first,
    // then the others by angle (AngleHalf, then counter-clockwise), equal directions by index.
    std::vector<uint32_t> m_AdjStart;
    std::vector<uint32_t> m_AdjTo;
    std::vector<double> m_AdjCost;
    std::vector<Point_s> m_AdjPos; // the neighbour's position, so a scan of a row stays in the row
    // The same, packed for the search: what it reads of a corner side by side, and each step of
    // a row in one place. Corners are numbered along a curve through the plane, so neighbours
    // in the plane are mostly neighbours in memory too.
    struct Corner_s
    {
        Point_s m_Pos, m_Prev, m_Next;
        uint32_t m_iFirst, m_iEnd; // its row
        uint32_t m_iShared;
    };
    struct Step_s
    {
        Point_s m_Pos;
        uint32_t m_iTo;
        double m_fCost;
    };
    std::vector<Corner_s> m_Corners;
    std::vector<Step_s> m_Steps;
    // Connected region of each vertex; regions numbered in the order their first corner came in.
    std::vector<int32_t> m_Region;
    int32_t m_iRegionCount = 0;
    // Distances along free ground from every corner to a few landmark corners on the edge of its
    // region, for bounds on the distance between any two corners (regions too small to need
    // them have none). Whole units of 1 / m_fLandScale, rounded to nearest; all corners at one
    // point hold the same.
    static constexpr int LANDMARKS = 16;
    struct alignas(64) Land_s
    {
        int32_t m_D[LANDMARKS];
    };
    std::vector<Land_s> m_Land;        // per vertex; empty when no region has landmarks
    // The least and the greatest value of each landmark column over the corners of a grid cell.
    std::vector<Land_s> m_CellLandLow, m_CellLandHigh;
    std::vector<uint8_t> m_RegionLand; // per vertex region: 1 when it has landmarks
    double m_fLandScale = 0.0;
    bool HasLandmarks(int32_t iRegion) const
    {
        return !m_Land.empty() && iRegion >= 0 && iRegion < int32_t(m_RegionLand.size()) &&
               m_RegionLand[size_t(iRegion)];
    }
    // Pockets: enclosed stretches of free ground without a single free corner (a yard walled
    // all round by overlapping obstacles). Each is convex, the region on the left of every line
    // of its boundary, and counts as its own region, numbered after the vertex regions in the
    // order of the obstacle edges that bound them.
    struct Pocket_s
    {
        Bounds_s m_Box;
        std::vector<std::pair<Point_s, Point_s>> m_Lines;
    };
    std::vector<Pocket_s> m_Pockets;
    // The region of a free point inside a pocket; -1 when it is in none.
    int32_t PocketRegion(const Point_s& p) const;
    // The region of a free point: its pocket's, or that of any corner it sees (nearest cells
    // first); -1 when it sees none. 'scene' is what the graph was built against. 'pSeen', when
    // given, receives the corner seen (UINT32_MAX for a pocket or none).
    int32_t RegionOf(const Point_s& p, const Scene& scene, uint32_t* pSeen = nullptr) const;
    int32_t RegionTotal() const { return m_iRegionCount + int32_t(m_Pockets.size()); }

    // Builds vertices from the corners of every polygon of 'polyLists' (in order) that lie on the
    // walkable ground ('onMesh') and inside no polygon of the scene, then the edges, spread over
    // 'iThreads' threads (the result does not depend on it). The polygons are the scene's own (a
    // line from a corner into its polygon is taken as blocked without a look).
    void Build(const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
               const std::function<bool(const Point_s&)>& onMesh, int iThreads);
    // The same graph, bit for bit, worked out from 'basis', a graph built (either way) for
    // 'basisLists' against the same walkable ground, with effort that follows the change rather
    // than the size: the lists must be the basis's with some polygons taken out and some appended
    // (compared by value, in order). False, with nothing built, when the change is not of that
    // kind or too large to gain by; the caller then builds from scratch. See NavGraphUpdate.cpp.
    bool BuildFrom(const VisGraph& basis, const std::vector<const std::vector<Polygon_s>*>& basisLists,
                   const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                   const std::function<bool(const Point_s&)>& onMesh, int iThreads);

    // Vertices within sqrt(r2) of p (all when r2 < 0), ascending unless asked otherwise; reuses
    // 'out'.
    void VerticesNear(const Point_s& p, int64_t r2, std::vector<uint32_t>& out, bool bSorted = true) const;
    size_t Size() const { return m_Pos.size(); }

    // The grid the vertices are filed in, for searches that visit them cell by cell.
    int GridCols() const { return m_iCols; }
    int GridRows() const { return m_iRows; }
    int32_t GridCellSize() const { return m_iCellSize; }
    int GridColOf(int32_t x) const;
    int GridRowOf(int32_t y) const;
    Bounds_s GridCellBox(int col, int row) const
    {
        Bounds_s b;
        b.m_iMinX = int32_t(int64_t(m_Bounds.m_iMinX) + int64_t(col) * m_iCellSize);
        b.m_iMinY = int32_t(int64_t(m_Bounds.m_iMinY) + int64_t(row) * m_iCellSize);
        b.m_iMaxX = int32_t(std::min<int64_t>(int64_t(b.m_iMinX) + m_iCellSize - 1, m_Bounds.m_iMaxX));
        b.m_iMaxY = int32_t(std::min<int64_t>(int64_t(b.m_iMinY) + m_iCellSize - 1, m_Bounds.m_iMaxY));
        return b;
    }
    size_t GridCellIndex(int col, int row) const { return CellIndex(col, row); }
    const uint32_t* GridCellBegin(int col, int row) const
    {
        return m_CellItems.data() + m_CellStart[CellIndex(col, row)];
    }
    const uint32_t* GridCellEnd(int col, int row) const
    {
        return m_CellItems.data() + m_CellStart[CellIndex(col, row) + 1];
    }

    // What an update of this graph after a change works from (not read by any query): each
    // vertex's polygon (numbered through the lists in order) and corner; each vertex's bound on
    // how far it sees (squared, -1 for none: only a bound, so an update may keep a looser one
    // where nothing near it changed); the pairs that see each other along a line tangent at one
    // end only (lower vertex, higher, tangent at the higher).
    struct OneEnd_s
    {
        uint32_t m_iLow, m_iHigh;
        bool m_bAtHigh;
        bool operator==(const OneEnd_s& o) const
        {
            return m_iLow == o.m_iLow && m_iHigh == o.m_iHigh && m_bAtHigh == o.m_bAtHigh;
        }
    };
    std::vector<uint32_t> m_SourcePoly, m_SourceCorner;
    std::vector<int64_t> m_Radius;
    std::vector<OneEnd_s> m_OneEnd;

private:
    // The vertices, numbered, and the vertex grid; each vertex's polygon, its place in the order
    // the corners came in, and the first vertex at its point.
    void CollectVertices(const std::vector<const std::vector<Polygon_s>*>& polyLists, const Scene& scene,
                         const std::function<bool(const Point_s&)>& onMesh, std::vector<const Polygon_s*>& owner,
                         std::vector<uint32_t>& arrival, std::vector<uint32_t>& sameAs);
    // Everything after the lines are known: rows, regions, pockets, landmarks.
    void Finish(const std::vector<std::vector<uint32_t>>& higher,
                const std::vector<std::vector<std::pair<uint32_t, bool>>>& lopsided, std::vector<int64_t> radius,
                const std::vector<const Polygon_s*>& owner, const std::vector<uint32_t>& arrival, const Scene& scene,
                int iThreads);
    void BuildVertexGrid();
    void BuildPockets(const Scene& scene);
    void BuildLandmarks(const std::vector<std::vector<std::pair<uint32_t, bool>>>& lopsided,
                        const std::vector<int64_t>& radius, const std::vector<const Polygon_s*>& owner,
                        const Scene& scene, int iThreads);
    size_t CellIndex(int col, int row) const { return size_t(row) * size_t(m_iCols) + size_t(col); }

    Bounds_s m_Bounds;
    int32_t m_iCellSize = 1;
    int m_iCols = 0, m_iRows = 0;
    std::vector<uint32_t> m_CellStart, m_CellItems;
};
} // namespace Navigation
