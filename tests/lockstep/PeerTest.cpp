/*
 * Drives the real peer through connecting, loading, playing and leaving, and checks its state, the
 * simulation's limits and the kinds of message the fakes receive. Batch writes the bytes of a
 * command batch, which SendFrom delivers to the peer, and QueuedValues reads back what reached the
 * execution list. The definitions behind PingAction and its record of executions are here too,
 * shared by the tests that include the fixture. State numbers run from 1, connecting, to 6, in the
 * game, and fall to 0 after leaving.
 */
#include "PeerFixture.h"

using namespace TorvaneBase;

namespace LockstepTest
{
// Constant-initialised, so the module is complete before any dynamic initialiser that refers to it
// can run.
constinit VModule g_LockstepTestModule("LockstepTest", "tests", "lockstep test classes", 1);
V_IMPLEMENT_DYNCREATE(PingAction, Action, &g_LockstepTestModule)

std::vector<int32_t>& Executed()
{
    static std::vector<int32_t> s_Executed;
    return s_Executed;
}

void PingAction::Execute()
{
    Executed().push_back(m_iValue);
}

namespace
{
class PeerTest : public PeerFixture
{
};

// A batch as a peer would send it: commands of the given values, issuers and ticks.
struct Cmd
{
    // The order here is value, tick, issuer, while the wire has tick, issuer, value. {1, 90, 2} is
    // value 1 on tick 90, issued by player 2, alice.
    int32_t iValue;
    int32_t iTick;
    int32_t iIssuer;
};
// A negative count means the true number of commands; any other is written as given, so a test can
// announce more than it sends. The length is 5 bytes of head plus 14 for each command (type 2,
// three fields of 4): two commands make 33 bytes.
Bytes Batch(const std::vector<Cmd>& cmds, int32_t iCount = -1, int16_t iType = PingAction::TYPE_ID)
{
    Bytes b{7, 0, 0, 0, 0};
    Put32(b, 1, iCount < 0 ? static_cast<int32_t>(cmds.size()) : iCount);
    for (const Cmd& c : cmds)
    {
        b.push_back(static_cast<uint8_t>(iType));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(iType) >> 8));
        for (int32_t v : {c.iTick, c.iIssuer, c.iValue})
        {
            b.resize(b.size() + 4);
            Put32(b, b.size() - 4, v);
        }
    }
    return b;
}

std::vector<int32_t> QueuedValues()
{
    std::vector<int32_t> values;
    ActionList& list = ActionManager::Instance().GetExecutionList();
    // The cast is unchecked, so this works only while the list holds nothing but PingActions.
    for (size_t i = 0; i < list.GetCount(); ++i)
        values.push_back(static_cast<PingAction*>(list.GetAt(i))->m_iValue);
    return values;
}
} // namespace

