/*
 * Exercises the grid's cell arithmetic: world position to cell and back, the neighbour table,
 * distances, map bounds, half-open areas, resizing and the archive format. Conversions and bounds
 * depend on the static values SIZE, DIMENSION and AREA in Location, which SetSize changes together
 * or, when it refuses, leaves alone. Each test therefore runs in a fixture that puts the grid back
 * afterwards. The archive test also registers the module with the global type manager before it
 * writes and unregisters it at the end.
 */
#include "grid/Area.h"
#include "grid/Location.h"
#include "grid/LocationOffset.h"

#include "framework/LibraryStartup.h"
#include "vision/VisError.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace TorvaneBase;

namespace
{
// Restores the process-wide grid after a test changes it.
class GridTest : public ::testing::Test
{
protected:
    // A new fixture object is built for each test, so this member is destroyed even when an ASSERT
    // leaves the test body early.
    GridTestSupport::GridSizeKeeper m_GridSize;
};
} // namespace

TEST_F(GridTest, WorldPositionToCellTruncatesTwice)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 256 * 200.0f));
    struct Case
    {
        float m_fX, m_fY;
        int m_iCellX, m_iCellY;
    };
    // The fraction is dropped first, then the division by the edge drops the remainder: -199.99
    // becomes -199, and -199 / 200 is 0. Cell 0 therefore covers everything strictly between -200
    // and 200, twice the width of other cells, and -200 is the first coordinate in cell -1. 51200
    // gives 256, one past the last map cell, because conversion does not clamp to the map.
    const Case cases[] = {
        {-150.0f, 50.0f, 0, 0},     {199.9f, 0.0f, 0, 0},        {-199.99f, -199.99f, 0, 0},
        {-200.0f, 0.0f, -1, 0},     {-399.9f, 0.0f, -1, 0},      {-400.0f, 0.0f, -2, 0},
        {400.0f, 399.9f, 2, 1},     {51199.0f, 0.0f, 255, 0},    {51200.0f, 0.0f, 256, 0},
        {0.99f, -0.99f, 0, 0},      {1e12f, -1e12f, -1, 0},
    };
    for (const Case& c : cases)
    {
        const Location cell(VisVector_cl(c.m_fX, c.m_fY, 123.0f));
        if (c.m_fX == 1e12f)
        {
            // Far off the map: any off-map cell will do, but never undefined behaviour.
            EXPECT_FALSE(cell.IsValidMapLocation());
            continue;
        }
        EXPECT_EQ(c.m_iCellX, cell.x) << c.m_fX << "," << c.m_fY;
        EXPECT_EQ(c.m_iCellY, cell.y) << c.m_fX << "," << c.m_fY;
    }
    // A divisor scales the cell edge of the conversion and of the corner, not the half edge.
    Location fine(VisVector_cl(150.0f, 50.0f, 0.0f), 2.0f);
    // With divisor 2 the edge is 200 / 2 = 100, so 150 falls in cell 1 with its corner at 100. The
    // middle still adds the undivided half edge of 100 and lands on 200, not 150.
    EXPECT_EQ(1, fine.x);
    EXPECT_EQ(0, fine.y);
    EXPECT_EQ(VisVector_cl(100.0f, 0.0f, 0.0f), fine.GetPosition());
    EXPECT_EQ(VisVector_cl(200.0f, 100.0f, 0.0f), fine.GetMidPosition());

    // No number is no cell; cells beyond 16 bits saturate (wrapped, one would land on the map).
    const struct
    {
        float m_fCoordinate;
        int m_iCell;
    } far[] = {
        {NAN, -1},           {INFINITY, 32767},   {-INFINITY, -32768},
        {6553400.0f, 32767}, {6553600.0f, 32767}, {-6553600.0f, -32768},
        {-6553800.0f, -32768}, {13107400.0f, 32767},
    };
    // At 200 units per cell, 6553400 is exactly cell 32767 and 6553600 is the first to saturate.
    // 13107400 would be cell 65537, which wraps to 1 in 16 bits. The y coordinate is 0 in each
    // check, so x alone puts the cell off the map.
    for (const auto& c : far)
    {
        EXPECT_EQ(c.m_iCell, Location::WorldToCell(c.m_fCoordinate, 200.0f)) << c.m_fCoordinate;
        EXPECT_FALSE(Location(VisVector_cl(c.m_fCoordinate, 0.0f, 0.0f)).IsValidMapLocation()) << c.m_fCoordinate;
    }
    // A NaN edge gives -1 as well, although coordinate 0 would otherwise be cell 0.
    EXPECT_EQ(-1, Location::WorldToCell(0.0f, NAN));

    Location cell(3, -2);
    EXPECT_EQ(VisVector_cl(600.0f, -400.0f, 0.0f), cell.GetPosition());
    EXPECT_EQ(VisVector_cl(700.0f, -300.0f, 0.0f), cell.GetMidPosition());
    cell.SetFromPosition(VisVector_cl(-250.0f, 450.0f, 0.0f));
    EXPECT_EQ(Location(-1, 2), cell);
}

