// The path finder's meshes, library loading, obstacles and queries.

#include "PathFindingSupport.h"

#include "grid/ContextLayer.h"
#include "grid/Location.h"
#include "navigation/Obstacle.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "navigation/iOutputStream.h"
#include "pathfinding/NavigationErrorHandler.h"
#include "pathfinding/NavigationLibrary.h"
#include "pathfinding/PartitionedTerrain.h"
#include "pathfinding/PathingRenderCallback.h"
#include "pathfinding/ShapeCombinator.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisReport.h"

#include <algorithm>
#include <array>
#include <fstream>

using namespace TorvaneBase;
using PathFindingTest::PathFinderFixture;

namespace
{
// Collects everything a mesh writes while saving, so that a test can put the same bytes into a
// file and load them back.
class StringStream : public Navigation::iOutputStream
{
public:
    // The explicit length matters: mesh data is binary, and appending it as a C string would stop
    // at the first zero byte.
    void Put(const char* pData, uint32_t iSize) override { m_sData.append(pData, iSize); }
    std::string m_sData;
};

void WriteFile(const std::filesystem::path& path, const std::string& data)
{
    // Binary mode keeps line-end bytes untouched. The stream closes when the function returns, so
    // the file is complete before a load opens it.
    std::ofstream out(path, std::ios::binary);
    out << data;
}
} // namespace

TEST(PartitionedTerrainTest, GridCountsAndFaceCorners)
{
    // Each cell is split into two triangles and vertices are shared: 5 x 3 cells give 2 * 15 = 30
    // faces and 6 * 4 = 24 vertices.
    const PartitionedTerrain grid(0, 0, 5, 3);
    EXPECT_EQ(grid.Faces(), 30);
    EXPECT_EQ(grid.Vertices(), 24);
    struct Row
    {
        int face, a, b, c;
    };
    // Face 7 is cell 3 (i = 1, j = 0): the odd triangle b, b + 1, b + ny + 2 with b = 4.
    for (const Row& r : {Row{7, 4, 5, 9}, Row{6, 4, 9, 8}, Row{0, 0, 5, 4}, Row{29, 18, 19, 23}})
    {
        // Cells and vertices are numbered along y first. Face 29 is in cell 29 / 2 = 14, so i = 14
        // / 3 = 4, j = 14 % 3 = 2 and b = 4 * 4 + 2 = 18. It is odd, giving 18, 19, 23. Even faces
        // use b, b + ny + 2, b + ny + 1, as in 4, 9, 8 for face 6.
        EXPECT_EQ(grid.VertexIndex(r.face, 0), r.a) << r.face;
        EXPECT_EQ(grid.VertexIndex(r.face, 1), r.b) << r.face;
        EXPECT_EQ(grid.VertexIndex(r.face, 2), r.c) << r.face;
    }
    // A column holds 4 vertices, so vertex 9 is i = 9 / 4 = 2 and j = 9 % 4 = 1, which the
    // 2000-unit cells put at (4000, 2000).
    EXPECT_EQ(grid.VertexX(9), 4000);
    EXPECT_EQ(grid.VertexY(9), 2000);
    EXPECT_EQ(grid.FaceAttribute(3, 1), 0);
    EXPECT_EQ(grid.FaceAttribute(3, 0), -1);
}

TEST_F(PathFinderFixture, MissingOrEmptyMeshFileFallsBackToTheTerrainGrid)
{
    // The first pass has no file at all and the second has one of zero length; both must end in
    // the same warning and the same grid.
    for (bool bEmptyFile : {false, true})
    {
        if (bEmptyFile)
            WriteFile(m_Dir / "world.tok", "");
        VisLogCapture log;
        Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(10000.0f, 6999.0f));
        // An assertion that stops the test, because the lines below dereference the mesh.
        ASSERT_TRUE(Manager().IsNavMeshLoaded());
        const std::string path = (m_Dir / "world.tok").string();
        EXPECT_TRUE(log.Contains(
            "PathFindingManager::LoadMeshFromFile : Could not load path finding mesh file '" + path + "'"));
        // 6999 truncates to 3 whole cells of 2000 along y.
        EXPECT_EQ(Manager().GetMesh()->GetBounds().m_iMaxX, 10000);
        EXPECT_EQ(Manager().GetMesh()->GetBounds().m_iMaxY, 6000);
        // On the second pass a mesh was already loaded, so a count of 1 also shows that loading
        // again does not pile up agents.
        EXPECT_EQ(Manager().GetAgentCount(), 1);
    }
}