TEST_F(PeerTest, EveryKindIsCheckedForItsSenderAndLength)
{
    PlayToStart();
    // Known to the network service but never added to the peer, so its packets arrive from a
    // sender outside the game.
    SteamClient* pStranger = m_Net.AddClient("stranger");
    m_Net.Settle();
    struct Case
    {
        const char* szWhat;
        Bytes bytes;
        bool bFromStranger;
        const char* szLog;
        bool bRefreshes; // refreshes the sender's time-out
    };
    // The named player's id takes bytes 8 to 15, low byte first, after the kind and the frame.
    Bytes timeoutStranger = Msg(14, 16);
    const uint64_t iStranger = pStranger->GetSteamID();
    for (int i = 0; i < 8; ++i)
        timeoutStranger[8 + i] = static_cast<uint8_t>(iStranger >> (8 * i));
    // A proposal is bob's frame (0) plus the elimination delay.
    Bytes timeoutKnown = Msg(14, 16);
    Put32(timeoutKnown, 4, 300);
    for (int i = 0; i < 8; ++i)
        timeoutKnown[8 + i] = static_cast<uint8_t>(m_B.Id() >> (8 * i));
    // Kinds 8 and 11 are refused when a byte too long, kinds 10, 12, 13 and 14 when a byte too
    // short. Undefined kinds are logged but still count as a sign of life. Kind 255 is logged as
    // -1, its low byte taken as signed.
    const Case cases[] = {
        {"3 bytes", Bytes{10, 0, 0}, false, "Got garbage on server socket, too short", false},
        {"4 bytes", Msg(9, 4), false, "", true},
        {"connect from a stranger", Msg(5, 4), true, "Received an init connection msg from an invalid user!",
         false},
        {"leave from a stranger", Msg(18, 8), true, "Received a leave game message from an invalid user!",
         false},
        {"leaving from a stranger", Msg(8, 4), true,
         "Got a client leaving server msg, but couldn't find a matching client", false},
        {"kind 2", Msg(2, 4), false, "Undefined message from client! 2", true},
        {"kind 6", Msg(6, 4), false, "Undefined message from client! 6", true},
        {"kind 19", Msg(19, 4), false, "Undefined message from client! 19", true},
        {"kind 255", Msg(255, 4), false, "Undefined message from client! -1", true},
        {"leaving of 5 bytes", Msg(8, 5), false, "Bad leaving server msg", false},
        {"fully connected of 5 bytes", Msg(11, 5), false, "Bad fully connected msg", false},
        {"turn frame of 7 bytes", Msg(10, 7), false, "shorter than its 8", false},
        {"state hash of 23 bytes", Msg(12, 23), false, "shorter than its 24", false},
        {"sync frame of 11 bytes", Msg(13, 11), false, "shorter than its 12", false},
        {"time-out of 15 bytes", Msg(14, 15), false, "shorter than its 16", false},
        {"time-out naming a stranger", timeoutStranger, false, "names a player outside the game", false},
        {"time-out naming a player", timeoutKnown, false, "", true},
        {"turn frame of 8 bytes", Msg(10, 8), false, "", true},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        // Time has to move between the cases, or a refreshed time stamp would equal the old one
        // and the comparison below could not tell.
        Vision::Timer.AdvanceTime(1.0f);
        Vision::Timer.Update();
        const double fBefore = m_pPeer->FindPeer(m_A.Id())->m_pTimeout->m_fLastHeard;
        if (c.bFromStranger)
        {
            pStranger->SendP2PPacket(m_pMe->GetSteamID(), c.bytes.data(),
                                     static_cast<uint32_t>(c.bytes.size()), k_EP2PSendReliable);
            Pump();
        }
        else
            SendFrom(m_A, c.bytes);
        if (*c.szLog)
        {
            EXPECT_TRUE(Logged(c.szLog)) << c.szWhat;
        }
        EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_pTimeout->m_fLastHeard > fBefore, c.bRefreshes) << c.szWhat;
        // There are two stamps. The peer's own moves with every message of alice's that has a full
        // head, even a refused one; the time-out's moves only where bRefreshes says so.
        if (c.bytes.size() >= 4 && !c.bFromStranger)
        {
            EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_fLastHeard, Vision::Timer.GetTime()) << c.szWhat;
        }
        EXPECT_EQ(m_pPeer->GetState(), 6) << c.szWhat;
        EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iConnectionState, 5) << c.szWhat;
    }
    EXPECT_EQ(m_pPeer->GetPeerTable().size(), 3u) << "no stranger joins the table";
}

