/*
 * Checks the mini map in two stages. The first tests need no world: they set the generated flag by
 * hand and feed frame times to Update to follow the refresh timer. The later ones load a small
 * terrain with two players and check pixels, coordinates, clicks and the overlay. Revision and
 * read-back counters show whether the map did any work, since a needless redraw would leave the
 * same picture. Destroying a map takes it off the render hook.
 */
#include "environment/MiniMap.h"

#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TorvaneBase;

namespace
{
// Makes a map refresh without terrain or images: Update works only on a map that is both generated
// and active. Returns the map it was given.
MiniMap& ShownMap(MiniMap& map)
{
    map.SetGenerated(true);
    map.SetActive(true);
    return map;
}

TEST(MiniMapTest, ShowingRedrawsOnTheNextFrameThenOncePerInterval)
{
    MiniMap map(2.0f);
    ShownMap(map);
    EXPECT_TRUE(Vision::Callbacks.OnRenderHook.IsRegistered(&map));

    // The timer is armed past the interval, so the first frame redraws.
    map.Update(0.0f);
    // Showing sets the timer to 3.0, one second past the interval of 2.0. A frame of length 0 is
    // then enough to redraw, and taking one interval off leaves 1.0.
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 1.0f);

    // 0.5 s frames: the timer reaches 2.0 after two more frames.
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
    map.Update(0.5f);
    // 1.0 + 0.5 + 0.5 = 2.0: reaching the interval exactly already counts, and the timer starts
    // again from 0.
    EXPECT_EQ(map.GetUnitsRevision(), 2u);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.0f);
    for (int i = 0; i < 3; ++i)
        map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 2u);
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 3u);
}

TEST(MiniMapTest, ALongFrameRedrawsOnceAndKeepsTheRemainder)
{
    MiniMap map(2.0f);
    ShownMap(map);
    map.Update(0.0f);
    const uint32_t iBefore = map.GetUnitsRevision();
    // 1.0 + 5.5 = 6.5: three intervals taken off, 0.5 left, one redraw.
    map.Update(5.5f);
    EXPECT_EQ(map.GetUnitsRevision(), iBefore + 1);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.5f);
}

TEST(MiniMapTest, NothingWhileHiddenOrNotGenerated)
{
    MiniMap map(2.0f);
    map.SetGenerated(true);
    map.Update(10.0f);
    EXPECT_EQ(map.GetUnitsRevision(), 0u);
    // Time is not collected while the map is hidden; otherwise 10 seconds would be left for the
    // moment it is shown.
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.0f);

    MiniMap ungenerated(2.0f);
    ungenerated.SetActive(true);
    ungenerated.Update(10.0f);
    EXPECT_EQ(ungenerated.GetUnitsRevision(), 0u);

    // Hiding leaves the render hook and stops the refresh.
    ShownMap(map);
    map.SetActive(false);
    EXPECT_FALSE(Vision::Callbacks.OnRenderHook.IsRegistered(&map));
    map.Update(10.0f);
    EXPECT_EQ(map.GetUnitsRevision(), 0u);
}

TEST(MiniMapTest, ShowingTwiceDoesNotReArmTheTimer)
{
    MiniMap map(2.0f);
    ShownMap(map);
    map.Update(0.0f);
    // The timer stands at 1.0 here. Left alone it goes to 1.5 and nothing is redrawn; armed again
    // it would pass 2.0 and the revision would become 2.
    map.SetActive(true);
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
}

TEST(MiniMapTest, DeInitStopsTheRefreshAndDestructionLeavesTheRenderHook)
{
    {
        MiniMap map(2.0f);
        ShownMap(map);
        // The map is still active after DeInit; the cleared generated flag is what stops the
        // refresh. The hook is left later, by the destructor at the end of this block.
        map.DeInit();
        EXPECT_FALSE(map.IsGenerated());
        map.Update(5.0f);
        EXPECT_EQ(map.GetUnitsRevision(), 0u);
    }
    EXPECT_EQ(Vision::Callbacks.OnRenderHook.GetCallbackCount(), 0);
}

TEST(MiniMapTest, GenerateFailsWithoutTerrain)
{
    MiniMap map(2.0f);
    // Relies on no terrain being loaded, so tests that load a world must remove it again.
    EXPECT_FALSE(map.Generate());
    EXPECT_FALSE(map.IsGenerated());
}

