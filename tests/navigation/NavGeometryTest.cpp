// The exact segment tests against convex polygons: the quick separating-line test that sight
// lines use must give the same verdict as the clipping that finds where a segment enters.

#include "navigation/NavGeometry.h"

#include <gtest/gtest.h>

#include <random>

using namespace Navigation;

namespace
{
// Fuzzing layouts: the coordinate range of an iteration (4, 12 or 100000 in turn), a random
// coordinate in [-r, r], and a random convex polygon of 3 to 7 points (false when they are
// degenerate).
int32_t RangeFor(int it)
{
    return it % 3 == 0 ? 4 : (it % 3 == 1 ? 12 : 100000);
}

int32_t RandomCoord(std::mt19937& rng, int32_t r)
{
    return int32_t(rng() % uint32_t(2 * r + 1)) - r;
}

bool RandomPolygon(std::mt19937& rng, int32_t r, Polygon_s& poly)
{
    std::vector<Point_s> pts;
    const int k = 3 + int(rng() % 5);
    for (int i = 0; i < k; ++i)
    {
        const int32_t x = RandomCoord(rng, r);
        pts.push_back(Point_s{x, RandomCoord(rng, r)});
    }
    poly.m_Corners = ConvexHull(pts);
    if (poly.m_Corners.size() < 3)
        return false;
    poly.UpdateBounds();
    return true;
}

// Small coordinate ranges make touching corners, segments along edges and ends on edges common;
// the large one checks ordinary crossings.
TEST(NavGeometry, SegmentEntersInteriorAgreesWithTheClip)
{
    std::mt19937 rng(77);
    int iChecked = 0, iEntering = 0;
    for (int it = 0; it < 200000; ++it)
    {
        const int32_t R = RangeFor(it);
        auto coord = [&](int32_t r) { return RandomCoord(rng, r); };
        Polygon_s poly;
        if (!RandomPolygon(rng, R, poly))
            continue;
        Point_s a{coord(2 * R), coord(2 * R)}, b{coord(2 * R), coord(2 * R)};
        if (it % 7 == 0)
            a = poly.m_Corners[rng() % poly.m_Corners.size()];
        if (it % 5 == 0)
            b = poly.m_Corners[rng() % poly.m_Corners.size()];
        if (it % 11 == 0)
            b = a;
        Fraction_s entry;
        int edge;
        const bool bClip = SegmentFirstEntry(a, b, poly, entry, edge);
        ASSERT_EQ(SegmentEntersInterior(a, b, poly), bClip)
            << "from " << a.m_iX << "," << a.m_iY << " to " << b.m_iX << "," << b.m_iY;
        ASSERT_EQ(SegmentEntersInterior(b, a, poly), bClip);
        ++iChecked;
        iEntering += bClip;
    }
    EXPECT_GT(iEntering, iChecked / 10);
    EXPECT_LT(iEntering, iChecked - iChecked / 10);
}

TEST(NavGeometry, SegmentEntersInteriorEdgeCases)
{
    Polygon_s square; // clockwise
    square.m_Corners = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    square.UpdateBounds();
    struct Case_s
    {
        Point_s m_A, m_B;
        bool m_bEnters;
    };
    const Case_s cases[] = {
        {{-5, 5}, {15, 5}, true},    // straight through
        {{-5, 0}, {15, 0}, false},   // along an edge
        {{-5, 5}, {0, 5}, false},    // ends on an edge
        {{-5, 5}, {1, 5}, true},     // ends just inside
        {{-5, -5}, {15, 15}, true},  // corner to corner through the middle
        {{-5, 5}, {5, -5}, false},   // touches a corner only
        {{-5, 15}, {15, -5}, true},  // the other diagonal
        {{5, 5}, {5, 5}, true},      // a point inside
        {{0, 5}, {0, 5}, false},     // a point on an edge
        {{0, 0}, {10, 10}, true},    // corner to opposite corner
        {{10, 0}, {20, -10}, false}, // leaves from a corner outward
        {{3, 12}, {12, 3}, true},    // cuts a corner off
        {{5, 15}, {15, 5}, false},   // passes the corner outside
    };
    for (const Case_s& c : cases)
    {
        EXPECT_EQ(SegmentEntersInterior(c.m_A, c.m_B, square), c.m_bEnters)
            << c.m_A.m_iX << "," << c.m_A.m_iY << " to " << c.m_B.m_iX << "," << c.m_B.m_iY;
    }
}
// The chord shortcut may only ever say "blocked" where the full test does; origins on corners
// and edges and ends on the chord's line are made common by the small ranges.
TEST(NavGeometry, ChordShortcutNeverClaimsAFreeLine)
{
    std::mt19937 rng(91);
    int iInCone = 0, iByChord = 0;
    for (int it = 0; it < 200000; ++it)
    {
        const int32_t R = RangeFor(it);
        auto coord = [&](int32_t r) { return RandomCoord(rng, r); };
        Polygon_s poly;
        if (!RandomPolygon(rng, R, poly))
            continue;
        Point_s e{coord(2 * R), coord(2 * R)};
        if (it % 7 == 0)
            e = poly.m_Corners[rng() % poly.m_Corners.size()];
        Cone_s cone;
        if (!ShadowCone(e, poly, cone))
            continue;
        const ConeChord_s chord = MakeConeChord(e, poly, cone);
        for (int j = 0; j < 8; ++j)
        {
            Point_s p{coord(2 * R), coord(2 * R)};
            if (j == 0)
                p = poly.m_Corners[rng() % poly.m_Corners.size()];
            if (!StrictlyInsideCone(cone, int64_t(p.m_iX) - e.m_iX, int64_t(p.m_iY) - e.m_iY))
                continue;
            ++iInCone;
            if (!BeyondChord(chord, p))
                continue;
            ++iByChord;
            ASSERT_TRUE(SegmentEntersInterior(e, p, poly))
                << "from " << e.m_iX << "," << e.m_iY << " to " << p.m_iX << "," << p.m_iY;
        }
    }
    EXPECT_GT(iByChord, iInCone / 10);
}

TEST(NavGeometry, ChordOnlyBetweenCorners)
{
    Polygon_s square; // clockwise
    square.m_Corners = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    square.UpdateBounds();
    struct Case_s
    {
        Point_s m_Origin;
        bool m_bChord;
    };
    const Case_s cases[] = {
        {{-5, 5}, true},   // facing one edge: the chord is that edge
        {{-5, -5}, true},  // facing a corner: the chord is the diagonal
        {{0, 0}, true},    // at a corner: the chord joins its neighbours
        {{0, 5}, false},   // on an edge: the cone is a half-plane, no corners bound it
    };
    for (const Case_s& c : cases)
    {
        Cone_s cone;
        ASSERT_TRUE(ShadowCone(c.m_Origin, square, cone));
        EXPECT_EQ(MakeConeChord(c.m_Origin, square, cone).m_iOriginSide != 0, c.m_bChord)
            << c.m_Origin.m_iX << "," << c.m_Origin.m_iY;
    }
    // From the left: beyond the near edge is blocked, on it or short of it is left to the full test.
    Cone_s cone;
    ASSERT_TRUE(ShadowCone(Point_s{-5, 5}, square, cone));
    const ConeChord_s chord = MakeConeChord(Point_s{-5, 5}, square, cone);
    EXPECT_TRUE(BeyondChord(chord, Point_s{1, 5}));
    EXPECT_FALSE(BeyondChord(chord, Point_s{0, 5}));
    EXPECT_FALSE(BeyondChord(chord, Point_s{-1, 5}));
}

// Corners all on one line through the origin hide no direction: there is no cone. One unit off
// that line the same corners shadow a thin wedge. The origin lies outside their bounds both times.
TEST(NavGeometry, ShadowConeOfCornersInLineWithTheOrigin)
{
    Polygon_s flat;
    flat.m_Corners = {{0, 0}, {5, 0}, {10, 0}};
    flat.UpdateBounds();
    struct Case_s
    {
        Point_s m_Origin;
        bool m_bCone;
    };
    const Case_s cases[] = {{{-5, 0}, false}, {{-5, 1}, true}, {{-5, -1}, true}, {{15, 0}, false}};
    for (const Case_s& c : cases)
    {
        Cone_s cone;
        EXPECT_EQ(ShadowCone(c.m_Origin, flat, cone), c.m_bCone) << c.m_Origin.m_iX << "," << c.m_Origin.m_iY;
    }
}

TEST(NavGeometry, AngleHalfSplitsTheTurn)
{
    struct Case_s
    {
        int64_t m_iX, m_iY;
        int m_iHalf;
    };
    const Case_s cases[] = {{0, 0, -1}, {5, 0, 0}, {3, 1, 0}, {0, 7, 0},  {-2, 9, 0},
                            {-4, 0, 1}, {-3, -1, 1}, {0, -6, 1}, {8, -1, 1}};
    for (const Case_s& c : cases)
        EXPECT_EQ(AngleHalf(c.m_iX, c.m_iY), c.m_iHalf) << c.m_iX << "," << c.m_iY;
}
} // namespace
