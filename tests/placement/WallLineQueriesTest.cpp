// The wall line queries on the fixture map: which lines a circle finds (inside, crossing, off
// the map, after a point moved), their mean direction, and how a building is fitted across
// them, with everything put back when the fit fails.

#include "PlacementTestSupport.h"

#include "nimbral/Math.h"
#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallLineQueries.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
// A builder that remembers where the fit put it.
class RecordingBuilder : public BaseBuilder
{
public:
    // Both setters write straight into the inherited members, and the tests read the values back
    // through GetPosition and GetRotation.
    void OverridePosition(const VisVector_cl& v) override { m_vPosition = v; }
    void SetRotation(const VisVector_cl& v) override { m_vRotation = v; }
};

class WallLineQueriesTest : public MapFixture
{
protected:
    void TearDown() override
    {
        // Tests register builders that live on their own stack, so the manager must not keep such
        // a pointer past the test.
        BuilderManager::sm_singleton.SetCurrentBuilder(nullptr);
        WallManager::m_sInstance.Clear();
        MapFixture::TearDown();
    }
    // Each call makes a new point, even at coordinates already in use. Walls that are to meet must
    // be given the same pointer, as WallFitTest does with its corner.
    WallPointData* Point(float x, float y, float z = 0.0f)
    {
        WallPointData* pPoint = WallManager::m_sInstance.CreatePoint(WallVector_s(x, y, z));
        WallManager::m_sInstance.AddPoint(pPoint);
        return pPoint;
    }
    WallLineData* Line(WallPointData* a, WallPointData* b)
    {
        WallLineData* pLine = WallManager::m_sInstance.CreateLine(a, b);
        WallManager::m_sInstance.AddLine(pLine);
        return pLine;
    }
    // C++ leaves the order of the two Point calls open, so either end may be created first. Tests
    // may rely on the order in which lines are made, not on the order of these two points.
    WallLineData* Line(float x0, float y0, float x1, float y1) { return Line(Point(x0, y0), Point(x1, y1)); }
    static std::vector<WallLineHit_s> Find(float x, float y, float r)
    {
        std::vector<WallLineHit_s> hits;
        GetWallLinesInRadius(VisVector_cl(x, y, 0.0f), r, hits);
        return hits;
    }
};

TEST_F(WallLineQueriesTest, FindsLinesInsideAndCrossingInIdOrder)
{
    // With the centre at (5000, 3000) and radius 200, this line enters at x = 4800 and leaves at
    // 5200. The hits are expected in the order the lines are made here.
    WallLineData* pLong = Line(4000, 3000, 6000, 3000);  // through the circle: two crossings
    // Both ends lie about 70.7 from the centre (50 across, 50 down), so the line is found although
    // it never meets the circle.
    WallLineData* pShort = Line(4950, 2950, 5050, 2950); // wholly inside
    WallLineData* pHalf = Line(5000, 3100, 5000, 4000);  // one end inside
    Line(4000, 3500, 6000, 3500);                        // passes 300 north of the circle
    const std::vector<WallLineHit_s> hits = Find(5000, 3000, 200);
    ASSERT_EQ(3u, hits.size());
    EXPECT_EQ(pLong, hits[0].line);
    EXPECT_FALSE(hits[0].inside);
    EXPECT_EQ(2, hits[0].hitCount);
    EXPECT_FLOAT_EQ(4800.0f, hits[0].firstHit.x);
    EXPECT_FLOAT_EQ(5200.0f, hits[0].secondHit.x);
    EXPECT_EQ(pShort, hits[1].line);
    EXPECT_TRUE(hits[1].inside);
    EXPECT_EQ(0, hits[1].hitCount);
    // Crossings that do not exist are expected to stay default vectors, here both and for the
    // half-inside line the second.
    EXPECT_EQ(VisVector_cl(), hits[1].firstHit);
    EXPECT_EQ(pHalf, hits[2].line);
    EXPECT_EQ(1, hits[2].hitCount);
    EXPECT_FLOAT_EQ(3200.0f, hits[2].firstHit.y);
    EXPECT_EQ(VisVector_cl(), hits[2].secondHit);
}

TEST_F(WallLineQueriesTest, InsideNeedsBothEndsStrictlyWithinTheRadius)
{
    // Ends exactly on the circle are not inside; they are the segment's crossings.
    Line(4800, 3000, 5200, 3000);
    // Each end is exactly 200 from the centre, and 200 is not less than 200. The slightly larger
    // radius below puts the same ends inside.
    std::vector<WallLineHit_s> hits = Find(5000, 3000, 200);
    ASSERT_EQ(1u, hits.size());
    EXPECT_FALSE(hits[0].inside);
    EXPECT_EQ(2, hits[0].hitCount);
    hits = Find(5000, 3000, 200.05f);
    ASSERT_EQ(1u, hits.size());
    EXPECT_TRUE(hits[0].inside);
}

