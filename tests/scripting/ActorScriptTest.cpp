// The Actor, Chore and ScriptChore tables and GameLib's chore factories as unit scripts use
// them: a scripted unit inside a simulation tick, its stack read back natively after each call.

#include "../actors/ChoreTestSupport.h"
#include "ScriptTestSupport.h"

#include "actors/GotoPositionChore.h"
#include "actors/InterruptChore.h"
#include "actors/ScriptChore.h"
#include "nimbral/EntityManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

#include <string>

using namespace TorvaneBase;
using ChoreTest::TestChore;

namespace
{
// Each test runs Lua chunks on the master state and compares the outcome with what the native
// actor, stack and chores report. A fatal failure in SetUp keeps the test body from running, so
// the bodies may rely on L and the "actor" global.
class ActorScriptTest : public ChoreTest::ChoreFixture
{
protected:
    void SetUp() override
    {
        ChoreFixture::SetUp();
        ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
        Write("definitions/huts.xml",
              "<definitions type=\"GenericEntityDefinition\"><hut name=\"Hut\"><group name=\"Doors\">"
              "<node name=\"front\"><position x=\"30\" y=\"0\" z=\"0\"/><rotation m11=\"1\" m12=\"0\" "
              "m13=\"0\" m21=\"0\" m22=\"1\" m23=\"0\" m31=\"0\" m32=\"0\" "
              "m33=\"1\"/></node></group></hut></definitions>");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/huts.xml");
        ASSERT_TRUE(LuaFuncs::Init());
        // Run and Global both work on L, so it must be set before the prelude and the first
        // global. The prelude in turn comes before any test chunk, as it brings the helpers such
        // as eq and expect_error.
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
        Global("actor", m_pActor);
        Vision::Error.SetEchoToStderr(false);
    }

    // Returns the error text, empty when the chunk ran through. Comparing with "" therefore prints
    // the script's own message when a check inside the chunk fails.
    std::string Run(const std::string& code) { return ScriptTest::RunChunk(L, code); }
    void Global(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        ScriptTest::SetGlobalObject(L, szName, pObject);
    }
    // The pop balances the getglobal, so the Lua stack is left as it was found. The result is a
    // raw pointer; a test that asks whether the object still lives wraps it in a weak pointer.
    template <class T> T* GlobalObject(const char* szName)
    {
        lua_getglobal(L, szName);
        T* pObject = LUA_GetNativeObject<T>(L, -1);
        lua_pop(L, 1);
        return pObject;
    }
    // The order matters: the collection finalizes unreachable proxies, and only the second call
    // lets go of the chores they held. Swapped, a proxy collected here would keep its chore until
    // the next step.
    void FrameStep()
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        LUA_ProcessReleasedHolds();
    }
    // Whether some logged line holds the text (unit warnings carry the unit's prefix).
    static bool Logged(const VisLogCapture& log, const std::string& sText)
    {
        for (const std::string& sLine : log.GetAllTexts())
            if (sLine.find(sText) != std::string::npos)
                return true;
        return false;
    }
    // Answers -100 for a chore of another type and also for null, since the cast of a null pointer
    // is null. No test uses -100 as an id, so a wrong chore cannot pass for a script chore.
    static int ChoreID(const Chore* pChore)
    {
        const auto* pScript = dynamic_cast<const ScriptChore*>(pChore);
        return pScript ? pScript->GetChoreID() : -100;
    }

    // Borrowed from the resource manager in SetUp; the fixture does not close it.
    lua_State* L = nullptr;
};

