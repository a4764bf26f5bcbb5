// A command a script makes and broadcasts in a network game: it waits in the outgoing list, goes
// to every peer in the same bytes, and runs from the copy that came back on its stamped tick.

#include "PeerFixture.h"

#include "actors/Clan.h"
#include "commands/ClanAction.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptResourceManager.h"

#include <lua.hpp>

using namespace TorvaneBase;

namespace LockstepTest
{
namespace
{
// The helpers turn a received batch back into commands and a command back into bytes, so that what
// a peer got can be compared with the copy we hold.
class ScriptCommandTest : public PeerFixture
{
protected:
    void TearDown() override
    {
        // The manager is a global that outlives the test, so an estate left in it would still be
        // there for the next one.
        EstateManager::sm_instance.Reset();
        PeerFixture::TearDown();
    }
    static bool RunLua(const std::string& code)
    {
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        // luaL_dostring gives 0 on success. On failure it leaves a message on the stack, which the
        // next line drops along with any results, so callers learn only that the script failed.
        const bool bOk = luaL_dostring(L, code.c_str()) == 0;
        lua_settop(L, 0);
        return bOk;
    }
    // The commands of a received batch (kind 7, int32 count, then the records).
    static std::vector<VSmartPtr<Action>> ReadBatch(const Bytes& batch)
    {
        std::vector<VSmartPtr<Action>> actions;
        PacketBuffer buffer;
        // Five bytes are skipped, one for the kind and four for the count, so a batch must be at
        // least that long.
        buffer.CopyFrom(batch.data() + 5, static_cast<int32_t>(batch.size() - 5));
        // A record that reads as null is left out, so the result can be shorter than the count;
        // the caller checks its size.
        for (int32_t i = 0; i < Get32(batch, 1); ++i)
            if (VSmartPtr<Action> spAction = Action::ReadRecord(buffer))
                actions.push_back(spAction);
        return actions;
    }
    static Bytes PackedBytes(const Action& action)
    {
        PacketBuffer buffer;
        buffer.Resize(64);
        action.Pack(buffer);
        return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    }
};
} // namespace

TEST_F(ScriptCommandTest, AScriptsClanCommandReachesEveryPeerAndRunsOnItsTick)
{
    PlayToStart();
    PlayerManager::sm_singleton.SetLocalPlayer(PlayerManager::sm_singleton.GetPlayerByIndex(0));
    Estate* pEstate = EstateManager::sm_instance.CreateEstate();
    ASSERT_TRUE(LuaFuncs::Init());
    Nimbral::SimulationManager::Instance().SetCurrentTick(40);
    m_pPeer->SetPeerFrame(m_A.Id(), 50);
    // The 2 and the 22 are read back below as the formation and command IDs.
    ASSERT_TRUE(RunLua("order = ActionLib.CreateClanAction(0, " + std::to_string(pEstate->GetID()) +
                       ", Vector3(4000, 3000, 0), 90, 2, 4, nil, 22) ActionLib.Broadcast(order)"));
    ActionManager& manager = ActionManager::Instance();
    EXPECT_EQ(manager.GetExecutionList().GetCount(), 0u) << "waits to be sent";
    EXPECT_EQ(manager.GetOutgoingList().GetCount(), 1u);

    Step();
    ASSERT_EQ(m_A.m_Inbox.size(), 1u);
    ASSERT_EQ(m_B.m_Inbox.size(), 1u);
    EXPECT_EQ(m_A.m_Inbox.front(), m_B.m_Inbox.front()) << "every peer gets the same bytes";
    const std::vector<VSmartPtr<Action>> received = ReadBatch(m_A.m_Inbox.front());
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0]->IsOfType(ClanAction::GetClassTypeId()));
    // The cast checks nothing at run time and relies on the type assertion above. The pointer is
    // valid only while `received` holds the command.
    const auto* pTheirs = static_cast<const ClanAction*>(received[0].GetPtr());
    EXPECT_EQ(pTheirs->GetExecuteTick(), 61) << "stamped 21 after the current tick";
    EXPECT_EQ(pTheirs->GetEstateID(), pEstate->GetID());
    EXPECT_EQ(pTheirs->GetCommandID(), 22);
    EXPECT_EQ(pTheirs->GetFormationID(), 2);
    ASSERT_EQ(manager.GetExecutionList().GetCount(), 1u) << "our own copy came back";
    // Comparing packed bytes also covers packed fields not checked one by one above.
    EXPECT_EQ(PackedBytes(*manager.GetExecutionList().GetAt(0)), PackedBytes(*pTheirs));

    {
        Nimbral::ScopedSimulationTick tick;
        // Tick 60 is one short of the stamped 61, so the two runs test both sides of the boundary.
        Nimbral::SimulationManager::Instance().SetCurrentTick(60);
        manager.RunSimulationTick();
        EXPECT_EQ(pEstate->GetClanCount(), 0u) << "not before its tick";
        Nimbral::SimulationManager::Instance().SetCurrentTick(61);
        manager.RunSimulationTick();
    }
    ASSERT_EQ(pEstate->GetClanCount(), 1u);
    EXPECT_EQ(manager.GetExecutionList().GetCount(), 0u);
}
} // namespace LockstepTest
