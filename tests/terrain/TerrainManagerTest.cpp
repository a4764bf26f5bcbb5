/*
 * Drives the one shared terrain manager through world loads and unloads over small heightfields
 * and checks what it derives from them. A test installs an engine terrain and then calls the
 * manager's load hook, which works out the map's bounds, grid size, height range and layers. Edits
 * go in through the manager and are read back from the engine terrain's samples. Since the manager
 * and the engine's terrain outlive a test, the fixture unloads both afterwards. Expected numbers
 * come from a ramp or a flat field, so they can be worked out by hand.
 */
#include "TerrainWorld.h"

#include "grid/ContextLayer.h"
#include "grid/ChannelLayer.h"
#include "nimbral/Camera.h"
#include "nimbral/FrameworkCallbacks.h"
#include "grid/HeightLayer.h"
#include "grid/Location.h"
#include "framework/LibraryStartup.h"
#include "vision/VType.h"
#include "nimbral/OrientedBoundingBox.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Heights rise 10 per sample along x and 1 per sample along y.
float Ramp(int x, int y)
{
    return static_cast<float>(x * 10 + y);
}

// The manager is a singleton, so whatever a test loads or records stays in it until TearDown has
// run the unload hooks. A test may therefore stop early on a failed ASSERT without leaving its
// world to the next one.
class TerrainManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Vision::GetTypeManager().RegisterModule(&g_TorvaneModule); }
    void TearDown() override
    {
        // The manager lets go of its layers and terrain info while the engine terrain is still
        // installed, and only then is the terrain removed. The hooks also run after tests that
        // loaded nothing, so they have to cope with an empty manager.
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
    }
    TerrainManager& terrain = TerrainManager::sm_singleton;
};

// Writes its name into a list shared by several listeners, so the order of the entries is the
// order in which the callbacks fired. It keeps a reference and a bare pointer: both the list and
// the name must outlive it.
class OrderListener : public IVisCallbackHandler_cl
{
public:
    OrderListener(std::vector<std::string>& order, const char* szName) : m_Order(order), m_szName(szName) {}
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { m_Order.push_back(m_szName); }
    std::vector<std::string>& m_Order;
    const char* m_szName;
};
} // namespace

TEST_F(TerrainManagerTest, NothingHappensWithoutTerrain)
{
    EXPECT_FALSE(terrain.OnAfterWorldLoaded(true));
    EXPECT_FALSE(terrain.IsLoaded());
    EXPECT_EQ(terrain.GetLogicLayer(), nullptr);
    // The empty range is inverted, minimum above maximum, so the first height folded in replaces
    // both ends.
    EXPECT_EQ(terrain.GetMinHeight(), FLT_MAX);
    EXPECT_EQ(terrain.GetMaxHeight(), -FLT_MAX);
    EXPECT_EQ(terrain.GetHeightAtPosition(VisVector_cl(10.0f, 10.0f, 0.0f)), 0.0f);
    // Both vectors start at (1, 1, 1), so a zero hit afterwards proves that the failed trace wrote
    // to it.
    VisVector_cl hit(1, 1, 1), normal(1, 1, 1);
    EXPECT_FALSE(terrain.TraceLine(VisVector_cl(0, 0, 100), VisVector_cl(0, 0, -100), hit, normal));
    EXPECT_EQ(hit, VisVector_cl());
}

// Cells are 200 units wide when the map's side divides evenly by 200: 4 * 6400 = 25600 gives 128
// cells a side, 16384 in all. 4 * 6375 = 25500 would give 127.5, so 256 cells of 100 units stay in
// force. Location's sizes are static and survive a world, which is what the repeated first case is
// about.
TEST_F(TerrainManagerTest, GridSizeFollowsTheExtentOnlyForWholeMultiplesOf200)
{
    struct Case
    {
        float m_fSectorSize;
        float m_fSize;
        int m_iDimension;
        uint32_t m_iArea;
    };
    // 4 sectors: 25 600 units fixes the grid; 25 500 leaves the load-time defaults, also after a
    // world whose grid was fixed, whose height range is forgotten with it.
    for (const Case& c : {Case{6375.0f, 100.0f, 256, 65536u}, Case{6400.0f, 200.0f, 128, 16384u},
                          Case{6375.0f, 100.0f, 256, 65536u}})
    {
        // Checked before loading, so the second and third pass show that the previous world's
        // range was dropped on unload.
        EXPECT_EQ(terrain.GetMinHeight(), FLT_MAX);
        EXPECT_EQ(terrain.GetMaxHeight(), -FLT_MAX);
        // The terrain has to be installed before the hook runs, because the grid is chosen from
        // its extent.
        VTerrainManager::GlobalManager().SetTerrain(TerrainTest::MakeTerrain(c.m_fSectorSize, Ramp));
        ASSERT_TRUE(terrain.OnAfterWorldLoaded(false));
        EXPECT_EQ(Location::SIZE, c.m_fSize);
        EXPECT_EQ(Location::DIMENSION, c.m_iDimension);
        EXPECT_EQ(Location::AREA, c.m_iArea);
        EXPECT_EQ(terrain.GetHeightLayer()->GetCells().size(), c.m_iArea);
        EXPECT_EQ(terrain.GetMax().x - terrain.GetMin().x, 4.0f * c.m_fSectorSize);
        terrain.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        terrain.OnAfterWorldUnloaded();
    }
}

