#include "scripting/ScriptEvents.h"

#include "nimbral/Event.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
// Every event of every scripted object is offered here: found through a kept name.
const VScriptFunctionName ON_EVENT("OnEvent");

// Calls "OnEvent" when the script defines it, the answer into iHandled; false when it does not.
bool AskOnEvent(VScriptInstance& script, Nimbral::Event* pEvent, int& iHandled)
{
    if (!script.HasFunction(ON_EVENT))
        return false;
    script.CallFunction(ON_EVENT, "*o>i", static_cast<VisTypedEngineObject_cl*>(pEvent), &iHandled);
    return true;
}
} // namespace

int CallOnEvent(VScriptInstance* pScript, Nimbral::Event* pEvent)
{
    int iHandled = 0;
    if (pScript)
        AskOnEvent(*pScript, pEvent, iHandled);
    return iHandled;
}

bool DispatchScriptEvent(const VisTypedEngineObject_cl* pObject, Nimbral::Event* pEvent,
                         const char* szClassName, MissingOnEvent_e eMissing)
{
    VScriptInstance* pScript = ScriptOf(pObject);
    if (!pScript)
        return false;
    int iHandled = 0;
    if (!AskOnEvent(*pScript, pEvent, iHandled) && eMissing == MissingOnEvent_e::IGNORED)
        return true;
    if (iHandled == 0)
        Vision::Error.Warning("%s::MessageFunction : Event '%s' was not handled!", szClassName,
                              pEvent ? pEvent->GetName().AsChar() : "");
    return true;
}
} // namespace TorvaneBase