// Odd frame times and intervals never hang the frame or poison the timer.
TEST(MiniMapTest, DegenerateTimesRedrawEveryFrameAtWorst)
{
    // Taking an interval of 0 off the timer would never bring it down, so such a map redraws once
    // on each frame instead.
    MiniMap zero(0.0f);
    ShownMap(zero);
    zero.Update(0.1f);
    zero.Update(0.1f);
    EXPECT_EQ(zero.GetUnitsRevision(), 2u);

    MiniMap normal(2.0f);
    ShownMap(normal);
    // Infinity stays infinite whatever is subtracted, and NaN makes comparisons with the interval
    // false, so neither may be kept in the timer.
    normal.Update(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    normal.Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    // At 1e30 a float cannot resolve a step of 2.0, so subtracting intervals one by one would
    // never end. The timer must still come back below the interval.
    normal.Update(1e30f);
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    EXPECT_LT(normal.GetRefreshTimer(), 2.0f);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// On a world: 25600 units square, 128 x 128 cells, 4 x 4 sectors; red (local) and blue players.

#include "../terrain/TerrainWorld.h"

#include "environment/DayManager.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "grid/LogicLayer.h"
#include "grid/ShroudLayer.h"
#include "nimbral/Camera.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VType.h"

namespace
{
class MiniMapWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        // The formula gives uneven but repeatable heights from 0 to 49, for example (3 * 7 + 4 *
        // 3) % 50 = 33 at sample (3, 4). Repeatable heights let two maps be compared byte for
        // byte.
        ASSERT_TRUE(
            TerrainTest::LoadWorld([](int x, int y) { return static_cast<float>((x * 7 + y * 3) % 50); }));
        Vision::Video.SetMode(1024, 768);
        m_pRed = PlayerManager::sm_singleton.CreatePlayer("Red", VColorRef(255, 0, 0));
        m_pBlue = PlayerManager::sm_singleton.CreatePlayer("Blue", VColorRef(0, 0, 255));
        PlayerManager::sm_singleton.SetLocalPlayer(m_pRed);
        OccupationGrid::ms_instance.Regenerate();
        // Made last, since Init draws the map at once and needs the terrain and the video mode.
        m_pMap = std::make_unique<MiniMap>(2.0f);
        ASSERT_TRUE(m_pMap->Init());
    }
    void TearDown() override
    {
        // The map goes first, while the terrain it was drawn from is still there. The terrain
        // itself is removed between the manager's before and after unload steps.
        m_pMap.reset();
        OccupationGrid::ms_instance.Clear();
        PlayerManager::sm_singleton.Reset();
        Vision::Video.SetMode(0, 0);
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
    }
    // Swaps red and blue so that tests can state colours in the usual order. A cell expected as
    // (123, 66, 2) is held as a texel with r 2 and b 123.
    static VColorRef Pixel(const VTextureObject* pTexture, int x, int y)
    {
        // The textures' bytes are blue, green, red, alpha.
        const VColorRef t = pTexture->GetTexel(x, y);
        return VColorRef(t.b, t.g, t.r, t.a);
    }
    std::unique_ptr<MiniMap> m_pMap;
    Player* m_pRed = nullptr;
    Player* m_pBlue = nullptr;
};

TEST_F(MiniMapWorldTest, LogicBitsColourCellsWithLaterRulesWinning)
{
    LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    struct Case_s
    {
        int16_t x;
        uint16_t iBits;
        VColorRef colour; // alpha 0: the rendered terrain stays
    };
    // Several rows pair a bit with one from a weaker rule: stone wins over iron, river over stone,
    // pitch over river, forest over pitch and moat over stone. The last bit has no colour of its
    // own.
    const Case_s CASES[] = {
        {1, MiniMap::LOGIC_IRON, VColorRef(123, 66, 2, 255)},
        {2, MiniMap::LOGIC_STONE | MiniMap::LOGIC_IRON, VColorRef(108, 108, 108, 255)},
        {3, MiniMap::LOGIC_RIVER | MiniMap::LOGIC_STONE, VColorRef(63, 111, 129, 255)},
        {4, MiniMap::LOGIC_PITCH | MiniMap::LOGIC_RIVER, VColorRef(46, 66, 34, 255)},
        {5, MiniMap::LOGIC_FOREST_CANOPY | MiniMap::LOGIC_PITCH, VColorRef(81, 112, 16, 255)},
        {6, MiniMap::LOGIC_FOREST_CONIFEROUS, VColorRef(81, 112, 16, 255)},
        {7, MiniMap::LOGIC_STONE | MiniMap::LOGIC_MOAT, VColorRef(7, 100, 120, 255)},
        {8, 4 /* BUILDING */, VColorRef(0, 0, 0, 0)},
    };
    // The image is 256 pixels wide for 128 cells, so a cell covers 2 x 2 pixels: cell (8, 3) has
    // columns 16 and 17 and rows 6 and 7.
    for (const Case_s& c : CASES)
        pLogic->Set(Location(c.x, 3), c.iBits, false, false);
    // The building cell's pixels as the terrain render left them.
    const VColorRef rendered[2] = {Pixel(m_pMap->GetBaseTexture(), 16, 6),
                                   Pixel(m_pMap->GetBaseTexture(), 17, 7)};
    m_pMap->RenderBaseMap();
    for (const Case_s& c : CASES)
    {
        // Two pixels of the cell's 2 x 2 square.
        EXPECT_EQ(Pixel(m_pMap->GetBaseTexture(), c.x * 2, 6), c.colour.a ? c.colour : rendered[0]) << c.x;
        EXPECT_EQ(Pixel(m_pMap->GetBaseTexture(), c.x * 2 + 1, 7), c.colour.a ? c.colour : rendered[1])
            << c.x;
    }
}

// The map is drawn after the world loads and again after the game loads: the second drawing
// reads the terrain back only when its heights changed, and always lays the logic colours anew.
TEST_F(MiniMapWorldTest, ARedrawReadsTheTerrainBackOnlyWhenItsHeightsChanged)
{
    VEditableTerrain* pTerrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    ASSERT_NE(pTerrain, nullptr);
    const uint32_t iSectors = static_cast<uint32_t>(pTerrain->GetSectorCount());
    ASSERT_EQ(iSectors, 16u);
    // Init has already drawn the map once, with one read-back for each of the 4 x 4 sectors.
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), iSectors);
    int iSide = 0;
    const std::vector<uint8_t> drawn = m_pMap->ComposePicture(iSide);

    m_pMap->RenderBaseMap();
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), iSectors);
    EXPECT_EQ(m_pMap->ComposePicture(iSide), drawn);

    // New logic bits show without a read-back.
    TerrainManager::sm_singleton.GetLogicLayer()->Set(Location(9, 9), MiniMap::LOGIC_MOAT, false, false);
    m_pMap->RenderBaseMap();
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), iSectors);
    EXPECT_EQ(Pixel(m_pMap->GetBaseTexture(), 18, 18), VColorRef(7, 100, 120, 255));

    // One height sample changed: every sector is read back, and the image is what a fresh map draws.
    pTerrain->SetHeightSample(40, 40, pTerrain->GetHeightSample(40, 40) + 300.0f);
    m_pMap->RenderBaseMap();
    // The heights are checked as a whole: one changed sample costs another 16 read-backs, 32 in
    // all, not just one for its own sector.
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), 2 * iSectors);
    const std::vector<uint8_t> raised = m_pMap->ComposePicture(iSide);
    EXPECT_NE(raised, drawn);
    MiniMap fresh(2.0f);
    ASSERT_TRUE(fresh.Init());
    EXPECT_EQ(fresh.ComposePicture(iSide), raised);
    // Nothing has changed since the last drawing, so the count stays at 32: the images kept then
    // are used again.
    m_pMap->RenderBaseMap();
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), 2 * iSectors);

    // A sector redrawn alone leaves the kept images behind: the next whole drawing reads back.
    m_pMap->RenderBaseMap(pTerrain->GetSector(5));
    // Drawing one sector adds a single read-back, 33 so far. The next whole drawing adds 16 more,
    // to 49.
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), 2 * iSectors + 1);
    m_pMap->RenderBaseMap();
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), 3 * iSectors + 1);

    // A new generation forgets them too.
    ASSERT_TRUE(m_pMap->Init());
    // The counter runs on through a new Init instead of starting over: 49 + 16 = 65.
    EXPECT_EQ(m_pMap->GetSectorReadBacks(), 4 * iSectors + 1);
}

