// A peer that sends frames no peer in lockstep could send (garbage, outside the window, replays
// of old ones), and a player who was given up: neither may steer the others' game.
#include "PeerFixture.h"

#include "network/NetworkPeerSync.h"

using namespace TorvaneBase;

namespace LockstepTest
{
namespace
{
class HostilePeerTest : public PeerFixture
{
protected:
    static Bytes Frame(int32_t iKind, int32_t iFrame, uint64_t iNamed = 0, uint8_t iFlag8 = 0,
                       uint8_t iFlag9 = 0)
    {
        Bytes b = Msg(iKind, iKind == 12 ? 24 : iKind == 14 ? 16 : iKind == 13 ? 12 : 8);
        Put32(b, 4, iFrame);
        if (iKind == 14)
            for (int i = 0; i < 8; ++i)
                b[8 + i] = static_cast<uint8_t>(iNamed >> (8 * i));
        if (iKind == 13)
        {
            b[8] = iFlag8;
            b[9] = iFlag9;
        }
        return b;
    }
    int32_t Ignored(const Fake& f) const { return m_pPeer->FindPeer(f.Id())->m_iIgnoredFrames; }
    size_t Warnings(const std::string& sText) const
    {
        size_t n = 0;
        for (const auto& line : m_Log.GetLines())
            n += line.m_sText.find(sText) != std::string::npos;
        return n;
    }
};
} // namespace

TEST_F(HostilePeerTest, FramesAreTakenOnlyWithinTheWindowAroundTheTickAndTheSendersLastFrame)
{
    PlayToStart();
    Nimbral::SimulationManager::Instance().SetCurrentTick(1000);
    // Each case starts from alice's last frame 1000 and bob's 1000, at tick 1000; the window
    // reaches 40 ticks ahead (20 of run-ahead and two turn frames of slack).
    const struct
    {
        const char* szWhat;
        Bytes bytes;
        bool bTaken;
    } cases[] = {
        {"turn frame equal to the last", Frame(10, 1000), true},
        {"turn frame one back (a replay)", Frame(10, 999), false},
        {"turn frame 40 ahead", Frame(10, 1040), true},
        {"turn frame 41 ahead", Frame(10, 1041), false},
        {"turn frame -1", Frame(10, -1), false},
        {"turn frame INT32_MIN", Frame(10, INT32_MIN), false},
        {"turn frame 2,000,000,000", Frame(10, 2000000000), false},
        {"hash 100 behind", Frame(12, 900), true},
        {"hash 101 behind", Frame(12, 899), false},
        {"hash 40 ahead", Frame(12, 1040), true},
        {"hash 41 ahead", Frame(12, 1041), false},
        {"hash -1", Frame(12, -1), false},
        {"proposal for bob, his frame + 300 - 40", Frame(14, 1260, m_B.Id()), true},
        {"proposal for bob, one lower", Frame(14, 1259, m_B.Id()), false},
        {"proposal for bob, his frame + 300 + 40", Frame(14, 1340, m_B.Id()), true},
        {"proposal for bob, one higher", Frame(14, 1341, m_B.Id()), false},
        {"proposal INT32_MIN", Frame(14, INT32_MIN, m_B.Id()), false},
        {"proposal 2,000,000,000", Frame(14, 2000000000, m_B.Id()), false},
        {"run-to sync frame behind", Frame(13, 999, 0, 1, 0), false},
        {"run-to sync frame 41 ahead", Frame(13, 1041, 0, 1, 0), false},
        {"ready sync frame 41 behind", Frame(13, 959, 0, 1, 1), false},
        {"ready sync frame 41 ahead", Frame(13, 1041, 0, 1, 1), false},
        {"run-to sync frame 40 ahead", Frame(13, 1040, 0, 1, 0), true},
    };
    for (const auto& c : cases)
    {
        m_pPeer->SetPeerFrame(m_A.Id(), 1000);
        m_pPeer->SetPeerFrame(m_B.Id(), 1000);
        const int32_t iBefore = Ignored(m_A);
        SendFrom(m_A, c.bytes);
        EXPECT_EQ(Ignored(m_A) == iBefore, c.bTaken) << c.szWhat;
        if (KindOf(c.bytes) == 10 && c.bTaken)
        {
            EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iFrame, Get32(c.bytes, 4)) << c.szWhat;
        }
    }
    EXPECT_EQ(m_pPeer->GetState(), NetworkPeer::STATE_HUNT) << "the last case, taken, starts a hunt";
    // One warning names the peer; the rest are counted.
    EXPECT_EQ(
        Warnings("NetworkPeer : 'alice' sent frame 999 (kind 10), outside 1000 to 1040 around tick 1000"),
        1u);
    EXPECT_EQ(Warnings("outside"), 1u);
    EXPECT_EQ(Ignored(m_A), 16);
}