TEST_F(TerrainManagerTest, WorldLoadRecordsBoundsHeightRangeAndLayers)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // False means that this call loaded nothing, not that the manager is unloaded, as the next
    // line shows.
    EXPECT_FALSE(terrain.OnAfterWorldLoaded(false)) << "a second load while loaded changes nothing";
    EXPECT_TRUE(terrain.IsLoaded());
    EXPECT_FALSE(terrain.IsLoading());
    EXPECT_EQ(terrain.GetMin(), VVertex2f(0.0f, 0.0f));
    EXPECT_EQ(terrain.GetMax(), VVertex2f(25600.0f, 25600.0f));
    // The centre is half the extent in x and y. Its z stays 0, although the ramp is 640 + 64 = 704
    // high there.
    EXPECT_EQ(terrain.GetTerrainCentre(), VisVector_cl(12800.0f, 12800.0f, 0.0f));
    // Cell centres sit half a sample in: cell (0, 0) reads 5 + 0.5, cell (127, 127) 1275 + 127.5.
    EXPECT_FLOAT_EQ(terrain.GetMinHeight(), 5.5f);
    // The range is taken at cell centres and not at samples, so it is narrower than the ramp's own
    // 0 to 1408.
    EXPECT_FLOAT_EQ(terrain.GetMaxHeight(), 1402.5f);
    for (int slot = 0; slot < TerrainManager::LAYER_COUNT; ++slot)
    {
        Layer* layer = terrain.GetLayer(static_cast<TerrainManager::Layer_e>(slot));
        ASSERT_NE(layer, nullptr) << slot;
        EXPECT_TRUE(layer->IsInitialized()) << slot;
    }
    const TerrainManager::TerrainInfo* info = terrain.GetTerrainInfo();
    ASSERT_NE(info, nullptr);
    // 4 sectors of 4 tiles make 16 tiles; 128 cells / 16 and 128 samples / 16 are both 8 a tile,
    // hence one sample a cell.
    EXPECT_EQ(info->m_iTilesAcrossX, 16);
    EXPECT_EQ(info->m_iCellsPerTileX, 8);
    EXPECT_EQ(info->m_iHeightSamplesPerTileX, 8);
    EXPECT_EQ(info->m_iHeightSamplesPerCellX, 1);
    EXPECT_EQ(info->m_iHeightSamplesAcrossX, 128);
    EXPECT_FLOAT_EQ(info->m_fCellsPerHeightSampleX, 1.0f);

    terrain.OnBeforeWorldUnloaded();
    // The first unload hook alone empties the manager. Code that runs after it must expect null
    // for the terrain info and the layers.
    EXPECT_FALSE(terrain.IsLoaded());
    EXPECT_EQ(terrain.GetMax(), VVertex2f());
    EXPECT_EQ(terrain.GetTerrainInfo(), nullptr);
    for (int slot = 0; slot < TerrainManager::LAYER_COUNT; ++slot)
        EXPECT_EQ(terrain.GetLayer(static_cast<TerrainManager::Layer_e>(slot)), nullptr);
}