TEST_F(MiniMapWorldTest, UnitsImageInPlayerColoursAndNightHidesOtherPlayersUnderTheShroud)
{
    OccupationGrid& grid = OccupationGrid::ms_instance;
    // A cell is 25600 / 128 = 200 units wide, so x 500 falls in column 2 and x 900 in column 4.
    // The units image has one pixel for each cell.
    grid.UpdatePosition(VisVector_cl(100, 100, 0), +1, m_pRed);  // cell (0, 0)
    grid.UpdatePosition(VisVector_cl(500, 100, 0), +1, m_pBlue); // cell (2, 0), shrouded
    grid.UpdatePosition(VisVector_cl(900, 100, 0), +1, m_pBlue); // cell (4, 0), seen
    grid.UpdatePosition(VisVector_cl(900, 100, 0), +1, m_pRed);  // blue drawn over red there
    TerrainManager::sm_singleton.GetShroudLayer()->Set(Location(4, 0), 1, false, false);
    grid.UpdatePosition(VisVector_cl(100, 500, 0), +1, m_pRed); // own unit, shrouded cell
    m_pMap->UpdateUnits();
    const VTextureObject* pUnits = m_pMap->GetUnitsTexture();
    EXPECT_EQ(Pixel(pUnits, 0, 0), VColorRef(255, 0, 0, 150));
    EXPECT_EQ(Pixel(pUnits, 2, 0), VColorRef(0, 0, 255, 150));
    // Red was reported on this cell after blue and still does not show, so the order of the
    // reports does not decide which player is drawn on top.
    EXPECT_EQ(Pixel(pUnits, 4, 0), VColorRef(0, 0, 255, 150));
    EXPECT_EQ(Pixel(pUnits, 1, 0), VColorRef(0, 0, 0, 0));

    // Night: the enemy on a shrouded cell goes; the seen one and the own units stay.
    VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem(nullptr, false, false, 0);
    Vision::Renderer.SetRendererNode(0, spNode);
    VSmartPtr<VTimeOfDay> spTime = new VTimeOfDay(0.0f, 0.25f, 0.75f);
    Vision::Renderer.SetTimeOfDayHandler(spTime);
    DayManager::ms_instance.Init(true);
    DayManager::ms_instance.SetVisualTimeOfDay(DayManager::TIME_OF_DAY_MIDNIGHT, true);
    // The time is set to midnight first and a tick follows, so the night is confirmed before the
    // units are drawn again. The texture is updated in place, which is why pUnits can still be
    // read.
    DayManager::ms_instance.Tick();
    ASSERT_TRUE(DayManager::ms_instance.IsNight());
    m_pMap->UpdateUnits();
    EXPECT_EQ(Pixel(pUnits, 2, 0), VColorRef(0, 0, 0, 0));
    EXPECT_EQ(Pixel(pUnits, 4, 0), VColorRef(0, 0, 255, 150));
    EXPECT_EQ(Pixel(pUnits, 0, 2), VColorRef(255, 0, 0, 150));
    DayManager::ms_instance.DeInit();
    Vision::Renderer.Reset();
}