TEST_F(PeerTest, ConnectsLoadsAndStartsInStep)
{
    m_pPeer->InitiateConnections();
    Pump();
    EXPECT_EQ(m_pPeer->GetState(), 1);
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{5}));
    EXPECT_EQ(m_B.TakeKinds(), (std::vector<int32_t>{5}));
    // The peer sends its messages to itself as well and handles them like those of the others.
    EXPECT_EQ(m_pPeer->FindPeer(m_pMe->GetSteamID())->m_iConnectionState, 2) << "its own connect came back";

    SendFrom(m_A, Msg(5, 4));
    Step();
    EXPECT_EQ(m_pPeer->GetState(), 1) << "bob has not connected";
    SendFrom(m_B, Msg(5, 4));
    Step();
    EXPECT_EQ(m_pPeer->GetState(), 2);
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{11}));

    SendFromAll(Msg(11, 4));
    Step();
    EXPECT_EQ(m_iLoads, 1);
    // The state goes from 2 to 4 in one Step, because the load function reports the loaded game
    // before it returns.
    EXPECT_EQ(m_pPeer->GetState(), 4) << "loaded in one call";
    EXPECT_TRUE(Nimbral::SimulationManager::Instance().IsPaused());
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{15}));
    // Players named, coloured (an index outside the table gets the first colour) and teamed.
    const Player* pAlice = PlayerManager::sm_singleton.GetPlayerByIndex(1);
    EXPECT_STREQ(pAlice->GetName().AsChar(), "alice");
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iColour, 0xFF00FF00u);
    EXPECT_EQ(m_pPeer->FindPeer(m_B.Id())->m_iColour, 0xFFFF0000u);

    SendFromAll(Msg(15, 4));
    Step();
    EXPECT_EQ(m_pPeer->GetState(), 5);
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{16}));

    // A tick other than 0 shows that the frames start from the simulation's clock and not from a
    // constant.
    Nimbral::SimulationManager::Instance().SetCurrentTick(7);
    SendFromAll(Msg(16, 4));
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iFrame, 7) << "all-loaded sets the frame to the current tick";
    Step();
    EXPECT_EQ(m_pPeer->GetState(), 6);
    EXPECT_EQ(m_pPeer->GetTurnFrame(), 7);
    EXPECT_FALSE(Nimbral::SimulationManager::Instance().IsPaused());
    // The first limit is 10 ticks past the starting frame, 7 + 10 = 17; once turn frames are
    // exchanged it is 20 past the lowest one.
    EXPECT_EQ(Nimbral::SimulationManager::Instance().GetRunToFrame(), 17u);
}

// The others see this machine's load come along while it loads, not 0 until it is done.
TEST_F(PeerTest, LoadProgressGoesOutWhileTheMapLoads)
{
    // Replaces the fixture's load function with one that also raises the scene callback midway,
    // the point at which progress (17) is sent.
    m_pPeer->SetLoadMapFunction(
        [this](const char*)
        {
            ++m_iLoads;
            Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks(); // the scene is in
            Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
            return true;
        });
    m_pPeer->InitiateConnections();
    Pump();
    SendFromAll(Msg(5, 4));
    Step();
    m_A.m_Inbox.clear();
    SendFromAll(Msg(11, 4));
    Step();
    ASSERT_EQ(m_iLoads, 1);
    ASSERT_EQ(m_A.m_Inbox.size(), 2u);
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{17, 15})) << "progress before the game-loaded message";
    // Outside the load the scene's callback sends nothing.
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    Pump();
    EXPECT_TRUE(m_A.TakeKinds().empty());
}

TEST_F(PeerTest, AnUnfinishedConnectionRoundIsSentAgainAfterTenSeconds)
{
    m_pPeer->InitiateConnections();
    Pump();
    SendFrom(m_A, Msg(5, 4));
    m_A.TakeKinds();
    m_B.TakeKinds();
    // 9.9 seconds stay under the limit of ten, and the 0.2 added below pass it. The round then
    // goes to alice again too, although she has already connected.
    Step(9.9f);
    EXPECT_TRUE(m_B.TakeKinds().empty()) << "not yet";
    m_Log.Clear();
    Step(0.2f);
    EXPECT_TRUE(Logged("Still waiting on players to be ready to play, re-sending connection attempt"));
    EXPECT_EQ(m_B.TakeKinds(), (std::vector<int32_t>{5}));
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{5}));
    EXPECT_EQ(m_pPeer->GetState(), 1);
}

TEST_F(PeerTest, BatchesGoToEveryoneAndRunFromTheReceivedCopy)
{
    PlayToStart();
    PlayerManager::sm_singleton.SetLocalPlayer(PlayerManager::sm_singleton.GetPlayerByIndex(0));
    // Alice's frame 50 is ahead of the tick 40 on purpose: a stamp counted from it would be 71
    // instead of the expected 40 + 21 = 61.
    Nimbral::SimulationManager::Instance().SetCurrentTick(40);
    m_pPeer->SetPeerFrame(m_A.Id(), 50);
    ActionManager::Instance().AddAction(new PingAction(1));
    ActionManager::Instance().AddAction(new PingAction(2));
    EXPECT_TRUE(QueuedValues().empty()) << "waits to be sent";
    Step();
    EXPECT_TRUE(ActionManager::Instance().GetOutgoingList().IsEmpty());
    ASSERT_EQ(m_A.m_Inbox.size(), 1u);
    const Bytes batch = m_A.m_Inbox.front();
    EXPECT_EQ(batch[0], 7);
    EXPECT_EQ(Get32(batch, 1), 2);
    // Offset 7 is the first command's tick: one byte of kind, four of count and two of type come
    // before it.
    EXPECT_EQ(Get32(batch, 7), 61) << "stamped 21 after the current tick, whatever a peer announced";
    EXPECT_EQ(QueuedValues(), (std::vector<int32_t>{1, 2})) << "our own copy came back";
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 2u);
}

