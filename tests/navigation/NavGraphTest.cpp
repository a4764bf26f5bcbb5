// The visibility graph's rows: a search bending at a corner walks only one run of a row, which is
// sound only if every row is in angle order and the allowed half plane is one run of it.

#include "navigation/NavLayer.h"

#include <gtest/gtest.h>

#include <random>

using namespace Navigation;

namespace
{
// Angle order around a vertex: the zero vector first, then by half turn, then counter-clockwise.
bool Before(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    const int ha = AngleHalf(ax, ay), hb = AngleHalf(bx, by);
    if (ha != hb)
        return ha < hb;
    return ha >= 0 && CrossVec(ax, ay, bx, by) > 0;
}

TEST(NavGraph, RowsAreInAngleOrderAndHalfPlanesAreOneRun)
{
    // Squares and diamonds on a coarse lattice: shared corners, collinear neighbours and equal
    // directions are common.
    std::mt19937 rng(31);
    std::vector<Polygon_s> polys;
    for (int i = 0; i < 60; ++i)
    {
        const int32_t cx = int32_t(rng() % 20) * 10, cy = int32_t(rng() % 20) * 10, r = 5 + 5 * int32_t(rng() % 2);
        Polygon_s p;
        if (rng() % 2)
            p.m_Corners = {{cx - r, cy - r}, {cx - r, cy + r}, {cx + r, cy + r}, {cx + r, cy - r}};
        else
            p.m_Corners = {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}};
        p.UpdateBounds();
        polys.push_back(p);
    }
    // The graph over corners, ignoring the polygons as obstacles, so rows are long and varied.
    Layer none;
    none.Build({});
    Scene scene;
    scene.m_Layers.push_back(&none);
    VisGraph g;
    g.Build({&polys}, scene, [](const Point_s&) { return true; }, 2);
    ASSERT_GT(g.Size(), 100u);

    size_t iRuns = 0;
    for (uint32_t u = 0; u < g.Size(); ++u)
    {
        const Point_s& pu = g.m_Pos[u];
        const uint32_t k0 = g.m_AdjStart[u], k1 = g.m_AdjStart[u + 1];
        auto dir = [&](uint32_t k, int64_t& x, int64_t& y)
        {
            x = int64_t(g.m_AdjPos[k].m_iX) - pu.m_iX;
            y = int64_t(g.m_AdjPos[k].m_iY) - pu.m_iY;
        };
        for (uint32_t k = k0; k < k1; ++k)
        {
            const uint32_t v = g.m_AdjTo[k];
            ASSERT_EQ(g.m_AdjPos[k], g.m_Pos[v]);
            // Symmetric, with the same cost both ways.
            bool bBack = false;
            for (uint32_t j = g.m_AdjStart[v]; j < g.m_AdjStart[v + 1]; ++j)
                bBack |= g.m_AdjTo[j] == u && g.m_AdjCost[j] == g.m_AdjCost[k];
            ASSERT_TRUE(bBack) << u << " - " << v;
            if (k + 1 < k1)
            {
                int64_t ax, ay, bx, by;
                dir(k, ax, ay);
                dir(k + 1, bx, by);
                ASSERT_FALSE(Before(bx, by, ax, ay)) << "row " << u << " at " << k - k0;
                if (!Before(ax, ay, bx, by))
                {
                    ASSERT_LT(v, g.m_AdjTo[k + 1]) << "equal directions by index";
                }
            }
        }
        // For ways in from every direction of a small star: the neighbours left of it (or on its
        // line) are exactly the run from the first not before it, wrapping around.
        uint32_t kz = k0;
        while (kz < k1 && g.m_AdjPos[kz] == pu)
            ++kz;
        const uint32_t n = k1 - kz;
        for (int64_t nx = -2; nx <= 2; ++nx)
            for (int64_t ny = -2; ny <= 2; ++ny)
            {
                if (nx == 0 && ny == 0)
                    continue;
                uint32_t kStart = kz;
                while (kStart < k1)
                {
                    int64_t x, y;
                    dir(kStart, x, y);
                    if (!Before(x, y, nx, ny))
                        break;
                    ++kStart;
                }
                uint32_t iRun = 0;
                while (iRun < n)
                {
                    uint32_t k = kStart + iRun;
                    if (k >= k1)
                        k -= n;
                    int64_t x, y;
                    dir(k, x, y);
                    if (CrossVec(nx, ny, x, y) < 0)
                        break;
                    ++iRun;
                }
                uint32_t iAllowed = 0;
                for (uint32_t k = kz; k < k1; ++k)
                {
                    int64_t x, y;
                    dir(k, x, y);
                    iAllowed += CrossVec(nx, ny, x, y) >= 0;
                }
                ASSERT_EQ(iRun, iAllowed) << "row " << u << " way in " << nx << "," << ny;
                iRuns += iRun > 0 && iRun < n;
            }
    }
    EXPECT_GT(iRuns, 100u);
}
} // namespace