// The first ten layers are released in the reverse of their creation, so a layer goes before those
// created ahead of it. The occupancy layer is the exception and comes last in both lists.
TEST_F(TerrainManagerTest, LayersAreCreatedAndDeInitialisedInTheirOrders)
{
    using L = TerrainManager;
    // Names are read from the live layers, so this works only while a world is loaded; after
    // unloading, GetLayer returns null.
    auto namesOf = [this](std::initializer_list<L::Layer_e> slots) {
        std::vector<std::string> names;
        for (L::Layer_e slot : slots)
            names.push_back(terrain.GetLayer(slot)->GetName());
        return names;
    };
    Vision::SetStepTraceEnabled(true);
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // A copy, because the trace is started afresh further down.
    const std::vector<std::string> created = Vision::GetStepTrace();
    EXPECT_EQ(namesOf({L::LAYER_ESTATE, L::LAYER_LOGIC, L::LAYER_CONTEXT, L::LAYER_SPREAD, L::LAYER_ENTITY,
                       L::LAYER_HEIGHT, L::LAYER_CHANNEL, L::LAYER_TEMP, L::LAYER_DEBUG, L::LAYER_SHROUD,
                       L::LAYER_OCCUPANCY}),
              created);
    // Built before the unload hook runs, since the layers whose names it needs are gone
    // afterwards.
    const std::vector<std::string> expectedRelease =
        namesOf({L::LAYER_SHROUD, L::LAYER_DEBUG, L::LAYER_TEMP, L::LAYER_CHANNEL, L::LAYER_HEIGHT, L::LAYER_ENTITY,
                 L::LAYER_SPREAD, L::LAYER_CONTEXT, L::LAYER_LOGIC, L::LAYER_ESTATE, L::LAYER_OCCUPANCY});
    Vision::SetStepTraceEnabled(true); // a new trace
    terrain.OnBeforeWorldUnloaded();
    EXPECT_EQ(expectedRelease, Vision::GetStepTrace());
    // Tracing is a global switch and would otherwise stay on for later tests.
    Vision::SetStepTraceEnabled(false);
}

TEST_F(TerrainManagerTest, TickDispatchesLayersInTheFixedOrder)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    struct Slot
    {
        TerrainManager::Layer_e m_eSlot;
        const char* m_szName;
    };
    // This is the expected dispatch order backwards, with the spread layer added. If dispatch
    // followed the order of edits or of registration, the recorded list would come out reversed.
    const Slot slots[] = {{TerrainManager::LAYER_OCCUPANCY, "Occupancy"}, {TerrainManager::LAYER_SHROUD, "Shroud"},
                          {TerrainManager::LAYER_DEBUG, "Debug"},         {TerrainManager::LAYER_TEMP, "Temp"},
                          {TerrainManager::LAYER_HEIGHT, "Height"},       {TerrainManager::LAYER_ENTITY, "Entity"},
                          {TerrainManager::LAYER_SPREAD, "Spread"},       {TerrainManager::LAYER_ESTATE, "Estate"},
                          {TerrainManager::LAYER_CONTEXT, "Context"}};
    std::vector<std::string> order;
    // Callbacks are registered by address. Held by unique_ptr, the listeners stay where they are
    // when the vector grows.
    std::vector<std::unique_ptr<OrderListener>> listeners;
    for (const Slot& slot : slots)
    {
        Layer* layer = terrain.GetLayer(slot.m_eSlot);
        listeners.push_back(std::make_unique<OrderListener>(order, slot.m_szName));
        layer->GetChangeCallback().RegisterCallback(listeners.back().get());
        layer->Set(Location(3, 3), 1, true, true);
    }
    // The manager listens for one tick and is taken off again, because the callback list is global
    // and would go on calling it in later tests.
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&terrain);
    Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&terrain);
    const std::vector<std::string> expected = {"Context", "Estate", "Entity", "Height", "Temp", "Debug", "Shroud",
                                               "Occupancy"};
    EXPECT_EQ(order, expected) << "the spread layer is never dispatched";
}