TEST_F(PeerTest, ReceivedBatchesAreReadWithinTheirBytesAndTheirSendersName)
{
    PlayToStart();
    struct Case
    {
        const char* szWhat;
        Bytes bytes;
        std::vector<int32_t> queued;
    };
    // Alice is player 2, so a command with another issuer is dropped by itself and the ones around
    // it are kept. An unknown type ends the batch, as the length of its command is not known. A
    // count that is too high stops at the last byte present.
    const Case cases[] = {
        {"two of alice's", Batch({{1, 90, 2}, {2, 90, 2}}), {1, 2}},
        {"count 5, two present", Batch({{1, 90, 2}, {2, 90, 2}}, 5), {1, 2}},
        {"unknown type 13 ends the batch", Batch({{1, 90, 2}}, 2, 13), {}},
        {"one in bob's name", Batch({{1, 90, 2}, {2, 90, 3}, {3, 90, 2}}), {1, 3}},
        {"one in nobody's name", Batch({{4, 90, 0}}), {}},
        {"head only", Batch({}), {}},
        {"4 bytes", Bytes{7, 1, 0, 0}, {}},
    };
    for (const Case& c : cases)
    {
        ActionManager::Instance().ClearLists();
        SendFrom(m_A, c.bytes);
        EXPECT_EQ(QueuedValues(), c.queued) << c.szWhat;
    }
    // A batch cut inside its last command keeps the ones before.
    ActionManager::Instance().ClearLists();
    // One of 33 bytes is missing, so the second command's value cannot be read in full and the
    // command is not queued.
    Bytes cut = Batch({{1, 90, 2}, {2, 90, 2}});
    cut.pop_back();
    SendFrom(m_A, cut);
    EXPECT_EQ(QueuedValues(), (std::vector<int32_t>{1}));
}

TEST_F(PeerTest, TurnFramesFollowAPendingBatch)
{
    PlayToStart();
    // Tick 30 sends a state hash (12) and then a turn frame (10), but both stay under way until
    // the Pump.
    Tick(30);
    EXPECT_EQ(m_A.TakeKinds(), std::vector<int32_t>{}) << "nothing until delivered";
    Pump();
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{12, 10}));
    // A turn frame lets the others run further, so a command waiting to be sent has to go out
    // ahead of it. The hash and frame of tick 40 are held back until Step sends the batch, and
    // they go out once: the second Step sends nothing.
    ActionManager::Instance().AddAction(new PingAction(1));
    Tick(40);
    Tick(41);
    Pump();
    EXPECT_TRUE(m_A.TakeKinds().empty()) << "the frame waits for the batch";
    Step();
    EXPECT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{7, 12, 10}));
    Step();
    EXPECT_TRUE(m_A.TakeKinds().empty());
}

TEST_F(PeerTest, RunAheadStopsTwentyTicksBeyondTheLowestActiveFrame)
{
    PlayToStart();
    Nimbral::SimulationManager& sim = Nimbral::SimulationManager::Instance();
    sim.SetCurrentTick(100);
    // The lowest frame sets the limit: of 100 (mine), 110 (alice) and 90 (bob) it is bob's, 90 +
    // 20 = 110.
    m_pPeer->SetPeerFrame(m_pMe->GetSteamID(), 100);
    Bytes frame = Msg(10, 8);
    Put32(frame, 4, 110);
    SendFrom(m_A, frame);
    Put32(frame, 4, 90);
    SendFrom(m_B, frame);
    EXPECT_EQ(sim.GetRunToFrame(), 110u) << "bob's 90 + 20";
    // Far more time than eleven ticks need, so it is the limit that stops the run. The limit
    // itself is still run, which leaves the clock at 111.
    int iRan = sim.Advance(10.0f);
    EXPECT_EQ(iRan, 11) << "ticks 100 to 110";
    EXPECT_EQ(sim.GetCurrentTick(), 111u);
    EXPECT_EQ(sim.Advance(1.0f), 0) << "held at the limit";
    // Bob leaves: he no longer holds the others back.
    Bytes leave = Msg(18, 8);
    Put32(leave, 4, 500);
    SendFrom(m_B, leave);
    EXPECT_EQ(sim.GetRunToFrame(), 130u) << "my own frame 110, announced on the way, + 20";
}