TEST_F(PathFinderFixture, SavedMeshLoadsBackBlockingExactlyTheMarkedCells)
{
    // Six cells of 100 units make a world 600 units wide, the same extent that is passed to
    // LoadMesh below.
    Location::DIMENSION = 6;
    Location::SIZE = 100.0f;
    TerrainManager& terrain = TerrainManager::sm_singleton;
    terrain.CreateLayers();
    // Asymmetric cells, so a swapped bit order or axis blocks other cells.
    const std::vector<std::pair<int, int>> blocked = {{1, 0}, {0, 3}, {4, 4}, {5, 2}};
    // 0x8000 is the bit that the mesh builder treats as an obstruction; the cell set to 0x4000
    // below is the counter-check and must stay walkable.
    for (const auto& [x, y] : blocked)
        terrain.GetContextLayer()->Set(Location(int16_t(x), int16_t(y)), 0x8000, false, false);
    terrain.GetContextLayer()->Set(Location(2, 2), 0x4000, false, false); // other bits do not block
    const std::string path = (m_Dir / "world.tok").string();
    Manager().BuildAndSaveMeshAroundTerrainObstructions(path.c_str());
    terrain.OnBeforeWorldUnloaded();

    VisLogCapture log;
    Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(600.0f, 600.0f));
    // A load that falls back to the plain grid logs a message, so a silent load means that the
    // file itself was used.
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u) << "the saved mesh loads";
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
        {
            // Comparing for equality over all 36 cells catches both a marked cell left open and an
            // unmarked cell that got blocked.
            const bool bBlocked =
                std::find(blocked.begin(), blocked.end(), std::make_pair(x, y)) != blocked.end();
            // The query uses cell centres, such as (150, 50) for cell (1, 0), to stay clear of the
            // borders between cells. A negative m_iCell means that the point is not on the mesh.
            EXPECT_EQ(Manager().GetMesh()->PositionFor(x * 100 + 50, y * 100 + 50).m_iCell < 0, bBlocked)
                << x << "," << y;
        }
}

// Obstacles saved within a mesh file must take effect as soon as the mesh is loaded, without
// waiting for an exchange of the front and back sets.
TEST_F(PathFinderFixture, StoredObstaclesStartInFrontAndBackNeverPending)
{
    LoadGrid();
    Navigation::Mesh* pMesh = Manager().GetMesh();
    // Flat x, y pairs relative to the position where the shape is placed. At (10000, 10000) they
    // cover 9800 to 10200 on both axes, across the line that Blocked() tests.
    const int32_t corners[] = {-200, -200, -200, 200, 200, 200, 200, -200};
    std::unique_ptr<Navigation::Shape> pShape = Manager().GetRoot()->NewShape(4, corners);
    Navigation::Obstacle* pObstacle = pMesh->PlaceObstacle(*pShape, pMesh->PositionFor(10000, 10000));
    // Saving comes after this step, so that the obstacle is part of the written mesh.
    ASSERT_TRUE(pMesh->StoreObstacle(pObstacle));
    StringStream out;
    ASSERT_TRUE(pMesh->Save("tok", out));
    WriteFile(m_Dir / "world.tok", out.m_sData);

    // The extent given here is deliberately unlike the saved 20000-unit mesh. A fallback grid
    // would hold no stored obstacle, so the count of 1 below proves that the file was read.
    Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(2000.0f, 2000.0f));
    ASSERT_EQ(Manager().GetMesh()->GetStoredObstacleCount(), 1);
    // Fetched from the newly loaded mesh; pObstacle came from the mesh that was there before the
    // load.
    Navigation::Obstacle* pStored = Manager().GetMesh()->GetStoredObstacle(0);
    EXPECT_TRUE(Set().GetFrontSet()->Includes(pStored));
    EXPECT_TRUE(Set().GetBackSet()->Includes(pStored));
    EXPECT_EQ(Set().GetPendingAddSet()->Size(), 0);
    EXPECT_TRUE(Blocked());
    // Nothing pending: a multiple of 400 starts no update.
    Manager().Tick(400);
    EXPECT_TRUE(Manager().GetAgent(0)->m_bIdle);
}

