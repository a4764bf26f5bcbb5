/*
 * Checks how ActionManager queues, orders, executes, merges and saves commands, using TestAction
 * objects that write their names to Journal() when they run. Offline, AddAction puts a command
 * into the execution and history lists; in a network game it goes to the outgoing list. RunTick
 * executes the commands due on that tick and takes them out of the execution list, while the
 * history keeps them. The manager, the current tick and the player list are shared singletons, so
 * a test sets the tick or adds its players before it submits anything that depends on them.
 */
#include "CommandTestSupport.h"

#include "commands/ActionList.h"
#include "nimbral/FrameworkCallbacks.h"
#include "players/Player.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallChanges.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
class ActionManagerTest : public CommandFixture
{
protected:
    ActionManager& Manager() { return ActionManager::Instance(); }

    // A command with an explicit tick and issuer, submitted; returns it (the lists hold it).
    TestAction* Submit(const char* szName, int32_t iTick, Player* pIssuer)
    {
        // AddAction leaves a tick that is already set alone: "h1", submitted with 10 in the
        // archive test, is read back with 10. The returned pointer is valid while a list holds the
        // command, so it must not be used if the command was merged into an earlier one.
        TestAction* pAction = new TestAction(szName);
        pAction->SetExecuteTick(iTick);
        pAction->SetIssuer(pIssuer);
        Manager().AddAction(pAction);
        return pAction;
    }
    // As the lockstep peer queues a received command: execution and history lists.
    TestAction* Receive(const char* szName, int32_t iTick, Player* pIssuer)
    {
        // Filling the lists directly skips AddAction and with it stamping, routing and merging, so
        // a test can queue commands with any tick, even a past one. After the return the lists own
        // the command.
        VSmartPtr<TestAction> spAction = new TestAction(szName);
        spAction->SetExecuteTick(iTick);
        spAction->SetIssuer(pIssuer);
        Manager().GetExecutionList().Add(spAction);
        Manager().GetHistoryList().Add(spAction);
        return spAction;
    }
    std::vector<std::string> Names(const ActionList& list)
    {
        std::vector<std::string> names;
        // The cast is unchecked and relies on the lists holding nothing but TestAction objects, as
        // is the case throughout these tests.
        for (size_t i = 0; i < list.GetCount(); ++i)
            names.push_back(static_cast<TestAction*>(list.GetAt(i))->m_sName);
        return names;
    }
};
} // namespace

using Strings = std::vector<std::string>;

TEST_F(ActionManagerTest, OfflineCommandExecutesOnTheNextTickAndStaysInTheHistory)
{
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    // Submitted on tick 100, the command is stamped 101. Tick 100 therefore leaves the journal
    // empty, and tick 101 runs it.
    Manager().AddAction(new TestAction("a"));
    EXPECT_EQ(Manager().GetExecutionList().GetCount(), 1u);
    EXPECT_EQ(Manager().GetHistoryList().GetCount(), 1u);
    EXPECT_TRUE(Manager().GetOutgoingList().IsEmpty());

    RunTick(100);
    EXPECT_TRUE(Journal().empty());
    RunTick(101);
    EXPECT_EQ(Journal(), Strings{"a"});
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
    EXPECT_EQ(Names(Manager().GetHistoryList()), Strings{"a"});
    RunTick(102);
    EXPECT_EQ(Journal(), Strings{"a"}) << "executed once";
}

TEST_F(ActionManagerTest, NetworkCommandsOnlyGoOut)
{
    StartNetworkGame();
    // The command must not enter the execution list here, or the sender would hold it before it
    // comes back through the network like everyone else's.
    Manager().AddAction(new TestAction("n"));
    EXPECT_EQ(Manager().GetOutgoingList().GetCount(), 1u);
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
    EXPECT_TRUE(Manager().GetHistoryList().IsEmpty());
}

