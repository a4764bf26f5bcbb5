/*
 * Runs Lua snippets against the ActionLib and GameLib tables and checks both ends: what a call
 * returns to the script, and what reaches the ActionManager. A Create call makes a command object,
 * Broadcast hands it to the manager, and RunTick executes it, leaving text lines in Recorded() for
 * the tests to compare. Queuing and executing are separate steps, so the tests read the execution
 * list before the tick and Recorded() after it. The manager and the master Lua state are
 * singletons, so a command queued or a global set in one step is still there in the next.
 */
#include "../scripting/ScriptTestSupport.h"
#include "GameCommandSupport.h"

#include "commands/BuildAction.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
using Strings = std::vector<std::string>;

class ActionLibTest : public GameCommandFixture
{
protected:
    void SetUp() override
    {
        GameCommandFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no script here calls a
        // library that failed to register.
        ASSERT_TRUE(LuaFuncs::Init());
    }
};
} // namespace

// Scripts make each command, hand it to the manager, and the tick carries them out; an argument
// that fails its check makes nothing, and an entity's script reads its order.
TEST_F(ActionLibTest, ScriptsMakeAndBroadcastCommands)
{
    // Turns the entity command into one text line. For command 7 sent to the farm it gives "order
    // 7 true Alda", where "true" means the entity read from the action is the very object whose
    // script runs.
    Write("scripts/unit.lua", R"(
function OnAction(self, action)
    Record("order " .. action:GetCommandID() .. " " .. tostring(action:GetEntity() == self) .. " "
        .. action:GetPlayer():GetName())
end
)");
    // The fixture's units already compiled the old script: edits count from the next game on.
    Nimbral::ScriptTools::ClearCompiledScripts();
    // The last two calls go through pcall, so a refused argument comes back as false instead of
    // ending the script. tostring uses the first of pcall's results, which keeps the error text
    // out of the record.
    Write("scripts/orders.lua", R"(
function Go(entity, estate)
    ActionLib.Broadcast(ActionLib.CreateTauntAction(3))
    ActionLib.Broadcast(ActionLib.CreateChatAction('say "hi" \\ ]]', true))
    ActionLib.Broadcast(ActionLib.CreateTradeAction(1, 2, 3, false, true))
    ActionLib.Broadcast(ActionLib.CreateEntityAction(entity, 7))
    ActionLib.Broadcast(ActionLib.CreateBuildAction("Farm", estate, Vector3(100, 100, 0), Vector3(0, 0, 0)))
    ActionLib.Broadcast(ActionLib.CreateBuildAction("Nothing", estate, Vector3(0, 0, 0), Vector3(0, 0, 0)))
    Record("bad " .. tostring(pcall(ActionLib.CreateTauntAction, "three")))
    Record("bad " .. tostring(pcall(ActionLib.CreateRepairAction, estate)))
end
)");
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    ASSERT_TRUE(
        Nimbral::ScriptTools::RunLuaScript("scripts/orders.lua", "Go", false, "oo", pFarm, m_Estates[0]));
    // Just the two refusals are recorded at this point: broadcasting queues the commands, and
    // their own lines appear when the tick runs.
    EXPECT_EQ(Recorded(), (Strings{"bad false", "bad false"}));
    const ActionList& list = ActionManager::Instance().GetExecutionList();
    ASSERT_EQ(list.GetCount(), 6u);
    // A name that names no definition makes a command whose one item has none; the tick passes
    // over that item, charging and placing nothing for it.
    const auto* pUnknown = dynamic_cast<const BuildAction*>(list.GetAt(5));
    // Index 5 is the last broadcast, the build of "Nothing". The cast result must be checked
    // fatally, since the next lines dereference it.
    ASSERT_NE(pUnknown, nullptr);
    ASSERT_EQ(pUnknown->GetItems().size(), 1u);
    EXPECT_EQ(pUnknown->GetItems()[0]->m_spDefinition, nullptr);
    EXPECT_EQ(pUnknown->GetEstate(), m_Estates[0]);

    Recorded().clear();
    RunTick(1);
    // Six commands also give six lines, but not one each: the farm build writes both "charge" and
    // "placed", and the "Nothing" build writes none. The chat text has one backslash, because Lua
    // has already resolved the escaped pair in the script.
    EXPECT_EQ(Recorded(), (Strings{"taunt 3", "chat Alda|ff0000|say \"hi\" \\ ]]", "buy true 2 3 false",
                                   "order 7 true Alda", "charge 1 Farm 1.0000", "placed 1 Farm"}));
}