TEST_F(TerrainManagerTest, HeightsNormalsAndTracesOverAKnownField)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    struct Case
    {
        float x, y, h;
    };
    // Samples every 200 units: on samples exactly, between them bilinear.
    for (const Case& c : {Case{0, 0, 0}, Case{200, 0, 10}, Case{0, 200, 1}, Case{2000, 600, 103},
                          Case{300, 0, 15}, Case{300, 300, 16.5f}, Case{25600, 25600, 1408}, Case{-500, 0, 0}})
        EXPECT_FLOAT_EQ(terrain.GetHeightAtPosition(VisVector_cl(c.x, c.y, 999.0f)), c.h) << c.x << ", " << c.y;

    // The ramp climbs 10 / 200 = 0.05 along x and 1 / 200 = 0.005 along y, and a surface normal is
    // (-dh/dx, -dh/dy, 1) scaled to length 1. The slope is the same all over the ramp, so the
    // position does not matter.
    VisVector_cl expectedNormal(-0.05f, -0.005f, 1.0f);
    expectedNormal.Normalize();
    const VisVector_cl normal = terrain.GetNormalAtPosition(VisVector_cl(1234.0f, 4321.0f, 0.0f));
    EXPECT_NEAR(normal.x, expectedNormal.x, 1e-6f);
    EXPECT_NEAR(normal.y, expectedNormal.y, 1e-6f);
    EXPECT_NEAR(normal.z, expectedNormal.z, 1e-6f);

    VisVector_cl hit, hitNormal;
    ASSERT_TRUE(terrain.TraceLine(VisVector_cl(300, 300, 5000), VisVector_cl(300, 300, -5000), hit, hitNormal));
    EXPECT_FLOAT_EQ(hit.z, 16.5f);
    EXPECT_FLOAT_EQ(hit.x, 300.0f);
    // A slanted ray from above meets the surface where its height equals the terrain's.
    ASSERT_TRUE(terrain.TraceLine(VisVector_cl(1000, 1000, 2000), VisVector_cl(9000, 1000, -2000), hit, hitNormal));
    // The ray follows z = 2000 - (x - 1000) / 2, and the ground along y = 1000 is x / 20 + 5 high.
    // They meet near x = 4536, z = 232. One check puts the hit on the surface, the other on the
    // ray.
    EXPECT_NEAR(hit.z, terrain.GetHeightAtPosition(hit), 1e-3f);
    EXPECT_NEAR(hit.z, 2000.0f - (hit.x - 1000.0f) * 0.5f, 0.5f);
    // A ray that stays above misses and reports zero vectors.
    EXPECT_FALSE(terrain.TraceLine(VisVector_cl(0, 0, 5000), VisVector_cl(25000, 0, 5000), hit, hitNormal));
    // The previous trace left its hit in here, so the zeros come from this call.
    EXPECT_EQ(hit, VisVector_cl());
}

// The mouse trace goes through the sectors that UpdateVisibleSectors has collected, and without a
// hit it leaves the result alone. A caller must therefore fill in the result's starting distance
// itself.
TEST_F(TerrainManagerTest, MouseTracesSeeOnlyVisibleSectorsAndKeepTheNearest)
{
    ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    const VisVector_cl origin(3200, 3200, 1000);
    const VisVector_cl down(0, 0, -1);
    VisTraceLineInfo_t result;
    // A trace cannot return a negative distance, so a write would show.
    result.distance = -7.0f;
    terrain.TraceLineFromMouseClosest(100000.0f, result, origin, down);
    EXPECT_EQ(result.distance, -7.0f) << "no frame has collected visible sectors yet";

    Nimbral::Camera camera;
    camera.SetActive(true);
    terrain.UpdateVisibleSectors(&camera);
    // The camera collects the whole map, 4 * 4 sectors.
    EXPECT_EQ(terrain.GetVisibleTerrainSectors().size(), 16u);
    terrain.TraceLineFromMouseClosest(100000.0f, result, origin, down);
    EXPECT_TRUE(result.detected);
    EXPECT_FLOAT_EQ(result.distance, 1000.0f);
    EXPECT_EQ(result.touchPoint, VisVector_cl(3200, 3200, 0));
    // Shorter than the distance to the ground: untouched.
    VisTraceLineInfo_t untouched;
    untouched.distance = -1.0f;
    // The first argument is the reach of the ray: 500 ends halfway to the ground.
    terrain.TraceLineFromMouseClosest(500.0f, untouched, origin, down);
    EXPECT_EQ(untouched.distance, -1.0f);
}