// A scheduled command (a scenario's order that every machine queues for itself) goes into the
// execution and history lists with the tick its caller stamped, in a network game too (nothing
// goes out), and runs first among its issuer's commands of that tick when queued before they
// arrive. Its tick may be the current one (not yet run) but not an earlier one; a command queued
// or submitted before is refused.
TEST_F(ActionManagerTest, ScheduledCommandRunsOnItsOwnTickAndIsNeverSent)
{
    StartNetworkGame();
    Player* p1 = AddPlayer("one");
    Nimbral::SimulationManager::Instance().SetCurrentTick(40);
    VSmartPtr<TestAction> spScheduled = new TestAction("scheduled");
    spScheduled->SetExecuteTick(100);
    spScheduled->SetIssuer(p1);
    Manager().QueueScheduledAction(spScheduled);
    EXPECT_TRUE(Manager().GetOutgoingList().IsEmpty());
    EXPECT_EQ(Names(Manager().GetHistoryList()), Strings{"scheduled"});
    // Same tick and same issuer as the scheduled command, so arrival is all that separates them,
    // and the one queued first runs first.
    Receive("received", 100, p1);
    RunTick(100);
    EXPECT_EQ(Journal(), (Strings{"scheduled", "received"}));

    struct Case
    {
        int32_t m_iTick;
        bool m_bQueued;
    };
    // With the current tick at 200, a command for 200 is accepted and one for 199 is refused with
    // a warning.
    const Case cases[] = {{200, true}, {199, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_iTick);
        Nimbral::SimulationManager::Instance().SetCurrentTick(200);
        VSmartPtr<TestAction> spAction = new TestAction("edge");
        spAction->SetExecuteTick(c.m_iTick);
        VisLogCapture log;
        Manager().QueueScheduledAction(spAction);
        EXPECT_EQ(c.m_bQueued, Manager().GetExecutionList().Contains(spAction));
        EXPECT_EQ(c.m_bQueued ? 0u : 1u, log.Count(VLogLevel_e::Warning));
        // Empties the list so that the accepted command is not still there for the next case or
        // for the final check.
        Manager().GetExecutionList().Clear();
    }

    // A fresh capture, so the count covers just the two calls below: the command queued before and
    // the null pointer each give one warning.
    VisLogCapture log;
    Manager().QueueScheduledAction(spScheduled);
    Manager().QueueScheduledAction(nullptr);
    EXPECT_EQ(2u, log.Count(VLogLevel_e::Warning));
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty()) << "queued once only";
}

// Highest issuer ID first; one issuer's commands in arrival order; no issuer last.
TEST_F(ActionManagerTest, DueCommandsRunByDescendingIssuerThenArrival)
{
    Player* p1 = AddPlayer("one");
    Player* p2 = AddPlayer("two");
    Player* p3 = AddPlayer("three");
    struct Case
    {
        std::vector<std::pair<const char*, Player*>> arrivals;
        Strings expected;
    };
    // Each added player gets a higher ID, so in the first case p2's A and C run before B although
    // B arrived between them. The second case has one issuer and shows that sorting does not
    // disturb arrival order. In the third, a missing issuer counts as ID 0 and sorts below p1,
    // with n1 still before n2.
    const Case cases[] = {
        {{{"A", p2}, {"B", p1}, {"C", p2}}, {"A", "C", "B"}},
        {{{"x1", p1}, {"x2", p1}, {"x3", p1}, {"x4", p1}}, {"x1", "x2", "x3", "x4"}},
        {{{"n1", nullptr}, {"a", p1}, {"b", p3}, {"n2", nullptr}, {"c", p2}, {"d", p3}},
         {"b", "d", "c", "a", "n1", "n2"}},
    };
    for (const Case& c : cases)
    {
        // The cases share one journal and one tick, so each must start with an empty journal and
        // leave no command waiting.
        Journal().clear();
        for (const auto& [szName, pIssuer] : c.arrivals)
            Receive(szName, 50, pIssuer);
        RunTick(50);
        EXPECT_EQ(Journal(), c.expected);
        EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
    }
}

// Commands due later keep their place; only due ones run, each on its own tick.
TEST_F(ActionManagerTest, OnlyDueCommandsRun)
{
    Player* p1 = AddPlayer("one");
    Player* p2 = AddPlayer("two");
    // Due and later commands alternate, so the due ones have to be taken from between the others.
    // On tick 10 now2 runs before now1, because p2 has the higher ID, and later1 and later2 stay
    // in order.
    Receive("later1", 11, p2);
    Receive("now1", 10, p1);
    Receive("later2", 11, p1);
    Receive("now2", 10, p2);
    RunTick(10);
    EXPECT_EQ(Journal(), (Strings{"now2", "now1"}));
    EXPECT_EQ(Names(Manager().GetExecutionList()), (Strings{"later1", "later2"}));
    RunTick(11);
    EXPECT_EQ(Journal(), (Strings{"now2", "now1", "later1", "later2"}));
}

