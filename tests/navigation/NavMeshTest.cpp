// Shapes, the three mesh sources, point location and the "tok" round trip.

#include "NavTestSupport.h"

#include <gtest/gtest.h>

using namespace Navigation;
using namespace NavTest;

// Both entry points take every outline in the table and must agree: ShapeIsValid gives the
// verdict, and NewShape returns a shape or null to match it. A rejected outline must also leave
// exactly one report, and an accepted one none.
TEST(NavShape, ValidityTable)
{
    RecordingHandler handler;
    Root root(&handler);
    struct Case_s
    {
        std::vector<int32_t> m_Coords;
        bool m_bValid;
    } cases[] = {
        {{30, 30, 30, -30, -30, -30, -30, 30}, true},       // the agent square, clockwise
        {{-30, 30, -30, -30, 30, -30, 30, 30}, false},      // counter-clockwise
        {{30, 30, 30, -30, 30, -40, -30, -30}, false},      // not convex
        {{10, 10, 20, 10, 10, 0}, false},                   // centre outside
        {{0, 10, 10, 0, -10, 0}, false},                    // centre on an edge
        {{30, 30, 30, 0, 30, -30, -30, -30, -30, 30}, false}, // collinear corner
        {{30, 30, 30, -30}, false},                         // too few corners
        {{1 << 21, 1 << 21, 1 << 21, -(1 << 21), -(1 << 21), 0}, false}, // beyond range
        {{0, 20, 20, -10, -20, -10}, true},                 // a triangle around the centre
    };
    for (const Case_s& c : cases)
    {
        // The coordinates are x, y pairs, so the corner count is half the list: {30, 30, 30, -30}
        // gives 2, which is too few for a polygon.
        const int n = int(c.m_Coords.size() / 2);
        EXPECT_EQ(root.ShapeIsValid(n, c.m_Coords.data()), c.m_bValid);
        // Cleared after ShapeIsValid has run, so the count below covers NewShape alone.
        handler.m_Reports.clear();
        std::unique_ptr<Shape> shape = root.NewShape(n, c.m_Coords.data());
        EXPECT_EQ(shape != nullptr, c.m_bValid);
        EXPECT_EQ(handler.m_Reports.size(), c.m_bValid ? 0u : 1u);
        // A failed EXPECT does not stop the test, so the list may still be empty here and must be
        // checked before its first entry is read.
        if (!c.m_bValid && !handler.m_Reports.empty())
        {
            EXPECT_EQ(handler.m_Reports[0].first, "NonFatal");
        }
    }
}

TEST(NavMesh, FaceVertexGridLikeTheTerrain)
{
    Root root(nullptr);
    GridSource src;
    src.m_iNx = 5;
    src.m_iNy = 3;
    const iFaceVertexMesh* sources[] = {&src};
    const char* options[] = {"partitionTranslationTo3D", "true", "useIdentityMapping", "true", nullptr};
    std::unique_ptr<Mesh> mesh = root.BuildMeshFromContent(sources, 1, options);
    ASSERT_TRUE(mesh);
    // 5 x 3 cells with two triangles each make 30 faces, numbered 0 to 29.
    EXPECT_EQ(mesh->GetFaceCount(), 30);
    // Interior faces have three neighbours; the border is the 10000 x 6000 rectangle.
    EXPECT_EQ(mesh->GetFaceNeighbours(7).size(), 3u);
    EXPECT_EQ(mesh->GetBorder().size(), 4u);
    // Points on the border belong to the mesh, so the corner (0, 0) has a cell, while one unit
    // outside, as at x = 10001 or y = 6001, gives -1.
    EXPECT_GE(mesh->PositionFor(5000, 3000).m_iCell, 0);
    EXPECT_GE(mesh->PositionFor(0, 0).m_iCell, 0);
    EXPECT_EQ(mesh->PositionFor(-1, 10).m_iCell, -1);
    EXPECT_EQ(mesh->PositionFor(10001, 10).m_iCell, -1);
    EXPECT_EQ(mesh->PositionFor(5000, 6001).m_iCell, -1);
    const Position_s p = mesh->PositionFor(2500, 1500);
    EXPECT_TRUE(mesh->PositionIsValid(p));
    // Cell 29 exists, so a range check alone would accept this. The position is invalid because
    // its point does not lie in that cell.
    EXPECT_FALSE(mesh->PositionIsValid(Position_s{2500, 1500, 29}));
}