TEST_F(TerrainManagerTest, AreaEditsAndReads)
{
    ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    // An area includes its first location and excludes its last. With one sample a cell, this one
    // covers the samples x 10..13 and y 10..11.
    const Area area(Location(10, 10), Location(14, 12));
    TerrainManager::CornerHeightSamples corners;
    // Corners are numbered with x running first: 0 and 1 lie at the low y, 2 and 3 at the high y.
    // Here the height goes from 0 to 10 along x and is constant along y.
    corners.m_fHeights[0] = 0.0f;
    corners.m_fHeights[1] = 10.0f;
    corners.m_fHeights[2] = 0.0f;
    corners.m_fHeights[3] = 10.0f;
    ASSERT_TRUE(terrain.SetHeightInArea(area, corners));
    VEditableTerrain* engine = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    // The span is divided by the four columns, 10 / 4 = 2.5 a step, so the full 10 would be
    // reached at column 14, outside the area.
    const float firstRow[] = {0.0f, 2.5f, 5.0f, 7.5f};
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ(engine->GetHeightSample(10 + j, 10), firstRow[j]);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(14, 10), 0.0f) << "the far column is not part of the block";

    float lo = 0, hi = 0;
    // (0 + 2.5 + 5 + 7.5) / 4 = 3.75 in both rows. The maximum is 7.5 because the corner height of
    // 10 was never written.
    EXPECT_FLOAT_EQ(terrain.GetAverageHeightInArea(area, &lo, &hi), 3.75f);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 7.5f);
    // Relative by 0 flattens to the area's own average.
    ASSERT_TRUE(terrain.SetHeightInArea(area, 0.0f, false));
    EXPECT_FLOAT_EQ(engine->GetHeightSample(10, 10), 3.75f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(13, 11), 3.75f);

    // Raise-only edges never lower and never write the far corner.
    engine->SetHeightSample(10, 10, 50.0f);
    // Unlike a block, the edge reaches the end row and column, so (14, 11) and (12, 12) are
    // written. The higher of old and new height stays: 50 is kept, while 3.75 and 0 become 20.
    ASSERT_TRUE(terrain.SetHeightOnEdgeOfArea(area, 20.0f, TerrainManager::HCC_RAISE_ONLY));
    EXPECT_FLOAT_EQ(engine->GetHeightSample(10, 10), 50.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(11, 10), 20.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(14, 11), 20.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(12, 12), 20.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(14, 12), 0.0f);

    EXPECT_EQ(terrain.GetCentreHeightAtLocation(Location::INVALID), 0.0f);
    // Locations count from 0, so DIMENSION is the first column off the grid.
    EXPECT_EQ(terrain.GetCentreHeightAtLocation(Location(Location::DIMENSION, 0)), 0.0f);
    // An area reaching past the map is clamped first.
    EXPECT_TRUE(terrain.SetHeightInArea(Area(Location(126, 126), Location(300, 300)), 9.0f, true));
    EXPECT_FLOAT_EQ(engine->GetHeightSample(127, 127), 9.0f);
}