TEST_F(ActionManagerTest, LateCommandIsDroppedWithAWarning)
{
    // The stamp is five ticks behind the one about to run. The command is taken out of the
    // execution list without running, but the history still holds it, which keeps this pointer
    // valid for the last check.
    TestAction* pLate = Receive("late", 120, nullptr);
    Receive("due", 125, nullptr);
    VisLogCapture log;
    RunTick(125);
    EXPECT_EQ(Journal(), Strings{"due"});
    EXPECT_TRUE(log.Contains("ActionManager has an action from a previous tick (120)! Current tick is 125"));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
    EXPECT_TRUE(Manager().GetHistoryList().Contains(pLate));
}

// A command executed on T that submits another: it is stamped T + 1, visited, and kept.
TEST_F(ActionManagerTest, CommandSubmittedDuringTheWalkWaitsForItsTick)
{
    TestAction* pFirst = Receive("first", 30, nullptr);
    // Makes the command submit another from inside its own execution, so the execution list grows
    // while the manager is working through it. Emptying the whole list after the walk would lose
    // "second"; just what has been dealt with may go.
    pFirst->m_sSubmitOnExecute = "second";
    RunTick(30);
    EXPECT_EQ(Journal(), Strings{"first"});
    ASSERT_EQ(Names(Manager().GetExecutionList()), Strings{"second"});
    EXPECT_EQ(Manager().GetExecutionList().GetAt(0)->GetExecuteTick(), 31);
    EXPECT_EQ(Names(Manager().GetHistoryList()), (Strings{"first", "second"}));
    RunTick(31);
    EXPECT_EQ(Journal(), (Strings{"first", "second"}));
}

// Each list decides for itself whether its last command absorbs the new one.
TEST_F(ActionManagerTest, MergingIsJudgedPerList)
{
    Player* p1 = AddPlayer("one");
    // Both lists hold this same object, so the flag and value set after submission count for both.
    TestAction* pFirst = Submit("m", 5, p1);
    pFirst->m_bMergeable = true;
    pFirst->m_iValue = 1;

    TestAction* pSecond = new TestAction("m2", 10);
    pSecond->m_bMergeable = true;
    Manager().AddAction(pSecond);
    EXPECT_EQ(LiveCount(), 1) << "the merged command dies at once";
    // The value 10 is added once for each list: 1 + 10 + 10 = 21. No list took pSecond, so it is
    // already destroyed and must not be used after AddAction.
    EXPECT_EQ(pFirst->m_iValue, 21) << "both lists end with the same command: each merges";
    EXPECT_EQ(Manager().GetExecutionList().GetCount(), 1u);
    EXPECT_EQ(Manager().GetHistoryList().GetCount(), 1u);

    // The execution list's last entry is now unmergeable, the history's is not.
    TestAction* pPlain = new TestAction("plain");
    Manager().GetExecutionList().Add(pPlain);
    TestAction* pThird = new TestAction("m3", 100);
    pThird->m_bMergeable = true;
    Manager().AddAction(pThird);
    EXPECT_EQ(Names(Manager().GetExecutionList()), (Strings{"m", "plain", "m3"}));
    EXPECT_EQ(Names(Manager().GetHistoryList()), Strings{"m"});
    // The execution list ends with "plain" and appends m3, while the history still ends with "m"
    // and absorbs it: 21 + 100 = 121. Three commands are left alive: m, plain and m3.
    EXPECT_EQ(pFirst->m_iValue, 121) << "only the history merged";
    EXPECT_EQ(LiveCount(), 3);
}

// A command whose issuer is gone is handled as one without issuer, on every machine alike:
// sorted as player 0, packed with ID 0, executed with no issuer, never touching the old player.
TEST_F(ActionManagerTest, IssuerThatNoLongerExists)
{
    Player* p1 = AddPlayer("one");
    Player* p2 = AddPlayer("two");
    Receive("orphan", 7, p2);
    Receive("none", 7, nullptr);
    Receive("own", 7, p1);
    TestAction* pOrphan = static_cast<TestAction*>(Manager().GetExecutionList().GetAt(0));
    EXPECT_EQ(pOrphan->GetIssuerID(), 2u);

    // Destroys the players while their commands still wait. The new ones take the same IDs, so
    // looking the issuer up by number alone would wrongly hand the old commands to them.
    PlayerManager::sm_singleton.Reset();
    p1 = AddPlayer("new one");
    p2 = AddPlayer("new two");
    EXPECT_EQ(pOrphan->GetIssuer(), nullptr) << "a new player with the same ID is not the issuer";
    EXPECT_EQ(pOrphan->GetIssuerID(), 0u);

    PacketBuffer buffer;
    buffer.Resize(64);
    ASSERT_TRUE(pOrphan->Pack(buffer));
    // Starts at -1 so that the 0 expected below has to come from the packet, where the issuer ID
    // is a 32-bit value at byte position 6.
    int32_t iPackedIssuer = -1;
    buffer.SetPosition(6);
    ASSERT_TRUE(buffer.Read(iPackedIssuer));
    EXPECT_EQ(iPackedIssuer, 0);

    RunTick(7);
    // With the old players alive the order would have been orphan (2), own (1), none (0). Now all
    // three count as 0 and run as they arrived.
    EXPECT_EQ(Journal(), (Strings{"orphan", "none", "own"})) << "all issuer-less now: arrival order";
    for (size_t i = 0; i < Manager().GetHistoryList().GetCount(); ++i)
        EXPECT_EQ(static_cast<TestAction*>(Manager().GetHistoryList().GetAt(i))->m_iExecutedIssuerID, 0u);
}

