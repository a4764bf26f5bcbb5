/*
 * Builds a three-player game in one process, with state that lives in singletons: SetUp clears it
 * and installs the peer, TearDown takes both down again. A test sends bytes with SendFrom, which
 * pumps the network: Drain hands packets for the real peer to HandleMessage and stores those for
 * alice and bob in their inboxes. Step moves the engine timer, updates the peer and pumps; Tick
 * runs one simulation tick without pumping, so what it sends stays under way until the next Pump.
 * PlayToStart has to come first in a test that needs a running game.
 */
#pragma once
// One real lockstep peer on the in-process network against scripted fake peers: raw service
// clients whose packets the test writes byte by byte and whose inboxes it reads back.

#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "framework/LibraryStartup.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "steam/SimNetwork.h"
#include "vision/VColor.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace LockstepTest
{
extern constinit VModule g_LockstepTestModule;

// A command that carries one value and records its executions.
class PingAction : public TorvaneBase::Action
{
    V_DECLARE_DYNCREATE(PingAction)

public:
    // Goes out as the first two bytes of a packed command, low byte first: 1100 is 0x044C, so 4C
    // 04.
    static constexpr int16_t TYPE_ID = 1100;
    PingAction() = default;
    explicit PingAction(int32_t iValue) : m_iValue(iValue) {}
    void Execute() override;
    bool Pack(TorvaneBase::PacketBuffer& buffer) const override
    {
        // The order is the wire format: type id, the base class's fields, then the value. The
        // first write that fails ends the chain and makes the whole pack fail.
        return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iValue);
    }
    bool Unpack(TorvaneBase::PacketBuffer& buffer) override
    {
        // Does not read the type id that Pack wrote first: the reader needs that id to choose the
        // class, so it must be consumed before this call.
        return Action::Unpack(buffer) && buffer.Read(m_iValue);
    }
    VString GetDebugText() const override { return VString::Printf("Ping %d", m_iValue); }
    int32_t m_iValue = 0;
};
// The values of the executed commands in the order they ran, in one list for the whole process;
// SetUp empties it for each test.
std::vector<int32_t>& Executed();

using Bytes = std::vector<uint8_t>;

