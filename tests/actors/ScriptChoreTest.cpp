#include "ChoreTestSupport.h"

#include "actors/ActorState.h"
#include "actors/InterruptChore.h"
#include "actors/ManualChore.h"
#include "actors/ScriptChore.h"
#include "nimbral/EntityManager.h"
#include "vision/VisError.h"

#include <string>

using namespace TorvaneBase;
using ChoreTest::TestChore;

namespace
{
class ScriptChoreTest : public ChoreTest::ChoreFixture
{
protected:
    std::string Prefix(const Actor* pActor, const char* szLevel, const char* szDefinition) const
    {
        return std::string("[ACTOR ") + szLevel + "] (" + std::to_string(Tick()) + ")(" + szDefinition +
               " UID:" + std::to_string(pActor->GetUniqueID()) + ") ";
    }
};
} // namespace

// "DoChore" gets (chore, id, phase) and its result decides: 0 keeps the chore, 1 and -1 end it.
// Taken off the stack, the chore calls "DoChore" once more in phase 999, which leaves the
// recorded result as it was.
TEST_F(ScriptChoreTest, DoChoreDecidesAndTheCleanUpRunsOnce)
{
    struct Case
    {
        int m_iReturn;
        bool m_bStays;
        std::vector<std::string> m_Calls;
    };
    const Case cases[] = {
        {0, true, {"DoChore 5 0"}},
        {1, false, {"DoChore 5 0", "DoChore 5 999"}},
        {-1, false, {"DoChore 5 0", "DoChore 5 999"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_iReturn);
        Stack().Clear();
        Stack().Push(new TestChore(), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
        VSmartPtr<ScriptChore> chore = new ScriptChore(5, Chore::PHASE_NOT_STARTED);
        Stack().Push(chore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
        EXPECT_EQ(m_pActor->GetScriptInstance(), chore->GetScriptInstance());
        SetScriptResult(5, c.m_iReturn);
        Recorded().clear();
        Stack().Update();
        EXPECT_EQ(c.m_Calls, Recorded());
        EXPECT_EQ(c.m_bStays, Stack().GetTop() == chore);
        EXPECT_EQ(c.m_iReturn, chore->GetResult());
        if (!c.m_bStays)
        {
            EXPECT_EQ(chore, Stack().GetLast());
            EXPECT_EQ(Chore::PHASE_CLEANUP, chore->GetPhase());
            EXPECT_FALSE(chore->IsInterrupted());
        }
    }

    // Clear and the unit's end take chores off too: each runs its clean-up once.
    Stack().Clear();
    Stack().Push(new ScriptChore(6, Chore::PHASE_NOT_STARTED), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Push(new ScriptChore(7, Chore::PHASE_NOT_STARTED), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Recorded().clear();
    Stack().Clear();
    EXPECT_EQ((std::vector<std::string>{"DoChore 7 999", "DoChore 6 999"}), Recorded());
    Stack().Push(new ScriptChore(8, Chore::PHASE_NOT_STARTED), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().SetAllowNewChores(false);
    Recorded().clear();
    Nimbral::EntityManager::Instance().Reset();
    EXPECT_EQ((std::vector<std::string>{"DoChore 8 999"}), Recorded());
}

// A unit without a script, or whose script has no "DoChore", is told so when the chore is
// bound; the chore then fails on every run (at the bottom it starts again and fails again).
TEST_F(ScriptChoreTest, BindingErrorsAndFailingRuns)
{
    struct Case
    {
        const char* m_szDefinition;
        const char* m_szMessage;
    };
    const Case cases[] = {
        {"Mute", "ScriptChore::BindToActor() : Failed to find script component for actor."},
        {"Idle", "ScriptChore::BindToActor() : Failed to find function 'DoChore'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szDefinition);
        Actor* actor = MakeActor(c.m_szDefinition);
        VisLogCapture log;
        VSmartPtr<ScriptChore> chore = new ScriptChore(0, Chore::PHASE_NOT_STARTED);
        actor->GetChoreStack()->Push(chore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
        EXPECT_EQ((std::vector<std::string>{Prefix(actor, "ERROR", c.m_szDefinition) + ": " + c.m_szMessage}),
                  log.GetAllTexts());
        EXPECT_EQ(nullptr, chore->GetScriptInstance());
        actor->GetChoreStack()->Update();
        EXPECT_EQ(Chore::RESULT_FAILED, chore->GetResult());
        EXPECT_EQ(chore, actor->GetChoreStack()->GetTop());
        EXPECT_EQ(0, chore->GetPhase());
    }

    // Made by class name and never bound: id -1, phase 0, no script, fails at once.
    VSmartPtr<ScriptChore> unbound = static_cast<ScriptChore*>(ScriptChore::CreateObject());
    EXPECT_EQ(-1, unbound->GetChoreID());
    EXPECT_EQ(0, unbound->GetPhase());
    EXPECT_EQ(Chore::RESULT_FAILED, unbound->Run());
}

// The unit's log line names the top script chore by its script's name for it.
TEST_F(ScriptChoreTest, TheLogLineNamesTheTopScriptChore)
{
    VisLogCapture log;
    m_pActor->Log("WARNING", "Invalid gait id: %d", 7);
    VSmartPtr<ScriptChore> patrol = new ScriptChore(3, Chore::PHASE_NOT_STARTED);
    Stack().Push(patrol, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    patrol->SetPhase(2);
    SetTick(1200);
    m_pActor->Log("WARNING", "Invalid gait id: %d", 7);
    Stack().Push(new ScriptChore(4, Chore::PHASE_NOT_STARTED), Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    m_pActor->Log("ERROR", "x");
    const std::string uid = std::to_string(m_pActor->GetUniqueID());
    EXPECT_EQ((std::vector<std::string>{
                  "[ACTOR WARNING] (1000)(Spearman UID:" + uid + ") : Invalid gait id: 7",
                  "[ACTOR WARNING] (1200)(Spearman UID:" + uid + ") Patrol[3:2] : Invalid gait id: 7",
                  "[ACTOR ERROR] (1200)(Spearman UID:" + uid + ") [4:-3] : x",
              }),
              log.GetAllTexts());

    // A manual chore describes itself by its unit's definition and its chore's name.
    VSmartPtr<ManualChore> manual = new ManualChore(3, 0);
    VString text = "No chore";
    manual->Describe(text);
    EXPECT_EQ("No chore", std::string(text.AsChar()));
    Stack().Push(manual, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    manual->Describe(text);
    EXPECT_EQ("'Spearman':Patrol[3] phase: 0 result: 0", std::string(text.AsChar()));
    EXPECT_EQ(Chore::RESULT_DONE, manual->Run());
}

// An interruption keeps the unit's gait and gives it back when it ends, whatever the gait was
// changed to meanwhile; the script hears both. A script chore never records the interruption.
TEST_F(ScriptChoreTest, AnInterruptionGivesTheGaitBack)
{
    VisLogCapture log;
    EXPECT_EQ(0, m_pActor->AddGait(10, 1.0f, false, false, -1));
    EXPECT_EQ(1, m_pActor->AddGait(11, 2.0f, false, false, -1));
    EXPECT_EQ(2, m_pActor->AddGait(12, 3.0f, false, false, -1));
    EXPECT_EQ(1, m_pActor->AddGait(21, 2.5f, true, true, 1));    // the last index accepted overwrites
    EXPECT_EQ(-1, m_pActor->AddGait(13, 4.0f, false, false, 3)); // the first refused
    EXPECT_EQ(3u, m_pActor->GetGaitCount());
    EXPECT_EQ(21, m_pActor->GetGaitRecord(1)->m_iAnimationID);
    EXPECT_TRUE(log.GetAllTexts().back().ends_with(": Invalid gait id: 3"));
    m_pActor->SetGait(2, false);

    VSmartPtr<ScriptChore> routine = new ScriptChore(0, Chore::PHASE_NOT_STARTED);
    Stack().Push(routine, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Stack().Update();
    Recorded().clear();
    VSmartPtr<TestChore> alarm = new TestChore(Chore::RESULT_DONE);
    Stack().Interrupt(alarm, Chore::DEFAULT_FLAGS);
    auto* marker = static_cast<InterruptChore*>(Stack().GetChore(1));
    EXPECT_EQ(2, marker->GetActorState()->GetGait());
    EXPECT_FALSE(routine->IsInterrupted());
    m_pActor->SetGait(1, false);

    Stack().Update(); // the alarm ends
    EXPECT_EQ(1, m_pActor->GetGait());
    Stack().Update(); // the marker gives the gait back
    EXPECT_EQ(2, m_pActor->GetGait());
    EXPECT_EQ(routine, Stack().GetTop());
    EXPECT_EQ((std::vector<std::string>{"OnInterrupted true", "OnInterrupted false"}), Recorded());
}

// A script chore's record keeps its id and phase, not the script: after loading it takes its
// unit's script again, and one whose unit's script has no "DoChore" is told so.
TEST_F(ScriptChoreTest, ALoadedScriptChoreTakesItsUnitsScriptAgain)
{
    VSmartPtr<ScriptChore> saved = new ScriptChore(3, 2);
    VArchive out;
    out.WriteObject(saved);
    VArchive in(out.GetBuffer());
    VSmartPtr<ScriptChore> loaded = in.ReadObject<ScriptChore>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(3, loaded->GetChoreID());
    EXPECT_EQ(2, loaded->GetPhase());
    EXPECT_EQ(nullptr, loaded->GetScriptInstance());

    // What the archive's call-back does once the unit is back (the unit's own record comes with
    // the rest of the unit): bound to the unit as loaded, without binding again.
    struct Case
    {
        const char* m_szDefinition;
        bool m_bBound;
    };
    for (Case c : {Case{"Spearman", true}, Case{"Idle", false}})
    {
        SCOPED_TRACE(c.m_szDefinition);
        Actor* actor = MakeActor(c.m_szDefinition);
        VSmartPtr<ScriptChore> chore = static_cast<ScriptChore*>(ScriptChore::CreateObject());
        chore->ManualChore::SetActor(actor);
        VisLogCapture log;
        chore->OnDeserializationCallback(VSerializationContext{});
        if (c.m_bBound)
        {
            EXPECT_EQ(actor->GetScriptInstance(), chore->GetScriptInstance());
            EXPECT_TRUE(log.GetAllTexts().empty());
        }
        else
        {
            EXPECT_EQ(nullptr, chore->GetScriptInstance());
            EXPECT_EQ((std::vector<std::string>{
                          Prefix(actor, "ERROR", c.m_szDefinition) +
                          ": ScriptChore::OnDeserializationCallback() : Failed to find function 'DoChore'."}),
                      log.GetAllTexts());
        }
    }
}
