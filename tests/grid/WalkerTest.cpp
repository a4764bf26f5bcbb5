// Visiting orders of the cell walkers: rows of an Area, square and diamond rings, lines, and
// the cells under a convex hull, in the middle of the map, on its edges and at its corners.

#include "grid/AreaIterator.h"
#include "grid/ConvexHullIterator.h"
#include "grid/DiamondSpread.h"
#include "grid/LineIterator.h"
#include "grid/SquareSpread.h"
#include "grid/SquareSpreadEx.h"
#include "pathfinding/ConvexHull2D.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace TorvaneBase;

namespace
{
using Cells = std::vector<std::pair<int, int>>;

// Keeps the process-wide grid size of each test to itself.
class WalkerTest : public ::testing::Test
{
protected:
    // A square map of n cells per side, cells of 100 units.
    static void SetMap(int n) { ASSERT_TRUE(Location::SetSize(100.0f, 100.0f * static_cast<float>(n))); }

private:
    // Built with the fixture before a test body changes the size through SetMap or SetSize, and
    // destroyed after that body has run.
    GridTestSupport::GridSizeKeeper m_GridSize;
};

// Drains the walker it is given, so the caller can check the ended state afterwards; a second walk
// needs Reset first. It works with every walker here that offers IsEnd, Next and GetLocation.
// LineIterator has none of the first and last, so its tests loop by hand.
template <class W> Cells Walk(W& walker, size_t limit = 100000)
{
    Cells cells;
    // The size limit makes a walker that keeps yielding cells without ending fail the comparison
    // instead of hanging the test run.
    for (; !walker.IsEnd() && cells.size() < limit; walker.Next())
        cells.emplace_back(walker.GetLocation().x, walker.GetLocation().y);
    return cells;
}

Cells Offset(const Cells& cells, int dx, int dy)
{
    Cells out;
    for (auto [x, y] : cells)
        out.emplace_back(x + dx, y + dy);
    return out;
}

// Points are in world units on the z = 0 plane, not cell indices.
ConvexHull2D Hull(std::initializer_list<std::pair<float, float>> pts)
{
    std::vector<VisVector_cl> v;
    for (auto [x, y] : pts)
        v.emplace_back(x, y, 0.0f);
    ConvexHull2D h;
    h.SetPoints(v);
    return h;
}

// Holds the centre as well as ring 1, so 1 + 8 cells. The ring starts at the low corner (9, 9),
// runs along +x, then +y, then -x, and comes back down to the cell just before its start.
const Cells SQUARE_RING_1 = {{10, 10}, {9, 9},   {10, 9}, {11, 9}, {11, 10},
                             {11, 11}, {10, 11}, {9, 11}, {9, 10}};
// Ring 2 alone, without the centre: 16 cells in the same direction, from (8, 8) round to (8, 9).
// It can therefore be appended directly to SQUARE_RING_1.
const Cells SQUARE_RING_2 = {{8, 8},   {9, 8},   {10, 8},  {11, 8}, {12, 8}, {12, 9}, {12, 10}, {12, 11},
                             {12, 12}, {11, 12}, {10, 12}, {9, 12}, {8, 12}, {8, 11}, {8, 10},  {8, 9}};
} // namespace

TEST_F(WalkerTest, AreaIteratorWalksRowByRow)
{
    // The second corner is exclusive: x runs over 2..4 and y over 5..6, which makes 3 * 2 = 6
    // cells.
    AreaIterator it(Area(Location(2, 5), Location(5, 7)));
    EXPECT_EQ(Walk(it), (Cells{{2, 5}, {3, 5}, {4, 5}, {2, 6}, {3, 6}, {4, 6}}));

    struct EmptyCase
    {
        Area area;
    };
    // Four ways to have no cells: a default area, zero width, zero height, and a second corner
    // left of the first (x from 5 to 2). The last must count as empty too, not as a negative or
    // wrapped-around width.
    const EmptyCase empties[] = {
        {Area()},
        {Area(Location(3, 3), Location(3, 9))},
        {Area(Location(3, 3), Location(9, 3))},
        {Area(Location(5, 5), Location(2, 9))},
    };
    for (const EmptyCase& c : empties)
    {
        AreaIterator e(c.area);
        EXPECT_TRUE(e.IsEnd());
        e.Next();
        EXPECT_TRUE(e.IsEnd()) << "Next past the end stays at the end";
    }
    AreaIterator def;
    EXPECT_TRUE(def.IsEnd());
}