// Every entry reports a missing object as argument 1 with its own text, and each required value
// with its number and kind; the chore-or-id argument reports as argument 1.
TEST_F(ActorScriptTest, BadArgumentsOfEveryEntry)
{
    // Plays two parts below: the live object of the wrong type for the Actor rows, and the valid
    // self for the Chore rows.
    VSmartPtr<GotoPositionChore> spGoto = new GotoPositionChore();
    Global("walk", spGoto);
    // Plain values are reported one above their Lua position: StickToGround(actor, 1) fails on its
    // second argument and names 3. Objects of the wrong type are reported as 1 wherever they
    // stand. The two spellings, with and without a space before the asterisk, are distinct
    // expected texts, so the rows are kept in separate loops. Strings are not converted: "4" is no
    // int.
    EXPECT_EQ("", Run(R"lua(
        local A = "Expected native object of type Actor *"
        local TIGHT = "Expected native object of type Actor*"
        for _, name in ipairs({"StickToGround", "PrintStackTrace", "IsInterrupted", "CanInterrupt",
                "PushInterrupt", "PushChore", "PushLinkedChore", "GetCurrentChore", "LastChoreFailed",
                "LastChoreResult", "GetChoreCount", "ClearChores", "PopChore", "PopLastInterrupt",
                "PopToChore", "PopToType", "SetIgnoringPathObstacles", "IsIgnoringPathObstacles",
                "CanNavigateTo", "TestCollisionTo", "AddGait", "SetGait", "GetGait", "SetIdle", "GetIdle",
                "SetGaitAcceleration", "GetGaitSpeed", "IsMoving", "FlaggedToMove", "FlagToMove", "GetClan",
                "GetCluster"}) do
            expect_error(1, A, Actor[name], walk)
        end
        for _, name in ipairs({"IsIdle", "GetGroundEntity", "IsInTunnel"}) do
            expect_error(1, TIGHT, Actor[name], nil)
        end
        local cases = {
            {3, "Expected bool", "StickToGround", 1},
            {3, "Expected int", "CanInterrupt", "4"},
            {1, "Expected native object of type Chore*", "PushChore", "12"},
            {1, "Expected native object of type Chore*", "PushInterrupt", actor},
            {1, "Expected native object of type Chore *", "PushLinkedChore", 12},
            {1, "Expected native object of type Chore *", "PopToChore", nil},
            {3, "Expected const char*", "PopToType", 5},
            {3, "Expected VisVector_cl", "CanNavigateTo", 5},
            {3, "Expected VisVector_cl", "TestCollisionTo", nil},
            {3, "Expected int", "AddGait", "walk"},
            {3, "Expected int", "SetGait", nil},
            {3, "Expected int", "SetIdle", true},
            {3, "Expected float", "SetGaitAcceleration", "fast"},
            {3, "Expected bool", "FlagToMove", nil},
        }
        for _, c in ipairs(cases) do
            expect_error(c[1], c[2], actor[c[3]], actor, c[4])
        end
        local C = "Expected native object of type Chore *"
        for _, name in ipairs({"SetPhase", "GetPhase", "NextPhase", "DoAfter", "DoAt", "DoEvery", "Pause",
                "UnPause", "SetPaused", "SetCanResume", "CanResume", "Restart", "CheckResult",
                "WaitForEvent"}) do
            expect_error(1, C, Chore[name], actor)
        end
        for _, name in ipairs({"SetPhase", "DoAfter", "DoAt", "DoEvery"}) do
            expect_error(3, "Expected int", walk[name], walk, "1")
        end
        expect_error(3, "Expected bool", walk.SetPaused, walk, 0)
        expect_error(3, "Expected bool", walk.SetCanResume, walk, nil)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", walk.WaitForEvent, walk, 4, 1)
        expect_error(4, "Expected int", walk.WaitForEvent, walk, actor, "ev")
        expect_error(1, "Expected native object of type ScriptChore *", ScriptChore.GetID, walk)
    )lua"));
    // The push rows must check their arguments before they touch the stack, and SetPhase before it
    // changes the phase; a half-done call would show here.
    EXPECT_EQ(0u, Stack().GetCount()) << "nothing acted";
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, spGoto->GetPhase());
    EXPECT_FALSE(spGoto->IsPaused());
}

