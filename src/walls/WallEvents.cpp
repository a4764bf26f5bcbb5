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
} // namespace TorvaneBase::WallEvents
