#include "actors/ActorState.h"

#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ActorState, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
VScriptInstance* ScriptOf(const VisTypedEngineObject_cl* pObject)
{
    const VScriptComponent* script = pObject->GetComponentOfType<VScriptComponent>();
    return script ? script->GetScriptInstance() : nullptr;
}
} // namespace

ActorState* ActorState::Create()
{
    auto* state = new ActorState();
    state->AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(state, SCRIPT_FILE, "OnConstruct|OnInit");
    return state;
}

void ActorState::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
    {
        VScriptInstance* script = ScriptOf(this);
        if (!script)
            return;
        auto* event = reinterpret_cast<Nimbral::Event*>(iParamA);
        int handled = 0;
        if (script->HasFunction("OnEvent"))
            script->CallFunction("OnEvent", "*o>i", static_cast<VisTypedEngineObject_cl*>(event), &handled);
        if (handled == 0)
            Vision::Error.Warning("ActorState::MessageFunction : Event '%s' was not handled!",
                                  event ? event->GetName().AsChar() : "");
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void ActorState::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version == 1)
            ar >> m_iGait >> m_bWasPlayingGait;
        if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
            AddComponent(new Nimbral::EventHandlerComponent());
    }
    else
        ar << ARCHIVE_VERSION << m_iGait << m_bWasPlayingGait;
}

void ActorState::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction("OnInit"))
        script->CallFunction("OnInit", "*");
}
} // namespace TorvaneBase
