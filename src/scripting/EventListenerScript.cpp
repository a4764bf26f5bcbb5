// The five event-listener entries that the Estate, EstateTask and Clan tables share: they act through
// the object's own event-handler component, and only when every object passed its check and the
// objects concerned carry the component.

#include "nimbral/EventHandlerComponent.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Exposes event-listener calls to Lua for objects of the base type VisTypedEngineObject_cl. Each
// function first reads and checks its arguments from the Lua stack, then looks up components
// through EventsOf, and only then acts, so arguments are checked even on an object without the
// component. None of the functions returns a value to the script or keeps state between calls.
constexpr const char* OBJECT_MESSAGE = "Expected native object of type VisTypedEngineObject_cl*";

// Asks for the engine's base type and not for Estate, EstateTask or Clan, so that one set of
// functions can serve several class tables. Callers use the result without a null test.
VisTypedEngineObject_cl* CheckAny(lua_State* L, int iPosition)
{
    return Script::CheckObject(L, iPosition, VisTypedEngineObject_cl::GetClassTypeId(), OBJECT_MESSAGE);
}

Nimbral::EventHandlerComponent* EventsOf(const VisTypedEngineObject_cl* pObject)
{
    return pObject->GetComponentOfType<Nimbral::EventHandlerComponent>();
}

// object:AddEventListener(listener, id) / object:RemoveEventListener(listener, id = 0)
template <bool ADD> int ObjectEventListener(lua_State* L)
{
    VisTypedEngineObject_cl* pSelf = CheckAny(L, 1);
    VisTypedEngineObject_cl* pListener = CheckAny(L, 2);
    const int iEventID = ADD ? Script::CheckInt(L, 3) : Script::OptInt(L, 3, 0);
    Nimbral::EventHandlerComponent* pEvents = EventsOf(pSelf);
    Nimbral::EventHandlerComponent* pListening = EventsOf(pListener);
    // Both ends need the component, because the listener is handed over as its component and not
    // as an object.
    if (!pEvents || !pListening)
        return 0;
    if (ADD)
        pEvents->AddEventListener(pListening, iEventID);
    else
        pEvents->RemoveEventListener(pListening, iEventID);
    return 0;
}

// object:RemoveEventListeners(id = 0)
int ObjectRemoveEventListeners(lua_State* L)
{
    VisTypedEngineObject_cl* pSelf = CheckAny(L, 1);
    const int iEventID = Script::OptInt(L, 2, 0);
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pSelf))
        pEvents->RemoveEventListeners(iEventID);
    return 0;
}

int ObjectDoEvent(lua_State* L)
{
    VisTypedEngineObject_cl* pSelf = CheckAny(L, 1);
    const int iEventID = Script::CheckInt(L, 2);
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pSelf))
        pEvents->RaiseEvent(iEventID);
    return 0;
}

// object:ListenForEvent(source, id)
int ObjectListenForEvent(lua_State* L)
{
    VisTypedEngineObject_cl* pSelf = CheckAny(L, 1);
    VisTypedEngineObject_cl* pSource = CheckAny(L, 2);
    const int iEventID = Script::CheckInt(L, 3);
    // Only the listening side is tested for a component here; the source is passed on as an
    // object, unlike the listener in ObjectEventListener.
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pSelf))
        pEvents->ListenForEvent(pSource, iEventID);
    return 0;
}
} // namespace

const luaL_Reg EventListener_Entries[] = {
    {"AddEventListener", &ObjectEventListener<true>},
    {"RemoveEventListener", &ObjectEventListener<false>},
    {"RemoveEventListeners", &ObjectRemoveEventListeners},
    {"DoEvent", &ObjectDoEvent},
    {"ListenForEvent", &ObjectListenForEvent},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
