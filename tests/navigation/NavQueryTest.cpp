// Exact answers on small hand-checked layouts: paths, blocking edges, closest positions,
// regions, connections, obstacle lifetime and determinism.

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace Navigation;
using namespace NavTest;

namespace
{
struct World
{
    RecordingHandler m_Handler;
    Root m_Root{&m_Handler};
    std::unique_ptr<Mesh> m_pMesh;
    std::unique_ptr<Shape> m_pAgent;
    std::unique_ptr<ObstacleSet> m_pSet;
    std::unique_ptr<CollisionContext> m_pContext;

    World(int w, int h, const char* const* setOptions = nullptr)
    {
        m_pMesh = RectangleMesh(m_Root, w, h);
        m_pAgent = AgentShape(m_Root);
        m_pMesh->PrepareCollision(*m_pAgent);
        m_pMesh->PreparePathfinding(*m_pAgent);
        m_pSet = m_pMesh->NewObstacleSet(setOptions);
        m_pContext = m_pMesh->NewContext();
        m_pContext->AddSet(m_pSet.get());
    }
    Obstacle* AddSquare(int32_t cx, int32_t cy, int32_t half)
    {
        const int32_t c[] = {half, half, half, -half, -half, -half, -half, half};
        std::unique_ptr<Shape> s = m_Root.NewShape(4, c);
        Obstacle* o = m_pMesh->PlaceObstacle(*s, m_pMesh->PositionFor(cx, cy));
        m_pSet->Add(o);
        return o;
    }
    Position_s At(int32_t x, int32_t y) const { return m_pMesh->PositionFor(x, y); }
    std::vector<Point_s> PathPoints(const Position_s& a, const Position_s& b) const
    {
        std::unique_ptr<Path> p = m_pMesh->ShortestPath(*m_pAgent, m_pContext.get(), a, b);
        std::vector<Point_s> out;
        if (p)
        {
            for (const Position_s& q : p->GetPositions())
                out.push_back(q.ToPoint());
        }
        return out;
    }
};

const char* const PREPARED[] = {"markForPreprocessing", "true", nullptr};
} // namespace

class NavPathAroundSquare : public ::testing::TestWithParam<bool>
{
};

// With and without preparation the answers are the same.
TEST_P(NavPathAroundSquare, BendsExactlyAtExpandedCorners)
{
    World w(10000, 10000);
    w.AddSquare(5000, 5000, 100); // expanded by the 30-unit agent: 4870..5130
    if (GetParam())
    {
        ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    }
    const std::vector<Point_s> expected = {{4000, 5010}, {4870, 5130}, {5130, 5130}, {6000, 5010}};
    EXPECT_EQ(w.PathPoints(w.At(4000, 5010), w.At(6000, 5010)), expected);
    const std::vector<Point_s> below = {{4000, 4990}, {4870, 4870}, {5130, 4870}, {6000, 4990}};
    EXPECT_EQ(w.PathPoints(w.At(4000, 4990), w.At(6000, 4990)), below);
    // A clear line is one leg.
    const std::vector<Point_s> straight = {{1000, 1000}, {9000, 1000}};
    EXPECT_EQ(w.PathPoints(w.At(1000, 1000), w.At(9000, 1000)), straight);
    // Into the expanded square or off the mesh: no path.
    EXPECT_TRUE(w.PathPoints(w.At(1000, 1000), w.At(5100, 5000)).empty());
    EXPECT_TRUE(w.PathPoints(w.At(1000, 1000), w.At(20000, 5000)).empty());
    // Closer than 30 to the mesh border the agent does not fit.
    EXPECT_TRUE(w.PathPoints(w.At(1000, 1000), w.At(10, 5000)).empty());
}
INSTANTIATE_TEST_SUITE_P(Prepared, NavPathAroundSquare, ::testing::Bool());