// The two blocked cells touch, so they form one hole from (100, 100) to (300, 200) rather than
// two. That is why the hole adds just four segments to the border.
TEST(NavMesh, BlockedCellsLeaveHoles)
{
    Root root(nullptr);
    // 4 x 3 cells of 100, cell (1, 1) and (2, 1) blocked.
    std::vector<uint8_t> bits(2, 0);
    // One bit per cell, row by row, lowest bit first: cell (1, 1) is bit 1 * 4 + 1 = 5 and cell
    // (2, 1) is bit 6, both in the first byte.
    auto block = [&](int x, int y) { bits[size_t(y * 4 + x) / 8] |= uint8_t(1u << ((y * 4 + x) % 8)); };
    block(1, 1);
    block(2, 1);
    const char* options[] = {"addDiagonals", "true", "partitionWithGridSize", "5000", nullptr};
    std::unique_ptr<Mesh> mesh = root.BuildMeshFromBlockedCells(bits.data(), bits.size(), 4, 3, 0, 0, 100, options);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->PositionFor(150, 150).m_iCell, -1);
    EXPECT_EQ(mesh->PositionFor(250, 150).m_iCell, -1);
    EXPECT_GE(mesh->PositionFor(50, 150).m_iCell, 0);
    EXPECT_GE(mesh->PositionFor(150, 50).m_iCell, 0);
    EXPECT_GE(mesh->PositionFor(350, 250).m_iCell, 0);
    EXPECT_EQ(mesh->PositionFor(400, 301).m_iCell, -1);
    // Outer rectangle plus the hole: 4 + 4 border segments after merging collinear pieces.
    EXPECT_EQ(mesh->GetBorder().size(), 8u);
}

TEST(NavMesh, TokRoundTripKeepsFacesAndStoredObstacles)
{
    Root root(nullptr);
    GridSource src;
    src.m_iNx = 3;
    src.m_iNy = 2;
    const iFaceVertexMesh* sources[] = {&src};
    std::unique_ptr<Mesh> mesh = root.BuildMeshFromContent(sources, 1, nullptr);
    ASSERT_TRUE(mesh);
    const std::vector<int32_t> outline = SquareOutline(3000, 2000, 150);
    Obstacle* o = mesh->PlaceOutline(4, outline.data(), mesh->PositionFor(3000, 2000));
    ASSERT_TRUE(o);
    ASSERT_TRUE(mesh->StoreObstacle(o));
    BufferStream first;
    ASSERT_TRUE(mesh->Save("tok", first));
    std::unique_ptr<Mesh> loaded = root.LoadMesh("tok", first.m_Data.data(), first.m_Data.size(), nullptr);
    ASSERT_TRUE(loaded);
    // This has to stop the test on a mismatch, because the loop below uses the first mesh's face
    // count to index the loaded mesh.
    ASSERT_EQ(loaded->GetFaceCount(), mesh->GetFaceCount());
    for (int f = 0; f < mesh->GetFaceCount(); ++f)
        EXPECT_EQ(loaded->GetFace(f), mesh->GetFace(f));
    ASSERT_EQ(loaded->GetStoredObstacleCount(), 1);
    EXPECT_EQ(loaded->GetStoredObstacle(0)->GetOutline(), o->GetOutline());
    // Saving the loaded mesh again must give the same bytes, which also covers whatever the format
    // carries beyond the faces and outlines compared above.
    BufferStream second;
    ASSERT_TRUE(loaded->Save("tok", second));
    EXPECT_EQ(first.m_Data, second.m_Data);
    EXPECT_EQ(first.m_Data.substr(0, 4), "NTOK");
}

