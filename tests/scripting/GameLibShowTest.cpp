// GameLib's map markers, fireworks, map name, the service's screenshot and log-on state, the
// version text and the line-of-sight tests, called from Lua; and what every row of the day,
// light and marker functions answers.

#include "EntityScriptFixture.h"

#include "environment/DayManager.h"
#include "framework/GameFramework.h"
#include "nimbral/GameManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarker.h"
#include "scenario/MapMarkerManager.h"
#include "scripting/LuaFuncs.h"
#include "steam/SimNetwork.h"
#include "steam/SteamAPI.h"
#include "vision/VisError.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// Each test runs Lua snippets against the game's singletons and then reads the same singletons
// from C++, so both what a script is told and what really changed are checked. SetUp writes small
// definition files, loads entities, markers and fireworks from them and sets the tick to a known
// value. The tests share the managers, which live on after a test, so TearDown empties or resets
// those SetUp and the tests have touched. An empty string from Run means that the snippet raised
// no error.
class GameLibShowTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/markers.xml", R"(<definitions type="GenericEntityDefinition">
            <flag name="Flag"/><arrow name="Arrow"/></definitions>)");
        // Row order matters: scripts pick a marker's look by its zero-based position here, so 0 is
        // the Flag and 1 the Arrow.
        Write("Definitions/map_markers.xml", R"(<map_markers><map_marker entityDefinition="Flag"/>
            <map_marker entityDefinition="Arrow"/></map_markers>)");
        Write("Definitions/Fireworks.xml", R"(<fireworks><projectiles>
            <projectile name="single" className="Rocket" spawnFrequencyRate="1" minSpeed="100" maxSpeed="300"
                heightMultiplier="2" maxSuccessiveShots="1" minSuccessiveShotInterval="5"
                maxSuccessiveShotInterval="5" minFramesToPrepare="10" maxFramesToPrepare="10"
                radiusOfTargetedArea="50"/></projectiles><explosions/></fireworks>)");
        // The entity definitions are loaded before the marker rows, which refer to them by name.
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/markers.xml");
        ASSERT_TRUE(MapMarkerManager::sm_singleton.LoadDefinitions());
        ASSERT_TRUE(FireworksManager::sm_singleton.Init());
        // A fixed starting tick lets the marker test state its hide tick as a plain number.
        Nimbral::SimulationManager::Instance().SetCurrentTick(1000);
    }
    void TearDown() override
    {
        FireworksManager::sm_singleton.DeInit();
        // The markers hold entities made from the definitions, so they go before the definitions
        // are cleared.
        MapMarkerManager::sm_singleton.RemoveAllMarkers();
        MapMarkerManager::sm_singleton.ClearDefinitions();
        Nimbral::GameManager::Instance().SetCurrentMapName("");
        GameFramework::Instance().EnableGameVersionTextOverlay(true);
        EntityFixture::TearDown();
    }

    // As a member it is constructed before SetUp changes the tick and destroyed after TearDown has
    // run.
    Nimbral::ScopedSimulationTick m_Tick;
};