TEST(NavigationLibraryTest, LoadFailuresReportAndInitFails)
{
    struct Row
    {
        NavigationLibrary::Loader loader;
        std::vector<std::string> entries;
    };
    const std::vector<Row> rows = {
        {[](const char*) {
             // The first flag says whether the library was loaded, the pointer is its root entry.
             // This row fails at the first stage and reports the file name as well; the next one
             // loads but has no entry point.
             return NavigationLibrary::Loaded_s{false, nullptr};
         },
         {"Failed to load the navigation library.", "File name for dll being loaded: libnavigation.so"}},
        {[](const char*) {
             return NavigationLibrary::Loaded_s{true, nullptr};
         },
         {"Failed to obtain proc address for obtaining dll root interface."}},
    };
    Vision::Error.SetEchoToStderr(false);
    for (const Row& row : rows)
    {
        // The report is global and keeps its entries, so each row has to start from an empty one
        // for the exact comparison below.
        Vision::Report.Clear();
        NavigationLibrary::SetLoader(row.loader);
        EXPECT_FALSE(PathFindingManager::sm_singleton.Init());
        // A failed Init must not leave the manager attached to the simulation tick.
        EXPECT_FALSE(PathFindingManager::sm_singleton.IsJoinedToSimulationTick());
        std::vector<std::string> texts;
        for (const VisReport_cl::Entry_s& e : Vision::Report.GetEntries())
        {
            texts.push_back(e.m_sText);
            EXPECT_EQ(e.m_iSeverity, 2);
        }
        EXPECT_EQ(texts, row.entries);
        // One dialog per failure, even for the row that makes two entries.
        EXPECT_EQ(Vision::Report.GetDialogCount(), 1);
    }
    // A null loader brings back the default one. The loader is shared state, so later tests depend
    // on this reset, and the Init that follows shows that earlier failures do not prevent a later
    // success.
    NavigationLibrary::SetLoader(nullptr);
    EXPECT_TRUE(PathFindingManager::sm_singleton.Init());
    PathFindingManager::sm_singleton.DeInit();
}

TEST(NavigationErrorHandlerTest, EntriesCarryTypeDescriptionAndAttributes)
{
    Vision::Error.SetEchoToStderr(false);
    NavigationErrorHandler handler;
    // Names and values alternate, and the null pointer ends the list; the handler receives no
    // count.
    const char* attributes[] = {"shape", "7", "corners", "3", nullptr};
    struct Row
    {
        const char* type;
        const char* const* attributes;
        int severity;
        std::string text;
    };
    // Only the exact type "Warning" gets severity 1. The lower-case row shows that the comparison
    // is case-sensitive, as it falls to 2 like NonFatal. A null attribute list is valid and prints
    // a placeholder.
    const std::vector<Row> rows = {
        {"Warning", attributes, 1,
         "Navigation library error, type: Warning\nError string: d\nError attributes:\n shape = 7\n corners "
         "= 3"},
        {"NonFatal", nullptr, 2,
         "Navigation library error, type: NonFatal\nError string: d\nError attributes:\n"
         "(no error attributes)"},
        {"warning", nullptr, 2,
         "Navigation library error, type: warning\nError string: d\nError attributes:\n"
         "(no error attributes)"},
    };
    for (const Row& row : rows)
    {
        Vision::Report.Clear();
        EXPECT_EQ(handler.HandleError(row.type, "d", row.attributes), 0);
        ASSERT_EQ(Vision::Report.GetEntries().size(), 1u);
        EXPECT_EQ(Vision::Report.GetEntries()[0].m_iSeverity, row.severity) << row.type;
        EXPECT_EQ(Vision::Report.GetEntries()[0].m_sText, row.text);
        EXPECT_EQ(Vision::Report.GetDialogCount(), 1);
    }
}