TEST_F(WalkerTest, SquareSpreadOrders)
{
    SetMap(64);
    struct Case
    {
        const char* name;
        Location centre;
        int radius;
        Cells expected;
    };
    // The full expected walk for radius 2: 9 + 16 = 25 cells, inner ring first.
    Cells twoRings = SQUARE_RING_1;
    twoRings.insert(twoRings.end(), SQUARE_RING_2.begin(), SQUARE_RING_2.end());
    // Cells off the map are skipped without changing the order of the rest. Around (0, 0), ring 1
    // starts at (-1, -1) and only (1, 0), (1, 1) and (0, 1) survive, in that order. A centre off
    // the map gives an empty walk even where the radius would reach back in: from x = 64, radius 3
    // would touch x = 61..63.
    const Case cases[] = {
        {"radius 0", Location(10, 10), 0, {{10, 10}}},
        {"middle, radius 1", Location(10, 10), 1, SQUARE_RING_1},
        {"middle, radius 2", Location(10, 10), 2, twoRings},
        {"origin corner", Location(0, 0), 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"left edge", Location(0, 5), 1, {{0, 5}, {0, 4}, {1, 4}, {1, 5}, {1, 6}, {0, 6}}},
        {"far corner", Location(63, 63), 1, {{63, 63}, {62, 62}, {63, 62}, {62, 63}}},
        {"top edge", Location(20, 63), 1, {{20, 63}, {19, 62}, {20, 62}, {21, 62}, {21, 63}, {19, 63}}},
        {"negative radius is the centre alone", Location(10, 10), -1, {{10, 10}}},
        {"centre at x = DIMENSION", Location(64, 10), 3, {}},
        {"centre at negative y", Location(10, -1), 3, {}},
    };
    for (const Case& c : cases)
    {
        SquareSpread s(c.centre, c.radius);
        EXPECT_EQ(Walk(s), c.expected) << c.name;
        // Shows that Walk stopped because the walker ended, not because it hit its limit.
        EXPECT_TRUE(s.IsEnd());
    }
}