TEST_F(HostilePeerTest, GarbageAndReplayedFramesDoNotStopTheOthersCommands)
{
    PlayToStart();
    PlayerManager::sm_singleton.SetLocalPlayer(PlayerManager::sm_singleton.GetPlayerByIndex(0));
    Nimbral::SimulationManager& sim = Nimbral::SimulationManager::Instance();
    int32_t iMyStamp = -1;
    for (uint32_t iTick = 0; iTick <= 200; ++iTick)
    {
        Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
        ActionManager::Instance().RunSimulationTick();
        Tick(iTick); // the clock then stands at the next tick
        if (iTick % 10 == 0)
        {
            // Alice plays fair; bob announces his real frame among garbage and replays.
            SendFrom(m_A, Frame(10, static_cast<int32_t>(iTick)));
            for (int32_t iBad : {-1, INT32_MIN, 2000000000, static_cast<int32_t>(iTick) + 42})
                SendFrom(m_B, Frame(10, iBad));
            SendFrom(m_B, Frame(10, static_cast<int32_t>(iTick)));
            if (iTick >= 20)
                SendFrom(m_B, Frame(10, static_cast<int32_t>(iTick) - 20));
            SendFrom(m_B, Frame(14, INT32_MIN, m_A.Id()));
            SendFrom(m_B, Frame(12, 2000000000));
            SendFrom(m_B, Frame(13, 2000000000, 0, 1, 0));
        }
        if (iTick == 100)
        {
            // A command of mine and one of alice's, stamped as a peer in lockstep stamps them.
            auto* pMine = new PingAction(1);
            iMyStamp = pMine->GetExecuteTick();
            ActionManager::Instance().AddAction(pMine);
            Bytes batch{7, 1, 0, 0, 0};
            for (int32_t v : {0, 122, 2, 2})
            {
                if (v == 0)
                {
                    batch.push_back(static_cast<uint8_t>(PingAction::TYPE_ID));
                    batch.push_back(static_cast<uint8_t>(PingAction::TYPE_ID >> 8));
                    continue;
                }
                batch.resize(batch.size() + 4);
                Put32(batch, batch.size() - 4, v);
            }
            SendFrom(m_A, batch);
        }
        Step();
        EXPECT_EQ(m_pPeer->GetHighestAnnouncedFrame(), iTick + 1) << iTick;
        EXPECT_EQ(sim.GetRunToFrame(), (iTick / 10) * 10 + 20) << iTick;
    }
    EXPECT_EQ(iMyStamp, 122) << "the current tick (the clock's 101) + 21";
    EXPECT_EQ(Executed(), (std::vector<int32_t>{2, 1})) << "both ran, on tick 122, the higher issuer first";
    EXPECT_EQ(m_pPeer->GetState(), NetworkPeer::STATE_IN_GAME);
    EXPECT_TRUE(m_pPeer->FindPeer(m_A.Id())->m_pTimeout->GetTimeoutFrames().empty());
    EXPECT_EQ(m_pPeer->GetSync().GetDesyncFrame(), -1);
    EXPECT_EQ(Warnings("NetworkPeer : 'bob' sent frame"), 1u);
    EXPECT_EQ(Ignored(m_A), 0);
}