TEST(PathFindingManagerCornersTest, CollinearCornersAreDroppedOnePassInOrder)
{
    using P = std::vector<IntegerPoint2D>;
    struct Row
    {
        P in, out;
    };
    // In the last row (5, 5) and (10, 10) go because each lies on the line from the last kept
    // corner (0, 0) to its successor. (15, 15) stays, since the outline bends there towards (20,
    // 0). A repeated corner counts as collinear, as the second row shows.
    const std::vector<Row> rows = {
        {{{0, 0}, {10, 0}, {20, 0}, {20, 10}}, {{0, 0}, {20, 0}, {20, 10}}},
        {{{0, 0}, {0, 0}, {0, 10}, {10, 10}}, {{0, 0}, {0, 10}, {10, 10}}},
        // The last corner is not compared with the first: one pass only.
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}}, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}}},
        {{{0, 0}, {5, 5}, {10, 10}, {15, 15}, {20, 0}}, {{0, 0}, {15, 15}, {20, 0}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PathFindingManager::ReduceCollinearCorners(r.in), r.out);
}

TEST_F(PathFinderFixture, ObstaclesUseTheReducedOutlineAndRefuseInvalidShapes)
{
    LoadGrid();
    // Clockwise, with a collinear corner on the top edge: placed as a 4-corner shape.
    const std::vector<IntegerPoint2D> outline = {
        {9000, 9000}, {9000, 11000}, {10000, 11000}, {11000, 11000}, {11000, 9000}};
    Navigation::Obstacle* pObstacle = Manager().AddObstacleAt(5, outline.data(), false, 10000, 10000);
    ASSERT_NE(pObstacle, nullptr);
    // (10000, 11000) lies between (9000, 11000) and (11000, 11000), so 4 of the 5 corners remain.
    EXPECT_EQ(pObstacle->GetShapeCornerCount(), 4);
    EXPECT_TRUE(Set().GetPendingAddSet()->Includes(pObstacle));
    EXPECT_TRUE(Set().GetAllObstaclesSet()->Includes(pObstacle));

    // Refused: counter-clockwise, too few corners; nothing changes.
    const std::vector<IntegerPoint2D> ccw = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
    // Taken after the valid obstacle was added, so the comparison below detects any refused shape
    // that slipped into the set.
    const int before = Set().GetAllObstaclesSet()->Size();
    EXPECT_EQ(Manager().AddObstacle(ccw.data(), 4), nullptr);
    // The two entry points signal refusal differently: AddObstacle returns null, while
    // AddCombinedObstacle returns -1 because 0 is a valid slot.
    EXPECT_EQ(Manager().AddCombinedObstacle(4, ccw.data(), nullptr), -1);
    EXPECT_EQ(Manager().AddCombinedObstacle(2, outline.data(), nullptr), -1);
    EXPECT_FALSE(Manager().IsShapeValid(ccw.data(), 4));
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), before);
    // Refused polygons must not use up a slot; that is also why the triangle below receives slot
    // 0.
    EXPECT_EQ(Manager().GetShapeCombinator()->GetSlots().GetUsedCount(), 0);

    // The smallest combined obstacle: three corners.
    const std::vector<IntegerPoint2D> triangle = {{3000, 3000}, {3000, 4000}, {4000, 3000}};
    EXPECT_EQ(Manager().AddCombinedObstacle(3, triangle.data(), nullptr), 0);
    EXPECT_TRUE(Manager().IsShapeValid(triangle.data(), 3));
}