TEST_F(PeerTest, SpeedFollowsTheMeanEstimateOfTheOthers)
{
    PlayToStart();
    // Frames 100 and 120, pings 50 and 0 ms: the mean estimate is (102 + 120) / 2 = 111.
    m_pPeer->SetPeerFrame(m_A.Id(), 100);
    m_pPeer->SetPeerFrame(m_B.Id(), 120);
    m_pPeer->FindPeer(m_A.Id())->m_iPing = 50;
    // The speed is 1 - (turn frame - 111) / 40, kept between 0.01 and 2. At 131 it is 1 - 20/40 =
    // 0.5, at 150 it is 1 - 39/40 = 0.025, and 151 would give 0 and is raised to 0.01. At 72 it is
    // 1 + 39/40 = 1.975; from 71 down it stays at 2.
    const struct
    {
        int32_t iTurnFrame;
        float fSpeed;
    } cases[] = {{131, 0.5f},  {111, 1.0f}, {150, 0.025f}, {151, 0.01f},
                 {400, 0.01f}, {71, 2.0f},  {72, 1.975f},  {0, 2.0f}};
    for (const auto& c : cases)
    {
        m_pPeer->SetTurnFrame(c.iTurnFrame);
        m_pPeer->UpdateGameSpeed();
        EXPECT_NEAR(Nimbral::SimulationManager::Instance().GetSpeed(), c.fSpeed, 1e-5f) << c.iTurnFrame;
    }
    // Nobody else active: the speed stays as it is.
    m_pPeer->FindPeer(m_A.Id())->m_iConnectionState = 1;
    m_pPeer->FindPeer(m_B.Id())->m_iConnectionState = 0;
    m_pPeer->SetTurnFrame(500);
    m_pPeer->UpdateGameSpeed();
    EXPECT_FLOAT_EQ(Nimbral::SimulationManager::Instance().GetSpeed(), 2.0f);
}

TEST_F(PeerTest, ALeavingPlayerIsEliminatedOnItsTick)
{
    PlayToStart();
    // The leave names tick 500, still ahead, so alice stays alive through tick 499. Eliminating
    // her on the tick she named, not on arrival, lets every machine do it at the same point of the
    // simulation.
    Nimbral::SimulationManager::Instance().SetCurrentTick(480);
    Bytes leave = Msg(18, 8);
    Put32(leave, 4, 500);
    SendFrom(m_A, leave);
    EXPECT_TRUE(Logged("Player 'alice' is leaving the game"));
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iConnectionState, 1);
    Player* pAlice = PlayerManager::sm_singleton.GetPlayerByIndex(1);
    Tick(499);
    EXPECT_FALSE(pAlice->IsDead());
    Tick(500);
    EXPECT_TRUE(pAlice->IsDead());
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iConnectionState, 0);
    EXPECT_TRUE(m_pPeer->GetPendingLeaves().empty());

    // A tick already behind is logged and handled on the next tick.
    Put32(leave, 4, 400);
    m_Log.Clear();
    SendFrom(m_B, leave);
    EXPECT_TRUE(Logged("already behind the current tick"));
    Tick(501);
    EXPECT_TRUE(PlayerManager::sm_singleton.GetPlayerByIndex(2)->IsDead());
}

TEST_F(PeerTest, LeavingSendsTheStampedTickToActivePeersOnly)
{
    PlayToStart();
    Nimbral::SimulationManager::Instance().SetCurrentTick(300);
    // The stamp comes from alice's announced frame, 310 + 21 = 331, and not from this machine's
    // tick 300. Commands differ here: they are stamped from the current tick.
    m_pPeer->SetPeerFrame(m_A.Id(), 310);
    m_pPeer->LeaveGame();
    Pump();
    ASSERT_EQ(m_A.m_Inbox.size(), 1u);
    EXPECT_EQ(KindOf(m_A.m_Inbox.front()), 18);
    EXPECT_EQ(Get32(m_A.m_Inbox.front(), 4), 331);
    EXPECT_EQ(m_pPeer->GetState(), 0);
}
} // namespace LockstepTest

