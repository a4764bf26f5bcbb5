#include "PeerFixture.h"

#include "network/NetworkPeerSync.h"

using namespace TorvaneBase;

namespace LockstepTest
{
namespace
{
class SyncTest : public PeerFixture
{
protected:
    static Bytes Hash(int32_t iFrame, int32_t iStart, int32_t iEnd, int32_t iHash, uint8_t iSearch = 0)
    {
        Bytes b = Msg(12, 24);
        Put32(b, 4, iFrame);
        Put32(b, 8, iStart);
        Put32(b, 12, iEnd);
        Put32(b, 16, iHash);
        b[20] = iSearch;
        return b;
    }
    static Bytes SyncFrame(int32_t iFrame, uint8_t iRunTo, uint8_t iReady)
    {
        Bytes b = Msg(13, 12);
        Put32(b, 4, iFrame);
        b[8] = iRunTo;
        b[9] = iReady;
        return b;
    }
    const std::map<NetworkPeerSync::Key_s, int32_t>* HashesOf(uint64_t iSteamID)
    {
        const auto& all = m_pPeer->GetSync().GetHashes();
        const auto it = all.find(iSteamID);
        return it == all.end() ? nullptr : &it->second;
    }
};
} // namespace

TEST_F(SyncTest, SuperFastHashOfNothingIsZeroWhateverTheSeed)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SuperFastHash(bytes, 0, 12345), 0);
    EXPECT_EQ(SuperFastHash(bytes, -1, 12345), 0);
    EXPECT_NE(SuperFastHash(bytes, 8, 0), SuperFastHash(bytes, 8, 1)) << "the seed chains records";
    EXPECT_NE(SuperFastHash(bytes, 8, 0), SuperFastHash(bytes, 7, 0));
    EXPECT_EQ(NetworkPeerSync::ComputeEntityHash({}), 0) << "an empty game hashes to 0";
}

TEST_F(SyncTest, AForgedHashIsReportedAndAnEqualOneIsNot)
{
    PlayToStart();
    Tick(30); // our own hash of frame 30 is cached as it goes out
    Pump();
    const int32_t iOurs = m_pPeer->GetSync().GetLocalHash(0, 0, 30);
    m_Log.Clear();
    SendFrom(m_A, Hash(30, 0, 0, iOurs));
    EXPECT_FALSE(Logged("Hash mismatch"));
    EXPECT_TRUE(m_pPeer->GetSync().GetMessages().empty());

    SendFrom(m_B, Hash(30, 0, 0, iOurs + 1));
    EXPECT_TRUE(Logged("Hash mismatch between " + std::to_string(static_cast<uint32_t>(m_B.Id())) + " and " +
                       std::to_string(static_cast<uint32_t>(m_pMe->GetSteamID())) + ", on frame 30!"));
    ASSERT_EQ(m_pPeer->GetSync().GetMessages().size(), 1u);

    // The warning shows for 3 seconds.
    Vision::Callbacks.OnRenderHook.TriggerCallbacks();
    EXPECT_EQ(m_pPeer->GetSync().GetMessages().size(), 1u);
    Vision::Timer.AdvanceTime(3.0f);
    Vision::Timer.Update();
    Vision::Callbacks.OnRenderHook.TriggerCallbacks();
    EXPECT_TRUE(m_pPeer->GetSync().GetMessages().empty());

    // A frame we hold nothing of yet is stored, and compared once we hash it ourselves: the
    // side that hashes first does not let a mismatch pass.
    m_Log.Clear();
    SendFrom(m_B, Hash(40, 0, 0, 77));
    EXPECT_FALSE(Logged("Hash mismatch"));
    EXPECT_EQ(HashesOf(m_B.Id())->count({40, 0, 0}), 1u);
    EXPECT_TRUE(m_pPeer->GetSync().HasHashFrom(m_B.Id(), 40));
    EXPECT_FALSE(m_pPeer->GetSync().HasHashFrom(m_A.Id(), 40)) << "nothing of frame 40 from alice yet";
    EXPECT_FALSE(m_pPeer->GetSync().HasHashFrom(m_B.Id(), 41));
    EXPECT_FALSE(m_pPeer->GetSync().HasHashFrom(12345, 40)) << "a sender never heard from";
    SendFrom(m_A, Hash(40, 0, 0, m_pPeer->GetSync().ComputeEntityHash({})));
    Tick(40);
    Pump();
    EXPECT_TRUE(Logged("Hash mismatch between " + std::to_string(static_cast<uint32_t>(m_B.Id())) + " and " +
                       std::to_string(static_cast<uint32_t>(m_pMe->GetSteamID())) + ", on frame 40!"));
    EXPECT_FALSE(Logged("Hash mismatch between " + std::to_string(static_cast<uint32_t>(m_A.Id()))));
    // Another count of entities is a mismatch as well.
    SendFrom(m_A, Hash(50, 0, 1, m_pPeer->GetSync().ComputeEntityHash({})));
    Tick(50);
    Pump();
    EXPECT_TRUE(Logged("Hash mismatch between " + std::to_string(static_cast<uint32_t>(m_A.Id())) + " and " +
                       std::to_string(static_cast<uint32_t>(m_pMe->GetSteamID())) + ", on frame 50!"));
    // The first mismatch is the one kept for the runner.
    EXPECT_EQ(m_pPeer->GetSync().GetDesyncFrame(), 30);
    EXPECT_EQ(m_pPeer->GetSync().GetDesyncPeer(), m_B.Id());
}