// Two walls in front of the start hide everything behind them together, except along the seam
// where they meet: touching, the seam is a line the path may run along; overlapping by one unit,
// it is closed. Rows of small squares far off give the search's grids many cells.
TEST(NavShadows, SeamBetweenTwoWallsIsSeenOnlyWhileOpen)
{
    const Point_s s{10000, 2000}, g{12500, 14500}, behind{12060, 12000};
    struct Case_s
    {
        int32_t m_iOffset; // of the right wall: 0 touches the left one, -1 overlaps it
        bool m_bSeam;
    };
    for (const Case_s& c : {Case_s{1, true}, Case_s{0, true}, Case_s{-1, false}})
    {
        SCOPED_TRACE(c.m_iOffset);
        World w(20000, 20000, PREPARED);
        w.AddSquare(6970, 6000, 3000);                 // expanded: 3940..10000 x 2970..9030
        w.AddSquare(13030 + c.m_iOffset, 6000, 3000); // expanded from 10000 + offset
        w.AddSquare(11030, 13030, 1000);               // expanded: 10000..12060 x 12000..14060
        for (int32_t x = 1000; x <= 19000; x += 250)
        {
            w.AddSquare(x, 500, 10);
            w.AddSquare(x, 19500, 10);
        }
        ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
        const std::vector<Point_s> points = w.PathPoints(w.At(s.m_iX, s.m_iY), w.At(g.m_iX, g.m_iY));
        ASSERT_GE(points.size(), 2u);
        double fLength = 0.0;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            fLength += Distance(points[i], points[i + 1]);
        // Up the seam to the walls' far corner, past the square behind them, to the goal.
        const Point_s seamEnd{10000 + std::max(c.m_iOffset, 0), 9030};
        const double fSeam = Distance(s, seamEnd) + Distance(seamEnd, behind) + Distance(behind, g);
        if (c.m_bSeam)
        {
            EXPECT_NEAR(fLength, fSeam, 1e-6);
        }
        else
        {
            EXPECT_GT(fLength, fSeam + 1000.0);
        }
    }
}

TEST(NavCollision, BlockingEdgeIsTheExactExpandedEdge)
{
    World w(10000, 10000);
    w.AddSquare(5000, 5000, 100);
    BlockingEdge_s e;
    ASSERT_TRUE(w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(4000, 5000), 6000, 5000, e));
    EXPECT_EQ(e.m_iStartX, 4870);
    EXPECT_EQ(e.m_iStartY, 4870);
    EXPECT_EQ(e.m_iEndX, 4870);
    EXPECT_EQ(e.m_iEndY, 5130);
    ASSERT_TRUE(w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(5000, 6000), 5000, 4000, e));
    EXPECT_EQ((std::vector<int32_t>{e.m_iStartX, e.m_iStartY, e.m_iEndX, e.m_iEndY}),
              (std::vector<int32_t>{4870, 5130, 5130, 5130}));
    // Grazing along the expanded edge is free; stopping short is free.
    EXPECT_FALSE(w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(4000, 5130), 6000, 5130, e));
    EXPECT_FALSE(w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(4000, 5000), 4870, 5000, e));
    // The mesh border blocks too, expanded by the agent.
    ASSERT_TRUE(w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(1000, 1000), 1000, -500, e));
    EXPECT_EQ(e.m_iStartY, 30);
    EXPECT_EQ(e.m_iEndY, 30);
    // Without a context only the border counts.
    EXPECT_FALSE(w.m_pMesh->FirstCollision(*w.m_pAgent, nullptr, w.At(4000, 5000), 6000, 5000, e));
}

// The obstacle a line meets first blocks it, whichever of a set's obstacles was added first, in a
// set prepared (its obstacles met cell by cell along the line) or not.
TEST(NavCollision, TheObstacleMetFirstBlocksNotTheOneAddedFirst)
{
    for (const char* const* options : {static_cast<const char* const*>(nullptr), PREPARED})
    {
        SCOPED_TRACE(options ? "prepared" : "loose");
        World w(10000, 10000, options);
        w.AddSquare(7000, 5000, 100);
        w.AddSquare(3000, 5000, 100);
        BlockingEdge_s e;
        ASSERT_TRUE(
            w.m_pMesh->FirstCollision(*w.m_pAgent, w.m_pContext.get(), w.At(1000, 5000), 9000, 5000, e));
        EXPECT_EQ((std::vector<int32_t>{e.m_iStartX, e.m_iStartY, e.m_iEndX, e.m_iEndY}),
                  (std::vector<int32_t>{2870, 4870, 2870, 5130}));
    }
}

