/*
 * Makes, saves and restores a state object whose events pass through its script. A new one gets
 * its event handler and script in Create; a loaded one gets its fields and, if needed, a handler
 * in Serialize, then its script's "OnInit" in the deserialization callback.
 */
#include "actors/ActorState.h"

#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "scripting/ScriptEvents.h"
#include "vision/VScriptInstance.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ActorState, VisTypedEngineObject_cl, &g_TorvaneModule)

ActorState* ActorState::Create()
{
    auto* state = new ActorState();
    state->AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(state, SCRIPT_FILE, "OnConstruct|OnInit");
    return state;
}

void ActorState::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    // Without a script an event goes no further, not even to the engine's default handling.
    if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT &&
        !DispatchScriptEvent(this, reinterpret_cast<Nimbral::Event*>(iParamA), "ActorState",
                             MissingOnEvent_e::NOT_HANDLED))
        return;
    // Reached by events the script handled and by messages of any other kind.
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void ActorState::Serialize(VArchive& ar)
{
    // The base part comes first in both directions, so reads match the written order.
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // With version 2, say, both fields keep their values: 0 and false in a fresh object.
        if (version == 1)
            ar >> m_iGait >> m_bWasPlayingGait;
        // Checked for any version, so a handler already present is not doubled.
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
