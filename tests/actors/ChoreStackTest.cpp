#include "ChoreTestSupport.h"

#include "actors/ChoreEventArgs.h"
#include "actors/InterruptChore.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VScriptComponent.h"
#include "vision/VisError.h"

using namespace TorvaneBase;
using ChoreTest::TestChore;

namespace
{
class ChoreStackTest : public ChoreTest::ChoreFixture
{
};
} // namespace

// The first update starts the chore (phase 0, counting from the next tick) and runs it; a run
// that reports an end pops it in the same update, and the chore below wakes afresh.
TEST_F(ChoreStackTest, UpdateStartsRunsAndPops)
{
    VSmartPtr<TestChore> below = new TestChore();
    VSmartPtr<TestChore> top = new TestChore();
    Stack().Push(below, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(top, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, top->GetPhase());
    EXPECT_EQ(m_pActor, top->GetActor());
    EXPECT_TRUE(top->IsAttached());

    Stack().Update();
    EXPECT_EQ(0, top->GetPhase());
    EXPECT_EQ(1001u, top->GetPhaseStartTick());
    EXPECT_EQ(1, top->m_iRuns);
    EXPECT_EQ(top, Stack().GetTop());

    // Done: popped at once, the last chore, detached; the chore below wakes.
    SetTick(1010);
    top->m_iReturn = Chore::RESULT_DONE;
    Stack().Update();
    EXPECT_EQ(below, Stack().GetTop());
    EXPECT_EQ(top, Stack().GetLast());
    EXPECT_FALSE(top->IsAttached());
    EXPECT_EQ(nullptr, top->GetActor());
    EXPECT_EQ(1011u, below->GetPhaseStartTick());
    EXPECT_EQ(0, below->m_iRuns);

    // The bottom chore ends and starts again instead of leaving.
    below->m_iReturn = Chore::RESULT_FAILED;
    below->SetPhase(4);
    Stack().Update();
    EXPECT_EQ(1u, Stack().GetCount());
    EXPECT_EQ(0, below->GetPhase());
    EXPECT_EQ(Chore::RESULT_FAILED, below->GetResult());

    // Paused: started but neither run nor popped.
    VSmartPtr<TestChore> paused = new TestChore(Chore::RESULT_DONE);
    Stack().Push(paused, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    paused->SetPaused(true);
    Stack().Update();
    EXPECT_EQ(0, paused->GetPhase());
    EXPECT_EQ(0, paused->m_iRuns);
    EXPECT_EQ(paused, Stack().GetTop());
}

// The phase given with a push moves the chore below: -1 to its next phase, 0 or more to that
// phase (both clear its interrupted flag), -2 or less not at all; a chore that has not started
// keeps its phase whatever is given.
TEST_F(ChoreStackTest, APushMovesTheChoreBelow)
{
    struct Case
    {
        int m_iBelowPhase;
        int m_iGiven;
        int m_iExpected;
        bool m_bInterruptedAfter;
    };
    const Case cases[] = {
        {2, -1, 3, false}, {2, -2, 2, true},   {2, -7, 2, true},  {2, 0, 0, false},
        {2, 5, 5, false},  {-3, -1, -3, true}, {-3, 5, -3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "phase " << c.m_iBelowPhase << ", given " << c.m_iGiven);
        Stack().Clear();
        VSmartPtr<TestChore> below = new TestChore();
        Stack().Push(below, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
        if (c.m_iBelowPhase != Chore::PHASE_NOT_STARTED)
            below->SetPhase(c.m_iBelowPhase);
        below->SetInterrupted(true);
        Stack().Push(new TestChore(), c.m_iGiven, Chore::DEFAULT_FLAGS);
        EXPECT_EQ(c.m_iExpected, below->GetPhase());
        EXPECT_EQ(c.m_bInterruptedAfter, below->IsInterrupted());
    }
}

// An interruption: the top chore hears it, a marker keeps the unit's state, the interrupting
// chore runs on top; when it ends the marker runs once and the interrupted chore resumes in its
// phase. The last chore is the interrupting one, never the marker.
TEST_F(ChoreStackTest, AnInterruptionRunsInOrderAndResumes)
{
    VSmartPtr<TestChore> work = new TestChore();
    Stack().Push(work, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();
    work->SetPhase(2);
    VSmartPtr<TestChore> alarm = new TestChore();
    Stack().Interrupt(alarm, 0x80000004u);

    ASSERT_EQ(3u, Stack().GetCount());
    EXPECT_EQ(work, Stack().GetChore(0));
    EXPECT_TRUE(Stack().GetChore(1)->IsOfType(InterruptChore::GetClassTypeId()));
    EXPECT_EQ(alarm, Stack().GetChore(2));
    EXPECT_TRUE(work->IsInterrupted());
    EXPECT_TRUE(work->IsResultChecked());
    EXPECT_EQ(nullptr, Stack().GetLast());
    EXPECT_EQ(0x80000004u, alarm->GetFlags());
    EXPECT_TRUE(Stack().IsInterrupted());

    alarm->m_iReturn = Chore::RESULT_DONE;
    Stack().Update();
    EXPECT_TRUE(Stack().GetTop()->IsOfType(InterruptChore::GetClassTypeId()));
    EXPECT_TRUE(work->IsInterrupted());
    Stack().Update();
    EXPECT_EQ(work, Stack().GetTop());
    EXPECT_FALSE(work->IsInterrupted());
    EXPECT_EQ(2, work->GetPhase());
    EXPECT_EQ(alarm, Stack().GetLast());
    EXPECT_FALSE(Stack().IsInterrupted());
    EXPECT_EQ(1, work->m_iRuns);

    // On an empty stack nobody is told: the stack holds the marker and the chore alone.
    Stack().Clear();
    Stack().Interrupt(new TestChore(), Chore::DEFAULT_FLAGS);
    EXPECT_EQ(2u, Stack().GetCount());
}

// Combined flags: each chore with the inherit bit adds the flags of the chore beneath.
TEST_F(ChoreStackTest, CanInterruptWithInheritedFlags)
{
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, 1u);
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, 2u);
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, 0x80000004u);
    struct Case
    {
        uint32_t m_iMask;
        bool m_bCan;
    };
    for (Case c : {Case{2, true}, Case{4, true}, Case{1, false}, Case{0x80000000u, false}, Case{7, true}})
        EXPECT_EQ(c.m_bCan, Stack().CanInterrupt(c.m_iMask)) << c.m_iMask;
    EXPECT_EQ(static_cast<int32_t>(0x80000006u), Stack().GetCombinedFlagsCache());

    // Only default flags: nothing may interrupt.
    Stack().Clear();
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    for (uint32_t mask : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_FALSE(Stack().CanInterrupt(mask)) << mask;
}

// The timing tests count from the phase start tick (the tick after the phase began), with
// unsigned arithmetic that wraps.
TEST_F(ChoreStackTest, TimingTestsAroundAPhaseChangeAndTheWrap)
{
    struct Case
    {
        uint32_t m_iStartTick; // the tick in which the phase changes
        uint32_t m_iNow;
        uint32_t m_iN;
        bool m_bAfter, m_bAt, m_bEvery;
    };
    const Case cases[] = {
        {1000, 1001, 0, false, true, true},
        {1000, 1002, 0, true, false, true},
        {1000, 1002, 1, false, true, true},
        {1000, 1003, 1, true, false, true},
        {1000, 1004, 3, false, true, true},
        {1000, 1003, 3, false, false, false},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 0, false, true, true},
        {0xFFFFFFFEu, 0u, 1, false, true, true},
        {0xFFFFFFFEu, 1u, 1, true, false, true},
        {0xFFFFFFFEu, 1u, 2, false, true, true},
        {0xFFFFFFFFu, 0u, 0, false, true, true},
        {0xFFFFFFFFu, 3u, 2, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_iStartTick << " " << c.m_iNow << " " << c.m_iN);
        VSmartPtr<TestChore> chore = new TestChore();
        SetTick(c.m_iStartTick);
        chore->SetPhase(1);
        SetTick(c.m_iNow);
        EXPECT_EQ(c.m_bAfter, chore->DoAfter(c.m_iN));
        EXPECT_EQ(c.m_bAt, chore->DoAt(c.m_iN));
        EXPECT_EQ(c.m_bEvery, chore->DoEvery(c.m_iN));
    }
}

// Popping to a chore or a type stops at it; one not on the stack changes nothing.
TEST_F(ChoreStackTest, PopToChoreAndType)
{
    VSmartPtr<TestChore> a = new TestChore(), b = new TestChore(), c = new TestChore();
    Stack().Push(a, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(b, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(c, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    VSmartPtr<TestChore> stranger = new TestChore();
    EXPECT_FALSE(Stack().PopToChore(stranger));
    EXPECT_FALSE(Stack().PopToType(InterruptChore::GetClassTypeId()));
    EXPECT_EQ(3u, Stack().GetCount());
    EXPECT_TRUE(Stack().PopToChore(b));
    EXPECT_EQ(b, Stack().GetTop());
    EXPECT_EQ(c, Stack().GetLast());
    EXPECT_TRUE(Stack().PopToType(Chore::GetClassTypeId()));
    EXPECT_EQ(b, Stack().GetTop());
    EXPECT_EQ(a, Stack().FindChoreOfType(Chore::GetClassTypeId()));
    EXPECT_EQ(b, Stack().FindChoreOfType(nullptr));
    EXPECT_EQ(nullptr, Stack().FindChoreOfType(InterruptChore::GetClassTypeId()));

    // Inserted at the bottom: bound, woken, below all others, not attached.
    VSmartPtr<TestChore> bottom = new TestChore();
    EXPECT_FALSE(Stack().InsertAtBottom(nullptr));
    EXPECT_TRUE(Stack().InsertAtBottom(bottom));
    EXPECT_EQ(bottom, Stack().GetChore(0));
    EXPECT_EQ(m_pActor, bottom->GetActor());
    EXPECT_FALSE(bottom->IsAttached());
}

// A chore of another unit waits on this stack without running and leaves on the first update
// after its own run has ended it.
TEST_F(ChoreStackTest, ALinkedChoreLeavesByItsStoredResult)
{
    Actor* other = MakeActor("Spearman");
    VSmartPtr<TestChore> linked = new TestChore(Chore::RESULT_DONE);
    other->GetChoreStack()->Push(linked, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().PushLinkedChore(linked, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    EXPECT_EQ(other, linked->GetActor());

    Stack().Update();
    EXPECT_EQ(0, linked->m_iRuns);
    EXPECT_EQ(linked, Stack().GetTop());
    other->GetChoreStack()->Update();
    EXPECT_EQ(1, linked->m_iRuns);
    Stack().Update();
    EXPECT_EQ(1, linked->m_iRuns) << "never run here";
    EXPECT_NE(linked, Stack().GetTop());
}

// While new chores are not allowed, pushes, interrupts and Clear are refused, each with its
// warning; the refused push also leaves its line in the desync trace.
TEST_F(ChoreStackTest, RefusalsWhileNewChoresAreNotAllowed)
{
    auto peer = std::make_unique<NetworkPeer>();
    peer->SetState(NetworkPeer::STATE_IN_GAME);
    SteamManager::ms_instance.SetNetworkPeer(std::move(peer));
    SyncLog::Instance().SetEnabled(true);

    VSmartPtr<TestChore> kept = new TestChore();
    Stack().Push(kept, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().SetAllowNewChores(false);
    VisLogCapture log;
    VSmartPtr<TestChore> refused = new TestChore();
    Stack().Push(refused, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().PushLinkedChore(refused, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Interrupt(refused, Chore::DEFAULT_FLAGS);
    Stack().Clear();
    EXPECT_EQ((std::vector<std::string>{
                  "ChoreStack::Chore : Failed to push chore, m_bAllowNewChores is false.",
                  "ChoreStack::PushLinkedChore : Failed to push chore, m_bAllowNewChores is false.",
                  "ChoreStack::Interrupt : Failed to interrupt chore, m_bAllowNewChores is false.",
              }),
              log.GetTexts(VLogLevel_e::Warning));
    EXPECT_EQ(1u, Stack().GetCount());
    EXPECT_FALSE(refused->IsAttached());
    EXPECT_EQ(nullptr, refused->GetActor());

    std::vector<std::string> trace;
    const std::vector<SyncLog::Entry_s>* entries =
        SyncLog::Instance().GetEntityTrace(m_pActor->GetUniqueID());
    ASSERT_NE(nullptr, entries);
    for (const SyncLog::Entry_s& entry : *entries)
        if (!entry.m_sText.empty())
            trace.push_back(entry.m_sText);
    EXPECT_EQ(
        (std::vector<std::string>{
            "void __thiscall TorvaneBase::ChoreStack::Push(class TorvaneBase::Chore *,int,unsigned int) : "
            " phase: -3, result: 0 interrupted: 0",
            "void __thiscall TorvaneBase::ChoreStack::SetLast(class TorvaneBase::Chore *,bool) : No chore",
            "ChoreStack::Push : Failed to push chore, m_bAllowNewChores is false",
            "void __thiscall TorvaneBase::ChoreStack::Interrupt(class TorvaneBase::Chore *,unsigned int) : "
            " phase: -3, result: 0 interrupted: 0",
            "void __thiscall TorvaneBase::ChoreStack::Clear(void)",
        }),
        trace);
    SyncLog::Instance().Reset();
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
}

// A waiting chore is paused until one awaited event arrives; that event ends every wait.
TEST_F(ChoreStackTest, AWaitEndsWithTheFirstAwaitedEvent)
{
    Actor* gate = MakeActor("Mute");
    Actor* horn = MakeActor("Mute");
    auto& events = Nimbral::EventDefinitionManager::Instance();
    const int opened = events.GetEventID("OnOpened");
    const int blown = events.GetEventID("OnBlown");
    VSmartPtr<TestChore> chore = new TestChore();
    Stack().Push(chore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();

    chore->WaitForEvent(nullptr, opened, 4);
    EXPECT_FALSE(chore->IsPaused());
    EXPECT_EQ(0, chore->GetPhase());
    chore->WaitForEvent(gate, opened, 4);
    chore->WaitForEvent(horn, blown, Chore::PHASE_KEEP);
    EXPECT_TRUE(chore->IsPaused());
    EXPECT_EQ(4, chore->GetPhase());
    Stack().Update();
    EXPECT_EQ(1, chore->m_iRuns);

    horn->GetEventHandler()->RaiseEvent(opened); // not what it waits for from the horn
    EXPECT_TRUE(chore->IsPaused());
    gate->GetEventHandler()->RaiseEvent(opened);
    EXPECT_FALSE(chore->IsPaused());
    EXPECT_EQ(0, horn->GetEventHandler()->GetEventListenerCount(blown));
    Stack().Update();
    EXPECT_EQ(2, chore->m_iRuns);

    // Arguments with a wait marker keep the chore waiting.
    chore->SetPaused(true);
    Nimbral::Event marked(opened, gate, new ChoreEventArgs(1));
    chore->MessageFunction(Chore::MESSAGE_EVENT, reinterpret_cast<intptr_t>(&marked), 0);
    EXPECT_TRUE(chore->IsPaused());
    Nimbral::Event bare(opened, gate);
    chore->MessageFunction(Chore::MESSAGE_EVENT, reinterpret_cast<intptr_t>(&bare), 0);
    EXPECT_FALSE(chore->IsPaused());
}

// An attached chore answers every lookup of its listener with its one listener, whatever type
// the lookup names, and another chore can wait on it through it; a chore off the stack has none,
// and no other kind of component is made for it.
TEST_F(ChoreStackTest, AnAttachedChoreAlwaysHasItsOneListener)
{
    using Nimbral::EventHandlerComponent;
    const int rung = Nimbral::EventDefinitionManager::Instance().GetEventID("OnRung");
    VSmartPtr<TestChore> below = new TestChore();
    VSmartPtr<TestChore> bell = new TestChore();
    VSmartPtr<TestChore> waiter = new TestChore();
    EXPECT_EQ(nullptr, bell->GetComponentOfType<EventHandlerComponent>());
    Stack().Push(below, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(bell, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(waiter, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();
    EXPECT_EQ(nullptr, bell->GetComponentOfType<VScriptComponent>());
    EXPECT_EQ(nullptr, bell->GetComponentOfType(nullptr));
    EXPECT_TRUE(bell->Components().empty());

    waiter->WaitForEvent(bell, rung, 3);
    EXPECT_TRUE(waiter->IsPaused());
    ASSERT_EQ(1u, bell->Components().size());
    auto* events = static_cast<EventHandlerComponent*>(bell->Components().front().GetPtr());
    ASSERT_TRUE(events->IsOfType(EventHandlerComponent::GetClassTypeId()));
    EXPECT_EQ(bell.GetPtr(), events->GetOwner());
    EXPECT_EQ(events, bell->GetComponentOfType<EventHandlerComponent>());
    EXPECT_EQ(events, bell->GetComponentOfType(IVObjectComponent::GetClassTypeId()));
    EXPECT_EQ(1u, bell->Components().size());
    events->RaiseEvent(rung);
    EXPECT_FALSE(waiter->IsPaused());
    EXPECT_EQ(3, waiter->GetPhase());

    const VWeakPtr<EventHandlerComponent> listener = events;
    Stack().Pop();
    Stack().Pop();
    EXPECT_FALSE(bell->IsAttached());
    EXPECT_FALSE(listener.IsValid());
    EXPECT_EQ(nullptr, bell->GetComponentOfType<EventHandlerComponent>());
    EXPECT_TRUE(bell->Components().empty());
}

// The stack trace names every chore from the top down.
TEST_F(ChoreStackTest, PrintStackTrace)
{
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(new TestChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();
    VisLogCapture log;
    Stack().PrintStackTrace();
    EXPECT_EQ((std::vector<std::string>{"Chore stack trace:", "Actor phase: 0, result: 0 interrupted: 0",
                                        "Actor phase: -3, result: 0 interrupted: 0"}),
              log.GetAllTexts());
}

namespace
{
// Clears its own stack while it runs, as a script may.
class ClearingChore : public TestChore
{
public:
    int Run() override
    {
        GetActor()->GetChoreStack()->Clear();
        SetResult(RESULT_DONE);
        return RESULT_DONE;
    }
};
} // namespace

// The stack holds a running chore until its run returns, even when the run clears the stack.
TEST_F(ChoreStackTest, AChoreThatClearsItsOwnStackOutlivesItsRun)
{
    Stack().Push(new ClearingChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();
    EXPECT_EQ(0u, Stack().GetCount());
    EXPECT_EQ(nullptr, Stack().GetLast());
}

// In a network game with the trace on, each operation leaves its line in the unit's trace; a
// search for a type that is not on the stack leaves none.
TEST_F(ChoreStackTest, OperationsLeaveTheirTraceLines)
{
    auto peer = std::make_unique<NetworkPeer>();
    peer->SetState(NetworkPeer::STATE_IN_GAME);
    SteamManager::ms_instance.SetNetworkPeer(std::move(peer));
    SyncLog::Instance().SetEnabled(true);

    VSmartPtr<TestChore> a = new TestChore(), b = new TestChore(Chore::RESULT_DONE);
    a->SetActor(m_pActor); // described by its unit's class from the first line
    b->SetActor(m_pActor);
    Stack().Push(a, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(b, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    SyncLog::Instance().Clear();
    Stack().Update();
    Stack().PopToType(InterruptChore::GetClassTypeId());
    Stack().PopToType(Chore::GetClassTypeId());
    Stack().InsertAtBottom(new TestChore());

    std::vector<std::string> trace;
    const std::vector<SyncLog::Entry_s>* entries =
        SyncLog::Instance().GetEntityTrace(m_pActor->GetUniqueID());
    ASSERT_NE(nullptr, entries);
    for (const SyncLog::Entry_s& entry : *entries)
        if (!entry.m_sText.empty())
            trace.push_back(entry.m_sText);
    EXPECT_EQ(
        (std::vector<std::string>{
            "void __thiscall TorvaneBase::ChoreStack::Update(void) : Actor phase: -3, result: 0 interrupted: "
            "0",
            "void __thiscall TorvaneBase::ChoreStack::Pop(void) : Actor phase: 0, result: 1 interrupted: 0",
            "void __thiscall TorvaneBase::ChoreStack::SetLast(class TorvaneBase::Chore *,bool) : "
            "Actor phase: 0, result: 1 interrupted: 0",
            "bool __thiscall TorvaneBase::ChoreStack::PopToType(struct VType *) : "
            "Actor phase: -3, result: 0 interrupted: 0",
            "bool __thiscall TorvaneBase::ChoreStack::InsertAtBottom(class TorvaneBase::Chore *,int) : "
            " phase: -3, result: 0 interrupted: 0",
        }),
        trace);
    SyncLog::Instance().Reset();
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
}
