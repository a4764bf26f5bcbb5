// The visibility radius of a point, worked out ring by ring with cones only for the polygons
// each ring adds, against the plain definition: every ring's polygons all cast their cones
// anew, and the bound is the farthest corner of a casting polygon once the cones cover every
// direction. Random scenes of squares and diamonds on a coarse lattice (shared corners, points
// on edges, points inside), split over a prepared layer and loose polygons, several ring sizes.

#include "navigation/NavLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Navigation;

namespace
{
int64_t PlainRadiusSquared(const Scene& scene, const Point_s& p, int iMaxRings)
{
    size_t iLastCount = 0;
    for (int k = 1; k <= iMaxRings; ++k)
    {
        const int64_t half = int64_t(scene.m_iRingSize) * k;
        const Bounds_s box{int32_t(p.m_iX - half), int32_t(p.m_iY - half), int32_t(p.m_iX + half),
                           int32_t(p.m_iY + half)};
        std::vector<const Polygon_s*> casters;
        for (const Layer* l : scene.m_Layers)
            for (const Polygon_s& q : l->GetPolys())
                if (q.m_Bounds.Overlaps(box))
                    casters.push_back(&q);
        for (const Polygon_s* q : scene.m_Loose)
            if (q->m_Bounds.Overlaps(box))
                casters.push_back(q);
        if (casters.size() == iLastCount)
            continue;
        iLastCount = casters.size();
        std::vector<Cone_s> cones;
        int64_t iFar = 0;
        for (const Polygon_s* q : casters)
        {
            Cone_s cone;
            if (!ShadowCone(p, *q, cone))
                continue;
            cones.push_back(cone);
            for (const Point_s& c : q->m_Corners)
                iFar = std::max(iFar, DistanceSquared(p, c));
        }
        if (ConesCoverAllDirections(cones))
            return iFar;
    }
    return -1;
}

Polygon_s Shape(int32_t cx, int32_t cy, int32_t r, bool bSquare)
{
    Polygon_s p;
    if (bSquare)
        p.m_Corners = {{cx - r, cy - r}, {cx - r, cy + r}, {cx + r, cy + r}, {cx + r, cy - r}};
    else
        p.m_Corners = {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}};
    p.UpdateBounds();
    return p;
}

TEST(NavVisibilityRadius, RingByRingGivesThePlainDefinitionsBound)
{
    struct Case
    {
        uint32_t iSeed;
        int iPolys;
        int32_t iRingSize;
        int iMaxRings;
    } const cases[] = {
        {1, 40, 20, 3}, {2, 120, 15, 3}, {3, 200, 10, 3}, {4, 200, 40, 1}, {5, 300, 8, 5}, {6, 10, 30, 3},
    };
    size_t iBounded = 0, iUnbounded = 0;
    for (const Case& c : cases)
    {
        std::mt19937 rng(c.iSeed);
        std::vector<Polygon_s> layered, loose;
        for (int i = 0; i < c.iPolys; ++i)
        {
            const int32_t cx = int32_t(rng() % 30) * 10, cy = int32_t(rng() % 30) * 10;
            const int32_t r = 5 + 5 * int32_t(rng() % 3);
            (i % 4 == 0 ? loose : layered).push_back(Shape(cx, cy, r, rng() % 2 == 0));
        }
        Layer layer;
        layer.Build(layered);
        Scene scene;
        scene.m_Layers.push_back(&layer);
        for (const Polygon_s& q : loose)
            scene.m_Loose.push_back(&q);
        scene.m_iRingSize = c.iRingSize;
        for (int32_t y = -20; y <= 320; y += 5)
            for (int32_t x = -20; x <= 320; x += 5)
            {
                const Point_s p{x, y};
                const int64_t iExpected = PlainRadiusSquared(scene, p, c.iMaxRings);
                ASSERT_EQ(scene.VisibilityRadiusSquared(p, c.iMaxRings), iExpected)
                    << "seed " << c.iSeed << " at " << x << ", " << y;
                ++(iExpected < 0 ? iUnbounded : iBounded);
            }
    }
    // Both answers are met often, so neither side of the cover test goes unchecked.
    EXPECT_GT(iBounded, 1000u);
    EXPECT_GT(iUnbounded, 1000u);
}

// Four rectangles round the origin, one on each side; each one's shadow meets its neighbours' at
// the diagonals when its half-width is 10, and reaches past them at 11. Shadows are open: a
// diagonal where two shadows only meet stays in sight, and the bound is found only when every
// diagonal is overlapped.
TEST(NavVisibilityRadius, ShadowsThatOnlyMeetLeaveTheLineBetweenThemOpen)
{
    auto rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        Polygon_s p;
        p.m_Corners = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        p.UpdateBounds();
        return p;
    };
    struct Case
    {
        int32_t iNorth, iWest, iSouth, iEast; // half-widths
        int64_t iExpected;
    } const cases[] = {
        {10, 10, 10, 10, -1},  // every diagonal open
        {11, 10, 10, 10, -1},  // the north one closes both northern diagonals only
        {11, 10, 11, 10, 521}, // north and south close all four: the farthest corner (11, 20)
        {10, 11, 10, 11, 521}, // west and east the same way round
        {11, 11, 11, 10, 521},
    };
    for (const Case& c : cases)
    {
        const Polygon_s polys[] = {
            rect(-c.iNorth, 10, c.iNorth, 20),
            rect(-20, -c.iWest, -10, c.iWest),
            rect(-c.iSouth, -20, c.iSouth, -10),
            rect(10, -c.iEast, 20, c.iEast),
        };
        Scene scene;
        for (const Polygon_s& q : polys)
            scene.m_Loose.push_back(&q);
        scene.m_iRingSize = 100;
        const Point_s origin{0, 0};
        EXPECT_EQ(scene.VisibilityRadiusSquared(origin, 1), c.iExpected)
            << "half-widths " << c.iNorth << " " << c.iWest << " " << c.iSouth << " " << c.iEast;
        EXPECT_EQ(PlainRadiusSquared(scene, origin, 1), c.iExpected);
    }
}
} // namespace