// Pushes by id and by object, with the phases below and flags, pops, and the last chore's result.
TEST_F(ActorScriptTest, PushPhasesBelowFlagsAndLastChore)
{
    // Clearing does not leave the stack empty but puts a script chore with id 0 at the bottom, so
    // the counts in this test include one chore that no push added.
    ASSERT_EQ("", Run(R"lua(
        actor:ClearChores()
        eq(actor:GetChoreCount(), 1, "a fresh bottom chore")
        eq(actor:LastChoreResult(), -1, "no last chore")
        eq(actor:LastChoreFailed(), false, "no last chore")
    )lua"));
    ASSERT_EQ(1u, Stack().GetCount());
    EXPECT_EQ(0, ChoreID(Stack().GetTop()));
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, Stack().GetTop()->GetPhase());
    EXPECT_EQ(nullptr, Stack().GetLast());

    ASSERT_EQ("", Run("actor:PushChore(12)"));
    ASSERT_EQ(2u, Stack().GetCount());
    EXPECT_EQ(12, ChoreID(Stack().GetTop()));
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, Stack().GetChore(0)->GetPhase()) << "not started: not moved on";
    Stack().Update(); // 12 starts at phase 0

    // The phase below: -1 moves it on, -2 keeps it, 0 and up set it; 12.7 is the id 12.
    struct Case
    {
        const char* m_szPush;
        int m_iBelow;
        uint32_t m_iFlags;
    };
    // Flags are taken as 32 raw bits: 0x80000100 lies above the signed range and must survive, and
    // -2147483648 arrives as 0x80000000. A value that is no number, such as 'x', gives the default
    // flags instead of an error. A phase of -3 leaves the lower chore alone, just as -2 does.
    const Case cases[] = {
        {"actor:PushChore(GameLib.CreateScriptChore(20))", 1, Chore::DEFAULT_FLAGS},
        {"actor:PushChore(21, -2, 4)", 0, 4},
        {"actor:PushChore(22, 5, 0x80000100)", 5, 0x80000100u},
        {"actor:PushChore(23, -1, -2147483648)", 1, 0x80000000u},
        {"actor:PushChore(24, -3, 0x7FFFFF80)", 0, 0x7FFFFF80u},
        {"actor:PushChore(12.7, -1, 'x')", 1, Chore::DEFAULT_FLAGS},
    };
    for (const Case& c : cases)
    {
        // Starts the chore on top, bringing it to phase 0. Without this the chore would still be
        // unstarted when the next one is pushed, and -1 would not move it on to 1.
        Stack().Update();
        // Fetched before the push, because afterwards GetTop returns the new chore.
        Chore* pBelow = Stack().GetTop();
        const uint32_t iCount = Stack().GetCount();
        ASSERT_EQ("", Run(c.m_szPush)) << c.m_szPush;
        EXPECT_EQ(iCount + 1, Stack().GetCount()) << c.m_szPush;
        EXPECT_EQ(c.m_iBelow, pBelow->GetPhase()) << c.m_szPush;
        EXPECT_EQ(c.m_iFlags, Stack().GetTop()->GetFlags()) << c.m_szPush;
        EXPECT_EQ(m_pActor, Stack().GetTop()->GetActor()) << c.m_szPush;
    }
    // Indices count from the bottom: 0 is the chore left by ClearChores, 1 is the first 12 and 2
    // is chore 20. With the six pushes of the table the stack now holds eight.
    EXPECT_EQ(12, ChoreID(Stack().GetTop()));
    EXPECT_EQ(20, ChoreID(Stack().GetChore(2)));

    // The top chore ends failed: the last chore's answers, marked checked, the same when asked again.
    SetScriptResult(12, -1);
    // Ends only the top 12 and takes the stack from eight chores to seven; the other chore with id
    // 12, near the bottom, stays.
    Stack().Update();
    Chore* pLast = Stack().GetLast();
    ASSERT_NE(nullptr, pLast);
    // Clears the mark so that the check after the script proves the script's questions set it.
    pLast->SetResultChecked(false);
    ASSERT_EQ("", Run(R"lua(
        eq(actor:LastChoreFailed(), true, "failed")
        eq(actor:LastChoreResult(), -1, "result")
        eq(actor:LastChoreFailed(), true, "again")
        eq(actor:GetChoreCount(), 7, "popped")
    )lua"));
    EXPECT_TRUE(pLast->IsResultChecked());
    // The answers are read from the ended chore at each call, not remembered from when it was
    // popped, so a changed result shows at once. A result of 7 is not a failure.
    pLast->SetResult(7);
    ASSERT_EQ(
        "",
        Run("eq(actor:LastChoreResult(), 7, 'any result') eq(actor:LastChoreFailed(), false, 'not failed')"));

    // The failed 12 has already gone, so this removes 24, which then takes over as the last chore.
    ASSERT_EQ("", Run("actor:PopChore() eq(actor:GetChoreCount(), 6, 'PopChore')"));
    EXPECT_EQ(24, ChoreID(Stack().GetLast()));
    // Two fetches of the same chore must compare equal in Lua, so scripts can test chores with ==.
    ASSERT_EQ("", Run("eq(actor:GetCurrentChore(), actor:GetCurrentChore(), 'one proxy')"));
    ASSERT_EQ("", Run("current = actor:GetCurrentChore()"));
    EXPECT_EQ(Stack().GetTop(), GlobalObject<Chore>("current"));
}

