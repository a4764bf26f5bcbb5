#include "PeerFixture.h"

using namespace TorvaneBase;

namespace LockstepTest
{
namespace
{
class TimeoutTest : public PeerFixture
{
protected:
    NetworkTimeout& TimeoutOf(const Fake& f) { return *m_pPeer->FindPeer(f.Id())->m_pTimeout; }
    // Steps the network for that many seconds, with bob alone talking (a ping every step).
    void SilenceOfAlice(float fSeconds)
    {
        if (m_bFreshSilence)
            SendFrom(m_A, Msg(9, 4));
        m_bFreshSilence = false;
        for (float t = 0.0f; t < fSeconds; t += 0.5f)
        {
            SendFrom(m_B, Msg(9, 4));
            Step(0.5f);
        }
    }
    Bytes TimeoutFrame(int32_t iFrame, uint64_t iWatched)
    {
        Bytes b = Msg(14, 16);
        Put32(b, 4, iFrame);
        for (int i = 0; i < 8; ++i)
            b[8 + i] = static_cast<uint8_t>(iWatched >> (8 * i));
        return b;
    }
    bool m_bFreshSilence = true;
};
} // namespace

TEST_F(TimeoutTest, TheWaitingDialogOpensAfterFiveSecondsAndClosesOnAPacket)
{
    PlayToStart();
    SilenceOfAlice(5.0f);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 0) << "5 s is not yet more than 5 s";
    SilenceOfAlice(0.5f);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 1);
    EXPECT_TRUE(Logged("Switching to NET_TIMEOUT_WAITING_FOR_PLAYER"));
    EXPECT_EQ(TimeoutOf(m_B).GetState(), 0) << "bob talks";
    SendFrom(m_A, Msg(9, 4));
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 0);
    EXPECT_TRUE(Logged("Switching to NET_TIMEOUT_INACTIVE or NET_TIMEOUT_FINISHED"));
}

TEST_F(TimeoutTest, ASilentPlayerIsEliminatedOnTheLargestProposal)
{
    PlayToStart();
    m_pPeer->SetPeerFrame(m_A.Id(), 1000);
    SilenceOfAlice(30.0f);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 1) << "30 s is not yet more than 30 s";
    m_A.m_Inbox.clear();
    m_B.m_Inbox.clear();
    SilenceOfAlice(0.5f);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 2);
    EXPECT_TRUE(Logged("Player 'alice' being set to inactive."));
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iConnectionState, 0);
    // Our proposal (frame + 300) went to bob and to ourselves; alice is told she is out (should
    // she only have been stopped, she learns it when she resumes).
    ASSERT_EQ(m_A.m_Inbox.size(), 1u);
    EXPECT_EQ(KindOf(m_A.m_Inbox[0]), 14);
    EXPECT_EQ(Get32(m_A.m_Inbox[0], 4), 1300);
    m_A.m_Inbox.clear();
    std::vector<Bytes> toBob;
    for (const Bytes& b : m_B.m_Inbox)
        if (KindOf(b) == 14)
            toBob.push_back(b);
    ASSERT_EQ(toBob.size(), 1u);
    EXPECT_EQ(Get32(toBob[0], 4), 1300);
    EXPECT_EQ(TimeoutOf(m_A).GetTimeoutFrames().count(m_pMe->GetSteamID()), 1u);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 2) << "bob has not proposed";

    // Bob proposes later; a repeated proposal replaces his first.
    SendFrom(m_B, TimeoutFrame(1200, m_A.Id()));
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 3) << "all active peers with inactive time-outs proposed";
    EXPECT_EQ(TimeoutOf(m_A).GetAgreedTick(), 1300);

    // A fresh game of the same shape where bob's proposal is the larger.
    TimeoutOf(m_A).SetState(2);
    SendFrom(m_B, TimeoutFrame(1310, m_A.Id()));
    EXPECT_EQ(TimeoutOf(m_A).GetAgreedTick(), 1310);
    Player* pAlice = PlayerManager::sm_singleton.GetPlayerByIndex(1);
    Tick(1309);
    EXPECT_FALSE(pAlice->IsDead());
    Tick(1310);
    EXPECT_TRUE(pAlice->IsDead());
    EXPECT_TRUE(Logged("User 'alice' has timed out!"));
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 4);
}

TEST_F(TimeoutTest, ProposalsForStrangersOrBeforeGivingUpDoNotAgree)
{
    PlayToStart();
    // Bob proposes before we have given alice up: stored, but no agreement of ours.
    SendFrom(m_B, TimeoutFrame(300, m_A.Id()));
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 0);
    EXPECT_EQ(TimeoutOf(m_A).GetTimeoutFrames().size(), 1u);
    // A packet from alice clears what was collected.
    SendFrom(m_A, Msg(9, 4));
    EXPECT_TRUE(TimeoutOf(m_A).GetTimeoutFrames().empty());
}

TEST_F(TimeoutTest, ALeavingPlayerIsNeitherWaitedForNorTimedOut)
{
    PlayToStart();
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    Bytes leave = Msg(18, 8);
    Put32(leave, 4, 5000);
    SendFrom(m_A, leave);
    SilenceOfAlice(40.0f);
    EXPECT_EQ(TimeoutOf(m_A).GetState(), 0);
    EXPECT_FALSE(Logged("being set to inactive"));
}
} // namespace LockstepTest
