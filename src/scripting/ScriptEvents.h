#pragma once
// An object's script and the framework's events handed to it: the one way entities, estates,
// estate tasks, clans and unit states find their script instance and pass an event to its
// "OnEvent"; each warns in its own name when the script leaves the event unhandled.

#include "vision/VScriptComponent.h"
#include "vision/VisTypedEngineObject.h"

namespace Nimbral
{
class Event;
}

namespace TorvaneBase
{
// The script instance bound to an object through its script component; null for a null object,
// one without a script component or a component without an instance. Inline: tasks and chores
// ask on every tick.
inline VScriptInstance* ScriptOf(const VisTypedEngineObject_cl* pObject)
{
    const VScriptComponent* pComponent = pObject ? pObject->GetComponentOfType<VScriptComponent>() : nullptr;
    return pComponent ? pComponent->GetScriptInstance() : nullptr;
}

// The script's answer to an event from its "OnEvent" (signature "*o>i", the event object), called
// only when the script defines it. 0, "not handled", also for a null script, a script without
// "OnEvent" and a failed call.
int CallOnEvent(VScriptInstance* pScript, Nimbral::Event* pEvent);

// What a script without "OnEvent" means for an event: the estate, clans and unit states report
// it as not handled; an estate task's script may leave events out without a word.
enum class MissingOnEvent_e
{
    NOT_HANDLED,
    IGNORED,
};

// Hands an event to the object's script (CallOnEvent) and, when it is not handled, warns
// "<szClassName>::MessageFunction : Event '<event name>' was not handled!" (an empty name for a
// null event). An object without a script instance gets no call and no warning: false then,
// true otherwise.
bool DispatchScriptEvent(const VisTypedEngineObject_cl* pObject, Nimbral::Event* pEvent,
                         const char* szClassName, MissingOnEvent_e eMissing);
} // namespace TorvaneBase