// A world of 12 800 units: 64 x 64 cells over 128 x 128 samples, two samples each way per cell,
// so a cell's sides and a block's corners are samples of their own. Its sides are read also on
// a terrain of 128 x 256 samples (two across a cell, four along it), where a side that took the
// other axis's count would read the wrong samples.
TEST_F(TerrainManagerTest, CellSidesAndAreaCornersReadTheirOwnSamples)
{
    // Cell (3, 5) holds the samples x 6..7 and y 10..11, or y 20..23 with four along y.
    struct Case
    {
        int m_iSamplesY; // a sector's samples along y
        TerrainManager::Side_e m_eSide;
        float m_fAverage, m_fMin, m_fMax;
    };
    // Matches no case, so the first pass loads a world. After that one is built only when the
    // sample count changes. The group with 32 samples must stay last, because the corner checks
    // after the loop read the world it leaves behind.
    int iLoaded = 0;
    // With 64, the low-x side is x = 6 over y 20..23: heights 80 to 83, mean 81.5. The low-y side
    // has just two samples, 80 and 90. With 32, the low-x side is 70 and 71.
    for (const Case& c : {Case{64, TerrainManager::SIDE_MIN_X, 81.5f, 80.0f, 83.0f},
                          Case{64, TerrainManager::SIDE_MAX_X, 91.5f, 90.0f, 93.0f},
                          Case{64, TerrainManager::SIDE_MIN_Y, 85.0f, 80.0f, 90.0f},
                          Case{64, TerrainManager::SIDE_MAX_Y, 88.0f, 83.0f, 93.0f},
                          Case{32, TerrainManager::SIDE_MIN_X, 70.5f, 70.0f, 71.0f},
                          Case{32, TerrainManager::SIDE_MAX_X, 80.5f, 80.0f, 81.0f},
                          Case{32, TerrainManager::SIDE_MIN_Y, 75.0f, 70.0f, 80.0f},
                          Case{32, TerrainManager::SIDE_MAX_Y, 76.0f, 71.0f, 81.0f}})
    {
        SCOPED_TRACE(std::to_string(c.m_iSamplesY) + " side " + std::to_string(static_cast<int>(c.m_eSide)));
        if (c.m_iSamplesY != iLoaded)
        {
            terrain.OnBeforeWorldUnloaded();
            VTerrainManager::GlobalManager().RemoveAllTerrains();
            terrain.OnAfterWorldUnloaded();
            VTerrainManager::GlobalManager().SetTerrain(TerrainTest::MakeTerrain(3200.0f, Ramp, c.m_iSamplesY));
            ASSERT_TRUE(terrain.OnAfterWorldLoaded(false));
            ASSERT_EQ(Location::DIMENSION, 64);
            ASSERT_EQ(terrain.GetTerrainInfo()->m_iHeightSamplesPerCellX, 2);
            // A sector spans 3200 / 200 = 16 cells, so 64 samples give 4 a cell and 32 give 2.
            ASSERT_EQ(terrain.GetTerrainInfo()->m_iHeightSamplesPerCellY, c.m_iSamplesY / 16);
            iLoaded = c.m_iSamplesY;
        }
        // The ramp has no negative heights, so -1 marks an output that was not written.
        float lo = -1.0f, hi = -1.0f;
        EXPECT_FLOAT_EQ(terrain.GetAverageHeightOnSideOfLocation(Location(3, 5), c.m_eSide, &lo, &hi),
                        c.m_fAverage);
        EXPECT_FLOAT_EQ(lo, c.m_fMin);
        EXPECT_FLOAT_EQ(hi, c.m_fMax);
    }
    float lo = -1.0f, hi = -1.0f;
    EXPECT_EQ(terrain.GetAverageHeightOnSideOfLocation(Location(64, 5), TerrainManager::SIDE_MIN_X, &lo, &hi),
              0.0f);
    EXPECT_EQ(lo, -1.0f) << "a cell off the grid: untouched";
    EXPECT_EQ(hi, -1.0f);

    // Cells x 3..4, y 5: the block of samples x 6..9, y 10..11.
    TerrainManager::CornerHeightSamples corners;
    terrain.GetCornerHeightsInArea(Area(Location(3, 5), Location(5, 6)), corners);
    // Corner 1 is sample (9, 10), 90 + 10 = 100, and corner 2 is (6, 11), 60 + 11 = 71.
    EXPECT_FLOAT_EQ(corners.m_fHeights[0], 70.0f);
    EXPECT_FLOAT_EQ(corners.m_fHeights[1], 100.0f);
    EXPECT_FLOAT_EQ(corners.m_fHeights[2], 71.0f);
    EXPECT_FLOAT_EQ(corners.m_fHeights[3], 101.0f);

    // A terrain of fewer samples than the grid was laid out for refuses the far blocks: read as
    // nothing, with the terrain's warning, the answers untouched.
    VSmartPtr<VEditableTerrain> spLoaded = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    VTerrainConfig small;
    small.m_iSectorCount[0] = small.m_iSectorCount[1] = 1;
    small.m_vSectorSize[0] = small.m_vSectorSize[1] = 3200.0f;
    small.m_iHeightSamplesPerSector[0] = small.m_iHeightSamplesPerSector[1] = 32;
    small.m_iTilesPerSector[0] = small.m_iTilesPerSector[1] = 4;
    VTerrainManager::GlobalManager().SetTerrain(VEditableTerrain::Create(small));
    VisLogCapture log;
    EXPECT_EQ(
        terrain.GetAverageHeightOnSideOfLocation(Location(40, 40), TerrainManager::SIDE_MIN_X, &lo, &hi),
        0.0f);
    EXPECT_EQ(terrain.GetAverageHeightInArea(Area(Location(40, 40), Location(42, 42)), &lo, &hi), 0.0f);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, -1.0f);
    TerrainManager::CornerHeightSamples untouched;
    untouched.m_fHeights[3] = -1.0f;
    terrain.GetCornerHeightsInArea(Area(Location(40, 40), Location(42, 42)), untouched);
    EXPECT_EQ(untouched.m_fHeights[3], -1.0f);
    // One warning for each of the three refused reads.
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning).size(), 3u);
    VTerrainManager::GlobalManager().SetTerrain(spLoaded);
}