TEST(NavCollision, ClosestUnobstructedPosition)
{
    World w(10000, 10000);
    w.AddSquare(5000, 5000, 100);
    const Position_s p = w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), w.At(5000, 5050), 1000);
    EXPECT_EQ(p.ToPoint(), (Point_s{5000, 5130}));
    EXPECT_TRUE(w.m_pMesh->PositionIsValid(p));
    const Position_s corner =
        w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), w.At(4880, 4880), 1000);
    EXPECT_EQ(DistanceSquared(corner.ToPoint(), Point_s{4880, 4880}), 100);
    // Free positions stay where they are; too far gives cell -1.
    EXPECT_EQ(w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), w.At(100, 100), 10).ToPoint(),
              (Point_s{100, 100}));
    EXPECT_EQ(w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), w.At(5000, 5050), 50).m_iCell,
              -1);
    // The nearest free point of (5000, 5050) lies 80 away: found within 80, not within 79; from
    // the middle of the square it lies 130 away, beyond the first boxes looked at.
    auto closest = [&](int32_t x, int32_t y, int32_t iMax)
    { return w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), w.At(x, y), iMax); };
    EXPECT_EQ(closest(5000, 5050, 80).ToPoint(), (Point_s{5000, 5130}));
    EXPECT_EQ(closest(5000, 5050, 79).m_iCell, -1);
    EXPECT_EQ(closest(5000, 5001, 1000).ToPoint(), (Point_s{5000, 5130}));
    // A limit of 0 still answers a free position with itself; a negative one answers nothing.
    EXPECT_EQ(closest(100, 100, 0).ToPoint(), (Point_s{100, 100}));
    EXPECT_GE(closest(100, 100, 0).m_iCell, 0);
    EXPECT_EQ(closest(100, 100, -1).m_iCell, -1);
    EXPECT_TRUE(w.m_pMesh->TestPointCollision(*w.m_pAgent, w.m_pContext.get(), w.At(5000, 5050)));
    EXPECT_FALSE(w.m_pMesh->TestPointCollision(*w.m_pAgent, w.m_pContext.get(), w.At(5000, 5130)));
}

TEST(NavRegions, WallSplitsAndJoinsAgain)
{
    World w(10000, 2000, PREPARED);
    std::vector<Obstacle*> wall;
    for (int y = 100; y < 2000; y += 200)
        wall.push_back(w.AddSquare(5000, y, 100));
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    const int32_t left = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(1000, 1000));
    const int32_t right = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(9000, 1000));
    EXPECT_GE(left, 0);
    EXPECT_GE(right, 0);
    EXPECT_NE(left, right);
    EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(5000, 1000)), -1);
    EXPECT_TRUE(w.PathPoints(w.At(1000, 1000), w.At(9000, 1000)).empty());
    // Destroying an obstacle takes it out of every set.
    std::unique_ptr<ObstacleSet> other = w.m_pMesh->NewObstacleSet();
    other->Add(wall[4]);
    wall[4]->Destroy();
    EXPECT_EQ(w.m_pSet->Size(), 9);
    EXPECT_TRUE(other->Empty());
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(1000, 1000)),
              w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(9000, 1000)));
    EXPECT_EQ(w.PathPoints(w.At(1000, 1000), w.At(9000, 1000)).size(), 4u);
}

namespace
{
// A yard walled in by four bars 200 wide whose ends overlap and stick out, turned by 'degrees'
// about (cx, cy); its free inside (expanded by the agent) is about 3,540 across, with no corner.
void AddYard(World& w, int32_t cx, int32_t cy, double degrees)
{
    const double t = degrees * 3.14159265358979323846 / 180.0, cs = std::cos(t), sn = std::sin(t);
    const int32_t bars[4][4] = {{-2200, -2000, 2200, -1800},
                                {-2200, 1800, 2200, 2000},
                                {-2000, -2200, -1800, 2200},
                                {1800, -2200, 2000, 2200}};
    for (const auto& b : bars)
    {
        const double xs[] = {double(b[0]), double(b[0]), double(b[2]), double(b[2])};
        const double ys[] = {double(b[1]), double(b[3]), double(b[3]), double(b[1])};
        std::vector<int32_t> c;
        for (int k = 0; k < 4; ++k)
        {
            c.push_back(cx + int32_t(std::lround(xs[k] * cs - ys[k] * sn)));
            c.push_back(cy + int32_t(std::lround(xs[k] * sn + ys[k] * cs)));
        }
        Obstacle* o = w.m_pMesh->PlaceOutline(4, c.data(), w.At(cx, cy));
        ASSERT_NE(o, nullptr);
        w.m_pSet->Add(o);
    }
}
} // namespace

