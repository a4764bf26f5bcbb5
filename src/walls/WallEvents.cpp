/*
 * Wraps the engine's event calls for wall objects: Raise looks up the id of a name and sends it,
 * while EventOf and Is let a listener unpack a message and compare the event's name.
 */
#include "walls/WallEvents.h"

#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"

#include <cstring>

namespace TorvaneBase::WallEvents
{
void Raise(Nimbral::EventHandlerComponent* pHandler, const char* szName)
{
    if (pHandler)
        pHandler->RaiseEvent(Nimbral::EventDefinitionManager::Instance().GetEventID(szName));
}

bool Is(const Nimbral::Event* pEvent, const char* szName)
{
    return pEvent && std::strcmp(pEvent->GetName().AsChar(), szName) == 0;
}

Nimbral::EventHandlerComponent* AddHandler(VisTypedEngineObject_cl* pOwner)
{
    auto* pEvents = new Nimbral::EventHandlerComponent();
    pOwner->AddComponent(pEvents);
    return pEvents;
}

const Nimbral::Event* EventOf(int iID, intptr_t iParamA)
{
    // The parameter is read as an event pointer only under this message id; other messages may
    // carry anything there.
    return iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT
               ? reinterpret_cast<const Nimbral::Event*>(iParamA)
               : nullptr;
}
} // namespace TorvaneBase::WallEvents
