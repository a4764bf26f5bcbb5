// GameLib's placement functions on the placement fixture map (see PlacementTestSupport.h), with
// the builder manager's tools and a recording tool under the name "Wall": which tool each
// definition starts, the estate argument, the getters and setters with and without a tool, the
// build test and its cause, cancelling, TestEntity with rotation and scale, the enemy test, and
// every argument check.

#include "../placement/PlacementTestSupport.h"
#include "ScriptTestSupport.h"

#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "nimbral/GUIManager.h"
#include "placement/ScriptedBuilder.h"
#include "placement/WallBuilder.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
using EntityTest::Recorded;

// The hooks of the builder script, cut down to stubs. CheckSufficientResources answers 1, the
// value for enough, so resources do not stand in the way of a placement. The other two record
// their own names, so a test can see which of them ran and how often.
const char* const SCRIPT = R"(
function CheckSufficientResources(player, name, factor) return 1 end
function OnStartBuilding() Record("OnStartBuilding") end
function OnStopBuilding() Record("OnStopBuilding") end
)";

// A bridge definition, for the rows that need a tool other than the entity and actor ones.
const char* const EXTRA = R"(<definitions type="GenericEntityDefinition">
  <bridge name="WoodBridge"/>
</definitions>)";
// The palisade has to reach whatever tool is registered under "Wall", and the fixture relies on
// this by registering its own tool there.
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <piece name="Palisade" wall_height="300" wall_width="50"/>
</definitions>)";

// The tool the wall definitions are routed to, recording how it is started; like the wall tool
// it keeps no build class name.
class RecordingWallBuilder : public BaseBuilder
{
public:
    // Keeps the name and the count in one string, so a start with "Palisade" and 1 leaves
    // "Palisade x1". A later start overwrites an earlier one, so only the last is seen.
    void Start(const char* szDefinition, int iCount, Estate* pEstate) override
    {
        m_sStarted = std::string(szDefinition) + " x" + std::to_string(iCount);
        m_pStartedEstate = pEstate;
    }
    const char* GetName() const override { return "Wall"; }
    std::string m_sStarted;
    // Null before a start and also after a start without an estate; m_sStarted tells the two
    // apart.
    Estate* m_pStartedEstate = nullptr;
};

// Sets up the map, the builder manager and the Lua state, then offers the players and estates to
// the snippets as the globals lord, rival, primary and rivalEstate. Tests start with no current
// tool and an empty record, and drive GameLib through Run.
class PlacementScriptTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        // Written before the managers start, so the file is in place for whichever of them loads
        // it.
        Write("scripts/interface/cb_builder_manager.lua", SCRIPT);
        Write("definitions/extra.xml", EXTRA);
        Write("definitions/walls.xml", WALLS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/extra.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        Manager().Init();
        auto pWall = std::make_unique<RecordingWallBuilder>();
        // The raw pointer is taken before the move, because pWall is null afterwards and the
        // manager owns the tool.
        m_pWall = pWall.get();
        // Registered after Init(), so that this tool is the one that answers to "Wall" during the
        // tests.
        Manager().RegisterBuilder("Wall", std::move(pWall));
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // with a null L.
        ASSERT_TRUE(LuaFuncs::Init());
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
        Global("lord", m_pLord);
        Global("rival", m_pRival);
        Global("primary", m_pPrimary);
        Global("rivalEstate", m_pRivalEstate);
        // Drops whatever the setup itself recorded, so that a test can compare the record with an
        // exact list.
        Recorded().clear();
    }
    void TearDown() override
    {
        // The tools go first, while the map still exists: a tool may hold a proxy or an estate of
        // that map.
        Manager().Reset();
        // The action lists are in a singleton that outlives the test, and the HUD test counts on
        // exactly one entry.
        ActionManager::Instance().ClearLists();
        Nimbral::GUIManager::Instance().Reset();
        MapFixture::TearDown();
    }
    static BuilderManager& Manager() { return BuilderManager::sm_singleton; }
    // Runs a snippet and answers "" on success or Lua's message on failure, so that comparing with
    // "" prints the script error when a check fails. luaL_dostring keeps any returned values on
    // the stack, so snippets should end without a return.
    std::string Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        // An error value need not be a string: for a table lua_tostring gives null, which must not
        // reach std::string. The text is copied before the pop, since Lua may free it once it is
        // off the stack.
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }
    // lua_setglobal pops the proxy that was pushed, so the stack is left as it was found.
    void Global(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        LUA_PushObjectProxy(L, pObject);
        lua_setglobal(L, szName);
    }
    // Answers a std::string so that EXPECT_EQ compares the text and not two pointers. "(none)"
    // stands for no current tool.
    static std::string CurrentName()
    {
        const BaseBuilder* pBuilder = Manager().GetCurrentBuilder();
        return pBuilder ? pBuilder->GetName() : "(none)";
    }
    // The middle of a map cell at height 0. The tests rely on cell (15, 15) lying in the primary
    // estate and cell (65, 15) in the rival's.
    static VisVector_cl At(int x, int y) { return VisVector_cl(Centre(x), Centre(y), 0.0f); }

    // Borrowed from the script resource manager; the fixture does not close it.
    lua_State* L = nullptr;
    // Not owned. It is valid only as long as the manager keeps this tool registered, so a test
    // that registers another "Wall" must stop using it.
    RecordingWallBuilder* m_pWall = nullptr;
};