// A yard walled in all round holds no corner to find its region by: it is a region of its own,
// and the regions agree with the paths, at any angle of the walls.
TEST(NavRegions, WalledYardIsItsOwnRegion)
{
    for (const double degrees : {0.0, 30.0, 45.0, 71.0})
    {
        SCOPED_TRACE(degrees);
        World w(20000, 20000, PREPARED);
        AddYard(w, 6000, 6000, degrees);
        AddYard(w, 14000, 14000, degrees);
        ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
        const int32_t outside = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(1000, 1000));
        const int32_t yard = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(6000, 6000));
        const int32_t other = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(14000, 14000));
        EXPECT_GE(outside, 0);
        EXPECT_GE(yard, 0);
        EXPECT_GE(other, 0);
        EXPECT_NE(yard, outside);
        EXPECT_NE(yard, other);
        EXPECT_NE(other, outside);
        EXPECT_LT(std::max({outside, yard, other}), w.m_pSet->RegionCount(*w.m_pAgent));
        // Anywhere in the yard, up to its inner walls, is the same region; a path inside is found,
        // none leads out.
        const double t = degrees * 3.14159265358979323846 / 180.0;
        const std::vector<std::pair<int32_t, int32_t>> offsets = {
            {-1700, 0}, {0, 1700}, {1200, -1200}, {-1300, 1300}};
        for (const auto& [dx, dy] : offsets)
        {
            const Position_s p = w.At(6000 + int32_t(std::lround(dx * std::cos(t) - dy * std::sin(t))),
                                      6000 + int32_t(std::lround(dx * std::sin(t) + dy * std::cos(t))));
            EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, p), yard);
            EXPECT_EQ(w.PathPoints(w.At(6000, 6000), p).size(), 2u);
            EXPECT_TRUE(w.PathPoints(p, w.At(1000, 1000)).empty());
        }
        EXPECT_TRUE(w.PathPoints(w.At(6000, 6000), w.At(14000, 14000)).empty());
        // Inside a wall: no region.
        EXPECT_EQ(
            w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(6000 + int32_t(std::lround(1900 * std::sin(t))),
                                                        6000 - int32_t(std::lround(1900 * std::cos(t))))),
            -1);
    }
}

// A yard walled in by two walls in a corner of the map, the map's own border closing it: a region
// of its own at every corner, its boundary traced along the border's stretches too (the first
// stretches of obstacle edge in the scene).
TEST(NavRegions, CornerYardClosedByTheBorderIsItsOwnRegion)
{
    World w(20000, 20000, PREPARED);
    // Each wall runs from inside the border's expanded edge past the other wall.
    const int32_t bars[2][4] = {{10, 1800, 2200, 2000}, {1800, 10, 2000, 2200}};
    const Point_s corners[] = {{0, 0}, {20000, 0}, {0, 20000}, {20000, 20000}};
    auto mirror = [](int32_t v, int32_t corner) { return corner == 0 ? v : corner - v; };
    for (const Point_s& k : corners)
        for (const auto& b : bars)
        {
            const int32_t x0 = std::min(mirror(b[0], k.m_iX), mirror(b[2], k.m_iX));
            const int32_t x1 = std::max(mirror(b[0], k.m_iX), mirror(b[2], k.m_iX));
            const int32_t y0 = std::min(mirror(b[1], k.m_iY), mirror(b[3], k.m_iY));
            const int32_t y1 = std::max(mirror(b[1], k.m_iY), mirror(b[3], k.m_iY));
            const int32_t c[] = {x0, y0, x0, y1, x1, y1, x1, y0};
            Obstacle* o = w.m_pMesh->PlaceOutline(4, c, w.At((x0 + x1) / 2, (y0 + y1) / 2));
            ASSERT_NE(o, nullptr);
            w.m_pSet->Add(o);
        }
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    const int32_t outside = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(10000, 10000));
    EXPECT_GE(outside, 0);
    std::set<int32_t> yards;
    for (const Point_s& k : corners)
    {
        SCOPED_TRACE(testing::Message() << k.m_iX << ", " << k.m_iY);
        const Position_s inside = w.At(mirror(900, k.m_iX), mirror(900, k.m_iY));
        const int32_t yard = w.m_pSet->ConnectedRegion(*w.m_pAgent, inside);
        EXPECT_GE(yard, 0);
        EXPECT_NE(yard, outside);
        yards.insert(yard);
        EXPECT_TRUE(w.PathPoints(inside, w.At(10000, 10000)).empty());
    }
    EXPECT_EQ(yards.size(), 4u);
}