TEST_F(WalkerTest, SquareSpreadRadiusAndReset)
{
    SetMap(64);
    SquareSpread s(Location(10, 10), 2);
    // One entry per visited cell, read before Next moves on. Ring r has 8 * r cells, so index 0 is
    // the centre, 1..8 are ring 1 and 9..24 are ring 2; the checks below sit on those boundaries.
    std::vector<uint32_t> radii;
    for (; !s.IsEnd(); s.Next())
        radii.push_back(s.GetCurrentRadius());
    ASSERT_EQ(radii.size(), 25u);
    EXPECT_EQ(radii[0], 0u);
    EXPECT_EQ(radii[1], 1u);
    EXPECT_EQ(radii[8], 1u);
    EXPECT_EQ(radii[9], 2u);
    EXPECT_EQ(radii[24], 2u);

    // The walker has already ended here, so Reset must revive it as well as replace the centre and
    // radius.
    s.Reset(Location(0, 0), 1);
    EXPECT_EQ(s.GetCurrentRadius(), 0u);
    EXPECT_EQ(Walk(s), (Cells{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

TEST_F(WalkerTest, SpreadsLargerThanTheMapEndOnceARingIsWhollyOff)
{
    SetMap(4);
    // The walk ends in the first ring wholly off the map plus one: from a corner of a 4 x 4
    // map ring 4 is the first such ring, from (1, 2) ring 3.
    struct Case
    {
        Location centre;
        uint32_t endRadius;
    };
    // A ring still touches the map while its radius is at most the larger of the x and y distances
    // to the farthest cell. That is 3 from either corner and 2 from (1, 2), hence end radii of 3 +
    // 2 and 2 + 2.
    for (const Case& c : {Case{Location(0, 0), 5}, Case{Location(3, 3), 5}, Case{Location(1, 2), 4}})
    {
        const Location centre = c.centre;
        SquareSpread s(centre, 1000);
        const Cells cells = Walk(s);
        EXPECT_EQ(cells.size(), 16u);
        // Sixteen distinct cells among sixteen visited proves that the whole map is covered and
        // nothing is repeated, whatever the order.
        EXPECT_EQ((std::set<std::pair<int, int>>(cells.begin(), cells.end()).size()), 16u)
            << "each cell once";
        EXPECT_TRUE(s.IsEnd());
        EXPECT_EQ(s.GetCurrentRadius(), c.endRadius);

        DiamondSpread d(centre, 1000);
        const Cells diamond = Walk(d);
        EXPECT_EQ((std::set<std::pair<int, int>>(diamond.begin(), diamond.end()).size()), 16u);
        EXPECT_EQ(diamond.size(), 16u);
        // Only an upper bound. Diamond rings count x and y distance together, so they need more
        // rings to reach the opposite corner: from (0, 0), cell (3, 3) lies on diamond ring 6 but
        // on square ring 3.
        EXPECT_LE(d.GetCurrentRadius(), 2 * c.endRadius);

        for (uint32_t mode = 0; mode < 4; ++mode)
        {
            SquareSpreadEx e(centre, 1000, mode);
            EXPECT_EQ(Walk(e).size(), 16u) << "mode " << mode;
        }
    }
}

TEST_F(WalkerTest, SquareSpreadExModes)
{
    SetMap(64);
    struct Case
    {
        uint32_t mode;
        Location centre;
        Cells expected;
    };
    // The mode picks the corner where each ring starts, while the direction stays the same: 0
    // starts at (9, 9), 1 at (11, 9), 2 at (11, 11) and 3 at (9, 11). Mode 6 acts as 6 & 3 = 2.
    // Clipping keeps the rotated order: mode 2 at the origin starts at (1, 1), then (0, 1), and
    // reaches (1, 0) last.
    const Case cases[] = {
        {0, Location(10, 10), SQUARE_RING_1},
        {1,
         Location(10, 10),
         {{10, 10}, {11, 9}, {11, 10}, {11, 11}, {10, 11}, {9, 11}, {9, 10}, {9, 9}, {10, 9}}},
        {2,
         Location(10, 10),
         {{10, 10}, {11, 11}, {10, 11}, {9, 11}, {9, 10}, {9, 9}, {10, 9}, {11, 9}, {11, 10}}},
        {3,
         Location(10, 10),
         {{10, 10}, {9, 11}, {9, 10}, {9, 9}, {10, 9}, {11, 9}, {11, 10}, {11, 11}, {10, 11}}},
        // Only the low two bits count.
        {6,
         Location(10, 10),
         {{10, 10}, {11, 11}, {10, 11}, {9, 11}, {9, 10}, {9, 9}, {10, 9}, {11, 9}, {11, 10}}},
        {2, Location(0, 0), {{0, 0}, {1, 1}, {0, 1}, {1, 0}}},
        {1, Location(63, 0), {{63, 0}, {63, 1}, {62, 1}, {62, 0}}},
        {3, Location(0, 63), {{0, 63}, {0, 62}, {1, 62}, {1, 63}}},
        {0, Location(-1, 5), {}},
    };
    for (const Case& c : cases)
    {
        SquareSpreadEx s(c.centre, 1, c.mode);
        EXPECT_EQ(Walk(s), c.expected) << "mode " << c.mode;
    }
    // Mode 0 is SquareSpread over two rings too.
    SquareSpreadEx e(Location(10, 10), 2, 0);
    SquareSpread p(Location(10, 10), 2);
    EXPECT_EQ(Walk(e), Walk(p));

    // Built with a different centre, radius and mode, so that a value left over from construction
    // would show after Reset.
    SquareSpreadEx r(Location(5, 5), 0, 1);
    r.Reset(Location(10, 10), 1, 2);
    EXPECT_EQ(r.GetMode(), 2u);
    // Refers to the mode 2 entry by index; inserting or reordering cases above it breaks this
    // check.
    EXPECT_EQ(Walk(r), cases[2].expected);
}

TEST_F(WalkerTest, DiamondSpreadOrdersAndInnerCells)
{
    SetMap(64);
    // Ring r of a diamond has 4 * r cells, so radius 2 gives 1 + 4 + 8 = 13. Each ring starts at
    // the cell with the lowest y and moves first towards +x, then +y, then -x.
    DiamondSpread d(Location(10, 10), 2);
    Cells cells;
    Cells inner;
    for (; !d.IsEnd(); d.Next())
    {
        cells.emplace_back(d.GetLocation().x, d.GetLocation().y);
        inner.emplace_back(d.GetInnerLocation().x, d.GetInnerLocation().y);
    }
    EXPECT_EQ(cells, (Cells{{10, 10},
                            {10, 9},
                            {11, 10},
                            {10, 11},
                            {9, 10},
                            {10, 8},
                            {11, 9},
                            {12, 10},
                            {11, 11},
                            {10, 12},
                            {9, 11},
                            {8, 10},
                            {9, 9}}));
    // Entry i is the inner cell of cells[i]: a side neighbour one ring closer to the centre, while
    // the centre is its own inner cell. A cell between two tips has two such neighbours, and the
    // one towards the tip its side started from is taken: (11, 9) gives (10, 9), not (11, 10), and
    // (9, 9) gives (9, 10).
    EXPECT_EQ(inner, (Cells{{10, 10},
                            {10, 10},
                            {10, 10},
                            {10, 10},
                            {10, 10},
                            {10, 9},
                            {10, 9},
                            {11, 10},
                            {11, 10},
                            {10, 11},
                            {10, 11},
                            {9, 10},
                            {9, 10}}));

    struct Case
    {
        const char* name;
        Location centre;
        Cells expected;
    };
    const Case cases[] = {
        {"origin corner", Location(0, 0), {{0, 0}, {1, 0}, {0, 1}}},
        {"far corner", Location(63, 63), {{63, 63}, {63, 62}, {62, 63}}},
        {"bottom edge", Location(7, 0), {{7, 0}, {8, 0}, {7, 1}, {6, 0}}},
        {"off the map", Location(64, 64), {}},
    };
    for (const Case& c : cases)
    {
        DiamondSpread s(c.centre, 1);
        EXPECT_EQ(Walk(s), c.expected) << c.name;
    }
    d.Reset(Location(10, 10), 0);
    EXPECT_EQ(Walk(d), (Cells{{10, 10}}));
}

TEST_F(WalkerTest, LineIteratorSamplesTheLine)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 64.0f));
    // 440 units along x with cells of 200, so the line starts in cell 0 and ends in cell 450 / 200
    // = 2.
    LineIterator line(VisVector_cl(10, 10, 0), VisVector_cl(450, 10, 0));
    EXPECT_EQ(line.GetCurrentLocation(), Location(0, 0));
    EXPECT_FALSE(line.IsFinished());
    EXPECT_EQ(line.GetFractionTravelled(), 0.0f);
    Cells cells;
    Cells previous;
    // Stops on the first invalid location, with a count of 10 as a guard against an endless walk.
    // This works because the line stays on the map until it ends.
    for (int i = 0; i < 10 && line.GetCurrentLocation().IsValidMapLocation(); ++i)
    {
        cells.emplace_back(line.GetCurrentLocation().x, line.GetCurrentLocation().y);
        previous.emplace_back(line.GetPrevLocation().x, line.GetPrevLocation().y);
        EXPECT_FALSE(line.IsFinished());
        line.Next();
    }
    // The end's cell comes up twice, once when the walk enters it and once when it reaches the end
    // point. One more Next then gives INVALID.
    EXPECT_EQ(cells, (Cells{{0, 0}, {1, 0}, {2, 0}, {2, 0}}));
    // The first entry equals the start cell, as nothing came before it. After that, each entry is
    // the current cell from before the last Next.
    EXPECT_EQ(previous, (Cells{{0, 0}, {0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(line.GetCurrentLocation(), Location::INVALID);
    EXPECT_TRUE(line.IsFinished());
    EXPECT_EQ(line.GetFractionTravelled(), 1.0f);
    EXPECT_EQ(line.GetTestPosition(), VisVector_cl(450, 10, 0));
}

TEST_F(WalkerTest, LineIteratorJumpsAndStepsLandWhereSingleStepsWould)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 64.0f));
    LineIterator line(VisVector_cl(10, 10, 0), VisVector_cl(450, 10, 0));
    line.Next();
    // 100 and 62.5 units of jumps, then three steps of 12.5 into the next cell.
    EXPECT_EQ(line.GetTestPosition(), VisVector_cl(210, 10, 0));
    // The test point is 210 - 10 = 200 units along the 440. The quotient has no exact float value,
    // hence the tolerant comparison.
    EXPECT_FLOAT_EQ(line.GetFractionTravelled(), 200.0f / 440.0f);
}

TEST_F(WalkerTest, LineIteratorEdgeCases)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 64.0f));
    // Zero length: the first Next ends it.
    LineIterator point(VisVector_cl(500, 500, 0), VisVector_cl(500, 500, 7));
    // The ends differ only in z, which does not count towards the length.
    EXPECT_EQ(point.GetCurrentLocation(), Location(2, 2));
    EXPECT_EQ(point.GetFractionTravelled(), 0.0f);
    point.Next();
    EXPECT_EQ(point.GetCurrentLocation(), Location::INVALID);
    EXPECT_TRUE(point.IsFinished());
    // A finished walk of zero length still reports 0, so a fraction of 1 cannot serve as the test
    // for the end.
    EXPECT_EQ(point.GetFractionTravelled(), 0.0f);

    // Starting off the map: off-map cells are passed without finishing the walk.
    LineIterator in(VisVector_cl(-300, 10, 0), VisVector_cl(450, 10, 0));
    // -300 / 200 = -1.5 is cut towards zero, giving cell -1.
    EXPECT_EQ(in.GetCurrentLocation(), Location(-1, 0));
    EXPECT_FALSE(in.IsFinished());
    Cells cells;
    // Loops on IsFinished because the first cell is already off the map; a validity check would
    // stop before any step.
    for (int i = 0; i < 20 && !in.IsFinished(); ++i)
    {
        cells.emplace_back(in.GetCurrentLocation().x, in.GetCurrentLocation().y);
        in.Next();
    }
    EXPECT_EQ(cells, (Cells{{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 0}}));

    // Going down and left; cell 0 spans both sides of the origin.
    LineIterator back(VisVector_cl(450, 450, 0), VisVector_cl(-150, -150, 0));
    Cells diagonal;
    for (int i = 0; i < 20 && !back.IsFinished(); ++i)
    {
        diagonal.emplace_back(back.GetCurrentLocation().x, back.GetCurrentLocation().y);
        back.Next();
    }
    // The end at -150 still falls in cell 0, since -150 / 200 is cut to 0. That is why (0, 0)
    // appears twice and no negative cell does.
    EXPECT_EQ(diagonal, (Cells{{2, 2}, {1, 1}, {0, 0}, {0, 0}}));
}