TEST_F(PathFinderFixture, SeparateObstaclesStayOutOfTheQueryContext)
{
    LoadGrid();
    const std::vector<IntegerPoint2D> s = Square(10000, 10000, 500);
    // The true argument makes the obstacle separate: it goes straight to the flagged set and skips
    // the pending one.
    Navigation::Obstacle* pObstacle = Manager().AddObstacleAt(4, s.data(), true, 10000, 10000);
    ASSERT_NE(pObstacle, nullptr);
    EXPECT_TRUE(Set().GetFlaggedSet()->Includes(pObstacle));
    EXPECT_FALSE(Set().GetPendingAddSet()->Includes(pObstacle));
    // Line queries do not see the flagged set because context A lacks it; context B is the one
    // that includes it.
    EXPECT_FALSE(Set().GetContextA()->IncludesSet(Set().GetFlaggedSet()));
    EXPECT_TRUE(Set().GetContextB()->IncludesSet(Set().GetFlaggedSet()));
    // The square covers 9500 to 10500 right on the tested line, so it would block if it were an
    // ordinary obstacle.
    EXPECT_FALSE(Blocked());
}

TEST_F(PathFinderFixture, QueriesOffTheMeshAndWithoutOne)
{
    const VisVector_cl input(123.7f, 456.2f, 9.0f);
    // No mesh is loaded yet, so the input comes back unchanged, fractions included.
    VisVector_cl out = Manager().GenerateRandomPositionLocally(input, 500);
    EXPECT_EQ(out.x, input.x);
    EXPECT_EQ(out.z, input.z);

    LoadGrid();
    // Marker values that show whether a query wrote to the hit position.
    VisVector_cl hit(7.0f, 8.0f, 9.0f);
    const int32_t agent = 0;
    // The start at x = -100 is off the mesh. This counts as a collision, but there is no meeting
    // point to report, so hit keeps its values.
    EXPECT_TRUE(Manager().TestLineCollision(hit, agent, -100, 500, 1000, 500));
    EXPECT_EQ(hit.x, 7.0f);
    EXPECT_EQ(hit.y, 8.0f);
    EXPECT_EQ(hit.z, 9.0f);
    EXPECT_FALSE(Manager().TestLineCollision(hit, agent, 1000, 500, 5000, 500));
    EXPECT_EQ(hit.x, 7.0f);

    // A blocking obstacle writes the hit where the line meets the blocking edge.
    AddSquare(10000, 10000, 500);
    // No tick has run since the square was added; an obstacle that is still pending already blocks
    // queries.
    EXPECT_TRUE(Manager().TestLineCollision(hit, agent, 1000, 10000, 19000, 10000));
    // The line comes from the left and meets the edge at 9500, moved outwards by the agent's
    // half-size, so the hit is where the agent's centre has to stop.
    EXPECT_EQ(hit.x, float(10000 - 500 - PathFindingManager::AGENT_HALF_SIZE));
    EXPECT_EQ(hit.y, 10000.0f);

    // Positions that are no finite numbers, or lie past 32 bits, are off the mesh; the last
    // float inside is converted.
    const Navigation::Mesh& mesh = *Manager().GetMesh();
    // Floats near 2^31 are coarse: 2147483648 is the first value above the int32 range, and
    // -2147483904 is the next float below -2^31, 256 further down.
    for (const float far : {NAN, INFINITY, -INFINITY, 2147483648.0f, -2147483904.0f})
    {
        EXPECT_LT(PathFindingManager::MeshPositionFor(mesh, far, 500.0f).m_iCell, 0) << far;
        EXPECT_LT(PathFindingManager::MeshPositionFor(mesh, 500.0f, far).m_iCell, 0) << far;
        EXPECT_FALSE(Manager().CanNavigate(agent, 1, 500.0f, 500.0f, far, 500.0f, true, false)) << far;
    }
    EXPECT_GE(PathFindingManager::MeshPositionFor(mesh, 500.9f, 500.0f).m_iCell, 0);
    EXPECT_EQ(500, PathFindingManager::MeshPositionFor(mesh, 500.9f, 500.0f).m_iX);
    // -2^31 is exactly representable as a float and still in range, so it is converted rather than
    // clamped.
    EXPECT_EQ(INT32_MIN, PathFindingManager::TruncateToInt32(-2147483648.0f));
    EXPECT_EQ(INT32_MIN, PathFindingManager::TruncateToInt32(-INFINITY));
    // The largest float below 2^31, which is 128 less; the next one up is clamped to INT32_MAX.
    EXPECT_EQ(2147483520, PathFindingManager::TruncateToInt32(2147483520.0f));
    EXPECT_EQ(INT32_MAX, PathFindingManager::TruncateToInt32(2147483648.0f));
    // Zero is also an ordinary coordinate on this grid, so MeshPositionFor cannot tell NaN from a
    // real position by this result alone.
    EXPECT_EQ(0, PathFindingManager::TruncateToInt32(NAN));
    VisVector_cl snapped;
    // Nothing is checked afterwards: the call only has to return when the distance is NaN.
    Manager().GetClosestUnobstructedPosition(snapped, agent, 1, VisVector_cl(500.0f, 500.0f, 0.0f), NAN);

    // Random positions follow the tick seed.
    Manager().SetNavigationRandomSeed(41);
    const VisVector_cl a = Manager().GenerateRandomPositionLocally(VisVector_cl(5000.9f, 5000.0f, 0.0f), 800);
    // The seed is set again so that both draws start from the same state. The inputs differ only
    // in the fraction of x, which is truncated, so the results must match.
    Manager().SetNavigationRandomSeed(41);
    const VisVector_cl b = Manager().GenerateRandomPositionLocally(VisVector_cl(5000.0f, 5000.0f, 0.0f), 800);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, 0.0f);
}