// Each damaged copy differs from a good save in one way, so a refusal can be traced to that
// damage. Every load must return null and report exactly once as non-fatal.
TEST(NavMesh, MalformedTokIsRefusedWithAReport)
{
    RecordingHandler handler;
    Root root(&handler);
    std::unique_ptr<Mesh> mesh = RectangleMesh(root, 1000, 1000);
    ASSERT_TRUE(mesh);
    BufferStream good;
    ASSERT_TRUE(mesh->Save("tok", good));
    std::vector<std::string> bad;
    bad.push_back("");
    bad.push_back("XTOK" + good.m_Data.substr(4));
    // Lengths run 1, 4, 7, 10 and so on. A step of three against four-byte values makes the cuts
    // fall inside values as well as between them.
    for (size_t n = 1; n < good.m_Data.size(); n += 3)
        bad.push_back(good.m_Data.substr(0, n)); // truncated everywhere
    bad.push_back(good.m_Data + "x");           // trailing byte
    std::string version = good.m_Data;
    version[4] = 9;
    bad.push_back(version);
    std::string badIndex = good.m_Data;
    // The sum walks the layout: 8 leading bytes, a 4-byte count, four vertices of 8 bytes, then
    // two 4-byte values, which gives offset 52. The indices must change with the format, or the
    // damage lands elsewhere.
    badIndex[8 + 4 + 4 * 8 + 4 + 4] = 77; // first corner of the face names vertex 77
    bad.push_back(badIndex);
    std::string hugeCount = good.m_Data;
    // Read as a little-endian signed number these bytes are 2147483647, so the count is positive
    // but far more than the data can hold.
    hugeCount[8] = char(0xFF), hugeCount[9] = char(0xFF), hugeCount[10] = char(0xFF), hugeCount[11] = char(0x7F);
    bad.push_back(hugeCount);
    for (const std::string& data : bad)
    {
        handler.m_Reports.clear();
        EXPECT_FALSE(root.LoadMesh("tok", data.data(), data.size(), nullptr));
        ASSERT_EQ(handler.m_Reports.size(), 1u);
        EXPECT_EQ(handler.m_Reports[0].first, "NonFatal");
    }
    handler.m_Reports.clear();
    // The data is the good save, so only the format name can cause this refusal.
    EXPECT_FALSE(root.LoadMesh("xml", good.m_Data.data(), good.m_Data.size(), nullptr));
    EXPECT_EQ(handler.m_Reports.size(), 1u);
}

TEST(NavMesh, RandomPositionIsSeededThroughTheRoot)
{
    Root root(nullptr);
    std::unique_ptr<Mesh> mesh = RectangleMesh(root, 10000, 10000);
    ASSERT_TRUE(mesh);
    const Position_s centre = mesh->PositionFor(5000, 5000);
    std::vector<Position_s> first, second;
    root.SetRandomSeed(42);
    for (int i = 0; i < 20; ++i)
        first.push_back(mesh->RandomPositionWithin(centre, 500));
    // Setting the same seed again must restart the sequence, so the second run of 20 draws repeats
    // the first exactly.
    root.SetRandomSeed(42);
    for (int i = 0; i < 20; ++i)
        second.push_back(mesh->RandomPositionWithin(centre, 500));
    EXPECT_EQ(first, second);
    for (const Position_s& p : first)
    {
        // Compared as squares, so no root is needed: the limit is 250000, and a point exactly 500
        // away is allowed.
        EXPECT_LE(DistanceSquared(p.ToPoint(), centre.ToPoint()), 500 * 500);
        EXPECT_TRUE(mesh->PositionIsValid(p));
    }
    // Without this, a generator that kept returning one point would pass all the checks above.
    EXPECT_NE(first[0], first[1]);
}

