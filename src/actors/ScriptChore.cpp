#include "actors/ScriptChore.h"

#include "actors/Actor.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "scripting/ScriptEvents.h"

#include <sanitizer/asan_interface.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScriptChore, ManualChore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::ScriptChore::Run(void)";
// Looked up at every push and every run of every script chore.
const VScriptFunctionName DO_CHORE("DoChore");

// The memory of deleted script chores, for the next ones: at most MAX_SPARE_CHORES (more than a
// unit's script pushes and pops in a run), kept in a list of their own rather than threaded
// through the blocks, which under the address sanitiser stay poisoned until they are handed out
// again, so that a chore used after its deletion is still caught (and the leak check, which
// reads no poisoned memory, still finds every kept block). Only the simulation makes and deletes
// chores, on the main thread.
constexpr size_t MAX_SPARE_CHORES = 64;
void* s_SpareChores[MAX_SPARE_CHORES];
size_t s_iSpareChores = 0;
} // namespace

void* ScriptChore::operator new(size_t iSize)
{
    // A class derived from this one has a size of its own and is left to the general heap.
    if (iSize != sizeof(ScriptChore) || s_iSpareChores == 0)
        return ::operator new(iSize);
    void* pMemory = s_SpareChores[--s_iSpareChores];
    ASAN_UNPOISON_MEMORY_REGION(pMemory, sizeof(ScriptChore));
    return pMemory;
}

void ScriptChore::operator delete(void* pMemory, size_t iSize)
{
    if (!pMemory)
        return;
    if (iSize != sizeof(ScriptChore) || s_iSpareChores == MAX_SPARE_CHORES)
    {
        ::operator delete(pMemory, iSize);
        return;
    }
    ASAN_POISON_MEMORY_REGION(pMemory, sizeof(ScriptChore));
    s_SpareChores[s_iSpareChores++] = pMemory;
}

void ScriptChore::SetActor(Actor* pActor)
{
    ManualChore::SetActor(pActor);
    BindToActor();
}

void ScriptChore::BindToActor()
{
    Actor* actor = GetActor();
    if (!actor)
        return;
    m_spScript = ScriptOf(actor);
    if (!m_spScript)
        actor->Log("ERROR", "ScriptChore::BindToActor() : Failed to find script component for actor.");
    else if (!m_spScript->HasFunction(DO_CHORE))
    {
        actor->Log("ERROR", "ScriptChore::BindToActor() : Failed to find function 'DoChore'.");
        m_spScript = nullptr;
    }
}

int ScriptChore::Run()
{
    GameFramework::CheckSimulationTick(SIG_RUN);
    if (!m_spScript)
    {
        SetResult(RESULT_FAILED);
        return RESULT_FAILED;
    }
    // A "DoChore" that returns nothing leaves the chore done.
    int result = RESULT_DONE;
    SetResult(RESULT_DONE);
    const bool called = m_spScript->CallFunction(
        DO_CHORE, "*oii>i", static_cast<VisTypedEngineObject_cl*>(this), GetChoreID(), GetPhase(), &result);
    if (!called)
    {
        if (Actor* actor = GetActor())
            actor->Log("ERROR", "ScriptChore::Run() : Failed to execute function 'DoChore'.");
        result = RESULT_FAILED;
    }
    SetResult(result);
    return result;
}

void ScriptChore::Serialize(VArchive& ar)
{
    ManualChore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version >= 1)
            m_spScript = ar.ReadObject<VScriptInstance>();
    }
    else
    {
        ar << SCRIPT_ARCHIVE_VERSION;
        ar.WriteObject(nullptr);
    }
}

void ScriptChore::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    if (!m_spScript)
        if (Actor* actor = GetActor())
            m_spScript = ScriptOf(actor);
    if (m_spScript && !m_spScript->HasFunction(DO_CHORE))
    {
        if (Actor* actor = GetActor())
            actor->Log("ERROR",
                       "ScriptChore::OnDeserializationCallback() : Failed to find function 'DoChore'.");
        m_spScript = nullptr;
    }
}
} // namespace TorvaneBase