// A box turned 45 degrees about (5000, 5000), 1200 long and 400 wide: its bounds hold the
// samples 22..27 each way, of which the walk visits 22..26, and only those inside the box count.
TEST_F(TerrainManagerTest, AnOrientedBoxWritesAndReadsOnlyTheSamplesInsideIt)
{
    ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 5.0f; }));
    // Sine and cosine of 45 degrees, so the box's axes have length 1. The sizes passed with them
    // are halves: 600 for a length of 1200.
    const float s = std::sqrt(0.5f);
    const VisVector_cl axes[3] = {VisVector_cl(s, s, 0.0f), VisVector_cl(-s, s, 0.0f),
                                  VisVector_cl(0.0f, 0.0f, 1.0f)};
    Nimbral::OrientedBoundingBox box(VisVector_cl(5000.0f, 5000.0f, 0.0f), axes,
                                     VisVector_cl(600.0f, 200.0f, 100.0f));
    float lo = 0.0f, hi = 0.0f;
    terrain.GetTerrainMinMaxInOBB(box, lo, hi);
    EXPECT_FLOAT_EQ(lo, 5.0f);
    EXPECT_FLOAT_EQ(hi, 5.0f);

    terrain.SetTerrainHeightInOBB(box, 77.0f);
    VEditableTerrain* engine = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    // The long axis runs along x = y, so stepping both indices together walks down the middle of
    // the box.
    for (int i = 23; i <= 26; ++i)
        EXPECT_FLOAT_EQ(engine->GetHeightSample(i, i), 77.0f) << i << " along the box";
    EXPECT_FLOAT_EQ(engine->GetHeightSample(22, 22), 5.0f) << "beyond its end";
    // This sample lies about 566 units off the long axis, past the half width of 200, yet within
    // the walked bounds. A test against the bounds alone would have written it.
    EXPECT_FLOAT_EQ(engine->GetHeightSample(26, 22), 5.0f) << "beside it";
    EXPECT_FLOAT_EQ(engine->GetHeightSample(22, 26), 5.0f) << "beside it";
    EXPECT_FLOAT_EQ(engine->GetHeightSample(27, 27), 5.0f) << "the bounds' far samples are not walked";

    // Unturned, 600 square about (5000, 5000): its bounds hold the samples 23..26 each way, whose
    // far row and column are not walked.
    const VisVector_cl straight[3] = {VisVector_cl(1.0f, 0.0f, 0.0f), VisVector_cl(0.0f, 1.0f, 0.0f),
                                      VisVector_cl(0.0f, 0.0f, 1.0f)};
    Nimbral::OrientedBoundingBox square(VisVector_cl(5000.0f, 5000.0f, 0.0f), straight,
                                        VisVector_cl(300.0f, 300.0f, 100.0f));
    terrain.SetTerrainHeightInOBB(square, 9.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(23, 23), 9.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(25, 25), 9.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(26, 24), 5.0f) << "the far column";
    EXPECT_FLOAT_EQ(engine->GetHeightSample(24, 26), 5.0f) << "the far row";

    // A box off the terrain's samples reads nothing.
    box.SetCenter(VisVector_cl(-5000.0f, -5000.0f, 0.0f));
    // The earlier results of 5 are replaced by the inverted empty range, so a caller has to check
    // for lo > hi before using them.
    terrain.GetTerrainMinMaxInOBB(box, lo, hi);
    EXPECT_EQ(lo, FLT_MAX);
    EXPECT_EQ(hi, -FLT_MAX);
}

TEST_F(TerrainManagerTest, WithoutTerrainInfoTheAreaOperationsWarn)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // A world whose info is gone (as after a layout with more tiles than cells).
    terrain.OnBeforeWorldUnloaded();
    // Opened after the unload, so it captures just the two area calls. The engine terrain is still
    // installed; what they lack is the terrain info.
    VisLogCapture log;
    EXPECT_FALSE(terrain.SetHeightInArea(Area(Location(1, 1), Location(2, 2)), 1.0f, true));
    EXPECT_EQ(terrain.GetAverageHeightInArea(Area(Location(1, 1), Location(2, 2))), 0.0f);
    EXPECT_TRUE(log.Contains("ERROR: TerrainManager::SetHeightInArea - Terrain information could not be retrieved."));
    EXPECT_TRUE(
        log.Contains("ERROR: TerrainManager::GetAverageHeightAtLocation - Terrain information could not be retrieved."));
}