TEST_F(ActionLibTest, BuilderLockAndReplayFunctions)
{
    ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString("GameLib.SetBuilderLocked(true)"));
    EXPECT_TRUE(BuilderManager::IsBuilderLocked());
    ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(
        "Record('map ' .. GameLib.GetMapFilenameFromReplay('nowhere.replay') .. ' ' .. "
        "tostring(GameLib.LoadReplay('nowhere.replay')))"));
    // Two spaces, because the map filename comes back as an empty string between "map " and the
    // separating space.
    EXPECT_EQ(Recorded(), Strings{"map  false"});
}

// One command object is one decision: handed over twice, before or after it ran, in a game on
// one machine or in a network game, it is queued once and the second hand-over is reported.
TEST_F(ActionLibTest, ACommandBroadcastTwiceRunsOnce)
{
    // Both Broadcast calls pass the same object, not two equal taunts. The global "held" keeps it
    // reachable after Twice returns, so Again can hand over that same command once it has run.
    Write("scripts/twice.lua", R"(
function Twice()
    local taunt = ActionLib.CreateTauntAction(4)
    ActionLib.Broadcast(taunt)
    ActionLib.Broadcast(taunt)
    held = taunt
end
function Again()
    ActionLib.Broadcast(held)
end
)");
    VisLogCapture log;
    ASSERT_TRUE(Nimbral::ScriptTools::RunLuaScript("scripts/twice.lua", "Twice", false, ""));
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 1u);
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 1u);
    EXPECT_TRUE(log.Contains("ActionManager::AddAction : Command already submitted, not queued again (Taunt 4)"));
    Recorded().clear();
    RunTick(1);
    EXPECT_EQ(Recorded(), Strings{"taunt 4"});

    // After it ran: still not again.
    ASSERT_TRUE(Nimbral::ScriptTools::RunLuaScript("scripts/twice.lua", "Again", false, ""));
    // The history still holds the command after it has left the execution list, and its count must
    // not grow either.
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 0u);
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 1u);
    Recorded().clear();
    // Tick 2 is when a command accepted after tick 1 would run, so an empty record here shows that
    // nothing was queued under a new tick.
    RunTick(2);
    EXPECT_TRUE(Recorded().empty());
    // One warning from the second Broadcast in Twice and one from Again.
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2u);
}

namespace
{
// One Lua call and the exact text ScriptTest::Outcome must give for it: the count and kind of the
// returned values, as in "1:object", or the refusal message, as in "#2 Expected int".
struct Row_s
{
    const char* m_szCall;
    const char* m_szOutcome;
};
} // namespace