TEST_F(WallLineQueriesTest, IndexFollowsMovedPointsLinesOffTheMapAndCommits)
{
    WallPointData* a = Point(1000, 1000);
    Line(a, Point(1200, 1000));
    Line(-3000, -3000, -2000, -3000); // beyond the map: the overflow list
    EXPECT_EQ(1u, Find(1000, 1000, 50).size());
    // Moving a point has to refile the lines attached to it: the old place must find nothing and
    // the new one the line. Its other end stays at (1200, 1000), 200 from the old place and so
    // beyond the radius of 50.
    a->SetPosition(WallVector_s(20000, 20000, 0));
    EXPECT_EQ(0u, Find(1000, 1000, 50).size());
    EXPECT_EQ(1u, Find(20000, 20000, 50).size());
    EXPECT_EQ(1u, Find(-2500, -3000, 100).size());

    // Lines that arrive through CommitChanges, rather than AddLine, must be found too. The line
    // change names its ends by the ids given to the point changes, so these have to match.
    WallChanges changes;
    WallChanges::PointChange p0, p1;
    p0.m_iID = 900001;
    p0.m_vPosition = WallVector_s(9000, 9000, 0);
    p1.m_iID = 900002;
    p1.m_vPosition = WallVector_s(9600, 9000, 0);
    changes.AddPointChange(p0);
    changes.AddPointChange(p1);
    WallChanges::LineChange l;
    l.m_iID = 900003;
    l.m_iFirstPoint = p0.m_iID;
    l.m_iSecondPoint = p1.m_iID;
    changes.AddLineChange(l);
    WallManager::m_sInstance.CommitChanges(changes, nullptr, false);
    // The circle sits on the middle of the committed line, 300 from either end, so only a crossing
    // can find it.
    EXPECT_EQ(1u, Find(9300, 9000, 100).size());
}

TEST_F(WallLineQueriesTest, IndexAgreesWithAWalkOverEveryLine)
{
    // A fixed pseudo-random scatter of lines of every length, some across bucket borders.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition, so the sequence repeats from run to run. Each
    // result lies from 0 up to, but not including, fRange.
    auto next = [&seed](float fRange)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) % 100000u) / 100000.0f * fRange;
    };
    for (int i = 0; i < 300; ++i)
    {
        // Starts run from -200 to just under 25800 and each offset stays within 2000 either way,
        // so some ends fall below zero.
        const float x = next(26000.0f) - 200.0f, y = next(26000.0f) - 200.0f;
        Line(x, y, x + next(4000.0f) - 2000.0f, y + next(4000.0f) - 2000.0f);
    }
    for (int q = 0; q < 200; ++q)
    {
        const VisVector_cl c(next(26000.0f), next(26000.0f), 0.0f);
        const float r = next(1500.0f);
        // The expected list is built without the index, by testing each line directly. Only the
        // line pointers are compared afterwards, so the crossing count is simply left at 0.
        std::vector<WallLineHit_s> expected;
        for (const auto& [id, spLine] : WallManager::m_sInstance.GetLines())
        {
            const VisVector_cl a = spLine->GetPoint(0)->GetPosition().XYZ();
            const VisVector_cl b = spLine->GetPoint(1)->GetPosition().XYZ();
            VisVector_cl h0, h1;
            const bool bInside = (a - c).GetLengthSquared() < r * r && (b - c).GetLengthSquared() < r * r;
            if (bInside || Nimbral::Math::RayCircleIntersect(a, b, c, r, h0, h1) > 0)
                expected.push_back({spLine, 0, h0, h1, bInside});
        }
        std::vector<WallLineHit_s> hits;
        GetWallLinesInRadius(c, r, hits);
        // The sizes must agree before the loop below may index both lists. That loop also compares
        // order, so the query has to return lines in the order of GetLines.
        ASSERT_EQ(expected.size(), hits.size()) << "query " << q;
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ(expected[i].line, hits[i].line);
    }
}