TEST_F(WalkerTest, LineIteratorAtTheMapEdgeAndCorner)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 64.0f));
    // Along the top row and out over the edge: the off-map cell 64 is crossed unfinished, and
    // the walk finishes on the end's cell, off the map.
    LineIterator edge(VisVector_cl(12000, 12700, 0), VisVector_cl(13000, 12700, 0));
    Cells cells;
    for (int i = 0; i < 20 && !edge.IsFinished(); ++i)
    {
        cells.emplace_back(edge.GetCurrentLocation().x, edge.GetCurrentLocation().y);
        edge.Next();
    }
    EXPECT_EQ(cells, (Cells{{60, 63}, {61, 63}, {62, 63}, {63, 63}, {64, 63}}));
    // 13000 / 200 = 65. An end off the map leaves its real cell as the current location, unlike an
    // end on the map, which leaves INVALID.
    EXPECT_EQ(edge.GetCurrentLocation(), Location(65, 63));
    EXPECT_EQ(edge.GetFractionTravelled(), 1.0f);

    // Inside the corner cell: that cell twice (the second as the end is reached), then INVALID.
    LineIterator corner(VisVector_cl(12700, 12700, 0), VisVector_cl(12790, 12790, 0));
    EXPECT_EQ(corner.GetCurrentLocation(), Location(63, 63));
    corner.Next();
    EXPECT_EQ(corner.GetCurrentLocation(), Location(63, 63));
    EXPECT_EQ(corner.GetPrevLocation(), Location(63, 63));
    EXPECT_FALSE(corner.IsFinished());
    corner.Next();
    EXPECT_EQ(corner.GetCurrentLocation(), Location::INVALID);
    EXPECT_TRUE(corner.IsFinished());
}