// The pockets' numbers depend only on the obstacles: not on the threads that prepared the set
// nor on the order of the questions.
TEST(NavRegions, PocketNumbersAreCanonical)
{
    auto regions = [](int iThreads, bool bReverse)
    {
        const std::string sThreads = std::to_string(iThreads);
        const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(),
                                 nullptr};
        World w(20000, 20000, options);
        AddYard(w, 5000, 5000, 0.0);
        AddYard(w, 15000, 5000, 20.0);
        AddYard(w, 10000, 15000, 55.0);
        w.m_pSet->PreparePathfinding(*w.m_pAgent);
        std::vector<Point_s> at = {{5000, 5000}, {15000, 5000}, {10000, 15000}, {1000, 1000}};
        if (bReverse)
            std::reverse(at.begin(), at.end());
        std::vector<int32_t> out;
        for (const Point_s& p : at)
            out.push_back(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(p.m_iX, p.m_iY)));
        if (bReverse)
            std::reverse(out.begin(), out.end());
        out.push_back(w.m_pSet->RegionCount(*w.m_pAgent));
        return out;
    };
    const std::vector<int32_t> one = regions(1, false);
    EXPECT_EQ(one, regions(4, true));
    EXPECT_EQ(one, regions(8, false));
    EXPECT_EQ(std::set<int32_t>(one.begin(), one.end() - 1).size(), 4u);
}

// A yard with something inside is an ordinary region, found through the corners inside; a point
// that sees only a spike's tip head-on belongs to it as well.
TEST(NavRegions, YardWithCornersInside)
{
    World w(20000, 20000, PREPARED);
    AddYard(w, 6000, 6000, 0.0);
    // A spike from the bottom wall up into the yard: its base is buried in the wall.
    const int32_t spike[] = {5500, 4000, 6000, 5500, 6500, 4000};
    w.m_pSet->Add(w.m_pMesh->PlaceOutline(3, spike, w.At(6000, 4100)));
    AddYard(w, 14000, 14000, 0.0);
    w.m_pSet->Add(w.m_pMesh->PlaceOutline(4, SquareOutline(14000, 14000, 300).data(), w.At(14000, 14000)));
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    const int32_t outside = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(1000, 1000));
    const int32_t spikeYard = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(6000, 7500));
    EXPECT_GE(spikeYard, 0);
    EXPECT_NE(spikeYard, outside);
    EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(4500, 7500)), spikeYard);
    EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(4400, 4400)), spikeYard);
    EXPECT_EQ(w.PathPoints(w.At(4400, 4400), w.At(7600, 4400)).size(), 4u);
    const int32_t boxYard = w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(12500, 12500));
    EXPECT_GE(boxYard, 0);
    EXPECT_NE(boxYard, outside);
    EXPECT_NE(boxYard, spikeYard);
    EXPECT_EQ(w.m_pSet->ConnectedRegion(*w.m_pAgent, w.At(15500, 15500)), boxYard);
    EXPECT_TRUE(w.PathPoints(w.At(12500, 12500), w.At(1000, 1000)).empty());
}

TEST(NavConnections, UsedWhenShorterAndReportsItsId)
{
    World w(10000, 2000, PREPARED);
    std::vector<Obstacle*> wall;
    for (int y = 100; y < 2000; y += 200)
        wall.push_back(w.AddSquare(5000, y, 100));
    const int h = w.m_pContext->AddConnection(w.At(4000, 1000), w.At(6000, 1000), 500, 700, 7, -7);
    ASSERT_GE(h, 0);
    std::unique_ptr<Path> p = w.m_pMesh->ShortestPath(*w.m_pAgent, w.m_pContext.get(), w.At(1000, 1000), w.At(9000, 1000));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Size(), 4);
    EXPECT_EQ(p->GetPosition(1).ToPoint(), (Point_s{4000, 1000}));
    EXPECT_EQ(p->GetPosition(2).ToPoint(), (Point_s{6000, 1000}));
    EXPECT_EQ((std::vector<int32_t>(p->GetLegConnectionIds())), (std::vector<int32_t>{-1, 7, -1}));
    std::unique_ptr<Path> back =
        w.m_pMesh->ShortestPath(*w.m_pAgent, w.m_pContext.get(), w.At(9000, 1000), w.At(1000, 1000));
    ASSERT_TRUE(back);
    EXPECT_EQ((std::vector<int32_t>(back->GetLegConnectionIds())), (std::vector<int32_t>{-1, -7, -1}));

    // With a gap in the wall, an expensive connection is not taken.
    wall[4]->Destroy();
    w.m_pContext->RemoveConnection(h);
    w.m_pContext->AddConnection(w.At(4000, 1000), w.At(6000, 1000), 50000, 50000, 7, -7);
    p = w.m_pMesh->ShortestPath(*w.m_pAgent, w.m_pContext.get(), w.At(1000, 1000), w.At(9000, 1000));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->UsesConnections());
    // Bad connections are refused with a report.
    w.m_Handler.m_Reports.clear();
    EXPECT_EQ(w.m_pContext->AddConnection(w.At(4000, 1000), w.At(60000, 1000), 1, 1, 3, -3), -1);
    EXPECT_EQ(w.m_Handler.m_Reports.size(), 1u);
}