TEST_F(WallLineQueriesTest, MeanDirection)
{
    struct Case
    {
        std::vector<float> m_Lines; // x0 y0 x1 y1 per line
        float m_fDegrees;
    };
    // In the second case the directions are 0 and 90 degrees, giving 45. If lengths weighed, 100
    // east and 300 north would give about 71.6 instead.
    const Case cases[] = {
        {{0, 0, 100, 0, 100, 50, 0, 50}, 0.0f}, // opposite directions cancel
        {{0, 0, 100, 0, 0, 0, 0, 300}, 45.0f},  // lengths do not weigh
        {{100, 0, 0, 0}, 180.0f},               // due west is +180, never -180
        {{0, 100, 0, 0}, -90.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<WallLineHit_s> hits;
        for (size_t i = 0; i < c.m_Lines.size(); i += 4)
        {
            WallLineHit_s hit;
            // Only the line is filled in, so the mean has to come from the line's own ends and not
            // from any crossing.
            hit.line = Line(c.m_Lines[i], c.m_Lines[i + 1], c.m_Lines[i + 2], c.m_Lines[i + 3]);
            hits.push_back(hit);
        }
        EXPECT_NEAR(c.m_fDegrees, GetMeanWallDirection(hits), 0.01f);
    }
    EXPECT_EQ(0.0f, GetMeanWallDirection({}));
}

// A corner at (5000, 3000): one wall east, one north, both in the lord's primary estate.
class WallFitTest : public WallLineQueriesTest
{
protected:
    void SetUp() override
    {
        WallLineQueriesTest::SetUp();
        // One point serves both walls, which makes this a real joint and not two ends that happen
        // to coincide.
        WallPointData* j = Point(5000, 3000);
        m_pEast = Line(j, Point(7000, 3000));
        m_pNorth = Line(j, Point(5000, 5000));
    }
    WallLineData* m_pEast = nullptr;
    WallLineData* m_pNorth = nullptr;
};

TEST_F(WallFitTest, RightAngleCornerPutsTheBuildingOnTheBisector)
{
    // The hut is 300 wide: half = 150 = 150 / tan(45) from the joint, along the bisector.
    GameEntity* pHut = Make("Hut", 5100, 3100, false, m_pPrimary);
    pHut->SetEstate(m_pPrimary);
    // Each wall is 100 from the circle's centre, within the radius of 150, so both are found.
    const std::vector<WallLineHit_s> hits = Find(5100, 3100, 150);
    ASSERT_EQ(2u, hits.size());
    ASSERT_TRUE(FitEntityToWallLines(pHut, false, hits));
    // 150 along the 45 degree bisector is about 106.07 on each axis, so the hut ends near
    // (5106.07, 3106.07).
    EXPECT_NEAR(5000.0f + 150.0f * 0.70710678f, pHut->GetPosition().x, 0.01f);
    EXPECT_NEAR(3000.0f + 150.0f * 0.70710678f, pHut->GetPosition().y, 0.01f);
    EXPECT_NEAR(45.0f, pHut->GetOrientation().x, 0.01f);
}

TEST_F(WallFitTest, OneCrossingStandsOnTheLineAndKeepsTheFacedSide)
{
    RecordingBuilder builder;
    builder.OverridePosition(VisVector_cl(6000, 3080, 0));
    BuilderManager::sm_singleton.SetCurrentBuilder(&builder);
    // The wall runs at 0 degrees, so 0 and 180 both lie along it. Starting at 180 shows that the
    // fit picks the one the building already faces.
    GameEntity* pHut = Make("Hut", 6000, 3100, false, m_pPrimary, 180.0f);
    pHut->SetEstate(m_pPrimary);
    const std::vector<WallLineHit_s> hits = Find(6000, 3100, 150);
    ASSERT_EQ(1u, hits.size());
    ASSERT_TRUE(FitEntityToWallLines(pHut, true, hits));
    // Fitted from the builder's position; facing west, it turns to 0 + 180.
    EXPECT_EQ(VisVector_cl(6000, 3000, 0), pHut->GetPosition());
    EXPECT_FLOAT_EQ(180.0f, pHut->GetOrientation().x);
    // With true as the second argument the builder must end up with the same position and rotation
    // as the building.
    EXPECT_EQ(VisVector_cl(6000, 3000, 0), builder.GetPosition());
    EXPECT_FLOAT_EQ(180.0f, builder.GetRotation().x);
}

TEST_F(WallFitTest, FailuresPutEverythingBack)
{
    RecordingBuilder builder;
    builder.OverridePosition(VisVector_cl(5100, 3100, 0));
    // The builder's 30 degrees differ from the hut's 10, so restoring one from the other's value
    // would be noticed.
    builder.SetRotation(VisVector_cl(30, 0, 0));
    BuilderManager::sm_singleton.SetCurrentBuilder(&builder);
    struct Case
    {
        const char* m_szWhat;
        float m_fX, m_fY;
        // The extra line stands in both cases. This only tells whether the circle reaches it:
        // three hits around (5100, 3100), but just the east wall around (6000, 3100).
        bool m_bThirdLine;
        Estate* m_pEstate;
    };
    Line(4900, 3100, 5200, 3300); // a third line through the corner's circle
    const Case cases[] = {
        {"three crossings", 5100, 3100, true, nullptr},
        {"a place in no estate of the lord", 6000, 3100, false, nullptr},
    };
    for (const Case& c : cases)
    {
        // Unlike the fits that succeed, the hut is made with no estate and is given none
        // afterwards.
        GameEntity* pHut = Make("Hut", c.m_fX, c.m_fY, false, nullptr, 10.0f);
        const VisVector_cl vPosition = pHut->GetPosition();
        std::vector<WallLineHit_s> hits = Find(c.m_fX, c.m_fY, 150);
        ASSERT_EQ(c.m_bThirdLine ? 3u : 1u, hits.size()) << c.m_szWhat;
        EXPECT_FALSE(FitEntityToWallLines(pHut, true, hits)) << c.m_szWhat;
        EXPECT_EQ(vPosition, pHut->GetPosition()) << c.m_szWhat;
        EXPECT_FLOAT_EQ(10.0f, pHut->GetOrientation().x) << c.m_szWhat;
        // The builder is not set up again between cases, so a change left behind by the first
        // failure would also show in the second.
        EXPECT_EQ(VisVector_cl(5100, 3100, 0), builder.GetPosition()) << c.m_szWhat;
        EXPECT_FLOAT_EQ(30.0f, builder.GetRotation().x) << c.m_szWhat;
    }
}
} // namespace