// CanInterrupt reads the combined flags; interrupts push a marker below the chore, and
// PopLastInterrupt removes everything down to the marker and the marker itself, keeping the gait.
TEST_F(ActorScriptTest, InterruptsAndPopsByChoreAndType)
{
    // The counts run 1 for the bottom chore, 2 with chore 30, 4 after the interrupt adds its
    // marker and 31, and 5 with 32. PopLastInterrupt takes off 32, 31 and the marker, which leaves
    // 2. The gait was 1 before the interrupt and is set to 0 during it; it stays 0 because the pop
    // does not restore the earlier one.
    ASSERT_EQ("", Run(R"lua(
        actor:ClearChores()
        eq(actor:AddGait(5, 1.5), 0, "walk")
        eq(actor:AddGait(6), 1, "stand")
        actor:SetGait(1)
        eq(actor:CanInterrupt(4), false, "default flags")
        eq(actor:IsInterrupted(), false, "not interrupted")
        actor:PopLastInterrupt()
        eq(actor:GetChoreCount(), 1, "nothing to pop")
        actor:PushChore(30, -1, 4)
        eq(actor:CanInterrupt(4), true, "flag 4 on top")
        eq(actor:CanInterrupt(2), false, "flag 2")
        actor:PushInterrupt(31)
        eq(actor:IsInterrupted(), true, "interrupted")
        eq(actor:GetChoreCount(), 4, "marker and chore")
        actor:PushChore(32)
        actor:SetGait(0)
        actor:PopLastInterrupt()
        eq(actor:GetChoreCount(), 2, "down to the interrupted chore")
        eq(actor:IsInterrupted(), false, "marker gone")
        eq(actor:GetGait(), 0, "the gait is kept")
    )lua"));
    EXPECT_EQ(30, ChoreID(Stack().GetTop()));
    EXPECT_EQ(0, m_pActor->GetGait());

    VSmartPtr<GotoPositionChore> spGoto = new GotoPositionChore(VisVector_cl(500, 500, 0), 0, true, 0.0001f);
    Stack().Push(spGoto, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    Global("walk", spGoto);
    // The stack starts as the bottom chore, 30, walk, 33 and 34. An unknown type, or one that is
    // no chore, must be refused before anything is popped. A match stays on top: the go-to type
    // removes 34 and 33 only. "ManualChore" then removes walk, which is not of that type, and
    // stops at 30, a script chore that derives from it. Having been popped, walk can be pushed
    // again.
    ASSERT_EQ("", Run(R"lua(
        actor:PushChore(33)
        actor:PushChore(34)
        eq(actor:PopToType("NoSuchChore"), false, "no type")
        eq(actor:PopToType("GameEntity"), false, "no chore type")
        eq(actor:GetChoreCount(), 5, "nothing popped")
        eq(actor:PopToType("GotoPositionChore"), true, "go-to on top")
        eq(actor:GetCurrentChore(), walk, "the go-to chore")
        eq(actor:PopToType("ManualChore"), true, "a derived type counts")
        eq(actor:GetChoreCount(), 2, "down to a script chore")
        actor:PushChore(walk)
        actor:PushChore(35)
        actor:PopToChore(walk)
        eq(actor:GetCurrentChore(), walk, "PopToChore")
    )lua"));
    EXPECT_EQ(spGoto.GetPtr(), Stack().GetTop());
}

// A chore on a stack, this unit's or another's, is refused a second push with a warning, and
// both stacks stay as they were; a popped chore may be pushed again.
TEST_F(ActorScriptTest, AChoreOnAStackIsNotPushedTwice)
{
    Actor* pOther = MakeActor("Spearman");
    ASSERT_NE(nullptr, pOther);
    Global("other", pOther);
    VisLogCapture log;
    // Five pushes are refused: one more on the same stack, its interrupt, two on the other unit,
    // and the linked one. PushInterrupt has to refuse before it places its marker, or the count
    // would be 3 and not 2.
    ASSERT_EQ("", Run(R"lua(
        walk = GameLib.CreateGotoPositionChore(Vector3(500, 500, 0))
        actor:PushChore(17)
        actor:PushChore(walk)
        actor:PushChore(walk)
        actor:PushInterrupt(walk)
        other:PushChore(walk)
        other:PushInterrupt(walk)
        actor:PushLinkedChore(walk)
        eq(actor:GetChoreCount(), 2, "this stack")
        eq(other:GetChoreCount(), 0, "the other stack")
    )lua"));
    EXPECT_EQ(5u, log.Count(VLogLevel_e::Warning));
    EXPECT_TRUE(
        log.Contains("Actor:PushChore : The chore is already on a chore stack; it is not pushed again."));
    EXPECT_TRUE(Logged(log, "Actor:PushInterrupt : The chore is already on a chore stack"));
    EXPECT_TRUE(Logged(log, "Actor:PushLinkedChore : The chore is already on a chore stack"));
    Chore* pWalk = GlobalObject<Chore>("walk");
    // The refused pushes on the other unit must not have handed the chore over to it.
    EXPECT_EQ(m_pActor, pWalk->GetActor());
    EXPECT_EQ(pWalk, Stack().GetTop());

    // Linked onto another unit's stack it keeps its unit; popped, it may be pushed anew.
    ASSERT_EQ("", Run(R"lua(
        other:PushLinkedChore(walk)
        eq(other:GetChoreCount(), 1, "linked")
        actor:PopChore()
        eq(actor:GetChoreCount(), 1, "popped")
        actor:PushChore(walk)
        eq(actor:GetCurrentChore(), walk, "pushed after the pop")
    )lua"));
    // A linked push is refused for a chore already on that same stack, but allowed for one on
    // another unit's stack. The linked entry on the other stack did not block the ordinary push
    // back onto this one.
    EXPECT_EQ(m_pActor, pWalk->GetActor());
    EXPECT_EQ(2u, Stack().GetCount());
}

// Gaits, movement and navigation rows, read back natively.
TEST_F(ActorScriptTest, GaitsMovementAndFlags)
{
    VisLogCapture log;
    // AddGait takes the animation, speed, first-request flag, reversed flag and index. Without an
    // index it appends; index 1 replaces the second gait, and index 2 is refused with -1, as the
    // table then holds only 0 and 1. Counting with select tells one returned nil from no value at
    // all, which eq against nil would not.
    ASSERT_EQ("", Run(R"lua(
        eq(actor:AddGait(5, 1.25, false, true), 0, "first gait")
        eq(actor:AddGait(6), 1, "second")
        eq(actor:AddGait(7, 2, true, false, 1), 1, "overwritten")
        eq(actor:AddGait(8, 2, true, false, 2), -1, "beyond the table")
        eq(actor:AddGait(8, 2, true, false, 70000), -1, "beyond 16 bits")
        actor:SetGait(0, false)
        eq(actor:GetGait(), 0, "gait")
        actor:SetIdle(1)
        eq(actor:GetIdle(), 1, "idle")
        actor:SetIdle(99, true)
        eq(actor:GetIdle(), 1, "out of the table")
        eq(actor:GetGaitSpeed(0), 1.25, "gait speed")
        eq(actor:GetGaitSpeed(99), 0, "no such gait")
        actor:SetGaitAcceleration(2.5)
        actor:StickToGround(false)
        actor:SetIgnoringPathObstacles()
        eq(actor:IsIgnoringPathObstacles(), true, "ignoring")
        eq(select("#", actor:FlagToMove(true)), 1, "one nil")
        eq(actor:FlaggedToMove(), true, "flagged")
        eq(actor:GetClan(), nil, "no clan")
        eq(actor:GetCluster(), nil, "no cluster")
        eq(actor:GetGroundEntity(), nil, "no ground")
        eq(actor:IsInTunnel(), false, "no tunnel")
        eq(actor:IsIdle(), false, "idle not playing")
        eq(actor:CanNavigateTo(Vector3(500, 500, 0)), false, "no agent")
        local blocked, hit = actor:TestCollisionTo(Vector3(500, 500, 0))
        eq(blocked, false, "no agent, no collision")
        eq(hit, Vector3(0, 0, 0), "nothing written")
    )lua"));
    EXPECT_TRUE(Logged(log, "Invalid gait id: 2"));
    EXPECT_TRUE(Logged(log, "Invalid gait id: 99"));
    ASSERT_EQ(2u, m_pActor->GetGaitCount());
    // The replacement wrote animation 7 over 6 in place, so the table still has two gaits.
    EXPECT_EQ(7, m_pActor->GetGaitRecord(1)->m_iAnimationID);
    EXPECT_TRUE(m_pActor->GetGaitRecord(0)->m_bReversed);
    EXPECT_FALSE(m_pActor->GetGaitRecord(0)->m_bFirstRequest);
    EXPECT_TRUE(m_pActor->GetGaitRecord(1)->m_bFirstRequest) << "default first request";
    EXPECT_EQ(2.5f, m_pActor->GetGaitAcceleration());
    // The native flag is the opposite of the script's argument: StickToGround(false) sets it, and
    // StickToGround(true) further down clears it.
    EXPECT_TRUE(m_pActor->IsOffGround());
    EXPECT_EQ(1u, m_pActor->GetMovementRefCount());

    // The current speed answers any negative id; moving is strictly above 0.0001.
    m_pActor->SetSpeed(0.0001f);
    ASSERT_EQ("", Run(R"lua(
        eq(actor:IsMoving(), false, "at the threshold")
        eq(actor:GetGaitSpeed(), actor:GetGaitSpeed(-7), "current speed")
    )lua"));
    m_pActor->SetSpeed(0.00011f);
    ASSERT_EQ("",
              Run("eq(actor:IsMoving(), true, 'above') eq(actor:GetGaitSpeed(-1) > 0.0001, true, 'speed')"));
    ASSERT_EQ("",
              Run("actor:StickToGround(true) actor:SetIgnoringPathObstacles(false) actor:FlagToMove(false)"));
    EXPECT_FALSE(m_pActor->IsOffGround());
    EXPECT_FALSE(m_pActor->IsIgnoringPathObstacles());
    EXPECT_FALSE(m_pActor->FlaggedToMove());
}

// The Chore table: phases, timing on the tick counter, pausing, resuming and waiting.
TEST_F(ActorScriptTest, ChorePhasesTimingAndWaits)
{
    VSmartPtr<TestChore> spChore = new TestChore();
    Global("chore", spChore);
    Global("source", m_pActor);
    // A phase set during tick 2000 counts from the next tick, so its start is recorded as 2001.
    SetTick(2000);
    ASSERT_EQ("", Run("chore:SetPhase(4)"));
    EXPECT_EQ(4, spChore->GetPhase());
    EXPECT_EQ(2001u, spChore->GetPhaseStartTick());
    SetTick(2005);
    // At tick 2005 the phase is 2005 - 2001 = 4 ticks old. DoAt wants exactly that age, and
    // DoAfter wants strictly more than its argument, so 4 fails. DoEvery asks whether the age
    // divides evenly: 4 by 2 does, 4 by 3 leaves 1. An interval of 0 answers true and must not
    // reach the division.
    ASSERT_EQ("", Run(R"lua(
        chore:SetPhase(-2)
        eq(chore:GetPhase(), 4, "-2 changes nothing")
        eq(chore:DoAt(4), true, "at 4")
        eq(chore:DoAt(3), false, "not at 3")
        eq(chore:DoAfter(3), true, "after 3")
        eq(chore:DoAfter(4), false, "not after 4")
        eq(chore:DoEvery(0), true, "every 0")
        eq(chore:DoEvery(2), true, "every 2")
        eq(chore:DoEvery(3), false, "every 3")
    )lua"));
    EXPECT_EQ(2001u, spChore->GetPhaseStartTick()) << "not even the start tick";
    // Both spellings advance by one, 4 to 5 to 6, and each restarts the phase clock, which is why
    // the start tick becomes 2005 + 1.
    ASSERT_EQ("", Run("chore:SetPhase(-1) eq(chore:GetPhase(), 5, 'next') chore:NextPhase() "
                      "eq(chore:GetPhase(), 6, 'NextPhase')"));
    EXPECT_EQ(2006u, spChore->GetPhaseStartTick());
    ASSERT_EQ("", Run(R"lua(
        chore:Pause()
        eq(chore:GetPhase(), 6, "phase")
    )lua"));
    EXPECT_TRUE(spChore->IsPaused());
    ASSERT_EQ("", Run("chore:UnPause()"));
    EXPECT_FALSE(spChore->IsPaused());
    ASSERT_EQ("",
              Run("chore:SetPaused(true) chore:SetCanResume(false) eq(chore:CanResume(), false, 'resume')"));
    EXPECT_TRUE(spChore->IsPaused());
    EXPECT_FALSE(spChore->CanResume());
    ASSERT_EQ("", Run("chore:SetPaused(false) chore:CheckResult() chore:Restart()"));
    EXPECT_FALSE(spChore->IsPaused());
    EXPECT_TRUE(spChore->IsResultChecked());
    EXPECT_EQ(0, spChore->GetPhase());

    spChore->Attach(); // a chore listens through its own event handler
    // The phase changes at the call, not when the event arrives: the chore is already in phase 8
    // while it waits paused.
    ASSERT_EQ("", Run("chore:WaitForEvent(source, 3, 8)"));
    EXPECT_EQ(8, spChore->GetPhase());
    EXPECT_TRUE(spChore->IsPaused());

    VSmartPtr<ScriptChore> spScript = new ScriptChore(9, 0);
    Global("script", spScript);
    // GetID returns no value to the script, not even a nil, so the tests take the id natively
    // through ChoreID. The base Chore rows must still work on the derived type.
    ASSERT_EQ("",
              Run("eq(select('#', script:GetID()), 0, 'no values') eq(script:GetPhase(), 0, 'a chore too')"));
}

// A unit without a chore stack: the rows give their fixed answers or do nothing.
TEST_F(ActorScriptTest, RowsOnAUnitWithoutAStack)
{
    // Built directly and not through MakeActor, which leaves the unit without a stack.
    VSmartPtr<Actor> spBare = new Actor();
    ASSERT_EQ(nullptr, spBare->GetChoreStack());
    Global("bare", spBare);
    ASSERT_EQ("", Run(R"lua(
        bare:PrintStackTrace()
        bare:ClearChores()
        bare:PushChore(12)
        bare:PushInterrupt(12)
        bare:PushLinkedChore(GameLib.CreateScriptChore(3))
        bare:PopChore()
        bare:PopLastInterrupt()
        bare:PopToChore(GameLib.CreateScriptChore(3))
        eq(bare:GetChoreCount(), 0, "count")
        eq(bare:LastChoreResult(), -1, "result")
        eq(bare:LastChoreFailed(), false, "failed")
        eq(bare:GetCurrentChore(), nil, "current")
        eq(bare:IsInterrupted(), false, "interrupted")
        eq(bare:CanInterrupt(4), false, "can interrupt")
        eq(bare:PopToType("ScriptChore"), false, "pop to type")
    )lua"));
    // The push and clear rows must not have created a stack on the way.
    EXPECT_EQ(nullptr, spBare->GetChoreStack());
}

// A unit deleted while a script holds its proxy: every row is a clean script error.
TEST_F(ActorScriptTest, RowsOnADeletedUnitAreScriptErrors)
{
    // Destroy is followed by freeing the removed entities, because the proxy is to be tested
    // against a unit whose memory has really gone.
    ASSERT_EQ("", Run("actor:PushChore(12) actor:Destroy()"));
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    // The fixture's pointer would otherwise dangle.
    m_pActor = nullptr;
    // Looking up a row on the dead proxy must still succeed; the error has to come from calling
    // it. The two message spellings follow the rows' live behaviour in the first test.
    EXPECT_EQ("", Run(R"lua(
        expect_error(1, "Expected native object of type Actor *", actor.GetChoreCount, actor)
        expect_error(1, "Expected native object of type Actor *", actor.PushChore, actor, 12)
        expect_error(1, "Expected native object of type Actor*", actor.IsIdle, actor)
    )lua"));
}

// GameLib's chore factories: the chores made, their defaults, tags raised to 0, the cell's corner,
// the point list up to the first non-vector and the node warning.
TEST_F(ActorScriptTest, ChoreFactories)
{
    GameEntity* pHut =
        GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(1000, 2000, 0), VisVector_cl());
    ASSERT_NE(nullptr, pHut);
    Global("hut", pHut);
    VisLogCapture log;
    // A missing node gives one nil, whereas a point list without a leading vector gives no value
    // at all. Location and Vector3 are not interchangeable as arguments, and "7" is not taken as a
    // number. The numbering is the same as for methods: the first value is reported as 2, a wrong
    // object as 1.
    ASSERT_EQ("", Run(R"lua(
        script = GameLib.CreateScriptChore(7)
        script2 = GameLib.CreateScriptChore(8, 2)
        pos = GameLib.CreateGotoPositionChore(Vector3(10, 20, 30))
        posNeg = GameLib.CreateGotoPositionChore(Vector3(10, 20, 30), -1, false, 5)
        posTag = GameLib.CreateGotoPositionChore(Vector3(10, 20, 30), 1)
        cell = GameLib.CreateGotoLocationChore(Location(3, 4), -5)
        node = GameLib.CreateGotoNodeChore(hut, "front", "Doors", 6, false)
        eq(GameLib.CreateGotoNodeChore(hut, "back", "Doors"), nil, "missing node")
        eq(select("#", GameLib.CreateFollowPointsChore()), 0, "no points, no values")
        eq(select("#", GameLib.CreateFollowPointsChore("x", Vector3(1, 1, 0))), 0, "a string first")
        one = GameLib.CreateFollowPointsChore(Vector3(7, 8, 0))
        points = GameLib.CreateFollowPointsChore(Vector3(1, 2, 0), Vector3(3, 4, 0), "stray", Vector3(5, 6, 0))
        expect_error(2, "Expected int", GameLib.CreateScriptChore, "7")
        expect_error(2, "Expected VisVector_cl", GameLib.CreateGotoPositionChore, Location(1, 1))
        expect_error(2, "Expected Location", GameLib.CreateGotoLocationChore, Vector3(1, 1, 0))
        expect_error(1, "Expected native object of type GameEntity*", GameLib.CreateGotoNodeChore, nil, "front")
        expect_error(3, "Expected const char*", GameLib.CreateGotoNodeChore, hut, 5)
    )lua"));
    EXPECT_TRUE(log.Contains("GameLib:CreateGotoNodeChore : Unable to find node 'back'; aborting."));

    auto* pScript = GlobalObject<ScriptChore>("script");
    ASSERT_NE(nullptr, pScript);
    EXPECT_EQ(7, pScript->GetChoreID());
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, pScript->GetPhase());
    EXPECT_EQ(2, GlobalObject<ScriptChore>("script2")->GetPhase());

    auto* pPos = GlobalObject<GotoPositionChore>("pos");
    ASSERT_NE(nullptr, pPos);
    EXPECT_EQ(VisVector_cl(10, 20, 30), pPos->GetTarget());
    EXPECT_EQ(0u, pPos->GetTag());
    EXPECT_TRUE(pPos->GetPlayIdleAtEnd());
    EXPECT_EQ(GotoPositionChore::DEFAULT_TOLERANCE, pPos->GetTolerance());
    auto* pNeg = GlobalObject<GotoPositionChore>("posNeg");
    // Tags are read as unsigned, so -1 must be raised before the conversion; otherwise it would
    // turn into 4294967295.
    EXPECT_EQ(0u, pNeg->GetTag()) << "the last refused tag is raised to 0";
    EXPECT_FALSE(pNeg->GetPlayIdleAtEnd());
    EXPECT_EQ(5.0f, pNeg->GetTolerance());
    EXPECT_EQ(1u, GlobalObject<GotoPositionChore>("posTag")->GetTag());

    auto* pCell = GlobalObject<GotoPositionChore>("cell");
    EXPECT_EQ(VisVector_cl(3 * Location::SIZE, 4 * Location::SIZE, 0), pCell->GetTarget()) << "the corner";
    EXPECT_EQ(0u, pCell->GetTag());

    auto* pNode = GlobalObject<GotoPositionChore>("node");
    ASSERT_NE(nullptr, pNode);
    VisVector_cl vFront;
    // The expected target is asked from the hut, so it includes the hut's position of 1000, 2000
    // as well as the node's offset of 30. Mind the order of names: the native call takes the group
    // first, the script factory the node first.
    ASSERT_TRUE(pHut->GetNodePosition("Doors", "front", vFront, GameEntity::NODE_SPACE_WORLD));
    EXPECT_EQ(vFront, pNode->GetTarget());
    EXPECT_EQ(6u, pNode->GetTag());
    EXPECT_FALSE(pNode->GetPlayIdleAtEnd());

    auto* pOne = GlobalObject<GotoPositionChore>("one");
    ASSERT_NE(nullptr, pOne) << "the last argument is a point too";
    EXPECT_EQ((std::vector<VisVector_cl>{VisVector_cl(7, 8, 0)}), pOne->GetPoints());

    auto* pPoints = GlobalObject<GotoPositionChore>("points");
    ASSERT_NE(nullptr, pPoints);
    EXPECT_EQ((std::vector<VisVector_cl>{VisVector_cl(1, 2, 0), VisVector_cl(3, 4, 0)}),
              pPoints->GetPoints());
}

// Lifetime: a chore the script keeps outlives ticks and frame steps and stays usable; dropped,
// it goes at the next frame step; popped while the script holds it, its proxy still answers; a
// chore the script never held goes with the stack's hold, and its proxy then reports cleanly.
TEST_F(ActorScriptTest, ScriptMadeChoresLifetime)
{
    // Three kinds of hold are set up: one chore kept by a global, one whose global is about to be
    // dropped, and one whose only lasting hold is the stack, since its proxy is a temporary.
    ASSERT_EQ("", Run(R"lua(
        actor:ClearChores()
        kept = GameLib.CreateScriptChore(40)
        dropped = GameLib.CreateGotoPositionChore(Vector3(1, 1, 0))
        actor:PushChore(GameLib.CreateScriptChore(41))
    )lua"));
    // Weak pointers watch the chores without holding them; smart pointers would keep them alive
    // and defeat the checks.
    VWeakPtr<Chore> wpKept = GlobalObject<Chore>("kept");
    VWeakPtr<Chore> wpDropped = GlobalObject<Chore>("dropped");
    VWeakPtr<Chore> wpPushed = Stack().GetTop();
    ASSERT_EQ("", Run("dropped = nil"));
    // Only the collector runs here, without the release step that FrameStep adds, so the proxy may
    // be finalized while its chore must still exist.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_NE(nullptr, wpDropped.Get()) << "never inside the collector";
    for (uint32_t i = 0; i < 3; ++i)
    {
        SetTick(Tick() + 1);
        Stack().Update();
        FrameStep();
    }
    EXPECT_EQ(nullptr, wpDropped.Get());
    ASSERT_NE(nullptr, wpKept.Get());
    ASSERT_NE(nullptr, wpPushed.Get()) << "the stack holds the dropped proxy's chore";
    ASSERT_EQ("", Run("kept:SetPhase(3) eq(kept:GetPhase(), 3, 'usable') actor:PushChore(kept)"));
    EXPECT_EQ(wpKept.Get(), Stack().GetTop());

    // Popped while held: the script's proxy still answers, and the chore may go on another stack.
    ASSERT_EQ(
        "",
        Run("actor:PopChore() eq(kept:GetPhase(), 999, 'its clean-up ran') held = actor:GetCurrentChore()"));
    EXPECT_EQ(wpPushed.Get(), GlobalObject<Chore>("held"));
    // The stack's chore the script only looked at: popped, and no longer the last chore.
    ASSERT_EQ("", Run("actor:PopChore() actor:PushChore(50) actor:PopChore()"));
    // Chore 50 was pushed and popped so that it replaced 41 as the last chore, which the stack
    // keeps alive. The global "held" does not prevent the deletion: a proxy fetched with
    // GetCurrentChore does not hold its chore, unlike one made by a factory.
    FrameStep();
    EXPECT_EQ(nullptr, wpPushed.Get());
    EXPECT_EQ("", Run("expect_error(1, 'Expected native object of type Chore *', held.GetPhase, held)"));
    // Script chores made now take the memory of those just deleted: the dead proxy stays dead,
    // and each new chore answers through a proxy of its own.
    ASSERT_EQ("", Run("actor:PushChore(51) below = actor:GetCurrentChore() actor:PushChore(52) "
                      "now = actor:GetCurrentChore()"));
    // Were proxies looked up by address alone, a new chore at a reused address could be answered
    // through the dead "held".
    EXPECT_EQ(51, ChoreID(GlobalObject<Chore>("below")));
    EXPECT_EQ(52, ChoreID(GlobalObject<Chore>("now")));
    // The -3 is the not-started phase: chore 52 has been pushed but never updated.
    EXPECT_EQ("", Run("eq(held == now or held == below, false, 'a proxy of its own') "
                      "eq(now:GetPhase(), -3, 'the new chore answers') "
                      "expect_error(1, 'Expected native object of type Chore *', held.GetPhase, held)"));

    // By now the chore is on no stack and no longer the last one, so this global is its final hold
    // and the next frame step deletes it.
    ASSERT_EQ("", Run("kept = nil"));
    FrameStep();
    EXPECT_EQ(nullptr, wpKept.Get());
}
} // namespace