TEST_F(PathFinderFixture, ActorObstaclesBlockNoQuery)
{
    LoadGrid();
    std::unique_ptr<ActorAgent_s> pActor = Manager().PlaceActorObstacle(10000.9f, 10000.0f);
    ASSERT_NE(pActor, nullptr);
    EXPECT_EQ(pActor->m_iAgentIndex, 0);
    EXPECT_EQ(pActor->m_pObstacle->GetPosition().m_iX, 10000);
    // The actor stands on the tested line yet does not block it, and it is not counted among the
    // set's obstacles either.
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), 0);
    pActor->m_pObstacle->Destroy();
    // A position off the mesh gives null instead of an actor.
    EXPECT_EQ(Manager().PlaceActorObstacle(-5.0f, 100.0f), nullptr);
}

TEST_F(PathFinderFixture, ClosestUnobstructedPositionLeavesAnObstacle)
{
    LoadGrid();
    AddSquare(10000, 10000, 500);
    VisVector_cl out;
    const int32_t agent = 0;
    // The start is inside the square, 100 units below its top edge at 10500 and 500 from its left
    // and right edges, so the nearest way out is upwards.
    Manager().GetClosestUnobstructedPosition(out, agent, 0, VisVector_cl(10000.0f, 10400.0f, 0.0f), 2000.0f);
    EXPECT_EQ(out.y, float(10000 + 500 + PathFindingManager::AGENT_HALF_SIZE));
    // The query must give back any lock it took on the obstacle set, or later updates would be
    // held up.
    EXPECT_EQ(Set().GetLockCount(), 0);
}

