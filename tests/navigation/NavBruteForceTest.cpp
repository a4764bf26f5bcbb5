// Shortest paths on random small layouts checked against a brute-force answer: the complete
// visibility graph of every free expanded corner (no pruning of any kind), searched by
// Dijkstra, with its own exact sight-line test. Run with the obstacles in one prepared set, in
// one unprepared set, and split between a prepared set and a pending unprepared one (then with
// an off-mesh connection as well).

#include "NavTestSupport.h"

#include "navigation/NavLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>

using namespace Navigation;
using namespace NavTest;

namespace
{
constexpr int32_t SIDE = 6000;
constexpr int32_t AGENT = 30;

std::vector<Point_s> Hull(std::vector<Point_s> pts)
{
    std::sort(pts.begin(), pts.end(),
              [](const Point_s& a, const Point_s& b)
              { return a.m_iX != b.m_iX ? a.m_iX < b.m_iX : a.m_iY < b.m_iY; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    std::vector<Point_s> h(pts.size() * 2);
    size_t k = 0;
    for (size_t pass = 0; pass < 2; ++pass)
    {
        const size_t start = k;
        for (size_t i = 0; i < pts.size(); ++i)
        {
            const Point_s& p = pass == 0 ? pts[i] : pts[pts.size() - 1 - i];
            while (k >= start + 2 && Cross(h[k - 2], h[k - 1], p) >= 0)
                --k;
            h[k++] = p;
        }
        --k;
    }
    h.resize(k);
    return h; // clockwise: each turn above is to the right
}

// Whether the segment a-b meets the open interior of the clockwise convex polygon.
bool Crosses(const Point_s& a, const Point_s& b, const std::vector<Point_s>& poly)
{
    // Parameters t in [0, 1] where every edge function is negative: lo < t < hi.
    int64_t loN = 0, loD = 1, hiN = 1, hiD = 1;
    for (size_t i = 0; i < poly.size(); ++i)
    {
        const Point_s& p = poly[i];
        const Point_s& q = poly[(i + 1) % poly.size()];
        const int64_t A = Cross(p, q, a);
        const int64_t B = Cross(p, q, b) - A;
        if (B == 0)
        {
            if (A >= 0)
                return false;
        }
        else if (B > 0)
        {
            if (-A * hiD < hiN * B)
                hiN = -A, hiD = B;
        }
        else if (A * loD > loN * -B)
            loN = A, loD = -B;
    }
    return loN * hiD < hiN * loD;
}

struct Layout
{
    int32_t m_iSide;
    std::vector<std::vector<int32_t>> m_Outlines; // absolute corners, clockwise
    std::vector<Point_s> m_Centres;
    std::vector<std::vector<Point_s>> m_Expanded;
    std::vector<Bounds_s> m_Bounds; // of each expanded polygon
    mutable std::vector<Point_s> m_Corners;
    mutable std::vector<uint8_t> m_CornerSees;

    // On a lattice, rectangles whose expanded corners fall on multiples of 100: obstacles touch
    // along edges and share corners, so paths bend at points two obstacles have in common.
    // Without a count, a small layout of 3 to 24 obstacles.
    explicit Layout(std::mt19937& rng, bool bLattice = false, int iCount = 0, int32_t iSide = SIDE)
        : m_iSide(iSide)
    {
        const int n = iCount > 0 ? iCount : 3 + int(rng() % 22);
        for (int i = 0; i < n; ++i)
        {
            int32_t cx = int32_t(300 + rng() % uint32_t(iSide - 600)),
                    cy = int32_t(300 + rng() % uint32_t(iSide - 600));
            int32_t a = int32_t(40 + rng() % 500), b = int32_t(40 + rng() % 500);
            if (bLattice)
            {
                cx = cx / 100 * 100;
                cy = cy / 100 * 100;
                a = (1 + a / 100) * 100 - AGENT;
                b = (1 + b / 100) * 100 - AGENT;
            }
            std::vector<int32_t> c;
            switch (bLattice ? 0 : rng() % 3)
            {
            case 0:
                c = {cx - a, cy - b, cx - a, cy + b, cx + a, cy + b, cx + a, cy - b};
                break;
            case 1:
                c = {cx - a, cy, cx, cy + b, cx + a, cy, cx, cy - b};
                break;
            default:
                c = {cx - a, cy - b / 3, cx - b / 3, cy + a, cx + a, cy + b / 3, cx + b / 3, cy - a};
                break;
            }
            std::vector<Point_s> sums;
            for (size_t k = 0; k < c.size(); k += 2)
                for (int32_t dx : {-AGENT, AGENT})
                    for (int32_t dy : {-AGENT, AGENT})
                        sums.push_back(Point_s{c[k] + dx, c[k + 1] + dy});
            m_Outlines.push_back(c);
            m_Centres.push_back(Point_s{cx, cy});
            m_Expanded.push_back(Hull(sums));
            Bounds_s box;
            for (const Point_s& p : m_Expanded.back())
                box.Add(p);
            m_Bounds.push_back(box);
        }
    }

    // Overlapping rectangles 300 to 1,500 a side, half of them turned, sticking out of the map:
    // walled-in pockets and corners that see the rest only across their own obstacle.
    static Layout Rectangles(std::mt19937& rng, int iCount, int32_t iSide)
    {
        Layout layout(rng, false, 1, iSide);
        layout.m_Outlines.clear();
        layout.m_Centres.clear();
        layout.m_Expanded.clear();
        layout.m_Bounds.clear();
        std::uniform_real_distribution<double> side(300.0, 1500.0), coord(0.0, double(iSide)),
            angle(0.0, 3.14159);
        for (int i = 0; i < iCount; ++i)
        {
            const double w = side(rng), h = side(rng), cx = coord(rng), cy = coord(rng);
            const double t = rng() % 2 ? angle(rng) : 0.0;
            const double lx[] = {-w / 2, -w / 2, w / 2, w / 2}, ly[] = {-h / 2, h / 2, h / 2, -h / 2};
            std::vector<int32_t> c;
            std::vector<Point_s> sums;
            for (int k = 0; k < 4; ++k)
            {
                c.push_back(int32_t(std::lround(cx + lx[k] * std::cos(t) - ly[k] * std::sin(t))));
                c.push_back(int32_t(std::lround(cy + lx[k] * std::sin(t) + ly[k] * std::cos(t))));
                for (int32_t dx : {-AGENT, AGENT})
                    for (int32_t dy : {-AGENT, AGENT})
                        sums.push_back(Point_s{c[c.size() - 2] + dx, c.back() + dy});
            }
            layout.m_Outlines.push_back(c);
            layout.m_Centres.push_back(Point_s{int32_t(cx), int32_t(cy)});
            layout.m_Expanded.push_back(Hull(sums));
            Bounds_s box;
            for (const Point_s& q : layout.m_Expanded.back())
                box.Add(q);
            layout.m_Bounds.push_back(box);
        }
        return layout;
    }

    bool Free(const Point_s& p) const
    {
        if (p.m_iX < AGENT || p.m_iY < AGENT || p.m_iX > m_iSide - AGENT || p.m_iY > m_iSide - AGENT)
            return false;
        for (const auto& e : m_Expanded)
        {
            bool bInside = true;
            for (size_t i = 0; i < e.size(); ++i)
                bInside = bInside && Cross(e[i], e[(i + 1) % e.size()], p) < 0;
            if (bInside)
                return false;
        }
        return true;
    }
    bool Sees(const Point_s& a, const Point_s& b) const
    {
        Bounds_s box;
        box.Add(a);
        box.Add(b);
        for (size_t i = 0; i < m_Expanded.size(); ++i)
            if (m_Bounds[i].Overlaps(box) && Crosses(a, b, m_Expanded[i]))
                return false;
        return true;
    }
    // The exact least cost from s to g (legs by length, a connection by its cost each way),
    // infinity when there is none.
    double Shortest(const Point_s& s, const Point_s& g, const std::vector<Point_s>& connection = {},
                    double fForward = 0.0, double fBack = 0.0) const
    {
        if (!Free(s) || !Free(g))
            return std::numeric_limits<double>::infinity();
        // The free corners and which of them see each other, worked out once per layout.
        if (m_Corners.empty())
        {
            for (const auto& e : m_Expanded)
                for (const Point_s& p : e)
                    if (Free(p))
                        m_Corners.push_back(p);
            const size_t n = m_Corners.size();
            m_CornerSees.assign(n * n, 0);
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    m_CornerSees[i * n + j] = m_CornerSees[j * n + i] = Sees(m_Corners[i], m_Corners[j]);
        }
        std::vector<Point_s> nodes = {s, g};
        nodes.insert(nodes.end(), connection.begin(), connection.end());
        const size_t iFirstCorner = nodes.size(), n = m_Corners.size();
        nodes.insert(nodes.end(), m_Corners.begin(), m_Corners.end());
        auto sees = [&](size_t a, size_t b)
        {
            if (a >= iFirstCorner && b >= iFirstCorner)
                return m_CornerSees[(a - iFirstCorner) * n + (b - iFirstCorner)] != 0;
            return Sees(nodes[a], nodes[b]);
        };
        std::vector<double> dist(nodes.size(), std::numeric_limits<double>::infinity());
        std::vector<bool> done(nodes.size(), false);
        dist[0] = 0.0;
        for (;;)
        {
            size_t u = nodes.size();
            for (size_t i = 0; i < nodes.size(); ++i)
                if (!done[i] && std::isfinite(dist[i]) && (u == nodes.size() || dist[i] < dist[u]))
                    u = i;
            if (u == nodes.size() || u == 1)
                return dist[1];
            done[u] = true;
            for (size_t v = 0; v < nodes.size(); ++v)
                if (!done[v] && sees(u, v))
                    dist[v] = std::min(dist[v], dist[u] + Distance(nodes[u], nodes[v]));
            if (!connection.empty() && (u == 2 || u == 3))
                dist[5 - u] = std::min(dist[5 - u], dist[u] + (u == 2 ? fForward : fBack));
        }
    }
};

enum class Sets_e
{
    PREPARED,
    UNPREPARED,
    SPLIT
};

// A mesh of the layout's size with the layout's obstacles placed: every third one in the pending
// set when split, the others in the front set, prepared unless asked not to be.
struct Placed
{
    RecordingHandler m_Handler;
    Root m_Root{&m_Handler};
    std::unique_ptr<Mesh> m_pMesh;
    std::unique_ptr<Shape> m_pAgent;
    std::unique_ptr<ObstacleSet> m_pFront, m_pPending;
    std::unique_ptr<CollisionContext> m_pContext;

    void Place(const Layout& layout, Sets_e sets)
    {
        m_pMesh = RectangleMesh(m_Root, layout.m_iSide, layout.m_iSide);
        m_pAgent = AgentShape(m_Root, AGENT);
        ASSERT_TRUE(m_pMesh->PreparePathfinding(*m_pAgent));
        m_pFront = m_pMesh->NewObstacleSet();
        m_pPending = m_pMesh->NewObstacleSet();
        m_pContext = m_pMesh->NewContext();
        m_pContext->AddSet(m_pFront.get());
        m_pContext->AddSet(m_pPending.get());
        for (size_t i = 0; i < layout.m_Outlines.size(); ++i)
        {
            const std::vector<int32_t>& c = layout.m_Outlines[i];
            Obstacle* o = m_pMesh->PlaceOutline(
                int(c.size() / 2), c.data(),
                m_pMesh->PositionFor(layout.m_Centres[i].m_iX, layout.m_Centres[i].m_iY));
            ASSERT_NE(o, nullptr);
            (sets == Sets_e::SPLIT && i % 3 == 0 ? m_pPending : m_pFront)->Add(o);
        }
        if (sets != Sets_e::UNPREPARED)
        {
            ASSERT_TRUE(m_pFront->PreparePathfinding(*m_pAgent));
        }
    }
};

class NavBruteForce : public ::testing::TestWithParam<Sets_e>
{
};

TEST_P(NavBruteForce, ShortestPathsMatchTheFullVisibilityGraph)
{
    std::mt19937 rng(2024);
    int iCompared = 0, iFound = 0, iConnected = 0;
    for (int iLayout = 0; iLayout < 60; ++iLayout)
    {
        const Layout layout(rng, iLayout >= 40);
        Placed placed;
        ASSERT_NO_FATAL_FAILURE(placed.Place(layout, GetParam()));
        Mesh* mesh = placed.m_pMesh.get();
        const Shape* agent = placed.m_pAgent.get();
        CollisionContext* context = placed.m_pContext.get();
        // With obstacles split, a connection between two free points too, cheap one way and
        // dear the other.
        std::vector<Point_s> connection;
        double fForward = 0.0, fBack = 0.0;
        if (GetParam() == Sets_e::SPLIT)
        {
            while (connection.size() < 2)
            {
                const Point_s p{int32_t(rng() % (SIDE + 1)), int32_t(rng() % (SIDE + 1))};
                if (layout.Free(p))
                    connection.push_back(p);
            }
            fForward = std::floor(Distance(connection[0], connection[1]) * 0.25);
            fBack = std::floor(Distance(connection[0], connection[1]) * 4.0);
            ASSERT_GE(context->AddConnection(mesh->PositionFor(connection[0].m_iX, connection[0].m_iY),
                                             mesh->PositionFor(connection[1].m_iX, connection[1].m_iY),
                                             int32_t(fForward), int32_t(fBack), 5, -5),
                      0);
        }
        for (int q = 0; q < 16; ++q)
        {
            Point_s s{int32_t(rng() % (SIDE + 1)), int32_t(rng() % (SIDE + 1))};
            // Starts beside the map's edge lie outside the corners' bounding box.
            if (q % 4 == 2)
                (rng() % 2 ? s.m_iX : s.m_iY) = int32_t(AGENT + rng() % 200);
            // Goals from near to across the map; some exactly on an expanded corner.
            Point_s g{int32_t(rng() % (SIDE + 1)), int32_t(rng() % (SIDE + 1))};
            if (q % 4 == 3)
            {
                const auto& e = layout.m_Expanded[rng() % layout.m_Expanded.size()];
                g = e[rng() % e.size()];
            }
            const double fExpected = layout.Shortest(s, g, connection, fForward, fBack);
            std::unique_ptr<Path> p = mesh->ShortestPath(*agent, context, mesh->PositionFor(s.m_iX, s.m_iY),
                                                         mesh->PositionFor(g.m_iX, g.m_iY));
            ++iCompared;
            SCOPED_TRACE(testing::Message() << "layout " << iLayout << " query " << q << " from " << s.m_iX
                                            << "," << s.m_iY << " to " << g.m_iX << "," << g.m_iY);
            if (!std::isfinite(fExpected))
            {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            ++iFound;
            std::string sPath;
            for (const Position_s& x : p->GetPositions())
                sPath += std::to_string(x.m_iX) + "," + std::to_string(x.m_iY) + " ";
            double fCost = 0.0;
            for (int i = 0; i + 1 < p->Size(); ++i)
            {
                const int32_t id = p->GetLegConnectionId(i);
                const Point_s a = p->GetPosition(i).ToPoint(), b = p->GetPosition(i + 1).ToPoint();
                fCost += id == 5 ? fForward : (id == -5 ? fBack : Distance(a, b));
            }
            EXPECT_NEAR(fCost, fExpected, 1e-6 * std::max(1.0, fExpected)) << sPath;
            ASSERT_GE(p->Size(), 2);
            iConnected += p->UsesConnections();
            EXPECT_EQ(p->GetPosition(0).ToPoint(), s);
            EXPECT_EQ(p->GetPosition(p->Size() - 1).ToPoint(), g);
            for (int i = 0; i + 1 < p->Size(); ++i)
            {
                const int32_t id = p->GetLegConnectionId(i);
                const Point_s a = p->GetPosition(i).ToPoint(), b = p->GetPosition(i + 1).ToPoint();
                if (id == -1)
                    EXPECT_TRUE(layout.Sees(a, b)) << "leg " << i;
                else
                    EXPECT_TRUE(id == 5 || id == -5) << "leg " << i;
            }
            // Every bend is an expanded corner or a connection end.
            for (int i = 1; i + 1 < p->Size(); ++i)
            {
                const Point_s b = p->GetPosition(i).ToPoint();
                bool bCorner = std::find(connection.begin(), connection.end(), b) != connection.end();
                for (const auto& e : layout.m_Expanded)
                    bCorner = bCorner || std::find(e.begin(), e.end(), b) != e.end();
                EXPECT_TRUE(bCorner) << "bend " << i;
            }
        }
    }
    EXPECT_EQ(iCompared, 60 * 16);
    EXPECT_GT(iFound, iCompared / 2);
    if (GetParam() == Sets_e::SPLIT)
    {
        EXPECT_GT(iConnected, 10);
    }
}
// Enough obstacles for the search's grids to have many cells, so the parts of the search that
// skip whole cells (those the start cannot see, those beyond the cost reached) are checked too;
// the second layout has a third of its obstacles pending in an unprepared set, many of them
// over prepared corners or each other's, so pending obstacles join the search as it meets them.
TEST(NavBruteForceCrowded, ShortestPathsMatchTheFullVisibilityGraph)
{
    constexpr int32_t side = 24000;
    std::mt19937 rng(77);
    for (int iLayout = 0; iLayout < 2; ++iLayout)
    {
        const Layout layout(rng, false, 160, side);
        Placed placed;
        ASSERT_NO_FATAL_FAILURE(placed.Place(layout, iLayout == 0 ? Sets_e::PREPARED : Sets_e::SPLIT));
        Mesh* mesh = placed.m_pMesh.get();
        const Shape* agent = placed.m_pAgent.get();
        CollisionContext* context = placed.m_pContext.get();
        int iFound = 0;
        for (int q = 0; q < 12; ++q)
        {
            const Point_s s{int32_t(rng() % (side + 1)), int32_t(rng() % (side + 1))};
            const Point_s g{int32_t(rng() % (side + 1)), int32_t(rng() % (side + 1))};
            const double fExpected = layout.Shortest(s, g);
            std::unique_ptr<Path> p = mesh->ShortestPath(*agent, context, mesh->PositionFor(s.m_iX, s.m_iY),
                                                         mesh->PositionFor(g.m_iX, g.m_iY));
            SCOPED_TRACE(testing::Message() << "layout " << iLayout << " from " << s.m_iX << "," << s.m_iY
                                            << " to " << g.m_iX << "," << g.m_iY);
            if (!std::isfinite(fExpected))
            {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            ++iFound;
            double fCost = 0.0;
            for (int i = 0; i + 1 < p->Size(); ++i)
            {
                const Point_s a = p->GetPosition(i).ToPoint(), b = p->GetPosition(i + 1).ToPoint();
                EXPECT_TRUE(layout.Sees(a, b)) << "leg " << i;
                fCost += Distance(a, b);
            }
            EXPECT_NEAR(fCost, fExpected, 1e-6 * std::max(1.0, fExpected));
        }
        EXPECT_GT(iFound, 6);
    }
}

// Regions against reachability worked out by brute force: two free points are connected when
// they see each other or see corners joined by sight lines, and then only.
TEST(NavBruteForceRegions, SameRegionExactlyWhenReachable)
{
    constexpr int32_t side = 12000;
    std::mt19937 rng(505);
    int iPairs = 0, iReachable = 0, iPocketProbes = 0;
    for (int iLayout = 0; iLayout < 4; ++iLayout)
    {
        const Layout layout = Layout::Rectangles(rng, 90, side);
        Placed placed;
        ASSERT_NO_FATAL_FAILURE(placed.Place(layout, Sets_e::PREPARED));
        std::vector<Point_s> corners;
        for (const auto& e : layout.m_Expanded)
            for (const Point_s& c : e)
                if (layout.Free(c))
                    corners.push_back(c);
        std::vector<size_t> parent(corners.size());
        std::iota(parent.begin(), parent.end(), size_t(0));
        auto find = [&](size_t x)
        {
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        };
        for (size_t i = 0; i < corners.size(); ++i)
            for (size_t j = i + 1; j < corners.size(); ++j)
                if (find(i) != find(j) && layout.Sees(corners[i], corners[j]))
                    parent[find(i)] = find(j);
        struct Probe_s
        {
            Point_s m_P;
            size_t m_iGroup; // a corner's group, or SIZE_MAX when it sees none
            int32_t m_iRegion;
        };
        std::vector<Probe_s> probes;
        auto probe = [&](const Point_s& p)
        {
            size_t iGroup = SIZE_MAX;
            for (size_t i = 0; i < corners.size() && iGroup == SIZE_MAX; ++i)
                if (layout.Sees(p, corners[i]))
                    iGroup = find(i);
            const int32_t iRegion = placed.m_pFront->ConnectedRegion(
                *placed.m_pAgent, placed.m_pMesh->PositionFor(p.m_iX, p.m_iY));
            EXPECT_GE(iRegion, 0) << p.m_iX << "," << p.m_iY;
            EXPECT_LT(iRegion, placed.m_pFront->RegionCount(*placed.m_pAgent));
            probes.push_back({p, iGroup, iRegion});
        };
        // Walled-in pockets are small: free points beside the crossings of obstacle edges find
        // them (and many ordinary places too); every one that sees no corner is kept.
        for (size_t i = 0; i < layout.m_Expanded.size(); ++i)
            for (size_t j = i + 1; j < layout.m_Expanded.size(); ++j)
            {
                if (!layout.m_Bounds[i].Overlaps(layout.m_Bounds[j]))
                    continue;
                const auto &A = layout.m_Expanded[i], &B = layout.m_Expanded[j];
                for (size_t a = 0; a < A.size(); ++a)
                    for (size_t b = 0; b < B.size(); ++b)
                    {
                        const Point_s &a0 = A[a], &a1 = A[(a + 1) % A.size()];
                        const Point_s &b0 = B[b], &b1 = B[(b + 1) % B.size()];
                        const double d1 = double(Cross(a0, a1, b0)), d2 = double(Cross(a0, a1, b1));
                        const double d3 = double(Cross(b0, b1, a0)), d4 = double(Cross(b0, b1, a1));
                        if ((d1 > 0) == (d2 > 0) || (d3 > 0) == (d4 > 0))
                            continue;
                        const double t = d3 / (d3 - d4);
                        const int32_t x = int32_t(std::lround(a0.m_iX + (a1.m_iX - a0.m_iX) * t));
                        const int32_t y = int32_t(std::lround(a0.m_iY + (a1.m_iY - a0.m_iY) * t));
                        for (const auto& [dx, dy] : {std::pair{3, 3}, {3, -3}, {-3, 3}, {-3, -3}})
                        {
                            const Point_s q{x + dx, y + dy};
                            if (!layout.Free(q))
                                continue;
                            bool bSeesCorner = false;
                            for (size_t k = 0; k < corners.size() && !bSeesCorner; ++k)
                                bSeesCorner = layout.Sees(q, corners[k]);
                            if (!bSeesCorner && probes.size() < 20)
                                probe(q);
                        }
                    }
            }
        iPocketProbes += int(probes.size());
        while (probes.size() < 40)
        {
            const Point_s p{int32_t(rng() % (side + 1)), int32_t(rng() % (side + 1))};
            if (layout.Free(p))
                probe(p);
        }
        for (size_t i = 0; i < probes.size(); ++i)
            for (size_t j = i + 1; j < probes.size(); ++j)
            {
                const Probe_s &a = probes[i], &b = probes[j];
                const bool bReachable =
                    (a.m_iGroup != SIZE_MAX && a.m_iGroup == b.m_iGroup) || layout.Sees(a.m_P, b.m_P);
                ++iPairs;
                iReachable += bReachable;
                EXPECT_EQ(a.m_iRegion == b.m_iRegion, bReachable)
                    << "layout " << iLayout << ": " << a.m_P.m_iX << "," << a.m_P.m_iY << " and "
                    << b.m_P.m_iX << "," << b.m_P.m_iY;
            }
    }
    EXPECT_GT(iReachable, iPairs / 4);
    EXPECT_LT(iReachable, iPairs);
    EXPECT_GT(iPocketProbes, 4);
}

// The search's landmark bounds rest on each landmark column holding the length of the shortest
// way over free ground, not of some way: a way may leave a corner along a line that is not
// tangent there (outwards from its obstacle), and the landmark may be reached straight from
// anywhere it sees. Overlapping rectangles give plenty of both.
TEST(NavBruteForceLandmarks, ColumnsHoldTheShortestWaysOverFreeGround)
{
    constexpr int32_t side = 16000;
    std::mt19937 rng(31);
    const Layout layout = Layout::Rectangles(rng, 70, side);
    Placed placed;
    ASSERT_NO_FATAL_FAILURE(placed.Place(layout, Sets_e::PREPARED));
    const ObstacleSet::Prepared_s* pPrepared =
        placed.m_pFront->GetPrepared(size_t(placed.m_pMesh->ShapeSlot(*placed.m_pAgent)));
    ASSERT_NE(pPrepared, nullptr);
    const VisGraph& graph = pPrepared->m_Graph;
    ASSERT_FALSE(graph.m_Land.empty());
    const double fUnit = 1.0 / graph.m_fLandScale;
    int iChecked = 0;
    for (int32_t r = 0; r < graph.m_iRegionCount; ++r)
    {
        if (!graph.HasLandmarks(r))
            continue;
        for (int j = 0; j < VisGraph::LANDMARKS; ++j)
        {
            // The landmark is where its column is zero.
            uint32_t iLandmark = UINT32_MAX;
            for (uint32_t v = 0; v < graph.Size() && iLandmark == UINT32_MAX; ++v)
                if (graph.m_Region[v] == r && graph.m_Land[v].m_D[j] == 0)
                    iLandmark = v;
            ASSERT_NE(iLandmark, UINT32_MAX);
            const Point_s& landmark = graph.m_Pos[iLandmark];
            for (uint32_t v = uint32_t(j); v < graph.Size(); v += 23)
            {
                if (graph.m_Region[v] != r || !layout.Free(graph.m_Pos[v]) || !layout.Free(landmark))
                    continue;
                const double fExpected = layout.Shortest(graph.m_Pos[v], landmark);
                ASSERT_TRUE(std::isfinite(fExpected)) << "corner " << v << " landmark " << j;
                EXPECT_NEAR(double(graph.m_Land[v].m_D[j]) * fUnit, fExpected, fUnit + 1e-9 * fExpected)
                    << "corner " << v << " landmark " << j;
                ++iChecked;
            }
        }
    }
    EXPECT_GT(iChecked, 100);
}

// Snapping to free ground against every integer point within the limit, nearest first (ties by
// x, then y): positions deep in clusters of overlapping, turned rectangles need several of the
// growing boxes the library looks in, and their answers lie at crossings of obstacle edges. The
// library rounds the nearest free point of the plane to the grid around it; where that grid
// square lies inside an obstacle but for the point itself, a free integer point a little further
// along is taken: never more than a unit and a half further than the nearest.
TEST(NavBruteForceClosest, NearestFreePointWithinTheLimit)
{
    constexpr int32_t side = 6000, limit = 150;
    std::mt19937 rng(41);
    const Layout layout = Layout::Rectangles(rng, 40, side);
    std::vector<Point_s> offsets;
    for (int32_t dx = -limit; dx <= limit; ++dx)
        for (int32_t dy = -limit; dy <= limit; ++dy)
            if (int64_t(dx) * dx + int64_t(dy) * dy <= int64_t(limit) * limit)
                offsets.push_back(Point_s{dx, dy});
    std::sort(offsets.begin(), offsets.end(),
              [](const Point_s& a, const Point_s& b)
              {
                  const int64_t da = int64_t(a.m_iX) * a.m_iX + int64_t(a.m_iY) * a.m_iY,
                                db = int64_t(b.m_iX) * b.m_iX + int64_t(b.m_iY) * b.m_iY;
                  return da != db ? da < db : (a.m_iX != b.m_iX ? a.m_iX < b.m_iX : a.m_iY < b.m_iY);
              });
    for (Sets_e sets : {Sets_e::PREPARED, Sets_e::SPLIT})
    {
        Placed placed;
        ASSERT_NO_FATAL_FAILURE(placed.Place(layout, sets));
        int iFound = 0, iNone = 0, iExact = 0;
        for (int q = 0; q < 40; ++q)
        {
            Point_s p;
            do
                p = Point_s{int32_t(rng() % (side + 1)), int32_t(rng() % (side + 1))};
            while (layout.Free(p));
            // Only the obstacles near the position can hold the points looked at.
            Layout near = layout;
            near.m_Expanded.clear();
            const Bounds_s square{p.m_iX - limit, p.m_iY - limit, p.m_iX + limit,
                                  p.m_iY + limit}; // min x, min y, max x, max y
            for (size_t i = 0; i < layout.m_Expanded.size(); ++i)
                if (layout.m_Bounds[i].Overlaps(square))
                    near.m_Expanded.push_back(layout.m_Expanded[i]);
            Point_s expected{0, 0};
            bool bExpected = false;
            for (const Point_s& o : offsets)
                if (const Point_s c{p.m_iX + o.m_iX, p.m_iY + o.m_iY}; near.Free(c))
                {
                    expected = c;
                    bExpected = true;
                    break;
                }
            const Position_s got = placed.m_pMesh->ClosestUnobstructedPosition(
                *placed.m_pAgent, placed.m_pContext.get(), placed.m_pMesh->PositionFor(p.m_iX, p.m_iY),
                limit);
            SCOPED_TRACE(testing::Message() << "from " << p.m_iX << "," << p.m_iY);
            if (!bExpected)
            {
                EXPECT_EQ(got.m_iCell, -1);
                ++iNone;
                continue;
            }
            ASSERT_GE(got.m_iCell, 0);
            EXPECT_TRUE(layout.Free(got.ToPoint()));
            EXPECT_LE(Distance(p, got.ToPoint()), Distance(p, expected) + 1.5);
            iExact += got.ToPoint() == expected;
            iFound += DistanceSquared(p, expected) > 64 * 64;
        }
        EXPECT_GT(iFound, 5);
        EXPECT_GT(iNone, 0);
        EXPECT_GT(iExact, 40 - iNone - 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, NavBruteForce,
                         ::testing::Values(Sets_e::PREPARED, Sets_e::UNPREPARED, Sets_e::SPLIT));
} // namespace