TEST_F(ActionManagerTest, QueuedFrameRunsOncePerWaitingCommand)
{
    Receive("a", 5, nullptr);
    Receive("b", 6, nullptr);
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks(); // not joined: nothing
    EXPECT_TRUE(Journal().empty());
    Manager().JoinCallbacks();
    // The first trigger gives both waiting commands their frame step, although neither is due yet;
    // the second adds nothing, because each command gets that step once.
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    EXPECT_EQ(Journal(), (Strings{"a:frame", "b:frame"}));

    // The simulation-tick callback executes.
    Nimbral::SimulationManager::Instance().SetCurrentTick(5);
    Nimbral::SimulationTickDataObject data(&Nimbral::FrameworkCallbacks::OnSimulationTick, 5);
    Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks(&data);
    // Tick 5 runs "a" alone. "b" is due on tick 6 and keeps waiting, whatever its frame step did.
    EXPECT_EQ(Journal(), (Strings{"a:frame", "b:frame", "a"}));
    // The manager outlives the test, so without this it would stay registered and react to
    // callbacks triggered by later tests.
    Manager().LeaveCallbacks();
}

TEST_F(ActionManagerTest, ExecutionWritesATraceLineOnlyThroughTheGate)
{
    Receive("quiet", 3, nullptr);
    // Enabling the log is not enough by itself: a trace line is written when a network game runs
    // as well and the second state flag is off.
    SyncLog::Instance().SetEnabled(true);
    RunTick(3); // no network game: gate closed
    EXPECT_TRUE(SyncLog::Instance().GetGlobalTrace().empty());

    StartNetworkGame();
    Receive("loud", 4, nullptr);
    RunTick(4);
    ASSERT_EQ(SyncLog::Instance().GetGlobalTrace().size(), 1u);
    EXPECT_EQ(SyncLog::Instance().GetGlobalTrace()[0].m_sText, "Executing action: Test loud 0");
    EXPECT_EQ(SyncLog::Instance().GetGlobalTrace()[0].m_iTick, 4);

    Nimbral::GameManager::Instance().SetSecondStateFlag(true);
    Receive("flagged", 5, nullptr);
    RunTick(5);
    // The flag stops the trace line, so the count stays at one, but not the command: the journal
    // below still shows "flagged". Tracing must never decide what runs.
    EXPECT_EQ(SyncLog::Instance().GetGlobalTrace().size(), 1u);
    EXPECT_EQ(Journal(), (Strings{"quiet", "loud", "flagged"}));
}

