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
        ASSERT_TRUE(LuaFuncs::Init());
    }
};
} // namespace

// Scripts make each command, hand it to the manager, and the tick carries them out; an argument
// that fails its check makes nothing, and an entity's script reads its order.
TEST_F(ActionLibTest, ScriptsMakeAndBroadcastCommands)
{
    Write("scripts/unit.lua", R"(
function OnAction(self, action)
    Record("order " .. action:GetCommandID() .. " " .. tostring(action:GetEntity() == self) .. " "
        .. action:GetPlayer():GetName())
end
)");
    // The fixture's units already compiled the old script: edits count from the next game on.
    Nimbral::ScriptTools::ClearCompiledScripts();
    Write("scripts/orders.lua", R"(
function Go(entity, estate)
    ActionLib.Broadcast(ActionLib.CreateTauntAction(3))
    ActionLib.Broadcast(ActionLib.CreateChatAction('say "hi" \\ ]]', true))
    ActionLib.Broadcast(ActionLib.CreateTradeAction(1, 2, 3, false, true))
    ActionLib.Broadcast(ActionLib.CreateEntityAction(entity, 7))
    ActionLib.Broadcast(ActionLib.CreateBuildAction("Farm", estate, Vector3(100, 100, 0), Vector3(0, 0, 0)))
    Record("unknown " .. tostring(ActionLib.CreateBuildAction("Nothing", estate, Vector3(0, 0, 0), Vector3(0, 0, 0))))
    Record("bad " .. tostring(pcall(ActionLib.CreateTauntAction, "three")))
    Record("bad " .. tostring(pcall(ActionLib.CreateRepairAction, estate)))
end
)");
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    ASSERT_TRUE(
        Nimbral::ScriptTools::RunLuaScript("scripts/orders.lua", "Go", false, "oo", pFarm, m_Estates[0]));
    EXPECT_EQ(Recorded(), (Strings{"unknown nil", "bad false", "bad false"}));
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 5u);

    Recorded().clear();
    RunTick(1);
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
    EXPECT_EQ(Recorded(), Strings{"map  false"});
}

// One command object is one decision: handed over twice, before or after it ran, in a game on
// one machine or in a network game, it is queued once and the second hand-over is reported.
TEST_F(ActionLibTest, ACommandBroadcastTwiceRunsOnce)
{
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
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 0u);
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 1u);
    Recorded().clear();
    RunTick(2);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2u);
}
