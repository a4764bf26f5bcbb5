// The visibility graph's pockets: enclosed stretches of free ground without a free corner, traced
// from the obstacle edges that bound them, and the region of a point inside one.

#include "navigation/NavLayer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <vector>

namespace Navigation
{
namespace
{
// A stretch of an obstacle edge that lies inside no other obstacle and ends, at both ends, where
// the edge crosses into another obstacle (not at a corner). 'm_iStartVia' and 'm_iEndVia' are
// the edges (numbered across the scene) it crosses there.
struct Piece_s
{
    int64_t m_iEdge, m_iStartVia, m_iEndVia;
    Fraction_s m_Start, m_End;
};

// The open stretch of the segment a-b inside a convex polygon, as parameters along it, with the
// polygon edges it enters and leaves through (-1 when that happens at a corner of the polygon).
struct Cover_s
{
    bool m_bFromStart = true, m_bToEnd = true; // no entry (a inside) / no exit (b inside)
    Fraction_s m_In, m_Out;
    int64_t m_iInVia = -1, m_iOutVia = -1;
};

bool CoverOf(const Point_s& a, const Point_s& b, const Polygon_s& poly, int64_t iEdgeBase, Cover_s& cover)
{
    cover = Cover_s();
    const size_t n = poly.m_Corners.size();
    for (size_t j = 0; j < n; ++j)
    {
        const Point_s& d0 = poly.m_Corners[j];
        const Point_s& d1 = poly.m_Corners[(j + 1) % n];
        const int64_t c0 = Cross(d0, d1, a), c1 = Cross(d0, d1, b);
        if (c0 >= 0 && c1 >= 0)
            return false;
        if (c0 < 0 && c1 < 0)
            continue;
        if (c0 >= 0) // entering across this edge
        {
            const Fraction_s f{c0, c0 - c1};
            const int cmp = cover.m_bFromStart ? 1 : CompareFractions(f, cover.m_In);
            if (cmp > 0)
            {
                cover.m_In = f;
                cover.m_iInVia = iEdgeBase + int64_t(j);
                cover.m_bFromStart = false;
            }
            else if (cmp == 0)
                cover.m_iInVia = -1;
        }
        else // leaving across it
        {
            const Fraction_s f{-c0, c1 - c0};
            const int cmp = cover.m_bToEnd ? -1 : CompareFractions(f, cover.m_Out);
            if (cmp < 0)
            {
                cover.m_Out = f;
                cover.m_iOutVia = iEdgeBase + int64_t(j);
                cover.m_bToEnd = false;
            }
            else if (cmp == 0)
                cover.m_iOutVia = -1;
        }
    }
    return cover.m_bFromStart || cover.m_bToEnd || CompareFractions(cover.m_In, cover.m_Out) < 0;
}
} // namespace

// A pocket's boundary is made only of such stretches, each leading to the next where it crosses
// into the next obstacle, traced with the pocket on the left (obstacles run clockwise). A closed
// chain of them bounds a convex hole in the obstacles; it is a pocket when no free corner lies in
// it (one would belong to an island inside, whose corners make the hole an ordinary region).
// Coincidences (a crossing exactly at a corner, collinear edges) break a chain, and a chain that
// does not close is no pocket.
void VisGraph::BuildPockets(const Scene& scene)
{
    m_Pockets.clear();
    std::vector<const Polygon_s*> polys;
    std::vector<int64_t> edgeBase;
    std::vector<size_t> layerFirst;
    int64_t iEdges = 0;
    for (const Layer* l : scene.m_Layers)
    {
        layerFirst.push_back(polys.size());
        for (const Polygon_s& q : l->GetPolys())
        {
            polys.push_back(&q);
            edgeBase.push_back(iEdges);
            iEdges += int64_t(q.m_Corners.size());
        }
    }
    std::vector<Piece_s> pieces;
    std::vector<uint32_t> stamp(polys.size(), UINT32_MAX);
    std::vector<Cover_s> covers;
    for (size_t ia = 0; ia < polys.size(); ++ia)
    {
        const Polygon_s& A = *polys[ia];
        const size_t n = A.m_Corners.size();
        for (size_t k = 0; k < n; ++k)
        {
            const Point_s& a = A.m_Corners[k];
            const Point_s& b = A.m_Corners[(k + 1) % n];
            const uint32_t iStamp = uint32_t(edgeBase[ia] + int64_t(k));
            Bounds_s box;
            box.Add(a);
            box.Add(b);
            covers.clear();
            for (size_t li = 0; li < scene.m_Layers.size(); ++li)
            {
                const Layer& l = *scene.m_Layers[li];
                l.ForEachInBox(box,
                               [&](uint32_t i)
                               {
                                   const size_t id = layerFirst[li] + i;
                                   if (id == ia || stamp[id] == iStamp)
                                       return;
                                   stamp[id] = iStamp;
                                   Cover_s c;
                                   if (CoverOf(a, b, *polys[id], edgeBase[id], c))
                                       covers.push_back(c);
                               });
            }
            if (covers.size() < 2)
                continue;
            std::sort(covers.begin(), covers.end(),
                      [](const Cover_s& x, const Cover_s& y)
                      {
                          if (x.m_bFromStart != y.m_bFromStart)
                              return x.m_bFromStart;
                          if (x.m_bFromStart)
                              return false;
                          return CompareFractions(x.m_In, y.m_In) < 0;
                      });
            // Merge the covered stretches; a free gap between two is a piece.
            Cover_s cur = covers[0];
            for (size_t i = 1; i <= covers.size(); ++i)
            {
                if (cur.m_bToEnd)
                    break;
                if (i == covers.size())
                    break;
                const Cover_s& next = covers[i];
                const int cmp = next.m_bFromStart ? -1 : CompareFractions(next.m_In, cur.m_Out);
                if (cmp > 0)
                {
                    // The gap before 'next': it ends at a crossing only when no other stretch
                    // starts at the same parameter.
                    bool bTie = i + 1 < covers.size() && !covers[i + 1].m_bFromStart &&
                                CompareFractions(covers[i + 1].m_In, next.m_In) == 0;
                    if (cur.m_iOutVia >= 0 && next.m_iInVia >= 0 && !bTie)
                        pieces.push_back(
                            {edgeBase[ia] + int64_t(k), cur.m_iOutVia, next.m_iInVia, cur.m_Out, next.m_In});
                    cur = next;
                    continue;
                }
                // Overlapping or touching: one stretch.
                if (next.m_bToEnd)
                {
                    cur.m_bToEnd = true;
                    continue;
                }
                const int c2 = CompareFractions(next.m_Out, cur.m_Out);
                if (c2 > 0)
                {
                    cur.m_Out = next.m_Out;
                    cur.m_iOutVia = next.m_iOutVia;
                }
                else if (c2 == 0 && next.m_iOutVia != cur.m_iOutVia)
                    cur.m_iOutVia = -1;
            }
        }
    }
    if (pieces.empty())
        return;
    // Each piece leads to the piece that starts where it ends: on the edge it crosses, leaving
    // the piece's own edge.
    std::vector<uint32_t> byStart(pieces.size());
    std::iota(byStart.begin(), byStart.end(), 0u);
    std::sort(byStart.begin(), byStart.end(),
              [&](uint32_t x, uint32_t y)
              {
                  return std::tie(pieces[x].m_iEdge, pieces[x].m_iStartVia, x) <
                         std::tie(pieces[y].m_iEdge, pieces[y].m_iStartVia, y);
              });
    auto nextOf = [&](uint32_t i) -> int64_t
    {
        const int64_t e = pieces[i].m_iEndVia, via = pieces[i].m_iEdge;
        auto it = std::lower_bound(byStart.begin(), byStart.end(), std::pair<int64_t, int64_t>(e, via),
                                   [&](uint32_t x, const std::pair<int64_t, int64_t>& key) {
                                       return std::make_pair(pieces[x].m_iEdge, pieces[x].m_iStartVia) < key;
                                   });
        if (it == byStart.end() || pieces[*it].m_iEdge != e || pieces[*it].m_iStartVia != via)
            return -1;
        // Two pieces on one edge crossing the same edge twice cannot both start there.
        if (it + 1 != byStart.end() && pieces[*(it + 1)].m_iEdge == e && pieces[*(it + 1)].m_iStartVia == via)
            return -1;
        return int64_t(*it);
    };
    auto edgeOf = [&](int64_t e)
    {
        const size_t ia =
            size_t(std::upper_bound(edgeBase.begin(), edgeBase.end(), e) - edgeBase.begin()) - 1;
        const Polygon_s& q = *polys[ia];
        const size_t k = size_t(e - edgeBase[ia]);
        return std::make_pair(q.m_Corners[k], q.m_Corners[(k + 1) % q.m_Corners.size()]);
    };
    std::vector<uint32_t> walk(pieces.size(), UINT32_MAX);
    std::vector<uint32_t> chain;
    std::vector<uint32_t> inside;
    for (uint32_t first = 0; first < pieces.size(); ++first)
    {
        if (walk[first] != UINT32_MAX)
            continue;
        chain.clear();
        int64_t i = first;
        while (i >= 0 && walk[size_t(i)] == UINT32_MAX && chain.size() < pieces.size())
        {
            walk[size_t(i)] = first;
            chain.push_back(uint32_t(i));
            i = nextOf(uint32_t(i));
        }
        if (i < 0 || walk[size_t(i)] != first)
            continue;
        const size_t iLoop = size_t(std::find(chain.begin(), chain.end(), uint32_t(i)) - chain.begin());
        if (chain.size() - iLoop < 3)
            continue;
        Pocket_s pocket;
        for (size_t j = iLoop; j < chain.size(); ++j)
        {
            const Piece_s& pc = pieces[chain[j]];
            const auto line = edgeOf(pc.m_iEdge);
            pocket.m_Lines.push_back(line);
            // The crossing where the piece starts, within a unit or two.
            const double t = double(pc.m_Start.m_iNum) / double(pc.m_Start.m_iDen);
            const double x = line.first.m_iX + (double(line.second.m_iX) - line.first.m_iX) * t;
            const double y = line.first.m_iY + (double(line.second.m_iY) - line.first.m_iY) * t;
            pocket.m_Box.Add(Point_s{int32_t(std::floor(x)) - 2, int32_t(std::floor(y)) - 2});
            pocket.m_Box.Add(Point_s{int32_t(std::ceil(x)) + 2, int32_t(std::ceil(y)) + 2});
        }
        auto contains = [&](const Point_s& q)
        {
            if (!pocket.m_Box.Contains(q))
                return false;
            for (const auto& [l0, l1] : pocket.m_Lines)
                if (Cross(l0, l1, q) < 0)
                    return false;
            return true;
        };
        const Bounds_s& bx = pocket.m_Box;
        const int64_t cx = (int64_t(bx.m_iMinX) + bx.m_iMaxX) / 2,
                      cy = (int64_t(bx.m_iMinY) + bx.m_iMaxY) / 2;
        const int64_t rx = int64_t(bx.m_iMaxX) - cx + 1, ry = int64_t(bx.m_iMaxY) - cy + 1;
        VerticesNear(Point_s{int32_t(cx), int32_t(cy)}, rx * rx + ry * ry, inside);
        bool bEmpty = true;
        for (uint32_t v : inside)
            if (contains(m_Pos[v]))
            {
                bEmpty = false;
                break;
            }
        if (bEmpty)
            m_Pockets.push_back(std::move(pocket));
    }
}

int32_t VisGraph::PocketRegion(const Point_s& p) const
{
    for (size_t i = 0; i < m_Pockets.size(); ++i)
    {
        const Pocket_s& pocket = m_Pockets[i];
        if (!pocket.m_Box.Contains(p))
            continue;
        bool bIn = true;
        for (const auto& [l0, l1] : pocket.m_Lines)
            if (Cross(l0, l1, p) < 0)
            {
                bIn = false;
                break;
            }
        if (bIn)
            return m_iRegionCount + int32_t(i);
    }
    return -1;
}
} // namespace Navigation