TEST_F(ActionManagerTest, ListRemoveAndClear)
{
    ActionList list;
    VSmartPtr<TestAction> a = new TestAction("a");
    VSmartPtr<TestAction> b = new TestAction("b");
    list.Add(a);
    list.Add(b);
    list.Add(a);
    // One reference from the local pointer and two from the list, which accepts the same command
    // twice.
    EXPECT_EQ(a->GetRefCount(), 3);
    // Takes out the first match alone: a, b, a becomes b, a.
    list.Remove(a);
    EXPECT_EQ(Names(list), (Strings{"b", "a"}));
    list.Remove(VSmartPtr<TestAction>(new TestAction("stranger"))); // not listed: nothing happens
    EXPECT_EQ(list.GetCount(), 2u);
    list.RemoveAll({b, a});
    EXPECT_TRUE(list.IsEmpty());
    list.Add(a);
    list.Add(b);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // Just the local pointers are left, so clearing gave back every reference the list had taken.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(ActionManagerTest, ClearListsEmptiesAllThree)
{
    Manager().AddAction(new TestAction("x"));
    // Added directly, because an offline AddAction fills the other two lists and leaves this one
    // empty.
    Manager().GetOutgoingList().Add(new TestAction("y"));
    Manager().ClearLists();
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
    EXPECT_TRUE(Manager().GetOutgoingList().IsEmpty());
    EXPECT_TRUE(Manager().GetHistoryList().IsEmpty());
    // No command object is left, so the lists released their references instead of merely
    // reporting themselves empty.
    EXPECT_EQ(LiveCount(), 0);
}

TEST_F(ActionManagerTest, HistoryArchiveRoundTrip)
{
    Player* p1 = AddPlayer("one");
    Submit("h1", 10, p1)->m_iValue = 4;
    Submit("h2", 12, nullptr);
    VArchive out;
    Manager().GetHistoryList().Serialize(out);

    VArchive in(out.GetBuffer());
    ActionList read;
    read.Serialize(in);
    EXPECT_TRUE(in.Close());
    ASSERT_EQ(Names(read), (Strings{"h1", "h2"}));
    EXPECT_EQ(read.GetAt(0)->GetExecuteTick(), 10);
    // The issuer comes back as the same player object, which works because that player still
    // exists when the archive is read.
    EXPECT_EQ(read.GetAt(0)->GetIssuer(), p1);
    EXPECT_EQ(static_cast<TestAction*>(read.GetAt(0))->m_iValue, 4);
    EXPECT_EQ(read.GetAt(1)->GetIssuer(), nullptr);
    read.Clear();
}

// A command submitted on the tick before a save runs after the load on its tick, once; the wall
// builder's name counters come back as saved, whatever reading a waiting wall command did to
// them; the state hash leaves the record out.
TEST_F(ActionManagerTest, WaitingCommandsAndTheBuilderCountersTravelWithTheSave)
{
    Player* p1 = AddPlayer("one");
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    Submit("waiting", 101, p1);
    RunTick(100);
    // The counters are moved off their starting values and the results kept, so a load that merely
    // reset them would be noticed.
    const int64_t iPoints = WallChanges::sm_iBuilderPointCounter += 5;
    const int64_t iLines = WallChanges::sm_iBuilderLineCounter += 3;
    VArchive out;
    Manager().OnSerialize(out);
    VArchive compared;
    // In comparing mode OnSerialize must add nothing, so the archive has to stay as small as a new
    // one.
    compared.SetComparing(true);
    Manager().OnSerialize(compared);
    EXPECT_EQ(VArchive().GetSize(), compared.GetSize());

    // Changes everything the load should put right: the lists are emptied, both counters go back
    // to the start, and a different command waits for the same tick.
    Manager().ClearLists();
    WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
    WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;
    Submit("stale", 101, nullptr);
    VArchive in(out.GetBuffer());
    Manager().OnSerialize(in);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(Names(Manager().GetExecutionList()), Strings{"waiting"}) << "reading replaces the list";
    EXPECT_EQ(iPoints, WallChanges::sm_iBuilderPointCounter);
    EXPECT_EQ(iLines, WallChanges::sm_iBuilderLineCounter);
    RunTick(101);
    EXPECT_EQ(Journal(), Strings{"waiting"});
    // "waiting" ran after the load but is not in the history: loading fills the execution list and
    // leaves the history alone, so "stale" is still its one entry.
    EXPECT_EQ(Names(Manager().GetHistoryList()), Strings{"stale"}) << "the history is this run's own";
    // The counters are static and would carry their raised values into later tests.
    WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
    WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;
}

TEST_F(ActionManagerTest, ListArchiveWithAnotherVersionReadsEmpty)
{
    VArchive out;
    // The version comes first, then the count. Version 2 is not the one the reader accepts, so the
    // announced command is not read and the list stays empty.
    out << static_cast<int32_t>(2) << static_cast<int32_t>(1);
    VArchive in(out.GetBuffer());
    ActionList read;
    read.Serialize(in);
    EXPECT_TRUE(read.IsEmpty());
}

TEST_F(ActionManagerTest, ListArchiveWithACountBeyondTheDataFails)
{
    VArchive out;
    // The version is accepted, but a million commands are announced with no data behind them. The
    // reader must mark the archive as failed and keep no entries, not trust the count.
    out << static_cast<int32_t>(1) << static_cast<int32_t>(1000000);
    VisLogCapture log;
    VArchive in(out.GetBuffer());
    ActionList read;
    read.Serialize(in);
    EXPECT_TRUE(read.IsEmpty());
    EXPECT_TRUE(in.IsFailed());
}

TEST_F(ActionManagerTest, NullSubmissionIsRefused)
{
    VisLogCapture log;
    Manager().AddAction(nullptr);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_TRUE(Manager().GetExecutionList().IsEmpty());
}
