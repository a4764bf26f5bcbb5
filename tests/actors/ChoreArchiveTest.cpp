#include "ChoreTestSupport.h"

#include "actors/ChoreEventArgs.h"
#include "actors/InterruptChore.h"
#include "actors/ManualChore.h"

using namespace TorvaneBase;

namespace
{
class ChoreArchiveTest : public ChoreTest::ChoreFixture
{
};
} // namespace

// A stack saved during an interruption comes back as saved: the order, the interrupted chore's
// flag and phase, the marker's state, and the last chore as the same object as the top.
TEST_F(ChoreArchiveTest, AStackRoundTripsWithSharedReferences)
{
    ChoreStack stack(nullptr);
    VSmartPtr<Chore> work = new Chore();
    stack.Push(work, Chore::PHASE_KEEP, 0x80000002u);
    work->SetPhase(2);
    work->SetCanResume(false);
    VSmartPtr<ManualChore> alarm = new ManualChore(7, 0);
    stack.Interrupt(alarm, 5u);
    auto* marker = static_cast<InterruptChore*>(stack.GetChore(1));
    marker->GetActorState()->SetGait(2);
    marker->GetActorState()->SetWasPlayingGait(true);
    stack.SetLast(alarm);
    stack.UpdateFlags();

    VArchive out;
    stack.Serialize(out);
    VArchive in(out.GetBuffer());
    ChoreStack loaded(nullptr);
    loaded.Serialize(in);
    ASSERT_TRUE(in.Close());

    ASSERT_EQ(3u, loaded.GetCount());
    const Chore* bottom = loaded.GetChore(0);
    EXPECT_EQ(Chore::GetClassTypeId(), bottom->GetTypeId());
    EXPECT_EQ(2, bottom->GetPhase());
    EXPECT_EQ(1001u, bottom->GetPhaseStartTick());
    EXPECT_TRUE(bottom->IsInterrupted());
    EXPECT_FALSE(bottom->CanResume());
    EXPECT_EQ(0x80000002u, bottom->GetFlags());
    EXPECT_TRUE(bottom->IsAttached());
    ASSERT_TRUE(loaded.GetChore(1)->IsOfType(InterruptChore::GetClassTypeId()));
    const ActorState* state = static_cast<const InterruptChore*>(loaded.GetChore(1))->GetActorState();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(2, state->GetGait());
    EXPECT_TRUE(state->WasPlayingGait());
    ASSERT_TRUE(loaded.GetChore(2)->IsOfType(ManualChore::GetClassTypeId()));
    EXPECT_EQ(7, static_cast<const ManualChore*>(loaded.GetChore(2))->GetChoreID());
    EXPECT_EQ(loaded.GetChore(2), loaded.GetLast());
    EXPECT_EQ(5, loaded.GetCombinedFlagsCache());
    EXPECT_TRUE(loaded.GetAllowNewChores());

    // The event arguments keep their wait marker.
    VArchive argsOut;
    VSmartPtr<ChoreEventArgs> args = new ChoreEventArgs(5);
    argsOut.WriteObject(args);
    VArchive argsIn(argsOut.GetBuffer());
    VSmartPtr<ChoreEventArgs> argsBack = argsIn.ReadObject<ChoreEventArgs>();
    ASSERT_NE(nullptr, argsBack);
    EXPECT_EQ(5, argsBack->GetWaitMarker());
}

// A version-1 chore has no "can resume" and ends after "attached"; the value after it is the
// next record's.
TEST_F(ChoreArchiveTest, AVersionOneChoreLoads)
{
    VArchive out;
    out << uint8_t(1); // an object of a class not seen before
    out.WriteStringBinary("Chore");
    out << int32_t(1) << uint32_t(0);                                        // no components
    out << int32_t(1) << int32_t(4) << uint32_t(1234) << int32_t(-1) << true // version .. result checked
        << uint32_t(6) << true << uint32_t(0);                               // flags, interrupted, reserved
    out << uint8_t(0);                                                       // no actor
    out << true << false;                                                    // paused, attached
    out << int32_t(77);
    VArchive in(out.GetBuffer());
    VSmartPtr<Chore> chore = in.ReadObject<Chore>();
    int32_t next = 0;
    in >> next;
    ASSERT_TRUE(in.Close());
    ASSERT_NE(nullptr, chore);
    EXPECT_EQ(4, chore->GetPhase());
    EXPECT_EQ(1234u, chore->GetPhaseStartTick());
    EXPECT_EQ(-1, chore->GetResult());
    EXPECT_TRUE(chore->IsResultChecked());
    EXPECT_EQ(6u, chore->GetFlags());
    EXPECT_TRUE(chore->IsInterrupted());
    EXPECT_TRUE(chore->IsPaused());
    EXPECT_FALSE(chore->IsAttached());
    EXPECT_TRUE(chore->CanResume());
    EXPECT_EQ(77, next);
}