namespace LockstepTest
{
TEST_F(PeerTest, SessionsAreAcceptedFromPlayersOfTheGameOnly)
{
    SteamClient* pStranger = m_Net.AddClient("stranger");
    // The log line is the sign of an accepted request, so its absence shows that the stranger was
    // turned down.
    m_pPeer->OnP2PSessionRequest(pStranger->GetSteamID());
    EXPECT_FALSE(Logged("NetworkHost : P2P Session Request"));
    m_pPeer->OnP2PSessionRequest(m_A.Id());
    EXPECT_TRUE(Logged("NetworkHost : P2P Session Request"));
    // The notice is remembered for the whole process, so a test that raised this failure earlier
    // in the same run would leave the count below at 0.
    m_pPeer->OnIPCFailure();
    m_pPeer->OnIPCFailure();
    int iNotices = 0;
    for (const auto& line : m_Log.GetLines())
        iNotices += line.m_sText.find("Steam IPC Failure, shutting down") != std::string::npos;
    EXPECT_EQ(iNotices, 1) << "the first time in the process only";
    EXPECT_TRUE(Logged("Connection to Steam Lost, Exiting"));
}
} // namespace LockstepTest

namespace LockstepTest
{
namespace
{
TEST_F(PeerTest, TheNetworkConsoleCommandSwitchesTheDebugViewOnlyInAGame)
{
    Vision::ActionManager.RegisterModule(&TorvaneBase::g_TorvaneModule);
    VisLogCapture log;
    // Before the connection round the game does not run: refused with the warning.
    EXPECT_EQ(Vision::ActionManager.Execute("network debugview true"), 0);
    EXPECT_TRUE(log.Contains("SteamManager not initialized... Steam is possibly not running?"));
    EXPECT_FALSE(m_pPeer->GetDebugOverlay());
    PlayToStart();
    // The result is 1 for a command carried out, 0 for one recognised but not carried out and -1
    // for an unknown name. The rows run in order on one peer, so the view left by a row is where
    // the next starts: "network" alone keeps it on. Names match in any case.
    const struct
    {
        const char* m_szLine;
        int m_iResult;
        bool m_bOverlay; // afterwards
    } CASES[] = {
        {"network debugview true", 1, true}, {"network", 0, true},
        {"NETWORK DebugView 0", 1, false},   {"network debugview on", 1, true},
        {"network debugview", 1, false},     {"networks debugview 1", -1, false},
    };
    for (const auto& c : CASES)
    {
        EXPECT_EQ(Vision::ActionManager.Execute(c.m_szLine), c.m_iResult) << c.m_szLine;
        EXPECT_EQ(m_pPeer->GetDebugOverlay(), c.m_bOverlay) << c.m_szLine;
    }
    Vision::ActionManager.UnregisterModule(&TorvaneBase::g_TorvaneModule);
}
} // namespace
} // namespace LockstepTest

namespace LockstepTest
{
namespace
{
// A ping goes out on the network step once five seconds have passed; the reply sets the
// replier's round trip, in whole milliseconds since the ping went out, and no one else's.
TEST_F(PeerTest, APingReplySetsItsSendersRoundTrip)
{
    PlayToStart();
    // A value no reply here could produce, so a change to bob's ping would show.
    m_pPeer->FindPeer(m_B.Id())->m_iPing = 17;
    Step(5.5f);
    ASSERT_EQ(m_A.TakeKinds(), (std::vector<int32_t>{9}));
    // 250.5 ms after the ping went out; the half is dropped. The reply is a bare head without a
    // time, so the peer has to measure from its own record of the sending.
    Vision::Timer.AdvanceTime(0.2505f);
    Vision::Timer.Update();
    SendFrom(m_A, Msg(1, 4));
    EXPECT_EQ(m_pPeer->FindPeer(m_A.Id())->m_iPing, 250);
    EXPECT_EQ(m_pPeer->FindPeer(m_B.Id())->m_iPing, 17);
    EXPECT_TRUE(Logged("Round-trip ping time to player alice: 250 ms"));
}
} // namespace
} // namespace LockstepTest
