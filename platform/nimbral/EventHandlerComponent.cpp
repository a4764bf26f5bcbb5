#include "nimbral/EventHandlerComponent.h"

#include "nimbral/EventDefinitionManager.h"

#include <algorithm>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(EventArgs, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(Event, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(EventHandlerComponent, IVObjectComponent, &g_VisionEngineModule)

Event::Event(int iEventID, VisTypedEngineObject_cl* pSender, EventArgs* pArgs)
    : m_iEventID(iEventID), m_sName(EventDefinitionManager::Instance().GetEventName(iEventID)), m_pSender(pSender),
      m_spArgs(pArgs)
{
}

void EventHandlerComponent::RaiseEvent(int iEventID)
{
    std::erase_if(m_Listeners, [](const VWeakPtr<VisTypedEngineObject_cl>& p) { return !p.IsValid(); });
    if (m_Listeners.empty())
        return;
    VSmartPtr<Event> spEvent = new Event(iEventID, GetOwner());
    // A listener may stop listening while it handles the event: walk a copy.
    const std::vector<VWeakPtr<VisTypedEngineObject_cl>> listeners = m_Listeners;
    for (const auto& listener : listeners)
        if (VisTypedEngineObject_cl* pListener = listener.Get())
            pListener->MessageFunction(MESSAGE_EVENT, reinterpret_cast<intptr_t>(spEvent.GetPtr()), 0);
}

void EventHandlerComponent::AddListener(VisTypedEngineObject_cl* pListener)
{
    if (!pListener)
        return;
    for (const auto& listener : m_Listeners)
        if (listener.Get() == pListener)
            return;
    m_Listeners.emplace_back(pListener);
}

void EventHandlerComponent::RemoveListener(VisTypedEngineObject_cl* pListener)
{
    std::erase_if(m_Listeners, [pListener](const VWeakPtr<VisTypedEngineObject_cl>& p)
                  { return !p.IsValid() || p.Get() == pListener; });
}
} // namespace Nimbral