TEST(NavPaths, RebuiltFromPositionsAndIds)
{
    World w(10000, 10000);
    const Position_s pts[] = {w.At(100, 100), w.At(200, 100), w.At(900, 900)};
    const int32_t ids[] = {-1, 4};
    std::unique_ptr<Path> p = w.m_pMesh->PathFromPositions(pts, 3, ids);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetLegConnectionId(1), 4);
    std::unique_ptr<Path> curved = w.m_pMesh->CurvedPath(*w.m_pAgent, w.m_pContext.get(), *p, 0, 20, 0.3f);
    ASSERT_TRUE(curved);
    EXPECT_EQ(curved->GetPositions(), p->GetPositions());
    const Position_s off[] = {w.At(100, 100), Position_s{-5, 0, 0}};
    EXPECT_FALSE(w.m_pMesh->PathFromPositions(off, 2, nullptr));
}

namespace
{
// A deterministic jumble of rotated and overlapping obstacles, then a batch of answers.
std::vector<std::string> RunLayout(int iThreads)
{
    const std::string sThreads = std::to_string(iThreads);
    const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(), nullptr};
    World w(20000, 20000, options);
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i)
    {
        const int32_t cx = int32_t(1000 + rng() % 18000), cy = int32_t(1000 + rng() % 18000);
        const int32_t a = int32_t(50 + rng() % 300), b = int32_t(20 + rng() % 200);
        const int32_t c[] = {cx - a, cy - b, cx - b, cy + a, cx + a, cy + b, cx + b, cy - a};
        const Position_s at = w.At(cx, cy);
        if (Obstacle* o = w.m_pMesh->PlaceOutline(4, c, at))
            w.m_pSet->Add(o);
    }
    w.m_pSet->PreparePathfinding(*w.m_pAgent);
    std::vector<std::string> out;
    for (int q = 0; q < 40; ++q)
    {
        const Position_s a = w.At(int32_t(100 + rng() % 19800), int32_t(100 + rng() % 19800));
        const Position_s b = w.At(int32_t(100 + rng() % 19800), int32_t(100 + rng() % 19800));
        std::unique_ptr<Path> p = w.m_pMesh->ShortestPath(*w.m_pAgent, w.m_pContext.get(), a, b);
        std::string s;
        if (p)
        {
            for (const Position_s& x : p->GetPositions())
                s += std::to_string(x.m_iX) + "," + std::to_string(x.m_iY) + ";";
            char buf[64];
            std::snprintf(buf, sizeof buf, "%a", p->GetLength());
            s += buf;
        }
        s += "|" + std::to_string(w.m_pSet->ConnectedRegion(*w.m_pAgent, a));
        const Position_s c = w.m_pMesh->ClosestUnobstructedPosition(*w.m_pAgent, w.m_pContext.get(), a, 5000);
        s += "|" + std::to_string(c.m_iX) + "," + std::to_string(c.m_iY);
        out.push_back(s);
    }
    return out;
}
} // namespace

TEST(NavDeterminism, SameAnswersAcrossRunsAndThreadCounts)
{
    const std::vector<std::string> one = RunLayout(1);
    EXPECT_EQ(one, RunLayout(1));
    EXPECT_EQ(one, RunLayout(3));
    EXPECT_EQ(one, RunLayout(8));
    size_t iFound = 0;
    for (const std::string& s : one)
        iFound += s[0] != '|';
    EXPECT_GT(iFound, 10u);
}

