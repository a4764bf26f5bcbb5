/*
 * Saves a unit's state when bound to it and gives it back in a single run. Attach creates the
 * ActorState, SetActor has the unit fill it through OnInterrupted(true), and Run passes the same
 * object back with OnInterrupted(false). Attach therefore has to come before SetActor.
 */
#include "actors/InterruptChore.h"

#include "actors/Actor.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(InterruptChore, Chore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_STORE = "void __thiscall TorvaneBase::InterruptChore::StoreActorState(void)";
constexpr const char* SIG_RESTORE = "void __thiscall TorvaneBase::InterruptChore::RestoreActorState(void)";
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::InterruptChore::Run(void)";
} // namespace

void InterruptChore::Attach()
{
    // A second attach must not replace the ActorState, or the state already stored in it would be
    // lost.
    if (IsAttached())
        return;
    Chore::Attach();
    m_spActorState = ActorState::Create();
}

void InterruptChore::SetActor(Actor* pActor)
{
    Chore::SetActor(pActor);
    // Binding to null stores nothing, since StoreActorState checks for a unit first.
    StoreActorState();
}

int InterruptChore::Run()
{
    GameFramework::CheckSimulationTick(SIG_RUN);
    m_spHeldChore = nullptr;
    RestoreActorState();
    SetResult(RESULT_DONE);
    return RESULT_DONE;
}

void InterruptChore::StoreActorState()
{
    GameFramework::CheckSimulationTick(SIG_STORE);
    if (Actor* actor = GetActor())
        actor->OnInterrupted(true, m_spActorState);
}

void InterruptChore::RestoreActorState()
{
    GameFramework::CheckSimulationTick(SIG_RESTORE);
    if (Actor* actor = GetActor())
        actor->OnInterrupted(false, m_spActorState);
}

void InterruptChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0)
            return;
        // Held chore first, then state: the references must be read in the order they are written.
        m_spHeldChore = ar.ReadObject<Chore>();
        m_spActorState = ar.ReadObject<ActorState>();
    }
    else
    {
        ar << INTERRUPT_ARCHIVE_VERSION;
        ar.WriteObject(m_spHeldChore);
        ar.WriteObject(m_spActorState);
    }
}
} // namespace TorvaneBase