TEST_F(PathFinderFixture, DebugDrawingRecordsEverySetInItsColour)
{
    struct Recorder : PathingRenderCallback
    {
        void DrawLine(int sx, int sy, int ex, int ey, int r, int g, int b, int a) override
        {
            lines.push_back({sx, sy, ex, ey, r, g, b, a});
        }
        std::vector<std::array<int, 8>> lines;
    } recorder;
    LoadGrid();
    AddSquare(5000, 5000, 100);
    const std::vector<IntegerPoint2D> s = Square(8000, 8000, 100);
    Manager().AddObstacleAt(4, s.data(), true, 8000, 8000);
    Manager().DebugRenderObstacles(recorder);
    // Two squares with four edges each.
    ASSERT_EQ(recorder.lines.size(), 8u);
    // The first edge runs from the first corner to the second, in the order Square() lists them.
    // Ordinary obstacles are red; separate ones, which start at index 4, are blue.
    EXPECT_EQ(recorder.lines[0], (std::array<int, 8>{4900, 4900, 4900, 5100, 255, 0, 0, 255}));
    EXPECT_EQ(recorder.lines[4], (std::array<int, 8>{7900, 7900, 7900, 8100, 0, 0, 255, 255}));
}

TEST_F(PathFinderFixture, CombinedObstaclesBecomeThinPieceObstacles)
{
    LoadGrid();
    // A covers 9500 to 10500 on both axes; B covers 9900 to 10900 in x and 9800 to 10800 in y, so
    // B hides A's upper right corner.
    const std::vector<IntegerPoint2D> a = Square(10000, 10000, 500), b = Square(10400, 10300, 500);
    // One flag for each edge of the polygon; passing null, as for A, makes every edge an ordinary
    // obstacle.
    const uint8_t separate[] = {1, 1, 1, 1};
    const int32_t slotA = Manager().AddCombinedObstacle(4, a.data(), nullptr);
    EXPECT_EQ(Set().GetPendingAddSet()->Size(), 4);
    EXPECT_TRUE(Blocked());
    EXPECT_EQ(Manager().AddCombinedObstacle(4, b.data(), separate), 1);
    // A's top and right edges are cut (their old pieces, still pending, go at once); its left
    // and bottom pieces stay. B's four visible pieces are separate.
    EXPECT_EQ(Set().GetPendingAddSet()->Size(), 4);
    // A's top edge shrinks to x 9500 to 9900 and its right edge to y 9500 to 9800. These two new
    // pieces and the two untouched ones make the 4 pending, and B's 4 flagged pieces bring the
    // total to 8.
    EXPECT_EQ(Set().GetFlaggedSet()->Size(), 4);
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), 8);
    EXPECT_TRUE(Manager().GetRemovalFlag());

    // The tick at a multiple of 400 starts the update, and the following tick is when its result
    // is in front. The same pair is repeated below with 800 and 900.
    Manager().Tick(400);
    Manager().Tick(500); // A's pieces are in front now
    // With A gone, nothing hides B's edges any more, so its pieces are replaced by longer ones
    // while their number stays 4.
    Manager().GetShapeCombinator()->RemovePolygon(slotA);
    EXPECT_EQ(Set().GetPendingRemovalSet()->Size(), 4) << "front pieces leave at the following exchange";
    EXPECT_EQ(Set().GetFlaggedSet()->Size(), 4) << "B's separate pieces changed at once";
    // A's pieces are only marked for removal and keep blocking until the exchange.
    EXPECT_TRUE(Blocked());
    Manager().Tick(800);
    Manager().Tick(900);
    EXPECT_FALSE(Blocked()) << "only separate pieces are left";
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), 4);
}