TEST_F(TerrainManagerTest, RecordedEditsAreSavedAndReappliedAfterLoading)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // 410 / 200 and 610 / 200 lead to sample (2, 3). The box below runs from sample 5 to 8 along x
    // and 5 to 7 along y with the far ones left out, so it is recorded as start (5, 5), size 3 by
    // 2.
    terrain.SetTerrainHeightAtPoint(VisVector_cl(410.0f, 610.0f, 0.0f), 777.0f);
    VisBoundingBox_cl box(VisVector_cl(1000, 1000, 0), VisVector_cl(1600, 1400, 0));
    terrain.SetTerrainHeightInAABB(box, -50.0f);
    terrain.ModifyTerrain(TerrainModification(2, 3, 1, 1, 5.0f)); // made after, wins
    // The two edits of sample (2, 3) are not merged. The list keeps the order they were made in,
    // and replaying it in that order leaves 5 and not 777.
    ASSERT_EQ(terrain.GetTerrainModifications().size(), 3u);
    EXPECT_EQ(terrain.GetTerrainModifications()[0], TerrainModification(2, 3, 1, 1, 777.0f));
    EXPECT_EQ(terrain.GetTerrainModifications()[1], TerrainModification(5, 5, 3, 2, -50.0f));
    // Set straight in the layer, to tell a layer restored from the record from one made by the
    // world load.
    terrain.GetHeightLayer()->Set(Location(4, 4), 99, false, false);

    VArchive out;
    terrain.OnSerialize(out);
    const std::vector<uint8_t> saved = out.GetBuffer();

    // A fresh world from the scene, then the game record.
    terrain.OnBeforeWorldUnloaded();
    terrain.OnAfterGameUnloaded();
    EXPECT_TRUE(terrain.GetTerrainModifications().empty());
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    VEditableTerrain* engine = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    // The new terrain has the ramp's own 20 + 3 = 23, so the edits found below can come only from
    // the record.
    EXPECT_FLOAT_EQ(engine->GetHeightSample(2, 3), 23.0f);
    VArchive in(saved);
    terrain.OnSerialize(in);
    ASSERT_TRUE(in.Close());
    EXPECT_FLOAT_EQ(engine->GetHeightSample(2, 3), 5.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(5, 5), -50.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(7, 6), -50.0f);
    // 80 + 6 = 86 is the ramp's height: column 8 lies just past the recorded box.
    EXPECT_FLOAT_EQ(engine->GetHeightSample(8, 6), 86.0f);
    EXPECT_EQ(terrain.GetTerrainModifications().size(), 3u);
    EXPECT_EQ(terrain.GetHeightLayer()->Get(Location(4, 4)), 99) << "the saved height layer replaces the new one";
    // Whatever the record replaced, the channel layer has to refer to the context layer the
    // manager holds now.
    EXPECT_EQ(terrain.GetChannelLayer()->GetContextLayer(), terrain.GetContextLayer());
}

TEST_F(TerrainManagerTest, ARecordWithForeignSectorDetailsIsRefused)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    VArchive out;
    out << int32_t(3) << int32_t(2);
    VisLogCapture log;
    VArchive in(out.GetBuffer());
    terrain.OnSerialize(in);
    // A refusal marks the archive as failed, so the caller can tell it from a record without
    // edits.
    EXPECT_TRUE(in.IsFailed());
    EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_TRUE(terrain.GetTerrainModifications().empty());
}

// A cell's band is (height - min) / (max + 2000 - min) * 127, cut to a whole number. Heights
// within the range stay below 127, so a band never reaches the 0x80 bit, and the cell that has
// this bit set keeps its value.
TEST_F(TerrainManagerTest, FillHeightLayerQuantisesAndKeepsRaisedCells)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    HeightLayer* height = terrain.GetHeightLayer();
    height->Set(Location(5, 5), 0x80 | 3, false, false);
    terrain.FillHeightLayer();
    EXPECT_EQ(height->Get(Location(0, 0)), 0) << "the lowest centre is band 0";
    EXPECT_EQ(height->Get(Location(5, 5)), 0x80 | 3);
    // Cell (127, 127) holds the highest centre: 1397 / 3397 of the range -> band 52.
    EXPECT_EQ(height->Get(Location(127, 127)), 52);
    const float span = terrain.GetMaxHeight() + 2000.0f - terrain.GetMinHeight();
    // The centre of cell (60, 7) is 605 + 7.5 = 612.5 high, and 607 / 3397 * 127 = 22.7 gives band
    // 22.
    const int64_t expected = static_cast<int64_t>((terrain.GetHeightAtPosition(Location(60, 7).GetMidPosition()) -
                                                   terrain.GetMinHeight()) / span * 127.0f);
    EXPECT_EQ(height->Get(Location(60, 7)), expected);
    EXPECT_FALSE(height->GetPendingChanges().empty());
}