TEST_F(GridTest, NeighbourTableWalksTheSevenBySevenBlockInRings)
{
    const Location centre(10, 20);
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < Location::NEIGHBOUR_COUNT; ++i)
    {
        const Location n = centre.GetNeighbour(i);
        const int dx = n.x - centre.x, dy = n.y - centre.y;
        seen.insert({dx, dy});
        const int ring = std::max(std::abs(dx), std::abs(dy));
        // Indices 0 to 8 are the 3x3 block including the centre, so ring 0 or 1 is accepted there.
        // The next 16 entries must lie on ring 2 and the last 24 on ring 3. Together with the 49
        // distinct offsets this proves that the block has no gap or repeat.
        const int expectedRing = i < 9 ? std::min(ring, 1) : (i < 25 ? 2 : 3);
        EXPECT_EQ(expectedRing, ring) << i;
    }
    EXPECT_EQ(49u, seen.size());
    EXPECT_EQ(centre, centre.GetNeighbour(4));
    // The table's named entries.
    struct Entry
    {
        int m_iIndex, m_iDx, m_iDy;
    };
    // The inner block runs row by row from y + 1 down to y - 1, which puts the centre at index 4.
    // The outer rings instead start at (-r, r) and go round through (r, r), (r, -r) and (-r, -r),
    // ending just below their start.
    for (Entry e : {Entry{0, -1, 1}, Entry{2, 1, 1}, Entry{3, -1, 0}, Entry{8, 1, -1}, Entry{9, -2, 2},
                    Entry{13, 2, 2}, Entry{14, 2, 1}, Entry{17, 2, -2}, Entry{21, -2, -2}, Entry{24, -2, 1},
                    Entry{25, -3, 3}, Entry{31, 3, 3}, Entry{37, 3, -3}, Entry{43, -3, -3}, Entry{48, -3, 2}})
    {
        const Location n = centre.GetNeighbour(e.m_iIndex);
        EXPECT_EQ(e.m_iDx, n.x - centre.x) << e.m_iIndex;
        EXPECT_EQ(e.m_iDy, n.y - centre.y) << e.m_iIndex;
        EXPECT_EQ(1.0f, n.GetDivisor());
    }
}

TEST_F(GridTest, Distances)
{
    struct Case
    {
        Location m_To;
        float m_fApprox;
        float m_fTile;
    };
    const Location origin(0, 0);
    // Tile distance takes diagonal steps at 1.414 and straight steps at 1: (3, 4) is 3 diagonals
    // and 1 straight, 5.242. The approximate distance comes out whole, 14 for (10, 10).
    for (const Case& c : {Case{Location(3, 4), 5.0f, 5.242f}, Case{Location(0, 10), 10.0f, 10.0f},
                          Case{Location(10, 10), 14.0f, 14.14f}, Case{Location(-3, -4), 5.0f, 5.242f},
                          Case{Location(0, 0), 0.0f, 0.0f}})
    {
        EXPECT_EQ(c.m_fApprox, origin.GetApproxDistanceTo(c.m_To)) << c.m_To.x << "," << c.m_To.y;
        EXPECT_NEAR(c.m_fTile, origin.GetTileDistanceTo(c.m_To), 1e-4f);
        EXPECT_EQ(origin.GetTileDistanceTo(c.m_To), c.m_To.GetTileDistanceTo(origin));
    }
    // The tile distance uses the float constant 1.414 exactly.
    EXPECT_EQ(1.0f + 3.0f * 1.414f, origin.GetTileDistanceTo(Location(3, 4)));
}

