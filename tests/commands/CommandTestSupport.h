#pragma once
// A test command and the fixture the command tests share: the test command carries a value, a
// name and a list of GUIDs, records what it does in a journal, and can merge or submit another
// command when told to.

#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "framework/LibraryStartup.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VType.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace CommandTest
{
extern constinit VModule g_CommandTestModule;

// What test commands did, in order: "name" for an execution, "name:frame" for OnQueuedFrame.
std::vector<std::string>& Journal();
// Test commands alive now.
int& LiveCount();

class TestAction : public TorvaneBase::Action
{
    V_DECLARE_DYNCREATE(TestAction)

public:
    static constexpr int16_t TYPE_ID = 1000;

    TestAction() { ++LiveCount(); }
    explicit TestAction(const char* szName, int32_t iValue = 0) : m_sName(szName), m_iValue(iValue)
    {
        ++LiveCount();
    }
    ~TestAction() override { --LiveCount(); }

    void Execute() override;
    void OnQueuedFrame() override;
    bool Pack(TorvaneBase::PacketBuffer& buffer) const override;
    bool Unpack(TorvaneBase::PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;
    bool CanMerge(const TorvaneBase::Action* pOther) const override;
    void Merge(TorvaneBase::Action* pOther) override;

    std::string m_sName;
    int32_t m_iValue = 0;
    std::vector<uint64_t> m_GUIDs;
    bool m_bMergeable = false;
    // When executed, submits a new command of this name.
    std::string m_sSubmitOnExecute;
    // The issuer's ID seen by Execute (0 without issuer).
    uint32_t m_iExecutedIssuerID = 0xFFFFFFFFu;
};

// Fresh managers for every test: no players, no peer, empty lists, tick 0, trace off.
class CommandFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a running network game (peer state 6).
    TorvaneBase::NetworkPeer& StartNetworkGame();
    // Runs the command manager's tick step on the tick, inside a simulation tick.
    void RunTick(uint32_t iTick);
    TorvaneBase::Player* AddPlayer(const char* szName);
};
} // namespace CommandTest