TEST_F(SyncTest, HashCachesKeepAHundredTicksBehindAndTheFrameWindowAhead)
{
    PlayToStart();
    Nimbral::SimulationManager::Instance().SetCurrentTick(1000);
    // Ahead, no peer in lockstep hashes beyond the frame window (40 ticks).
    const struct
    {
        int32_t iFrame;
        bool bKept;
    } cases[] = {{899, false},  {900, true},        {1040, true},
                 {1041, false}, {INT32_MIN, false}, {INT32_MAX, false}};
    for (const auto& c : cases)
    {
        SendFrom(m_A, Hash(c.iFrame, 0, 0, 1));
        EXPECT_EQ(HashesOf(m_A.Id()) && HashesOf(m_A.Id())->count({c.iFrame, 0, 0}) == 1, c.bKept)
            << c.iFrame;
    }
    // Pruning at tick 1001 drops frame 900, the oldest kept at 1000.
    Nimbral::SimulationManager::Instance().SetCurrentTick(1001);
    m_pPeer->GetSync().PruneHashes();
    EXPECT_EQ(HashesOf(m_A.Id())->count({900, 0, 0}), 0u);
    EXPECT_EQ(HashesOf(m_A.Id())->count({1040, 0, 0}), 1u);
    // Below tick 100 nothing is pruned.
    Nimbral::SimulationManager::Instance().SetCurrentTick(50);
    SendFrom(m_A, Hash(0, 0, 0, 1));
    Nimbral::SimulationManager::Instance().SetCurrentTick(99);
    m_pPeer->GetSync().PruneHashes();
    EXPECT_EQ(HashesOf(m_A.Id())->count({0, 0, 0}), 1u);
}

TEST_F(SyncTest, AHashRequestIsAnsweredUnderTheRangeAsked)
{
    PlayToStart();
    Nimbral::SimulationManager::Instance().SetCurrentTick(60);
    Bytes request = Msg(3, 16);
    Put32(request, 4, 5);
    Put32(request, 8, 2); // end below start: the whole list is hashed
    request[12] = 1;
    SendFrom(m_A, request);
    EXPECT_TRUE(Logged("End index is less than start index! (5, 2)"));
    ASSERT_EQ(m_A.m_Inbox.size(), 1u);
    const Bytes& reply = m_A.m_Inbox.front();
    EXPECT_EQ(KindOf(reply), 12);
    EXPECT_EQ(Get32(reply, 4), 60);
    EXPECT_EQ(Get32(reply, 8), 5);
    EXPECT_EQ(Get32(reply, 12), 2);
    EXPECT_EQ(reply[20], 1);
}

TEST_F(SyncTest, AHuntHaltsOnTheFrameComparesAndResumes)
{
    PlayToStart();
    Nimbral::SimulationManager& sim = Nimbral::SimulationManager::Instance();
    sim.SetCurrentTick(100);
    // A sync frame behind the current tick would leave us waiting for ever: refused.
    SendFrom(m_A, SyncFrame(99, 1, 0));
    EXPECT_EQ(m_pPeer->GetState(), 6);
    SendFrom(m_A, SyncFrame(105, 1, 0));
    EXPECT_EQ(m_pPeer->GetState(), 7);
    EXPECT_EQ(sim.GetRunToFrame(), 105u);
    m_A.m_Inbox.clear();
    Tick(105);
    Pump();
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{13}));
    // The others are ready too; we are not the first active peer unless our ID is lowest.
    SendFrom(m_A, SyncFrame(105, 1, 1));
    SendFrom(m_B, SyncFrame(105, 1, 1));
    EXPECT_TRUE(Logged("All players ready to search, sending off initial message to all players"));
    EXPECT_TRUE(m_pPeer->GetSync().IsWaitingForHashes());
    // Replies come back; an unasked-for one does not count.
    const uint64_t iFirst = m_pPeer->GetFirstActivePeer()->m_iSteamID;
    for (Fake* pFake : {&m_A, &m_B})
    {
        if (iFirst != m_pMe->GetSteamID() && pFake->Id() != iFirst)
        {
            SendFrom(*pFake, Hash(105, 0, 0, 0, 1));
            EXPECT_EQ(m_pPeer->GetState(), 7) << "a reply not asked for";
        }
    }
    for (Fake* pFake : {&m_A, &m_B})
        if (iFirst == m_pMe->GetSteamID() || pFake->Id() == iFirst)
            SendFrom(*pFake, Hash(105, 0, 0, 0, 1));
    EXPECT_EQ(m_pPeer->GetState(), 6);
    EXPECT_TRUE(Logged("Not waiting on any hash msgs, can progress"));
    EXPECT_EQ(m_pPeer->GetTurnFrame(), static_cast<int32_t>(sim.GetCurrentTick()))
        << "play resumes from here";
    EXPECT_NE(sim.GetRunToFrame(), 105u) << "the run-ahead limit again, not the hunt's halt";
    // A second reply from a peer whose one reply was counted is not counted again.
    m_Log.Clear();
    SendFrom(m_A, Hash(105, 0, 0, 0, 1));
    EXPECT_FALSE(Logged("Was waiting on"));
    EXPECT_FALSE(Logged("Not waiting on any hash msgs"));
}

TEST_F(SyncTest, SearchTrafficFromAPlayerOutOfPlayIsIgnored)
{
    PlayToStart();
    Bytes leave = Msg(18, 8);
    Put32(leave, 4, 5000);
    SendFrom(m_A, leave);
    m_A.m_Inbox.clear();
    SendFrom(m_A, SyncFrame(50, 1, 0));
    EXPECT_EQ(m_pPeer->GetState(), 6);
    SendFrom(m_A, Msg(3, 16));
    EXPECT_TRUE(m_A.m_Inbox.empty()) << "no reply";
}
} // namespace LockstepTest