TEST_F(GridTest, MapBoundsAndClamp)
{
    EXPECT_TRUE(Location(0, 0).IsValidMapLocation());
    EXPECT_TRUE(Location(255, 255).IsValidMapLocation());
    EXPECT_FALSE(Location(-1, 0).IsValidMapLocation());
    EXPECT_FALSE(Location(0, 256).IsValidMapLocation());
    EXPECT_FALSE(Location::INVALID.IsValidMapLocation());

    Location cell(-5, 300);
    cell.Clamp();
    EXPECT_EQ(Location(0, 255), cell);

    // The upper corner is exclusive, so it clamps to 0..256 while the lower one clamps to 0..255.
    // Here y keeps the single row 255, and x collapses to 0..0, which holds no cell.
    Area area(Location(-3, 300), Location(-1, 310));
    area.Clamp();
    EXPECT_EQ(Location(0, 255), area.min);
    EXPECT_EQ(Location(0, 256), area.max);
}

TEST_F(GridTest, EqualityComparesCellsOnly)
{
    EXPECT_EQ(Location(4, 5, 1.0f), Location(4, 5, 2.0f));
    EXPECT_NE(Location(4, 5), Location(5, 4));
    // x fills the low 16 bits and y the high ones: -1 is 0xFFFF and -5 is 0xFFFB.
    EXPECT_EQ(0xFFFBFFFFu, Location(-1, -5).GetPacked());
}

TEST_F(GridTest, AreaMerge)
{
    Area area;
    EXPECT_TRUE(area.IsEmpty());
    // Merging a cell must push the exclusive corner one past it, so (5, 7) yields the corner (6,
    // 8).
    area.Merge(Location(5, 7));
    EXPECT_EQ(Area(Location(5, 7), Location(6, 8)), area);
    area.Merge(Location(2, 9));
    EXPECT_EQ(Area(Location(2, 7), Location(6, 10)), area);
    area.Merge(Location(4, 8)); // inside: unchanged
    EXPECT_EQ(Area(Location(2, 7), Location(6, 10)), area);

    Area copy = area;
    copy.Merge(Area()); // merging an empty Area changes nothing
    EXPECT_EQ(area, copy);
    Area empty;
    empty.Merge(area); // merging into an empty Area copies the other
    EXPECT_EQ(area, empty);
    Area wide(Location(0, 8), Location(20, 9));
    wide.Merge(area);
    EXPECT_EQ(Area(Location(0, 7), Location(20, 10)), wide);

    // A zero-width or inverted area has nothing to walk, yet IsEmpty is still false for zero
    // width, so the two checks are not interchangeable.
    EXPECT_TRUE(Area(Location(3, 3), Location(3, 9)).IsEmptyForWalk());
    EXPECT_FALSE(Area(Location(3, 3), Location(3, 9)).IsEmpty());
    EXPECT_TRUE(Area(Location(5, 3), Location(2, 9)).IsEmptyForWalk());
}