// Runs one call for each row and compares the current tool's name, the mode and, for walls, what
// the recording tool was given. After that come the actor tool's estate, the warning for a wrong
// estate, an unknown name and the argument checks.
TEST_F(PlacementScriptTest, PlaceEntityStartsTheBuilderOfTheDefinitionsClass)
{
    // A real engine object that is not an estate, for the row and the log check that pass one in
    // the estate's place.
    Global("hut", Make("Hut", Centre(30), Centre(30), false));
    struct Row
    {
        const char* m_szCall;
        const char* m_szBuilder;
        Estate* m_pEstate; // null: none
    };
    // The estate column is compared only in the "Wall" rows, where the recording tool can show it.
    // The actor's estate is checked through its getter after the loop.
    const Row rows[] = {
        {"GameLib.PlaceEntity('Hut')", "GameEntity", nullptr},
        {"GameLib.PlaceEntity('Soldier', primary)", "Actor", m_pPrimary},
        {"GameLib.PlaceEntity('WoodBridge', primary)", "Bridge", nullptr},
        {"GameLib.PlaceEntity('Palisade', rivalEstate)", "Wall", m_pRivalEstate},
        {"GameLib.PlaceEntityScripted('Soldier', primary)", "Scripted", nullptr},
        // Only an estate is one: an entity, a number or a player place for no estate.
        {"GameLib.PlaceEntity('Palisade', hut)", "Wall", nullptr},
        {"GameLib.PlaceEntity('Palisade', lord)", "Wall", nullptr},
        {"GameLib.PlaceEntity('Palisade', 3)", "Wall", nullptr},
    };
    for (const Row& row : rows)
    {
        // Each row starts with no tool and an empty recorder. Several rows expect the same
        // "Palisade x1", so without this a row that started nothing could pass on the result of
        // the one before.
        Manager().StopBuilding();
        m_pWall->m_sStarted.clear();
        m_pWall->m_pStartedEstate = nullptr;
        ASSERT_EQ("", Run(row.m_szCall)) << row.m_szCall;
        EXPECT_EQ(CurrentName(), row.m_szBuilder) << row.m_szCall;
        EXPECT_EQ(Manager().GetMode(), BuilderManager::MODE_BUILDING) << row.m_szCall;
        // Converted to std::string because == on two const char* would compare addresses.
        if (std::string(row.m_szBuilder) == "Wall")
        {
            EXPECT_EQ(m_pWall->m_sStarted, "Palisade x1") << row.m_szCall;
            EXPECT_EQ(m_pWall->m_pStartedEstate, row.m_pEstate) << row.m_szCall;
        }
    }
    // The actor builder keeps its estate; the getter answers it.
    Manager().StopBuilding();
    ASSERT_EQ("", Run("GameLib.PlaceEntity('Soldier', primary)"));
    EXPECT_EQ("", Run("eq(GameLib.GetBuilderEstate(), primary, 'estate') "
                      "eq(GameLib.GetBuilderBuildClass(), 'Soldier', 'class')"));

    // An entity as the estate is logged; an estate or a value that is no object is not.
    VisLogCapture log;
    // These calls must stay silent, so they run before the one that warns: the capture gathers
    // everything logged since it was made.
    ASSERT_EQ(
        "",
        Run("GameLib.PlaceEntity('Hut', primary) GameLib.PlaceEntity('Hut', 3) GameLib.PlaceEntity('Hut')"));
    for (const std::string& sLine : log.GetAllTexts())
        EXPECT_EQ(sLine.find("placing for no estate"), std::string::npos) << sLine;
    // Run still answers "", so the wrong object brings a warning and a placement, not a script
    // error.
    ASSERT_EQ("", Run("GameLib.PlaceEntity('Hut', hut)"));
    EXPECT_TRUE(log.Contains(
        "Warning: Lua: GameLib_PlaceEntity: Expected native object of type Estate*; placing for no estate."));

    // A name without a definition starts nothing and leaves the mode.
    Manager().StopBuilding();
    // Set by hand so that the check further down proves the failed calls did not switch to
    // MODE_BUILDING.
    Manager().SetMode(BuilderManager::MODE_NONE);
    // Emptied after StopBuilding(), so that only a hook run by the two failed calls could show up.
    Recorded().clear();
    EXPECT_EQ("",
              Run("GameLib.PlaceEntity('NoSuchThing', primary) GameLib.PlaceEntityScripted('NoSuchThing')"));
    EXPECT_EQ(CurrentName(), "(none)");
    EXPECT_EQ(Manager().GetMode(), BuilderManager::MODE_NONE);
    EXPECT_TRUE(Recorded().empty());

    // The number given to expect_error is one above the argument's place in the script call: the
    // name comes first and is expected as 2. A missing name, a number and an object are all
    // refused.
    EXPECT_EQ("", Run(R"lua(
        for _, name in ipairs({"PlaceEntity", "PlaceEntityScripted"}) do
            expect_error(2, "Expected const char*", GameLib[name])
            expect_error(2, "Expected const char*", GameLib[name], 5, primary)
            expect_error(2, "Expected const char*", GameLib[name], primary)
        end
    )lua"));
}

// The fixture starts no tool, so this is the state a script meets before any placement. Getters
// must answer something harmless, and setters and cancelling must run without an error.
TEST_F(PlacementScriptTest, WithoutABuilderGettersAnswerTheirEmptyValues)
{
    // A call in the middle of an argument list is cut to one value, so eq alone cannot tell no
    // result from nil. select("#", ...) counts the results: position and estate give 0, the proxy
    // gives 1, which is nil.
    EXPECT_EQ("", Run(R"lua(
        eq(GameLib.GetBuilderBuildClass(), nil, "class")
        eq(select("#", GameLib.GetBuilderPosition()), 0, "position: no result")
        eq(select("#", GameLib.GetBuilderEstate()), 0, "estate: no result")
        eq(select("#", GameLib.GetBuildProxy()), 1, "proxy: one result")
        eq(GameLib.GetBuildProxy(), nil, "proxy")
        eq(GameLib.DoBuilderBuildTest(), false, "test")
        eq(GameLib.GetBuilderTestFailureCause(), 0, "cause")
        GameLib.SetBuilderProxyPosRot(Vector3(1, 2, 3), Vector3(90, 0, 0))
        GameLib.SetBuilderCanBuild(false)
        GameLib.CancelBuilderBuild()
    )lua"));
    // The cause is static in BaseBuilder and can be set without a tool. The getter must still
    // answer 0, so it has to look for a current tool before it reads the cause.
    BaseBuilder::SetBuildTestFailureCause(BaseBuilder::TERRAIN);
    EXPECT_EQ("", Run("eq(GameLib.GetBuilderTestFailureCause(), 0, 'no builder: none')"));
}

// Sets position, rotation and the can-place flag through GameLib and reads them back from the
// native tool, then does the same with the generic tool, which takes only part of it.
TEST_F(PlacementScriptTest, TheScriptedBuilderTakesPositionRotationAndCanPlace)
{
    ASSERT_EQ("", Run("GameLib.PlaceEntityScripted('Hut')"));
    // The cast proves which class of tool was started and gives access to the proxy and the
    // can-place flag.
    auto* pBuilder = dynamic_cast<ScriptedBuilder*>(Manager().GetCurrentBuilder());
    ASSERT_NE(pBuilder, nullptr);
    ASSERT_NE(pBuilder->GetProxy(), nullptr);
    Global("proxy", pBuilder->GetProxy());
    // No estate was passed at the start, so the one answered comes from the position: x = 3100
    // lies in the primary estate and x = 13100 in the rival's. The second move leaves out the
    // rotation on purpose, for the native check that follows.
    EXPECT_EQ("", Run(R"lua(
        eq(GameLib.GetBuildProxy(), proxy, "proxy")
        eq(GameLib.GetBuilderBuildClass(), "Hut", "class")
        GameLib.SetBuilderProxyPosRot(Vector3(3100, 3300, 0), Vector3(45, 0, 0))
        local p = GameLib.GetBuilderPosition()
        eq(p.x, 3100, "x") eq(p.y, 3300, "y")
        eq(GameLib.GetBuilderEstate(), primary, "the estate under the position")
        GameLib.SetBuilderProxyPosRot(Vector3(13100, 3300, 0))
        eq(GameLib.GetBuilderEstate(), rivalEstate, "moved into the rival's estate")
    )lua"));
    // The earlier 45 degrees must not survive a call without a rotation.
    EXPECT_EQ(pBuilder->GetRotation().x, 0.0f) << "a missing rotation is (0, 0, 0)";
    EXPECT_EQ("", Run("GameLib.SetBuilderProxyPosRot(Vector3(3100, 3300, 0), Vector3(45, 0, 0))"));
    EXPECT_EQ(pBuilder->GetRotation().x, 45.0f);
    // Switched off and on again, so that neither check can pass on a default value.
    EXPECT_EQ("", Run("GameLib.SetBuilderCanBuild(false)"));
    EXPECT_FALSE(pBuilder->GetCanPlace());
    EXPECT_EQ("", Run("GameLib.SetBuilderCanBuild(true)"));
    EXPECT_TRUE(pBuilder->GetCanPlace());

    // The generic builder takes the rotation but not the position.
    ASSERT_EQ("", Run("GameLib.PlaceEntity('Hut')"));
    BaseBuilder* pGeneric = Manager().GetCurrentBuilder();
    // Gives the generic tool a known position, so that the (1, 2, 3) sent next can be seen to have
    // no effect.
    pGeneric->Update(At(15, 15));
    EXPECT_EQ("", Run("GameLib.SetBuilderProxyPosRot(Vector3(1, 2, 3), Vector3(30, 0, 0)) "
                      "GameLib.SetBuilderEnemyDetectRadius(1234.5)"));
    EXPECT_EQ(pGeneric->GetPosition(), At(15, 15));
    EXPECT_EQ(pGeneric->GetRotation().x, 30.0f);
    // The radius is static, so it belongs to all tools together. 1234.5 has an exact float value,
    // so comparing with == is sound.
    EXPECT_EQ(BaseBuilder::GetEnemyDetectRadius(), 1234.5f);

    // The checks do not convert: the string "1" is no float and the number 1 is no bool, although
    // Lua itself would accept a numeric string in arithmetic.
    EXPECT_EQ("", Run(R"lua(
        expect_error(2, "Expected VisVector_cl", GameLib.SetBuilderProxyPosRot)
        expect_error(2, "Expected VisVector_cl", GameLib.SetBuilderProxyPosRot, 1, Vector3())
        expect_error(2, "Expected float", GameLib.SetBuilderEnemyDetectRadius, "1")
        expect_error(2, "Expected bool", GameLib.SetBuilderCanBuild, 1)
    )lua"));
    // The refused call must leave the radius as it was.
    EXPECT_EQ(BaseBuilder::GetEnemyDetectRadius(), 1234.5f);
}

// The cause is one static value shared by the tools, while the getter answers for the current tool
// only. The steps fail a test, cancel, and start another tool to show when the old cause is hidden
// and when it comes back.
TEST_F(PlacementScriptTest, BuildTestAndItsCauseFollowTheCurrentBuilder)
{
    ASSERT_EQ("", Run("GameLib.PlaceEntityScripted('Hut')"));
    BaseBuilder* pBuilder = Manager().GetCurrentBuilder();
    pBuilder->Update(At(15, 15));
    // The order inside the snippet matters: the test sets the cause that the getter reads next.
    EXPECT_EQ("", Run("eq(GameLib.DoBuilderBuildTest(), true, 'own estate') "
                      "eq(GameLib.GetBuilderTestFailureCause(), 0, 'cause')"));
    pBuilder->Update(At(65, 15));
    EXPECT_EQ("",
              Run("eq(GameLib.DoBuilderBuildTest(), false, 'rival estate') "
                  "eq(GameLib.GetBuilderTestFailureCause(), GameLib.BuilderFailureTypes.ESTATE, 'cause')"));
    // No builder: no cause; a builder that does not clear it shows the old one again.
    Recorded().clear();
    EXPECT_EQ("",
              Run("GameLib.CancelBuilderBuild() eq(GameLib.GetBuilderTestFailureCause(), 0, 'cancelled')"));
    EXPECT_EQ(CurrentName(), "(none)");
    EXPECT_EQ(Manager().GetMode(), BuilderManager::MODE_NONE);
    // Cancelling runs the stop hook once, and no start hook is among the calls.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnStopBuilding"}));
    // The 2 is the ESTATE cause left by the failed test above. Cancelling only hid it, and
    // starting the actor tool does not clear it.
    EXPECT_EQ("", Run("GameLib.PlaceEntity('Soldier', primary) "
                      "eq(GameLib.GetBuilderTestFailureCause(), 2, 'the actor builder keeps it')"));
    // The generic builder always answers false, the bridge builder true.
    EXPECT_EQ("", Run("GameLib.PlaceEntity('Hut') eq(GameLib.DoBuilderBuildTest(), false, 'generic')"));
    EXPECT_EQ("", Run("GameLib.PlaceEntity('WoodBridge') eq(GameLib.DoBuilderBuildTest(), true, 'bridge')"));
    // The second cancel finds no tool and must pass without an error.
    EXPECT_EQ("", Run("GameLib.CancelBuilderBuild() GameLib.CancelBuilderBuild()"));
}

// Tests a place without starting a tool, and reads the result and the cause for different scales,
// rotations, groups and estates.
TEST_F(PlacementScriptTest, TestEntityScalesTurnsAndPlacesTheFootprint)
{
    // A hut at (3100, 3100) with a 300 x 300 footprint; the tested hut stands 400 east.
    MakeAtCell("Hut", 15, 15, true, m_pPrimary);
    struct Row
    {
        const char* m_szArguments;
        bool m_bResult;
        int m_iCause;
    };
    // The standing hut covers x from 2950 to 3250, and the tested one at 3500 covers 3350 to 3650,
    // a gap of 100. Doubled along x it covers 3200 to 3800 and overlaps by 50. Doubled along y its
    // x range stays the same, until a turn of 90 degrees lays the long side along x.
    const Row rows[] = {
        {"'Hut', Vector3(3500, 3100, 0)", true, 0},
        {"'Hut', Vector3(3500, 3100, 0), nil, Vector3(2, 2, 2)", false, 3}, // twice the size reaches it
        {"'Hut', Vector3(3500, 3100, 0), nil, Vector3(2, 1, 1)", false, 3}, // stretched toward it
        {"'Hut', Vector3(3500, 3100, 0), nil, Vector3(1, 2, 1)", true, 0},  // stretched across
        {"'Hut', Vector3(3500, 3100, 0), Vector3(90, 0, 0), Vector3(1, 2, 1)", false, 3}, // turned toward it
        {"'Hut', Vector3(3500, 3100, 0), nil, Vector3(2, 2, 2), 'NoSuchGroup'", true,
         0},                                                     // nothing of the class
        {"'Hut', Vector3(3500, 3100, 0), 'x', 'y', 7", true, 0}, // optional values of other kinds: defaults
        {"'Hut', Vector3(13100, 3100, 0)", false, 2},            // the rival's estate
        {"'NoSuchThing', Vector3(3500, 3100, 0)", false, 0},
    };
    for (const Row& row : rows)
    {
        // The cause is static and would carry over from the row before; rows that pass, and the
        // unknown name, expect 0.
        BaseBuilder::ClearBuildTestFailureCause();
        EXPECT_EQ("", Run(std::string("eq(GameLib.TestEntity(") + row.m_szArguments + "), " +
                          (row.m_bResult ? "true" : "false") + ", 'result')"))
            << row.m_szArguments;
        // Read from the class and not through GameLib, whose getter answers 0 as long as no tool
        // is current.
        EXPECT_EQ(BaseBuilder::GetLastBuildTestFailureCause(), row.m_iCause) << row.m_szArguments;
    }
    // The name and the position are required and raise an error, unlike the optional values, which
    // fall back to defaults. A plain table with x, y and z does not count as a vector.
    EXPECT_EQ("", Run(R"lua(
        expect_error(2, "Expected const char*", GameLib.TestEntity)
        expect_error(2, "Expected const char*", GameLib.TestEntity, 5, Vector3())
        expect_error(3, "Expected VisVector_cl", GameLib.TestEntity, "Hut")
        expect_error(3, "Expected VisVector_cl", GameLib.TestEntity, "Hut", {x = 1, y = 2, z = 3})
    )lua"));
}

TEST_F(PlacementScriptTest, TestEnemyUnitInRadiusSetsTheCause)
{
    // The soldier stands 400 from the tested point (3100, 3100): within a radius of 500, outside
    // one of 300.
    Make("Soldier", 3500, 3100, true, m_pRivalEstate);
    struct Row
    {
        const char* m_szCall;
        bool m_bResult;
    };
    const Row rows[] = {
        {"GameLib.TestEnemyUnitInRadius(lord, Vector3(3100, 3100, 0), 500)", true},
        {"GameLib.TestEnemyUnitInRadius(lord, Vector3(3100, 3100, 0), 300)", false},
        {"GameLib.TestEnemyUnitInRadius(rival, Vector3(3100, 3100, 0), 500)", false}, // its own unit
    };
    for (const Row& row : rows)
    {
        // Without this the rows that answer false would still see ENEMY_NEARBY from the first row.
        BaseBuilder::ClearBuildTestFailureCause();
        EXPECT_EQ(
            "", Run(std::string("eq(") + row.m_szCall + ", " + (row.m_bResult ? "true" : "false") + ", 'r')"))
            << row.m_szCall;
        EXPECT_EQ(BaseBuilder::GetLastBuildTestFailureCause(), row.m_bResult ? BaseBuilder::ENEMY_NEARBY : 0)
            << row.m_szCall;
    }
    // This function's message spells the type "Player *" with a space, and the expected text has
    // to match. An estate is refused as a player, and the string "500" as a float.
    EXPECT_EQ("", Run(R"lua(
        local p = Vector3(3100, 3100, 0)
        expect_error(1, "Expected native object of type Player *", GameLib.TestEnemyUnitInRadius, nil, p, 500)
        expect_error(1, "Expected native object of type Player *", GameLib.TestEnemyUnitInRadius, primary, p, 500)
        expect_error(3, "Expected VisVector_cl", GameLib.TestEnemyUnitInRadius, lord, 1, 500)
        expect_error(4, "Expected float", GameLib.TestEnemyUnitInRadius, lord, p)
        expect_error(4, "Expected float", GameLib.TestEnemyUnitInRadius, lord, p, "500")
    )lua"));
}
} // namespace

namespace
{
// The sample game's HUD places a building through the build tool: the preview walks out from the
// point until the test passes, and that place is sent as a build command.
TEST_F(PlacementScriptTest, TheSampleHudPlacesABuildingWhereTheToolAllows)
{
    // Loaded from the source tree, so a change to the sample script is tested here as well.
    const std::string sHud = std::string(TORVANE_SOURCE_DIR) + "/game/scripts/interface/hud.lua";
    ASSERT_EQ(luaL_dofile(L, sHud.c_str()), 0) << lua_tostring(L, -1);
    // Stands exactly on the point the snippet asks for, so the first place tried is taken and the
    // preview has to move.
    MakeAtCell("Hut", 15, 15, true, m_pPrimary);
    EXPECT_EQ("", Run(R"lua(
        local place = HUD.PlaceBuilding("Hut", primary, Vector3(3100, 3100, 0))
        assert(place, "a place nearby")
        eq(GameLib.TestEntity("Hut", place), true, "the place passes the test")
        eq(GameLib.GetBuilderBuildClass(), nil, "the tool is put away")
        eq(HUD.PlaceBuilding("NoSuchThing", primary, Vector3(3100, 3100, 0)), nil, "nothing to place")
        eq(HUD.PlaceBuilding("Hut", primary, Vector3(13100, 3100, 0)), nil, "all the rival's")
    )lua"));
    const ActionList& list = ActionManager::Instance().GetHistoryList();
    // The snippet asks for three placements, but the unknown name and the rival's land answer nil
    // and must send no command.
    ASSERT_EQ(list.GetCount(), 1u);
    auto* pBuild = dynamic_cast<BuildAction*>(list.GetAt(0));
    ASSERT_NE(pBuild, nullptr);
    ASSERT_EQ(pBuild->GetItems().size(), 1u);
    EXPECT_EQ(pBuild->GetItems()[0]->m_spDefinition->GetName(), "Hut");
    const VisVector_cl& vPlace = pBuild->GetItems()[0]->m_vPosition;
    // Adds the distances along x and y. Staying on the hut gives 0 and fails, while (3500, 3100)
    // would give 400 and pass.
    EXPECT_GT(std::fabs(vPlace.x - 3100.0f) + std::fabs(vPlace.y - 3100.0f), 300.0f) << "not on the hut";
}
// The sample HUD's wall line: the wall tool is started through GameLib for the estate and the
// line goes to the runner's mouse; without a mouse, or for a definition that is no wall, the
// tool is put away and nothing is drawn.
TEST_F(PlacementScriptTest, TheSampleHudHandsAWallLineToTheMouse)
{
    const std::string sHud = std::string(TORVANE_SOURCE_DIR) + "/game/scripts/interface/hud.lua";
    ASSERT_EQ(luaL_dofile(L, sHud.c_str()), 0) << lua_tostring(L, -1);
    // RunnerMouse is replaced between the calls to play a willing mouse, a busy one and none. The
    // tool is cancelled by hand after the first call, because a line that was taken leaves it out;
    // in the other cases HUD.DrawWallLine has to put it away itself.
    EXPECT_EQ("", Run(R"lua(
        local line = { Vector3(3000, 3000, 0), Vector3(3000, 4000, 0), Vector3(3500, 4000, 0) }
        RunnerMouse = { DrawWallLine = function(points) taken = points return true end }
        eq(HUD.DrawWallLine("Palisade", primary, line), true, "drawn")
        eq(GameLib.GetBuilderBuildClass(), "", "the wall tool is out")
        eq(#taken, 3, "the mouse has the line")
        GameLib.CancelBuilderBuild()
        RunnerMouse = { DrawWallLine = function(points) return false end }
        eq(HUD.DrawWallLine("Palisade", primary, line), false, "the mouse is busy")
        eq(GameLib.GetBuilderBuildClass(), nil, "the tool is put away")
        RunnerMouse = nil
        eq(HUD.DrawWallLine("Palisade", primary, line), false, "no mouse")
        eq(GameLib.GetBuilderBuildClass(), nil, "the tool is put away again")
        eq(HUD.DrawWallLine("Hut", primary, line), false, "a hut is no wall")
        eq(GameLib.GetBuilderBuildClass(), nil, "no tool for it")
    )lua"));
    // A start overwrites the record, so "Palisade" here also shows that the last call, with "Hut",
    // never reached the wall tool.
    EXPECT_EQ("Palisade x1", m_pWall->m_sStarted);
    EXPECT_EQ(m_pPrimary, m_pWall->m_pStartedEstate);
}

// The wall tool builds no one class: while it is out a script hears "" for its build class, where
// the building tool answers its definition's name and no tool nil.
TEST_F(PlacementScriptTest, TheWallToolAnswersAnEmptyBuildClass)
{
    // The real wall tool in place of the recording one.
    Manager().RegisterBuilder("Wall", std::make_unique<WallBuilder>());
    // The manager owned the recording tool, so the pointer must not be used once the name has been
    // registered again.
    m_pWall = nullptr;
    // Three answers to keep apart: "" for a tool without one class, a name, and nil for no tool.
    // In Lua "" counts as true, so a script that tests only for truth sees a tool here.
    EXPECT_EQ("", Run(R"lua(
        GameLib.PlaceEntity('Palisade', primary)
        eq(GameLib.GetBuilderBuildClass(), "", "the wall tool")
        GameLib.PlaceEntity('Hut', primary)
        eq(GameLib.GetBuilderBuildClass(), "Hut", "the building tool")
        GameLib.CancelBuilderBuild()
        eq(GameLib.GetBuilderBuildClass(), nil, "no tool")
    )lua"));
}

// The sample builder script answers the tools' resource question from the lord's purse without
// opening one: the tools ask on the drawing player's machine alone, every frame.
TEST_F(PlacementScriptTest, TheSampleBuilderScriptOnlyReadsThePurseWhenAsked)
{
    // Running this file defines the sample's own functions in place of the stub, which answers 1
    // to everything.
    const std::string sScript =
        std::string(TORVANE_SOURCE_DIR) + "/game/scripts/interface/cb_builder_manager.lua";
    ASSERT_EQ(luaL_dofile(L, sScript.c_str()), 0) << lua_tostring(L, -1);
    // The stock starts at 300 stone, so 300 is enough and 301 is not. Paying 10 opens the purse of
    // player 7 with 290 left, and the limit moves to 290. The answers are 1 and 0, not booleans,
    // and 0 counts as true in Lua, so callers must compare the number.
    EXPECT_EQ("", Run(R"lua(
        eq(CheckSufficientResources(7, "StoneWallStraight", 300), 1, "the whole starting stone")
        eq(CheckSufficientResources(7, "StoneWallStraight", 301), 0, "one more than the stock")
        eq(CheckSufficientResources(7, "NoSuchThing", 1), 0, "no price")
        eq(next(treasury), nil, "asking opened no purse")
        eq(DeductResourceCost(7, "StoneWallStraight", 10), 1, "paid")
        eq(treasury[7].stone, 290, "from the starting stock")
        eq(CheckSufficientResources(7, "StoneWallStraight", 291), 0, "the purse is read once open")
        eq(CheckSufficientResources(7, "StoneWallStraight", 290), 1, "all that is left")
    )lua"));
}
} // namespace