// Obstacles placed from one shape share its expansions, moved to each position: every one must
// be exactly what expanding its own outline gives, for every agent shape, including shapes
// prepared after some of them were placed and after the kept expansions started afresh.
TEST(NavMesh, ObstaclesFromOneShapeExpandAsTheirOwnOutlines)
{
    RecordingHandler handler;
    Root root(&handler);
    std::unique_ptr<Mesh> mesh = RectangleMesh(root, 10000, 10000);
    std::unique_ptr<Shape> square = AgentShape(root);
    // This outline is not symmetric about its centre, so a missing reflection would change the
    // expansion. A centred square would not show that.
    const int32_t lopsided[] = {0, 40, 25, -10, -5, -35, -30, 5};
    std::unique_ptr<Shape> kite = root.NewShape(4, lopsided);
    ASSERT_TRUE(square && kite);
    mesh->PrepareCollision(*square);
    mesh->PrepareCollision(*kite);

    const int32_t pentagon[] = {-20, 90, 70, 30, 50, -60, -40, -70, -80, 10};
    std::unique_ptr<Shape> building = root.NewShape(5, pentagon);
    ASSERT_TRUE(building);
    // Reads three shape slots, so it may be called only once the third agent shape has been
    // prepared. The expected polygon is computed directly from the obstacle's own outline,
    // independently of any shared expansion.
    auto expectOwnExpansions = [&](const Obstacle& o)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            const Polygon_s own = ExpandByReflectedShape(o.GetOutline(), mesh->GetSlotShape(i));
            EXPECT_EQ(o.GetExpanded(i).m_Corners, own.m_Corners) << i;
            EXPECT_EQ(o.GetExpanded(i).m_Bounds.m_iMinX, own.m_Bounds.m_iMinX) << i;
            EXPECT_EQ(o.GetExpanded(i).m_Bounds.m_iMaxY, own.m_Bounds.m_iMaxY) << i;
        }
    };
    // Most of these lie so near the map edge that the expanded outlines reach past it. At (1,
    // 9999) the outline alone goes down to x = -79.
    const Point_s AT[] = {{100, 100}, {5000, 7000}, {9900, 20}, {1, 9999}};
    std::vector<Obstacle*> placed;
    for (const Point_s& at : AT)
        placed.push_back(mesh->PlaceObstacle(*building, mesh->PositionFor(at.m_iX, at.m_iY)));

    // A third agent shape after the placements: the earlier ones gain its expansion, and the
    // next placement of the same corners completes the kept list.
    const int32_t wide[] = {60, 10, 60, -10, -60, -10, -60, 10};
    std::unique_ptr<Shape> cart = root.NewShape(4, wide);
    ASSERT_TRUE(cart);
    mesh->PrepareCollision(*cart);
    placed.push_back(mesh->PlaceObstacle(*building, mesh->PositionFor(3333, 4444)));
    for (const Obstacle* o : placed)
    {
        ASSERT_NE(o, nullptr);
        expectOwnExpansions(*o);
    }

    // More distinct corner lists than are kept: each placement is still its own expansion.
    for (int32_t i = 0; i < 1100; ++i)
    {
        // The pair i % 500 and i / 500 differs for every i, so no corner list repeats within the
        // loop: i = 1099 gives 189 and -62. At i = 0 the list equals the building's own.
        const int32_t grown[] = {-20, 90 + i % 500, 70, 30, 50, -60 - i / 500, -40, -70, -80, 10};
        std::unique_ptr<Shape> s = root.NewShape(5, grown);
        ASSERT_TRUE(s);
        // The last x is 200 + 8 * 1099 = 8992, so every placement stays on the mesh.
        Obstacle* o = mesh->PlaceObstacle(*s, mesh->PositionFor(200 + 8 * i, 5000));
        ASSERT_NE(o, nullptr);
        // Compares 12 of the 1100 placements in full, from i = 0 to i = 1067.
        if (i % 97 == 0)
            expectOwnExpansions(*o);
    }
    // The building's corners come back after 1099 other lists, so its expansions must be right
    // whether they were still kept or had to be computed again.
    Obstacle* again = mesh->PlaceObstacle(*building, mesh->PositionFor(7000, 300));
    ASSERT_NE(again, nullptr);
    expectOwnExpansions(*again);
}
