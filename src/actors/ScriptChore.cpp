#include "actors/ScriptChore.h"

#include "actors/Actor.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptResourceManager.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScriptChore, ManualChore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::ScriptChore::Run(void)";
// Looked up at every push and every run of every script chore.
const VScriptFunctionName DO_CHORE("DoChore");

VScriptInstance* ScriptOf(Actor* pActor)
{
    VScriptComponent* component = VScriptResourceManager::GetScriptComponent(pActor);
    return component ? component->GetScriptInstance() : nullptr;
}
} // namespace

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