TEST_F(PathFinderFixture, BundledMapBringsItsMeshInsideTheMapFile)
{
    Nimbral::FileManager::Instance().SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
    Nimbral::FileManager::Instance().AddArchiveExtension(".trmap");
    Nimbral::GameManager::Instance().SetCurrentMapName("castle");
    VisLogCapture log;
    Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(12800.0f, 12800.0f));
    // Reset before the checks, since the name lives in a singleton and a failing assertion would
    // leave the test early.
    Nimbral::GameManager::Instance().SetCurrentMapName("");
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u) << "world.tok is read from inside the map archive";
    // The fallback grid would be cut to 6 whole cells of 2000, that is 12000, so 12800 can only
    // come from the stored mesh.
    EXPECT_EQ(Manager().GetMesh()->GetBounds().m_iMaxX, 12800);
    ASSERT_TRUE(Manager().IsNavMeshLoaded());
    // The deep river is left out; the ford in the middle is walkable.
    EXPECT_LT(Manager().GetMesh()->PositionFor(1000, 6925).m_iCell, 0);
    EXPECT_GE(Manager().GetMesh()->PositionFor(6400, 7281).m_iCell, 0);
    EXPECT_GE(Manager().GetMesh()->PositionFor(3200, 2600).m_iCell, 0);
}

// The save-game record without a mesh: version 2, an empty formation-order list, the update
// interval, the removal flag and no agents. A record naming orders cannot be restored and fails
// the load; a version of 0 or less carries nothing more; version 1 ends after the orders.
TEST_F(PathFinderFixture, SaveRecordIsAVersionAndAnEmptyOrderList)
{
    VArchive out;
    // A fresh archive already holds a header, which is left out of the comparison and reused below
    // to build readable input.
    const size_t iHeader = out.GetBuffer().size();
    Manager().Serialize(out);
    const std::vector<uint8_t> written = out.GetBuffer();
    // Seventeen bytes, low byte first: four each for version, order count and interval, one for
    // the removal flag and four for the agent count.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + std::ptrdiff_t(iHeader), written.end()),
              (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    struct Row
    {
        std::vector<uint8_t> m_Bytes;
        bool m_bFails;
        // Each row ends in an extra byte 7 standing for the next record. One byte left means that
        // the reader stopped exactly at the end of its own record; the value is not checked for
        // failing rows.
        size_t m_iLeft; // bytes the record leaves for the next one
        const char* m_szWarning; // the warning a refused count gives, or none
    };
    // An order count is followed by that many order references: a count of 1 followed by no
    // order fails; a negative count is refused with its warning.
    const Row rows[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0, 7}, false, 1, nullptr},
        {{1, 0, 0, 0, 1, 0, 0, 0, 7}, true, 1, nullptr},
        {{2, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0, 7}, false, 1, nullptr},
        {{2, 0, 0, 0, 1, 0, 0, 0, 7}, true, 1, nullptr},
        {{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7}, true, 1,
         "PathFindingManager::Serialize : -1 formation orders cannot be restored"},
        {{0, 0, 0, 0, 7}, false, 1, nullptr},
        {{0xFF, 0xFF, 0xFF, 0xFF, 7}, false, 1, nullptr},
    };
    for (const Row& row : rows)
    {
        VisLogCapture log;
        std::vector<uint8_t> bytes(written.begin(), written.begin() + std::ptrdiff_t(iHeader));
        bytes.insert(bytes.end(), row.m_Bytes.begin(), row.m_Bytes.end());
        VArchive in(bytes);
        Manager().Serialize(in);
        // Index 4 exists in every row, as the shortest ones have five bytes.
        EXPECT_EQ(in.IsFailed(), row.m_bFails) << int(row.m_Bytes[0]) << int(row.m_Bytes[4]);
        if (row.m_szWarning)
        {
            EXPECT_TRUE(log.Contains(row.m_szWarning));
        }
        if (!row.m_bFails)
        {
            EXPECT_EQ(in.GetBytesLeft(), row.m_iLeft);
        }
        // This holds for the failing rows too: a refused record must not leave partly restored
        // orders behind.
        EXPECT_TRUE(Manager().GetActiveOrders().empty());
    }
}