// The kind goes into the first four bytes, low byte first, and the rest stays zero: Msg(14, 16) is
// 0E 00 00 00 and twelve zeros. A length below 4 cuts the head short instead of writing past the
// end.
inline Bytes Msg(int32_t iKind, size_t iLength)
{
    Bytes b(iLength, 0);
    for (size_t i = 0; i < 4 && i < iLength; ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint32_t>(iKind) >> (8 * i));
    return b;
}
// Overwrites four existing bytes and never grows the buffer, so callers resize first. Put32(b, 4,
// 300) writes 2C 01 00 00 at offsets 4 to 7.
inline void Put32(Bytes& b, size_t iAt, int32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[iAt + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
inline int32_t Get32(const Bytes& b, size_t iAt)
{
    // Collected unsigned, so that shifting the top byte by 24 cannot overflow a signed value; the
    // cast at the end brings negative numbers back.
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[iAt + i]) << (8 * i);
    return static_cast<int32_t>(v);
}
// The kind of a received message: 7 for a batch, else its int32 head.
inline int32_t KindOf(const Bytes& b)
{
    // A batch has a one-byte head followed directly by its count. Read as an int32, the bytes 7,
    // 1, 0, 0 would give 263, hence the test of the first byte alone. Anything else under four
    // bytes yields -1.
    return !b.empty() && b[0] == 7 ? 7 : (b.size() >= 4 ? Get32(b, 0) : -1);
}

class PeerFixture : public ::testing::Test
{
protected:
    struct Fake
    {
        SteamClient* m_pClient = nullptr;
        std::deque<Bytes> m_Inbox;
        uint64_t Id() const { return m_pClient->GetSteamID(); }
        // Kinds received so far, in order, and forgets them.
        std::vector<int32_t> TakeKinds()
        {
            std::vector<int32_t> kinds;
            for (const Bytes& b : m_Inbox)
                kinds.push_back(KindOf(b));
            m_Inbox.clear();
            return kinds;
        }
    };

    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&TorvaneBase::g_TorvaneModule);
        Vision::GetTypeManager().RegisterModule(&g_LockstepTestModule);
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(TorvaneBase::Action::RegisterTypeID(PingAction::TYPE_ID, PingAction::GetClassTypeId()));
        Executed().clear();
        TorvaneBase::PlayerManager::sm_singleton.Reset();
        TorvaneBase::ActionManager::Instance().ClearLists();
        Nimbral::SimulationManager::Instance().Reset();
        Vision::Timer.Reset();
        m_pMe = m_Net.AddClient("me");
        m_A.m_pClient = m_Net.AddClient("alice");
        m_B.m_pClient = m_Net.AddClient("bob");
        m_Net.Settle();
        // A lobby of the three, so each knows the others' names.
        m_pMe->CreateLobby(k_ELobbyTypePublic, 8);
        m_Net.Settle();
        // Joining needs the lobby's id, which comes from the list. The network is new for each
        // test, so the one lobby just created is at index 0, once Settle has let the request
        // finish.
        m_pMe->RequestLobbyList();
        m_Net.Settle();
        const CSteamID lobby = m_pMe->GetLobbyByIndex(0);
        m_A.m_pClient->JoinLobby(lobby);
        m_B.m_pClient->JoinLobby(lobby);
        m_Net.Settle();
        // Players 1, 2, 3 sit at indexes 0, 1, 2: me, alice, bob.
        for (const char* szName : {"p1", "p2", "p3"})
            TorvaneBase::PlayerManager::sm_singleton.CreatePlayer(szName, VColorRef(255, 0, 0, 255));
        // The manager owns the peer; m_pPeer only borrows it and is valid until TearDown replaces
        // the peer with null.
        TorvaneBase::SteamManager::ms_instance.SetNetworkPeer(
            std::make_unique<TorvaneBase::NetworkPeer>(3, TorvaneBase::MapSettings_s{}, m_pMe));
        m_pPeer = TorvaneBase::SteamManager::ms_instance.GetNetworkPeer();
        m_pPeer->AddPlayer(m_pMe->GetSteamID(), 0, 1, 0);
        m_pPeer->AddPlayer(m_A.Id(), 1, 2, 1);
        // Colour index 9 is deliberately outside the colour table; ConnectsLoadsAndStartsInStep
        // checks the fallback.
        m_pPeer->AddPlayer(m_B.Id(), 9, 3, 2);
        // Reports the game as loaded before it returns, so the peer gets through loading within a
        // single Update.
        m_pPeer->SetLoadMapFunction(
            [this](const char*)
            {
                ++m_iLoads;
                Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
                return true;
            });
    }

    void TearDown() override
    {
        // The peer goes first: its load function captures this fixture and it works on the client
        // of m_Net. The type id and the modules are then unregistered in the reverse order of
        // SetUp.
        TorvaneBase::SteamManager::ms_instance.SetNetworkPeer(nullptr);
        m_pPeer = nullptr;
        TorvaneBase::ActionManager::Instance().ClearLists();
        TorvaneBase::PlayerManager::sm_singleton.Reset();
        TorvaneBase::Action::UnregisterTypeID(PingAction::TYPE_ID);
        Vision::GetTypeManager().UnregisterModule(&g_LockstepTestModule);
        Vision::GetTypeManager().UnregisterModule(&TorvaneBase::g_TorvaneModule);
        Nimbral::SimulationManager::Instance().Reset();
    }

    // Delivers what is under way: the real peer handles its packets, the fakes keep theirs.
    void Pump()
    {
        // Several rounds, so that an answer the peer sends while handling a packet can still reach
        // its receiver within the same call.
        for (int i = 0; i < 4; ++i)
        {
            m_Net.Advance(1);
            Drain(m_pMe, nullptr);
            Drain(m_A.m_pClient, &m_A.m_Inbox);
            Drain(m_B.m_pClient, &m_B.m_Inbox);
        }
    }
    // A null inbox marks the real peer's client, whose packets are handled at once.
    void Drain(SteamClient* pClient, std::deque<Bytes>* pInbox)
    {
        uint32_t iSize = 0;
        while (pClient->IsP2PPacketAvailable(&iSize))
        {
            Bytes b(iSize);
            uint32_t iRead = 0;
            CSteamID sender = 0;
            if (!pClient->ReadP2PPacket(b.data(), iSize, &iRead, &sender))
                return;
            b.resize(iRead);
            if (pInbox)
                pInbox->push_back(std::move(b));
            else
                m_pPeer->HandleMessage(b.data(), iRead, sender);
        }
    }
    void SendFrom(Fake& f, const Bytes& b)
    {
        f.m_pClient->SendP2PPacket(m_pMe->GetSteamID(), b.data(), static_cast<uint32_t>(b.size()),
                                   k_EP2PSendReliable);
        Pump();
    }
    void SendFromAll(const Bytes& b)
    {
        SendFrom(m_A, b);
        SendFrom(m_B, b);
    }
    // One network step after the engine timer moved on.
    void Step(float fSeconds = 1.0f / 30.0f)
    {
        // The timer moves before Update, so that time-outs and resends are judged by the new time;
        // the Pump afterwards delivers what Update sent.
        Vision::Timer.AdvanceTime(fSeconds);
        Vision::Timer.Update();
        m_pPeer->Update();
        Pump();
    }
    // Connects, loads and starts the game with both fakes answering every message.
    void PlayToStart()
    {
        // The kinds are connect (5), fully connected (11), game loaded (15) and all loaded (16).
        // The peer moves on only in Update, after it has heard from both fakes, so each round
        // needs its own Step.
        m_pPeer->InitiateConnections();
        Pump();
        SendFromAll(Msg(5, 4));
        Step();
        SendFromAll(Msg(11, 4));
        Step();
        SendFromAll(Msg(15, 4));
        Step();
        SendFromAll(Msg(16, 4));
        Step();
        ASSERT_EQ(m_pPeer->GetState(), 6);
        // Drops the messages of the start-up, so a test sees only what is sent from here on.
        m_A.m_Inbox.clear();
        m_B.m_Inbox.clear();
    }
    // Runs the simulation's tick handlers for the tick, as the clock would.
    void Tick(uint32_t iTick)
    {
        Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
        Nimbral::SimulationManager::Instance().RunTick();
    }
    bool Logged(const std::string& sText) const
    {
        // Searches everything logged since the fixture was built or m_Log was last cleared; a test
        // that expects a text from one step has to clear the log before it.
        for (const auto& line : m_Log.GetLines())
            if (line.m_sText.find(sText) != std::string::npos)
                return true;
        return false;
    }

    SimNetwork m_Net;
    SteamClient* m_pMe = nullptr;
    Fake m_A, m_B;
    TorvaneBase::NetworkPeer* m_pPeer = nullptr; // installed as the process's peer
    int m_iLoads = 0;
    VisLogCapture m_Log;
};
} // namespace LockstepTest