TEST_F(MiniMapWorldTest, ZoomClampsAndWheelSteps)
{
    const float CASES[][2] = {{0.5f, 1.0f},     {0.999f, 1.0f}, {1.0f, 1.0f}, {1.5f, 1.5f},
                              {1.999f, 1.999f}, {2.0f, 2.0f},   {3.0f, 2.0f}};
    for (const auto& c : CASES)
    {
        m_pMap->SetZoom(c[0]);
        EXPECT_FLOAT_EQ(m_pMap->GetZoom(), c[1]) << c[0];
    }
    m_pMap->SetZoom(1.0f);
    // The widget is 248 pixels square, 30 from the left and 8 from the bottom, so its centre is at
    // (154, 636) on a screen 768 high.
    const VisVector_cl centre(30 + 124, 768 - 8 - 124, 0);
    m_pMap->HandleMouse(centre.x, centre.y, false, 1.0f);
    // One wheel step changes the zoom by 0.5.
    EXPECT_FLOAT_EQ(m_pMap->GetZoom(), 1.5f);
    m_pMap->HandleMouse(5.0f, 5.0f, false, 1.0f); // outside: nothing
    EXPECT_FLOAT_EQ(m_pMap->GetZoom(), 1.5f);
}

TEST_F(MiniMapWorldTest, InsideIsTheOpenWidgetRectangle)
{
    // Left 30 to 278, top 768 - 256 = 512 to bottom 760, borders excluded.
    const float CASES[][3] = {{30.0f, 600.0f, 0},   {30.01f, 600.0f, 1}, {277.99f, 600.0f, 1},
                              {278.0f, 600.0f, 0},  {100.0f, 512.0f, 0}, {100.0f, 512.01f, 1},
                              {100.0f, 759.99f, 1}, {100.0f, 760.0f, 0}};
    for (const auto& c : CASES)
        EXPECT_EQ(m_pMap->IsScreenPointInside(c[0], c[1]), c[2] != 0) << c[0] << ", " << c[1];
    // Without a video mode the widget has no place on the screen, so even a point that was inside
    // before is refused.
    Vision::Video.SetMode(0, 0);
    EXPECT_FALSE(m_pMap->IsScreenPointInside(100.0f, 600.0f));
}