// Every row of the library and its two command tables: what it answers (the count of values
// and their kinds) and, for each argument, the text and number it is refused with. A refused
// call makes no command: nothing reaches the lists, nothing is left to run.
TEST_F(ActionLibTest, EveryEntryAnswersAndRefusesAsItsRowSays)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    ScriptTest::SetGlobalObject(L, "estate", m_Estates[0]);
    ScriptTest::SetGlobalObject(L, "farm", Place("Farm", 400, 400, m_Estates[0]));
    ASSERT_EQ("", ScriptTest::RunChunk(L, ScriptTest::PRELUDE));
    // These globals are used by many rows below. The two commands are made but not broadcast, so
    // the execution list stays empty while the table runs.
    ASSERT_EQ("", ScriptTest::RunChunk(L, R"(
        v = Vector3(100, 100, 0)
        taunt = ActionLib.CreateTauntAction(1)
        order = ActionLib.CreateEntityAction(farm, 7)
    )"));
    // The number in a refusal is the one the binding reports, not always the place in the call:
    // CreateTauntAction('three') says #2 for its first argument, while CreateBuildAction('Farm',
    // farm, v, v) says #1 for its second. Spacing before the asterisk counts too. Checks are
    // strict: the string '0' is no int, 0 is no bool, and a missing argument is refused like a
    // wrong one.
    const Row_s rows[] = {
        {"ActionLib.CreateScriptParameterAction(estate, 'speed', 2)", "1:object"},
        {"ActionLib.CreateScriptParameterAction(farm, 'speed', 2)", "1:object"},
        {"ActionLib.CreateScriptParameterAction(nil, 'speed', 2)", "#2 Expected VisTypedEngineObject_cl*"},
        {"ActionLib.CreateScriptParameterAction(3, 'speed', 2)", "#2 Expected VisTypedEngineObject_cl*"},
        {"ActionLib.CreateScriptParameterAction(estate, {}, 2)", "#3 Expected const char *"},
        {"ActionLib.CreateScriptParameterAction(estate, 'speed', 'fast')", "#4 Expected float"},
        {"ActionLib.CreatePostJobAction(farm, 'Worker', 2)", "1:object"},
        {"ActionLib.CreatePostJobAction(estate, 'Worker', 2)",
         "#1 Expected native object of type GameEntity*"},
        {"ActionLib.CreatePostJobAction(farm, nil, 2)", "#3 Expected const char *"},
        {"ActionLib.CreatePostJobAction(farm, 'Worker', 'two')", "#4 Expected int"},
        {"ActionLib.CreateChatAction('hi')", "1:object"},
        {"ActionLib.CreateChatAction({})", "#2 Expected const char *"},
        {"ActionLib.CreateBuildAction('Farm', estate, v, v)", "1:object"},
        {"ActionLib.CreateBuildAction('Nothing', estate, v, v)", "1:object"},
        {"ActionLib.CreateBuildAction('Farm', estate, v, v, {}, {})", "1:object"},
        {"ActionLib.CreateBuildAction(nil, estate, v, v)", "#2 Expected const char *"},
        {"ActionLib.CreateBuildAction('Farm', farm, v, v)", "#1 Expected native object of type Estate *"},
        {"ActionLib.CreateBuildAction('Farm', 1, v, v)", "#1 Expected native object of type Estate *"},
        {"ActionLib.CreateBuildAction('Farm', nil, v, v)", "#1 Expected native object of type Estate *"},
        {"ActionLib.CreateBuildAction('Farm', estate, 1, v)", "#4 Expected VisVector_cl"},
        {"ActionLib.CreateBuildAction('Farm', estate, v)", "#5 Expected VisVector_cl"},
        {"ActionLib.CreateClanAction(0, 1, v)", "1:object"},
        {"ActionLib.CreateClanAction('0', 1, v)", "#2 Expected int"},
        {"ActionLib.CreateClanAction(0, nil, v)", "#3 Expected int"},
        {"ActionLib.CreateClanAction(0, 1, 5)", "#4 Expected VisVector_cl"},
        {"ActionLib.CreateEntityAction(farm, 7)", "1:object"},
        {"ActionLib.CreateEntityAction(estate, 7)", "#1 Expected native object of type GameEntity *"},
        {"ActionLib.CreateEntityAction(farm, 'seven')", "#3 Expected int"},
        {"ActionLib.CreateTradeAction(1, 2, 3, false, true)", "1:object"},
        {"ActionLib.CreateTradeAction(1, 2, nil, false, true)", "#4 Expected int"},
        {"ActionLib.CreateTradeAction(1, 2, 3, 0, true)", "#5 Expected bool"},
        {"ActionLib.CreateTradeAction(1, 2, 3, false)", "#6 Expected bool"},
        {"ActionLib.CreateDeleteAction(farm)", "1:object"},
        {"ActionLib.CreateDeleteAction(estate)", "#1 Expected native object of type GameEntity *"},
        {"ActionLib.CreateRepairAction(farm)", "1:object"},
        {"ActionLib.CreateRepairAction(nil)", "#1 Expected native object of type GameEntity *"},
        {"ActionLib.CreateTauntAction(3)", "1:object"},
        {"ActionLib.CreateTauntAction('three')", "#2 Expected int"},
        {"ActionLib.Broadcast(estate)", "#1 Expected native object of type Action *"},
        {"taunt.GetPlayer(taunt)", "1:object"},
        {"order.GetPlayer(order)", "1:object"},
        {"taunt.GetPlayer(estate)", "#1 Expected native object of type Action*"},
        {"order.GetCommandID(order)", "1:7"},
        {"order.GetCommandID(taunt)", "#1 Expected native object of type EntityAction*"},
        {"order.GetEntity(order)", "1:object"},
        {"order.GetEntity(farm)", "#1 Expected native object of type EntityAction*"},
    };
    // The call text is added to a failure, since the compared outcome alone would not tell which
    // row broke.
    for (const Row_s& row : rows)
        EXPECT_EQ(ScriptTest::Outcome(L, row.m_szCall), row.m_szOutcome) << row.m_szCall;
    // Many rows made a command, yet making one queues nothing. The single Broadcast row passes an
    // estate and is refused, so the list is still empty until the taunt goes in below.
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 0u);
    EXPECT_EQ(ScriptTest::Outcome(L, "ActionLib.Broadcast(taunt)"), "1:nil");
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 1u);
}