TEST_F(GridTest, SetSize)
{
    EXPECT_TRUE(Location::SetSize(200.0f, 256 * 200.0f));
    EXPECT_EQ(200.0f, Location::SIZE);
    EXPECT_EQ(256, Location::DIMENSION);
    EXPECT_EQ(65536u, Location::AREA);

    // Not a whole number of cells: refused, nothing changed.
    EXPECT_FALSE(Location::SetSize(200.0f, 256 * 200.0f + 100.0f));
    EXPECT_EQ(200.0f, Location::SIZE);
    EXPECT_EQ(256, Location::DIMENSION);
    EXPECT_EQ(65536u, Location::AREA);

    // 25600 / 200 gives 128 cells per side, and AREA follows as 128 * 128 = 16384.
    EXPECT_TRUE(Location::SetSize(200.0f, 25600.0f));
    EXPECT_EQ(128, Location::DIMENSION);
    EXPECT_EQ(16384u, Location::AREA);

    // No cells, negative or zero sizes, and more cells than a coordinate holds are refused.
    EXPECT_FALSE(Location::SetSize(200.0f, 0.0f));
    EXPECT_FALSE(Location::SetSize(200.0f, -25600.0f));
    EXPECT_FALSE(Location::SetSize(0.0f, 25600.0f));
    // This would need 40000 cells per side, above the 32767 that a signed 16-bit coordinate can
    // hold.
    EXPECT_FALSE(Location::SetSize(1.0f, 40000.0f));
    EXPECT_EQ(128, Location::DIMENSION);
}

TEST_F(GridTest, ArchiveRoundTripAndVersionCheck)
{
    VTypeManager& types = Vision::GetTypeManager();
    types.RegisterModule(&g_TorvaneModule);

    Location cell(-7, 300);
    LocationOffset step(-2, 3);
    VArchive out;
    out.WriteObject(&cell);
    out.WriteObject(&step);
    cell.Serialize(out); // in place, too

    // The record: version 1, then x in the low half and y in the high half.
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    // Offset of the first object's record, past 13 bytes and the class name. The record itself is
    // 8 bytes, a 32-bit version and the packed cell, with low bytes first.
    const size_t record = 8 + 1 + 4 + std::strlen("Location");
    ASSERT_GT(bytes.size(), record + 8);
    EXPECT_EQ(1, bytes[record]);
    EXPECT_EQ(0xF9, bytes[record + 4]); // -7 low byte
    EXPECT_EQ(0xFF, bytes[record + 5]);
    EXPECT_EQ(0x2C, bytes[record + 6]); // 300 = 0x012C
    EXPECT_EQ(0x01, bytes[record + 7]);

    VArchive in(out.GetBuffer());
    Location* readCell = nullptr;
    LocationOffset* readStep = nullptr;
    in >> readCell >> readStep;
    Location inPlace;
    inPlace.Serialize(in);
    EXPECT_TRUE(in.Close());
    ASSERT_TRUE(readCell && readStep);
    EXPECT_EQ(cell, *readCell);
    // The record carries only the version and the coordinates, so a cell that is read back has
    // divisor 1.
    EXPECT_EQ(1.0f, readCell->GetDivisor());
    EXPECT_EQ(step, *readStep);
    EXPECT_EQ(cell, inPlace);
    delete readCell;
    delete readStep;

    // A record of another version leaves the cell as it was and reads nothing more.
    VArchive future;
    // Version 2 is not accepted. Only those four bytes may be consumed, so the next read must
    // return the packed value, which would otherwise have become cell (4, 5).
    future << int32_t(2) << uint32_t(0x00050004) << int32_t(77);
    VArchive futureIn(future.GetBuffer());
    Location untouched(9, 9);
    untouched.Serialize(futureIn);
    EXPECT_EQ(Location(9, 9), untouched);
    int32_t next = 0;
    futureIn >> next;
    EXPECT_EQ(0x00050004, next);

    // A truncated record fails the archive and leaves the cell as it was.
    VArchive shortOut;
    // The version is valid but only two of the four cell bytes follow, so the read must fail
    // before either coordinate is changed.
    shortOut << int32_t(1) << uint16_t(5);
    VArchive shortIn(shortOut.GetBuffer());
    {
        VisLogCapture log;
        untouched.Serialize(shortIn);
        EXPECT_TRUE(shortIn.IsFailed());
    }
    EXPECT_EQ(Location(9, 9), untouched);
    types.UnregisterModule(&g_TorvaneModule);
}