TEST_F(WalkerTest, ConvexHullIteratorVisitsOverlappedCellsRowByRow)
{
    SetMap(64);
    struct Case
    {
        const char* name;
        ConvexHull2D hull;
        Cells expected;
    };
    // Cells run from the hull's lowest to highest coordinate, clipped to the map. A hull ending
    // exactly at 200 includes cell 2, but one starting at 100 leaves out cell 0. The triangle's
    // long side is x + y = 250: cell (1, 1) has its low corner at sum 200 and is kept, while (2,
    // 1) starts at 300 and is dropped although it lies inside the bounding box.
    const Case cases[] = {
        {"rectangle",
         Hull({{150, 150}, {150, 250}, {350, 250}, {350, 150}}),
         {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {"exactly one cell touches its neighbours",
         Hull({{100, 100}, {100, 200}, {200, 200}, {200, 100}}),
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"triangle leaves the far corner",
         Hull({{0, 0}, {0, 250}, {250, 0}}),
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}},
        {"over the origin corner",
         Hull({{-150, -150}, {-150, 150}, {150, 150}, {150, -150}}),
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"over the far corner", Hull({{6350, 6350}, {6350, 6500}, {6500, 6500}, {6500, 6350}}), {{63, 63}}},
        {"no points", ConvexHull2D(), {}},
        {"off the map to the right", Hull({{7000, 100}, {7000, 300}, {7200, 300}, {7200, 100}}), {}},
        {"off the map below", Hull({{100, -900}, {100, -300}, {300, -300}, {300, -900}}), {}},
    };
    for (const Case& c : cases)
    {
        // With no matrix, the hull's points are taken as world positions.
        ConvexHullIterator it(c.hull, nullptr);
        EXPECT_EQ(Walk(it), c.expected) << c.name;
        EXPECT_TRUE(it.IsEnd());
    }

    const ConvexHull2D triangle = Hull({{0, 0}, {0, 250}, {250, 0}});
    VisMatrix4x4_cl m;
    m.SetTranslation(VisVector_cl(500, 500, 0));
    ConvexHullIterator moved(triangle, &m);
    // A shift of 500 units is 5 cells of 100. The expected cells come from the triangle entry by
    // index, so its place in cases matters. The walk is done before m changes below.
    EXPECT_EQ(Walk(moved), Offset(cases[2].expected, 5, 5));
    m.SetTranslation(VisVector_cl(-5000, 0, 0));
    ConvexHullIterator gone(triangle, &m);
    // The triangle now spans x from -5000 to -4750, wholly left of the map, so the iterator is at
    // its end from construction.
    EXPECT_TRUE(gone.IsEnd());
}

TEST_F(WalkerTest, CellSquare)
{
    SetMap(64);
    ConvexHull2D square;
    // The corners are the cell's indices times 100, from the low corner along +x first: x from 200
    // to 300 and y from 300 to 400.
    ConvexHullIterator::MakeCellSquare(Location(2, 3), square);
    ASSERT_EQ(square.GetNumPoints(), 4u);
    EXPECT_EQ(square.Points()[0], VisVector_cl(200, 300, 0));
    EXPECT_EQ(square.Points()[1], VisVector_cl(300, 300, 0));
    EXPECT_EQ(square.Points()[2], VisVector_cl(300, 400, 0));
    EXPECT_EQ(square.Points()[3], VisVector_cl(200, 400, 0));
    EXPECT_EQ(square.GetEdgeCount(), 4u);
    // Reuses the filled hull on purpose: a cell off the map must clear the earlier four points,
    // not leave them in place.
    ConvexHullIterator::MakeCellSquare(Location(64, 3), square);
    EXPECT_EQ(square.GetNumPoints(), 0u);
}
