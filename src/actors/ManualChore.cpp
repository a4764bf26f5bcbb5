/*
 * Keeps a chore's outcome intact across the extra run made at detach: result, interrupted flag and
 * phase start are read first, the virtual Run lets a derived chore do its own clean-up, and the
 * saved values go back before the base detaches.
 */
#include "actors/ManualChore.h"

#include "actors/Actor.h"
#include "entities/GameEntityDefinition.h"
#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ManualChore, Chore, &g_TorvaneModule)

void ManualChore::Detach()
{
    const bool interrupted = IsInterrupted();
    const uint32_t phaseStart = GetPhaseStartTick();
    const int result = GetResult();
    SetPhase(PHASE_CLEANUP);
    Run();
    SetResult(result);
    SetInterrupted(interrupted);
    SetPhaseStartTick(phaseStart);
    DetachBase();
}

int ManualChore::Run()
{
    SetResult(RESULT_DONE);
    return RESULT_DONE;
}

void ManualChore::Describe(VString& sText) const
{
    Actor* actor = GetActor();
    const GameEntityDefinition* definition = actor ? actor->GetDefinition() : nullptr;
    if (!definition)
        return;
    sText =
        VString::Printf("'%s':%s[%d] phase: %d result: %d", definition->GetName().c_str(),
                        actor->ResolveChoreName(m_iChoreID).AsChar(), m_iChoreID, GetPhase(), GetResult());
}

void ManualChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        uint32_t id = 0;
        // The id follows whatever the version says.
        ar >> version >> id;
        // The id travels as uint32 and is cast back, so the factory's -1 is written as 4294967295
        // and returns as -1.
        m_iChoreID = static_cast<int32_t>(id);
    }
    else
        ar << ARCHIVE_VERSION << static_cast<uint32_t>(m_iChoreID);
}
} // namespace TorvaneBase