TEST_F(MiniMapWorldTest, MapToScreenAndBackRoundTripWithRotation)
{
    Nimbral::ScrollingCamController* pController = m_pRed->GetCameraController();
    // At zoom 1 this y is 9000 / 25600 * 248 = 87.2 on the image, clear of the 74.4 at which the
    // camera point is clamped. The camera can therefore sit exactly at the widget's centre, which
    // the last checks need.
    pController->SetPosition(VisVector_cl(12800, 9000, 0));
    // The angles cover no turn, a right angle, an odd angle, one beyond 180 and a negative one.
    // Rotating there and back in floats costs some precision, hence the tolerance of 0.01.
    for (float fYaw : {90.0f, 0.0f, 37.0f, 200.0f, -120.0f})
    {
        pController->SetOrientation(fYaw, 0.0f);
        for (MiniMap::EMiniMapMode eMode : {MiniMap::MODE_TURNING, MiniMap::MODE_FIXED})
        {
            m_pMap->SetMode(eMode);
            for (const VisVector_cl& p :
                 {VisVector_cl(0, 0, 0), VisVector_cl(100, 400, 0), VisVector_cl(496, 250, 0)})
            {
                const VisVector_cl s = m_pMap->MapToScreen(p);
                const VisVector_cl back = m_pMap->ScreenToMap(s);
                EXPECT_NEAR(back.x, p.x, 1e-2f) << fYaw;
                EXPECT_NEAR(back.y, p.y, 1e-2f) << fYaw;
            }
        }
    }
    // Unturned, the camera's point is the widget's centre and the image's y points up.
    m_pMap->SetMode(MiniMap::MODE_FIXED);
    const VisVector_cl c = m_pMap->WorldToMap(VisVector_cl(12800, 9000, 0));
    const VisVector_cl s = m_pMap->MapToScreen(c);
    EXPECT_FLOAT_EQ(s.x, 30 + 124);
    EXPECT_FLOAT_EQ(s.y, 768 - 8 - 124);
    // Ten up on the image is ten less on the screen, since screen y grows downwards.
    EXPECT_FLOAT_EQ(m_pMap->MapToScreen(c + VisVector_cl(0, 10, 0)).y, 768 - 8 - 124 - 10);
}