TEST(NavDeterminism, PathsMatchWithPendingObstaclesOutsideThePreparedSet)
{
    // A prepared front set plus a small unprepared set: the overlay must block like the rest.
    World w(10000, 10000, PREPARED);
    w.m_pSet->PreparePathfinding(*w.m_pAgent);
    std::unique_ptr<ObstacleSet> pending = w.m_pMesh->NewObstacleSet();
    w.m_pContext->AddSet(pending.get());
    const int32_t c[] = {100, 100, 100, -100, -100, -100, -100, 100};
    std::unique_ptr<Shape> sq = w.m_Root.NewShape(4, c);
    pending->Add(w.m_pMesh->PlaceObstacle(*sq, w.At(5000, 5000)));
    const std::vector<Point_s> expected = {{4000, 5010}, {4870, 5130}, {5130, 5130}, {6000, 5010}};
    EXPECT_EQ(w.PathPoints(w.At(4000, 5010), w.At(6000, 5010)), expected);
}

TEST(NavPendingObstacles, OneOverAPreparedCornerIsWalkedAround)
{
    // A prepared wall whose right end a pending square covers: the short way passes the
    // square's far side; no line the search tries towards the goal crosses the square except
    // the ones to the wall corner it hides.
    World w(2000, 1000, PREPARED);
    const int32_t wall[] = {0, 490, 0, 510, 1000, 510, 1000, 490};
    w.m_pSet->Add(w.m_pMesh->PlaceOutline(4, wall, w.At(500, 500)));
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    std::unique_ptr<ObstacleSet> pending = w.m_pMesh->NewObstacleSet();
    w.m_pContext->AddSet(pending.get());
    const int32_t c[] = {50, 50, 50, -50, -50, -50, -50, 50};
    std::unique_ptr<Shape> sq = w.m_Root.NewShape(4, c);
    pending->Add(w.m_pMesh->PlaceObstacle(*sq, w.At(1030, 500))); // expanded: 950..1110, 420..580
    const std::vector<Point_s> expected = {{900, 100}, {1110, 420}, {1110, 580}, {900, 900}};
    EXPECT_EQ(w.PathPoints(w.At(900, 100), w.At(900, 900)), expected);
}

// Removals one by one (a set of many obstacles losing most of them, from the front, the middle
// and the end) keep the rest in insertion order, and so do the other sets holding the same
// obstacles; a removed obstacle can join again at the end, and destroying one leaves every set.
TEST(NavObstacleSets, RemovalsKeepTheOrderOfTheRest)
{
    World w(20000, 20000);
    std::unique_ptr<ObstacleSet> other = w.m_pMesh->NewObstacleSet();
    std::vector<Obstacle*> placed;
    for (int i = 0; i < 60; ++i)
    {
        placed.push_back(w.AddSquare(500 + (i % 10) * 1500, 500 + (i / 10) * 1500, 100));
        other->Add(placed.back());
    }
    std::vector<Obstacle*> expected = placed;
    const auto expectOrder = [&](const ObstacleSet& set, const std::vector<Obstacle*>& order)
    {
        ASSERT_EQ(set.Size(), int(order.size()));
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(set.Get(int(i)), order[i]) << i;
        EXPECT_EQ(set.Get(int(order.size())), nullptr);
    };
    // Every third one, then all but a few: sizes read between removals, order read at the end.
    for (size_t i = 0; i < placed.size(); i += 3)
    {
        EXPECT_TRUE(w.m_pSet->Remove(placed[i]));
        EXPECT_FALSE(w.m_pSet->Remove(placed[i])) << "already out";
        EXPECT_FALSE(w.m_pSet->Includes(placed[i]));
        EXPECT_TRUE(other->Includes(placed[i]));
        expected.erase(std::find(expected.begin(), expected.end(), placed[i]));
        EXPECT_EQ(w.m_pSet->Size(), int(expected.size()));
    }
    expectOrder(*w.m_pSet, expected);
    while (expected.size() > 4)
    {
        Obstacle* o = expected[expected.size() / 2];
        EXPECT_TRUE(w.m_pSet->Remove(o));
        expected.erase(std::find(expected.begin(), expected.end(), o));
    }
    expectOrder(*w.m_pSet, expected);
    EXPECT_TRUE(w.m_pSet->Add(placed[0]));
    expected.push_back(placed[0]);
    expectOrder(*w.m_pSet, expected);
    expectOrder(*other, placed);

    // A removal after the order was read, then a destroyed member: both sets let it go.
    Obstacle* pGone = expected[1];
    pGone->Destroy();
    expected.erase(expected.begin() + 1);
    expectOrder(*w.m_pSet, expected);
    std::vector<Obstacle*> others = placed;
    others.erase(std::find(others.begin(), others.end(), pGone));
    expectOrder(*other, others);
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    other->Clear();
    EXPECT_TRUE(other->Empty());
    EXPECT_TRUE(w.m_pSet->Includes(expected[0]));
}