TEST_F(GameLibShowTest, MarkersAreFoundMovedShownAndHidden)
{
    // Only the lookup with true as its second argument creates a marker. Marker 5 is made that way
    // and then changed, while the three calls on 6 find nothing to change and leave nothing
    // behind, which the count of one marker confirms below.
    ASSERT_EQ("", Run(R"(
        eq(GameLib.GetMapMarkerFromID(5), nil, "no marker")
        local position, angle = GameLib.GetMapMarkerFromID(5, true)
        eq(position.x + position.y + position.z, 0, "made at the origin")
        eq(angle.x, 0, "no angle")
        GameLib.SetMapMarkerPosAndOri(5, Vector3(100, 200, 0), 45)
        position, angle = GameLib.GetMapMarkerFromID(5)
        eq(position.y, 200, "moved")
        eq(angle.x, 45, "turned") eq(angle.y, 0, "y") eq(angle.z, 0, "z")
        GameLib.SetMapMarkerPosAndOri(6, Vector3(1, 1, 1), 1)
        GameLib.SetMarkerVisible(6, 0, 1)
        GameLib.SetMarkerInvisible(6)
        eq(GameLib.GetMapMarkerFromID(6), nil, "the others ask for no marker")
        GameLib.SetMarkerVisible(5, 1, 2)
    )"));
    // The pointer is read again after the script hides the marker, so the test relies on hiding to
    // keep the marker object in the manager.
    MapMarker* pMarker = MapMarkerManager::sm_singleton.GetMarker(5, false);
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(MapMarkerManager::sm_singleton.GetMarkers().size(), 1u);
    EXPECT_TRUE(pMarker->m_bVisible);
    ASSERT_NE(pMarker->m_spEntity, nullptr);
    // The script passed look 1, the second row of the marker file.
    EXPECT_EQ(pMarker->m_spEntity->GetDefinition()->GetName(), "Arrow");
    // At 40 ticks a second, two seconds are 80 ticks, counted from the tick 1000 that SetUp chose:
    // 1000 + 80 = 1080.
    EXPECT_EQ(pMarker->m_iHideTick, 1080u) << "two seconds of ticks";
    ASSERT_EQ("", Run("GameLib.SetMarkerInvisible(5)"));
    EXPECT_FALSE(pMarker->m_bVisible);
}

// Every row of the day, light and marker functions: the count of values it answers (a "nil" row
// one nil, a "nothing" row none) and the text and number each argument is refused with.
TEST_F(GameLibShowTest, DayLightAndMarkerRowsAnswerAndRefuseAsTheirTableSays)
{
    Global("flag", GameEntityManager::sm_singleton.Create("Flag", VisVector_cl(100, 100, 0), VisVector_cl()));
    // An outcome is either the number of returned values, a colon and the values, or a hash sign
    // with the argument number and the error text. The numbers start at 2 for a function's first
    // Lua argument, except that a wrong entity is reported as 1: in AddLightEmitter the entity is
    // #1 and the radius after it is #3. The rows run in order on the same managers, so
    // GetMapMarkerFromID(5) answers nil only until the row with true has made the marker.
    const struct
    {
        const char* m_szCall;
        const char* m_szOutcome;
    } rows[] = {
        {"GameLib.SetTimeOfDay(2)", "1:nil"},
        {"GameLib.SetTimeOfDay('noon')", "#2 Expected int"},
        {"GameLib.SetTimeOfDayPercent(1.25)", "0:"},
        {"GameLib.SetTimeOfDayPercent(0.5, true)", "0:"},
        {"GameLib.SetTimeOfDayPercent()", "#2 Expected float"},
        {"GameLib.GetTimeOfDay()", "1:0"},
        {"GameLib.IncTimeOfDay()", "1:nil"},
        {"GameLib.GetDay()", "2:0,0"},
        {"GameLib.GetDayInSeconds()", "1:0"},
        {"GameLib.GetDayLength()", "1:60"},
        {"GameLib.SetDaysPaused(false)", "0:"},
        {"GameLib.SetDaysPaused(1)", "#2 Expected bool"},
        {"GameLib.GetDaysPaused()", "1:false"},
        {"GameLib.AddLightEmitter(flag, 300)", "0:"},
        {"GameLib.AddLightEmitter(flag, 400, true)", "0:"},
        {"GameLib.AddLightEmitter(nil, 300)", "#1 Expected native object of type GameEntity *"},
        {"GameLib.AddLightEmitter(Vector3(0, 0, 0), 300)", "#1 Expected native object of type GameEntity *"},
        {"GameLib.AddLightEmitter(flag, 'wide')", "#3 Expected int"},
        {"GameLib.RemoveLightEmitterFromEntity(flag)", "0:"},
        {"GameLib.RemoveLightEmitterFromEntity(3)", "#1 Expected native object of type GameEntity *"},
        {"GameLib.GetMapMarkerFromID(5)", "1:nil"},
        {"GameLib.GetMapMarkerFromID(5, true)", "2:vector,vector"},
        {"GameLib.GetMapMarkerFromID('5')", "#2 Expected int"},
        {"GameLib.SetMapMarkerPosAndOri(5, Vector3(100, 200, 0), 45)", "0:"},
        {"GameLib.SetMapMarkerPosAndOri('5', Vector3(0, 0, 0), 1)", "#2 Expected int"},
        {"GameLib.SetMapMarkerPosAndOri(5, 1, 1)", "#3 Expected VisVector_cl"},
        {"GameLib.SetMapMarkerPosAndOri(5, Vector3(0, 0, 0))", "#4 Expected float"},
        {"GameLib.SetMarkerVisible(5, 1, 2)", "0:"},
        {"GameLib.SetMarkerVisible(5, nil, 2)", "#3 Expected int"},
        {"GameLib.SetMarkerVisible(5, 1)", "#4 Expected float"},
        {"GameLib.SetMarkerInvisible(5)", "0:"},
        {"GameLib.SetMarkerInvisible()", "#2 Expected int"},
    };
    // A failed row does not stop the loop, and its call is printed with the mismatch.
    for (const auto& row : rows)
        EXPECT_EQ(ScriptTest::Outcome(L, row.m_szCall), row.m_szOutcome) << row.m_szCall;
    // Two emitters added, the first of them removed again; the refused calls added none.
    DayManager& day = DayManager::ms_instance;
    // This must stop the test on a mismatch, because the next lines index the first element.
    ASSERT_EQ(day.GetLightEmitters().size(), 1u);
    // The flag got a radius of 300 and then one of 400, and removal took the earlier one.
    EXPECT_EQ(day.GetLightEmitters()[0].m_iRadius, 400);
    // The day manager is not reset in TearDown, so the emitter left over is taken out here.
    day.RemoveLightEmitter(day.GetLightEmitters()[0].m_pEntity.Get());
    // The script read 0 just before IncTimeOfDay, and no later row sets the time, so this is where
    // the increment left it.
    EXPECT_EQ(day.GetTimeOfDay(), DayManager::TIME_OF_DAY_EVENING);
}

TEST_F(GameLibShowTest, TheFireworksShowIsSwitchedAndStocked)
{
    FireworksManager& fireworks = FireworksManager::sm_singleton;
    // The file defines only "single", so "unknown" is dropped without an error. Its false asks for
    // no rebuild of the spawn table; the first call leaves that argument out and gets one.
    ASSERT_EQ("", Run(R"(
        GameLib.AddProjectileToFireworks("single")
        GameLib.AddProjectileToFireworks("unknown", false)
        GameLib.StartFireworks()
        GameLib.EnableFireworksExplosions(false)
    )"));
    EXPECT_EQ(fireworks.GetActiveNames(), std::vector<std::string>{"single"});
    EXPECT_EQ(fireworks.GetSpawnTable().size(), 1u) << "rebuilt by default";
    EXPECT_TRUE(fireworks.IsRunning());
    EXPECT_FALSE(fireworks.AreExplosionsEnabled());
    ASSERT_EQ("", Run("GameLib.EnableFireworksExplosions()"));
    EXPECT_TRUE(fireworks.AreExplosionsEnabled());
    // Explosions are switched off first, since they were already on and the effect of 'yes' could
    // not be seen otherwise.
    ASSERT_EQ("", Run("GameLib.EnableFireworksExplosions(false) GameLib.EnableFireworksExplosions('yes')"));
    EXPECT_TRUE(fireworks.AreExplosionsEnabled()) << "no check: anything but false turns them on";
    ASSERT_EQ("", Run(R"(
        GameLib.StopFireworks()
        GameLib.ResetFireworksProjectiles()
        expect_error(2, "Expected const char*", GameLib.AddProjectileToFireworks, 3)
    )"));
    EXPECT_FALSE(fireworks.IsRunning());
    EXPECT_TRUE(fireworks.GetActiveNames().empty());
}

TEST_F(GameLibShowTest, MapNameVersionTextAndTheService)
{
    Nimbral::GameManager::Instance().SetCurrentMapName("castle");
    VisLogCapture log;
    // This part runs before the service is started, so the screenshot request can only end in a
    // log line.
    ASSERT_EQ("", Run(R"(
        eq(GameLib.GetCurrentMapName(), "castle", "map")
        GameLib.ShowVersion(false)
        eq(GameLib.IsConnectedToSteam(), false, "no service")
        GameLib.TriggerScreenshot()
        expect_error(2, "Expected bool", GameLib.ShowVersion, 1)
    )"));
    // The refused ShowVersion(1) has not turned the text back on.
    EXPECT_FALSE(GameFramework::Instance().GetGameVersionTextOverlayEnabled());
    EXPECT_TRUE(log.Contains("SteamScreenshots is not available"));

    SimNetwork net;
    SteamClient* pClient = net.AddClient("Anna");
    // The client is chosen before SteamAPI_Init, which then starts the service for it.
    SteamAPI_UseClient(pClient);
    ASSERT_TRUE(SteamAPI_Init());
    // The result is kept and checked only after the shutdown. An assertion here would leave the
    // test at once, with the service still using a client that belongs to the local network
    // object.
    const std::string sRun = Run(R"(
        eq(GameLib.IsConnectedToSteam(), true, "logged on")
        GameLib.TriggerScreenshot()
    )");
    SteamAPI_Shutdown();
    SteamAPI_UseClient(nullptr);
    EXPECT_EQ(sRun, "");
    // Just the second request counts; the one made before the service started never reached a
    // client.
    EXPECT_EQ(pClient->GetScreenshotRequests(), 1);
}

TEST_F(GameLibShowTest, LineOfSightArguments)
{
    GameEntity* pFlag =
        GameEntityManager::sm_singleton.Create("Flag", VisVector_cl(100, 100, 0), VisVector_cl());
    // The push leaves one value on the Lua stack and lua_setglobal takes it off again, so the
    // stack stays level.
    LUA_PushObjectProxy(L, pFlag);
    lua_setglobal(L, "flag");
    // The successful calls are checked for their type alone, so the test does not depend on what
    // blocks the view. A vector argument is numbered from 2, so leaving out the second one gives
    // 3.
    ASSERT_EQ("", Run(R"(
        eq(type(GameLib.TestLineOfSight(Vector3(0, 0, 0), Vector3(100, 0, 0))), "boolean", "a bool")
        eq(type(GameLib.TestLineOfSightToEntity(flag, flag)), "boolean", "a bool")
        expect_error(2, "Expected VisVector_cl", GameLib.TestLineOfSight, 1, Vector3(0, 0, 0))
        expect_error(3, "Expected VisVector_cl", GameLib.TestLineOfSight, Vector3(0, 0, 0))
        -- A missing second entity is reported as argument 1 too.
        expect_error(1, "Expected native object of type GameEntity *", GameLib.TestLineOfSightToEntity, flag)
        expect_error(1, "Expected native object of type GameEntity *", GameLib.TestLineOfSightToEntity, nil, flag)
    )"));
}
} // namespace