TEST_F(MiniMapWorldTest, ClicksInsideTheImageMoveTheCameraAndOthersDoNot)
{
    m_pMap->SetMode(MiniMap::MODE_FIXED);
    m_pMap->SetZoom(1.0f);
    Nimbral::ScrollingCamController* pController = m_pRed->GetCameraController();
    pController->SetPosition(VisVector_cl(0, 0, 0)); // clamped: the image's corner is inside
    // The camera point is clamped to (74.4, 74.4): image point (0, 0) lies 74.4 left and
    // below of the widget centre, inside the widget.
    const VisVector_cl corner = m_pMap->MapToScreen(VisVector_cl(10, 20, 0));
    m_pMap->HandleMouse(corner.x, corner.y, true, 0.0f);
    // At zoom 1 the 248 image pixels span the 25600 units of the world: 10 pixels are about 1032
    // units and 20 about 2065.
    EXPECT_NEAR(pController->GetPosition().x, 10.0f / 248.0f * 25600.0f, 0.5f);
    EXPECT_NEAR(pController->GetPosition().y, 20.0f / 248.0f * 25600.0f, 0.5f);

    // Beyond the image's corner (negative image coordinates) but inside the widget: nothing.
    pController->SetPosition(VisVector_cl(0, 0, 0));
    // The point lies 74.4 + 20 = 94.4 from the centre on both axes, less than half the widget's
    // 248, so the widget is hit although the image is not.
    const VisVector_cl outside = m_pMap->MapToScreen(VisVector_cl(-20, -20, 0));
    ASSERT_TRUE(m_pMap->IsScreenPointInside(outside.x, outside.y));
    m_pMap->HandleMouse(outside.x, outside.y, true, 0.0f);
    EXPECT_EQ(pController->GetPosition(), VisVector_cl(0, 0, 0));
}

TEST_F(MiniMapWorldTest, OverlayFadesOutInAThirdOfASecond)
{
    // Needed for the fade, as Update does nothing on a hidden map.
    m_pMap->SetActive(true);
    m_pMap->ShowEstates(true);
    for (int i = 0; i < 4; ++i)
        m_pMap->Update(0.1f);
    EXPECT_FLOAT_EQ(m_pMap->GetOverlayAlpha(), 1.0f);
    m_pMap->ShowEstates(false);
    m_pMap->Update(0.1f);
    m_pMap->Update(0.1f);
    m_pMap->Update(0.1f);
    // Each 0.1 s frame takes off 0.3: 1.0, 0.7, 0.4, 0.1. The fourth would give -0.2 and is held
    // at exactly 0.
    EXPECT_NEAR(m_pMap->GetOverlayAlpha(), 0.1f, 1e-5f);
    m_pMap->Update(0.1f);
    EXPECT_EQ(m_pMap->GetOverlayAlpha(), 0.0f);
    m_pMap->Render();
    // At alpha 0 the overlay is not drawn at all, while the camera marker still is.
    EXPECT_EQ(m_pMap->GetDrawing().FindCall("DrawOverlay"), nullptr);
    ASSERT_NE(m_pMap->GetDrawing().FindCall("CameraMarker"), nullptr);
    EXPECT_FLOAT_EQ(m_pMap->GetDrawing().FindCall("CameraMarker")->m_Values[2], 25.6f);
}

TEST_F(MiniMapWorldTest, ThePictureIsTheSameOnEveryBuild)
{
    int iSide = 0;
    const std::vector<uint8_t> first = m_pMap->ComposePicture(iSide);
    // 128 cells of 2 pixels each give a side of 256. The second map is built separately from the
    // same world and must match in each byte.
    EXPECT_EQ(iSide, 256);
    MiniMap again(2.0f);
    ASSERT_TRUE(again.Init());
    int iSide2 = 0;
    EXPECT_EQ(again.ComposePicture(iSide2), first);
}
} // namespace

TEST_F(MiniMapWorldTest, VideoGoingDownReleasesTheImagesAndComingBackMakesThemAgain)
{
    // Not active: the video system's own callbacks are heard all the same.
    ASSERT_FALSE(m_pMap->IsActive());
    ASSERT_TRUE(m_pMap->IsGenerated());
    Vision::Callbacks.OnVideoDeInitialized.TriggerCallbacks();
    EXPECT_FALSE(m_pMap->IsGenerated());
    EXPECT_EQ(m_pMap->GetBaseTexture(), nullptr);
    EXPECT_EQ(m_pMap->GetUnitsTexture(), nullptr);
    EXPECT_EQ(m_pMap->GetOverlayTexture(), nullptr);
    // Going down twice is harmless.
    Vision::Callbacks.OnVideoDeInitialized.TriggerCallbacks();
    EXPECT_FALSE(m_pMap->IsGenerated());

    // The images are made anew from the terrain, which the fixture keeps loaded while the video
    // system is down.
    Vision::Callbacks.OnVideoChanged.TriggerCallbacks();
    EXPECT_TRUE(m_pMap->IsGenerated());
    EXPECT_NE(m_pMap->GetBaseTexture(), nullptr);
    EXPECT_NE(m_pMap->GetUnitsTexture(), nullptr);
}