// A time-out frame naming this player is taken only from a player still in play, and only the
// first one who says so is the one who put this player out.
TEST_F(HostilePeerTest, OnlyTheFirstPlayerStillInPlayPutsThisOneOut)
{
    PlayToStart();
    m_pPeer->SetPeerFrame(m_A.Id(), 0);
    m_pPeer->SetPeerFrame(m_B.Id(), 0);
    // Alice has announced she is leaving: no longer in play, her word is not taken.
    m_pPeer->FindPeer(m_A.Id())->m_iConnectionState = 1;
    SendFrom(m_A, Frame(14, 300, m_pMe->GetSteamID()));
    EXPECT_EQ(m_pPeer->GetPutOutBy(), 0u);
    SendFrom(m_B, Frame(14, 300, m_pMe->GetSteamID()));
    EXPECT_EQ(m_pPeer->GetPutOutBy(), m_B.Id());
    // Alice back in play says so too: bob stays the one.
    m_pPeer->FindPeer(m_A.Id())->m_iConnectionState = 5;
    SendFrom(m_A, Frame(14, 300, m_pMe->GetSteamID()));
    EXPECT_EQ(m_pPeer->GetPutOutBy(), m_B.Id());
    EXPECT_FALSE(Logged("NetworkPeer : 'alice' has put this player out of the game"));
}

TEST_F(HostilePeerTest, APlayerGivenUpIsToldItIsOutAndItsCommandsAreDropped)
{
    PlayToStart();
    m_pPeer->SetPeerFrame(m_A.Id(), 0);
    m_pPeer->SetPeerFrame(m_B.Id(), 0);
    // Told by a player still in the game, within the window: this machine is out.
    SendFrom(m_B, Frame(14, 341, m_pMe->GetSteamID()));
    EXPECT_EQ(m_pPeer->GetPutOutBy(), 0u) << "outside the window";
    SendFrom(m_B, Frame(14, 300, m_pMe->GetSteamID()));
    EXPECT_EQ(m_pPeer->GetPutOutBy(), m_B.Id());
    EXPECT_TRUE(Logged("NetworkPeer : 'bob' has put this player out of the game"));
    EXPECT_TRUE(m_pPeer->FindPeer(m_pMe->GetSteamID())->m_pTimeout->GetTimeoutFrames().empty())
        << "no proposal to eliminate ourselves";

    // We give alice up; whatever she sends later is dropped, and she is told again, once a second.
    m_pPeer->FindPeer(m_A.Id())->m_pTimeout->SetInactive();
    Pump();
    m_A.m_Inbox.clear();
    Bytes batch{7,
                1,
                0,
                0,
                0,
                static_cast<uint8_t>(PingAction::TYPE_ID),
                static_cast<uint8_t>(PingAction::TYPE_ID >> 8)};
    for (int32_t v : {50, 2, 9})
    {
        batch.resize(batch.size() + 4);
        Put32(batch, batch.size() - 4, v);
    }
    SendFrom(m_A, batch);
    SendFrom(m_A, Frame(10, 10));
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 0u);
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iFrame, 0);
    EXPECT_TRUE(m_A.TakeKinds().empty()) << "told when given up, not again within a second";
    Vision::Timer.AdvanceTime(1.0f);
    Vision::Timer.Update();
    SendFrom(m_A, Frame(10, 10));
    const std::vector<Bytes> told(m_A.m_Inbox.begin(), m_A.m_Inbox.end());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(KindOf(told[0]), 14);
    EXPECT_EQ(Get32(told[0], 4), 300);
    uint64_t iNamed = 0;
    for (int i = 0; i < 8; ++i)
        iNamed |= static_cast<uint64_t>(told[0][8 + i]) << (8 * i);
    EXPECT_EQ(iNamed, m_A.Id());
}
} // namespace LockstepTest