// Destroying every member of a set with holes in it: the set is left empty, the other sets
// holding some of them let go of those and keep the rest in order, and an obstacle that had
// left the set stays.
TEST(NavObstacleSets, DestroyingEveryMemberLeavesTheOtherSetsInOrder)
{
    World w(20000, 20000);
    std::unique_ptr<ObstacleSet> doomed = w.m_pMesh->NewObstacleSet();
    std::vector<Obstacle*> placed;
    for (int i = 0; i < 12; ++i)
    {
        placed.push_back(w.AddSquare(500 + (i % 6) * 1500, 500 + (i / 6) * 1500, 100));
        doomed->Add(placed.back());
    }
    // w.m_pSet holds every placed obstacle; the doomed set loses the fourth before the end.
    ASSERT_TRUE(doomed->Remove(placed[3]));
    doomed->DestroyMembers();
    EXPECT_TRUE(doomed->Empty());
    EXPECT_EQ(doomed->Get(0), nullptr);
    ASSERT_EQ(w.m_pSet->Size(), 1);
    EXPECT_EQ(w.m_pSet->Get(0), placed[3]);
    EXPECT_EQ(placed[3]->GetSets().size(), 1u);
    // The emptied set takes members again, and destroying it later leaves them be.
    EXPECT_TRUE(doomed->Add(placed[3]));
    EXPECT_EQ(doomed->Size(), 1);
    doomed.reset();
    EXPECT_EQ(placed[3]->GetSets().size(), 1u);
}

// Destroying every member of a set together with sets that go right after it: those only lose
// their slots (a member of theirs outside the destroyed set stays in place), each is told it
// changed, and each is then destroyed without reaching a freed member; a set that stays lets go
// of the destroyed obstacles as if each had been destroyed alone, its preparation dropped. The
// destroyed set may be among the going ones.
TEST(NavObstacleSets, DestroyingEveryMemberWithSetsThatGoToo)
{
    World w(20000, 20000);
    std::unique_ptr<ObstacleSet> owner = w.m_pMesh->NewObstacleSet();
    std::unique_ptr<ObstacleSet> front = w.m_pMesh->NewObstacleSet();
    std::unique_ptr<ObstacleSet> back = w.m_pMesh->NewObstacleSet();
    std::vector<Obstacle*> placed;
    for (int i = 0; i < 7; ++i)
        placed.push_back(w.AddSquare(500 + i * 1500, 500, 100));
    // The owner holds all but the last; the going sets some of its members and the last.
    for (int i = 0; i < 6; ++i)
        owner->Add(placed[size_t(i)]);
    for (int i : {1, 3, 6})
        front->Add(placed[size_t(i)]);
    for (int i : {6, 0, 5})
        back->Add(placed[size_t(i)]);
    ASSERT_TRUE(front->Remove(placed[3]));
    // The set that stays drops what it prepared with the destroyed obstacles in it.
    ASSERT_TRUE(w.m_pSet->PreparePathfinding(*w.m_pAgent));
    const uint64_t iFrontChanges = front->GetChangeCount();
    const uint64_t iBackChanges = back->GetChangeCount();
    ObstacleSet* const going[] = {front.get(), owner.get(), back.get()};
    owner->DestroyMembers(going);
    EXPECT_TRUE(owner->Empty());
    EXPECT_FALSE(w.m_pSet->IsPreparedForPathfinding(*w.m_pAgent));
    EXPECT_GT(front->GetChangeCount(), iFrontChanges);
    EXPECT_GT(back->GetChangeCount(), iBackChanges);
    for (ObstacleSet* pSet : {w.m_pSet.get(), front.get(), back.get()})
    {
        ASSERT_EQ(pSet->Size(), 1);
        EXPECT_EQ(pSet->Get(0), placed[6]);
    }
    EXPECT_EQ(placed[6]->GetSets(), (std::vector<ObstacleSet*>{w.m_pSet.get(), front.get(), back.get()}));
    // The going sets still work as sets until they go.
    EXPECT_TRUE(front->Remove(placed[6]));
    EXPECT_TRUE(front->Empty());
    front.reset();
    back.reset();
    EXPECT_EQ(placed[6]->GetSets(), (std::vector<ObstacleSet*>{w.m_pSet.get()}));
}
