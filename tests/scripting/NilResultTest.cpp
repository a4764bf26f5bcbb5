// The entries whose result is one nil give exactly one value, nil, when they act: a script that
// counts its results (select('#', ...), a table constructor, a call passed on as arguments) sees
// one, not none. The lobby's and the lobby browser's entries, which need the network, are in
// LobbyScriptTest.

#include "../actors/ChoreTestSupport.h"
#include "ScriptTestSupport.h"

#include "commands/ActionManager.h"
#include "entities/DecorationPoint.h"
#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "grid/Location.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Runs the script entries against real engine objects: the base fixture supplies the world and the
// actor, and SetUp adds a grid size, a hut definition and the master Lua state. The test binds
// native objects to Lua globals, then runs a table of call strings and compares what each one
// returns. Those calls share one Lua state and one set of objects, so a row sees what the rows
// before it did.
class NilResultTest : public ChoreTest::ChoreFixture
{
protected:
    // The order matters: the base fixture comes first, the definitions are loaded before MakeHut
    // asks for "Hut", and the Lua functions are initialised before the master state is fetched and
    // given the prelude. A failed ASSERT leaves SetUp at once.
    void SetUp() override
    {
        ChoreFixture::SetUp();
        ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
        // The name attribute "Hut" is the key MakeHut passes to Create, so the two must stay the
        // same.
        Write("definitions/huts.xml", R"(<definitions type="GenericEntityDefinition"><hut name="Hut"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/huts.xml");
        ASSERT_TRUE(LuaFuncs::Init());
        // Borrowed from the resource manager; this fixture does not close it.
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", ScriptTest::RunChunk(L, ScriptTest::PRELUDE));
        Vision::Error.SetEchoToStderr(false);
    }
    // The action lists and the estates live in singletons that outlast the fixture, so they are
    // emptied here, before the base tears down the world. Otherwise the broadcast taunt or the
    // created estate could reach a later test.
    void TearDown() override
    {
        ActionManager::Instance().ClearLists();
        EstateManager::sm_instance.Reset();
        ChoreFixture::TearDown();
    }

    // Places a hut at (fX, 300, 0) and puts it into the world. The fixture keeps no pointer to it,
    // so a caller must not use the result after the entity has been removed.
    GameEntity* MakeHut(float fX)
    {
        GameEntity* pHut = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(fX, 300, 0), VisVector_cl());
        pHut->AddToWorld(nullptr);
        return pHut;
    }

    lua_State* L = nullptr;
};
} // namespace

