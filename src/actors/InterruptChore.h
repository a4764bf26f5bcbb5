#pragma once
// The marker an interruption places under the interrupting chore: bound to the unit, it stores
// the unit's state (gait and whether it played) in an ActorState; when the interrupting chore
// has ended it runs once, sets the state back and ends, and the interrupted chore resumes.
// Popped without running, it restores nothing.

#include "actors/ActorState.h"
#include "actors/Chore.h"

#include <cstdint>

namespace TorvaneBase
{
class InterruptChore : public Chore
{
    V_DECLARE_DYNCREATE(InterruptChore)

public:
    static constexpr int32_t INTERRUPT_ARCHIVE_VERSION = 1;

    InterruptChore() = default;

    // Once: the base's attach and a new ActorState.
    void Attach() override;
    // The base's, then the unit's state is stored.
    void SetActor(Actor* pActor) override;
    int Run() override;

    void StoreActorState();
    void RestoreActorState();
    ActorState* GetActorState() const { return m_spActorState; }
    Chore* GetHeldChore() const { return m_spHeldChore; }

    // Record: the chore's, then int32 version (1), object reference held chore, object reference
    // actor state; a version of 0 or below reads neither.
    void Serialize(VArchive& ar) override;

private:
    VSmartPtr<Chore> m_spHeldChore;
    VSmartPtr<ActorState> m_spActorState;
};
} // namespace TorvaneBase
