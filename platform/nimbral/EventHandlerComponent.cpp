#include "nimbral/EventHandlerComponent.h"

#include "nimbral/EventDefinitionManager.h"

#include <algorithm>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(EventArgs, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(Event, VisTypedEngineObject_cl, &g_VisionEngineModule)

V_IMPLEMENT_DYNCREATE(EventHandlerComponent, IVObjectComponent, &g_VisionEngineModule)

Event::Event(int iEventID, VisTypedEngineObject_cl* pSender, EventArgs* pArgs)
    : m_iEventID(iEventID), m_sName(EventDefinitionManager::Instance().GetEventName(iEventID)),
      m_pSender(pSender), m_spArgs(pArgs)
{
}

void EventHandlerComponent::RaiseEvent(int iEventID)
{
    RaiseEvent(iEventID, nullptr);
}

void EventHandlerComponent::RaiseEvent(int iEventID, EventArgs* pArgs)
{
    VSmartPtr<EventArgs> spArgs(pArgs);
    std::erase_if(m_Listeners, [](const VWeakPtr<VisTypedEngineObject_cl>& p) { return !p.IsValid(); });
    if (!m_Listeners.empty())
    {
        VSmartPtr<Event> spEvent = new Event(iEventID, GetOwner(), pArgs);
        // A listener may stop listening while it handles the event: walk a copy.
        const std::vector<VWeakPtr<VisTypedEngineObject_cl>> listeners = m_Listeners;
        for (const auto& listener : listeners)
            if (VisTypedEngineObject_cl* pListener = listener.Get())
                pListener->MessageFunction(MESSAGE_EVENT, reinterpret_cast<intptr_t>(spEvent.GetPtr()), 0);
    }
    m_EventListeners.DoEvent(iEventID, GetOwner(), pArgs);
}

void EventHandlerComponent::AddEventListener(EventHandlerComponent* pListener, int iEventID, EventArgs* pArgs)
{
    m_EventListeners.AddEventListener(pListener, iEventID, pArgs);
}

void EventHandlerComponent::RemoveEventListener(EventHandlerComponent* pListener, int iEventID)
{
    m_EventListeners.RemoveEventListener(pListener, iEventID);
}

void EventHandlerComponent::ListenForEvent(VisTypedEngineObject_cl* pSource, int iEventID, EventArgs* pArgs)
{
    EventHandlerComponent* source = pSource ? pSource->GetComponentOfType<EventHandlerComponent>() : nullptr;
    if (!source)
        return;
    source->AddEventListener(this, iEventID, pArgs);
    for (const auto& known : m_Sources)
        if (known.Get() == source)
            return;
    m_Sources.emplace_back(source);
}

void EventHandlerComponent::StopListeningTo(VisTypedEngineObject_cl* pSource)
{
    EventHandlerComponent* source = pSource ? pSource->GetComponentOfType<EventHandlerComponent>() : nullptr;
    if (!source)
        return;
    source->m_EventListeners.RemoveEventListeners(this);
    std::erase_if(m_Sources, [source](const VWeakPtr<VisTypedEngineObject_cl>& known)
                  { return !known.IsValid() || known.Get() == source; });
}

void EventHandlerComponent::RemoveEventDispatchers()
{
    const std::vector<VWeakPtr<VisTypedEngineObject_cl>> sources = std::move(m_Sources);
    m_Sources.clear();
    for (const auto& known : sources)
        if (auto* source = static_cast<EventHandlerComponent*>(known.Get()))
            source->m_EventListeners.RemoveEventListeners(this);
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