TEST_F(NilResultTest, EveryEntryWhoseResultIsNilGivesOneNil)
{
    ScriptTest::SetGlobalObject(L, "actor", m_pActor);
    ScriptTest::SetGlobalObject(L, "hut", MakeHut(300));
    // A hut of its own for the RemoveEntity row, because that row runs first and later rows still
    // need "hut".
    ScriptTest::SetGlobalObject(L, "doomed", MakeHut(900));
    ScriptTest::SetGlobalObject(L, "estate", EstateManager::sm_instance.CreateEstate());
    // The smart pointers keep the point, the flock and the tunnel alive on the native side until
    // every row has run.
    VSmartPtr<DecorationPoint> spPoint = new DecorationPoint();
    ScriptTest::SetGlobalObject(L, "point", spPoint);
    VSmartPtr<FlockController> spFlock = new FlockController();
    ScriptTest::SetGlobalObject(L, "flock", spFlock);
    VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
    ScriptTest::SetGlobalObject(L, "tunnel", spTunnel);

    struct Row_s
    {
        const char* m_szEntry;
        const char* m_szCall; // the entry with its arguments
        // The number of results, a colon, then the value: "1:nil" is one nil, which a call
        // returning nothing does not match.
        const char* m_szOutcome;
    };
    // The InitFromPoints row passes two positions on purpose: without a position that entry gives
    // no result at all, as PathFindingScriptTest checks.
    const Row_s rows[] = {
        {"GameLib.RemoveEntity", "GameLib.RemoveEntity(doomed)", "1:nil"},
        {"GameLib.SetTimeOfDay", "GameLib.SetTimeOfDay(2)", "1:nil"},
        {"GameLib.IncTimeOfDay", "GameLib.IncTimeOfDay()", "1:nil"},
        {"GameLib.SetResolution", "GameLib.SetResolution(1024, 768)", "1:nil"},
        {"GameLib.SetDrawFootprints", "GameLib.SetDrawFootprints(false)", "1:nil"},
        {"CameraLib.SetConstraintsEnabled", "CameraLib.SetConstraintsEnabled(true)", "1:nil"},
        {"DecorationLib.ShowDecorationPoints", "DecorationLib.ShowDecorationPoints(false)", "1:nil"},
        {"DecorationLib.OccupyPoint", "DecorationLib.OccupyPoint(point, hut)", "1:nil"},
        {"TerrainLib.PlaceDetailTexture", "TerrainLib.PlaceDetailTexture(hut, 1, 'a.dds', 'b.dds')", "1:nil"},
        {"TerrainLib.PlaceDecal", "TerrainLib.PlaceDecal(Vector3(10, 20, 0), Vector3(30, 40, 0), 'd.dds')", "1:nil"},
        {"TerrainLib.PlaceVisionDecal", "TerrainLib.PlaceVisionDecal(Vector3(10, 20, 0), Vector3(), 45, 'd.dds')",
         "1:nil"},
        {"GameEntity:SetLockstepPosition", "hut:SetLockstepPosition(Vector3(310, 320, 0))", "1:nil"},
        {"GameEntity:SetEstate", "hut:SetEstate(estate)", "1:nil"},
        {"ActionLib.Broadcast", "ActionLib.Broadcast(ActionLib.CreateTauntAction(3))", "1:nil"},
        {"MultiplayerLib.LeaveLobby", "MultiplayerLib.LeaveLobby()", "1:nil"},
        {"OnlineProfileLib.CreateUser", "OnlineProfileLib.CreateUser('a@b.c', 'ann', 'secret')", "1:nil"},
        {"OnlineProfileLib.SubmitScore", "OnlineProfileLib.SubmitScore('castle', 17, 'card')", "1:nil"},
        {"OnlineProfileLib.UploadScreenshot", "OnlineProfileLib.UploadScreenshot()", "1:nil"},
        {"OnlineProfileLib.ShowScores", "OnlineProfileLib.ShowScores()", "1:nil"},
        {"OnlineProfileLib.ShowMaps", "OnlineProfileLib.ShowMaps()", "1:nil"},
        {"OnlineProfileLib.ShowBrowser", "OnlineProfileLib.ShowBrowser(false)", "1:nil"},
        {"Actor:FlagToMove", "actor:FlagToMove(true)", "1:nil"},
        {"TunnelComponent:Init", "tunnel:Init(Vector3(100, 100, 0), Vector3(900, 100, 0))", "1:nil"},
        {"TunnelComponent:InitFromPoints", "tunnel:InitFromPoints(3, false, Vector3(100, 100, 0), Vector3(900, 100, 0))",
         "1:nil"},
        {"TunnelComponent:SetEnabled", "tunnel:SetEnabled(false)", "1:nil"},
        {"TunnelComponent:SetRestrictedToOwner", "tunnel:SetRestrictedToOwner(true)", "1:nil"},
        {"FlockController:SetTarget", "flock:SetTarget(Vector3(500, 600, 0))", "1:nil"},
        {"FlockController:SetInfluences", "flock:SetInfluences(1, 2, 3, 4)", "1:nil"},
        {"FlockController:SetSpeed", "flock:SetSpeed(5, 6, 7)", "1:nil"},
        {"FlockController:SetTurnSpeed", "flock:SetTurnSpeed(8)", "1:nil"},
        {"GuiLib.Get3DCursor", "GuiLib.Get3DCursor()", "1:nil"},
    };
    // EXPECT rather than ASSERT, so one wrong entry does not hide the rows after it; the entry's
    // name is printed with the failure.
    for (const Row_s& row : rows)
        EXPECT_EQ(ScriptTest::Outcome(L, row.m_szCall), row.m_szOutcome) << row.m_szEntry;
}
