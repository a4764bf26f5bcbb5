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
    // Only a list with something to sweep is swept: a long one is indexed again after.
    if (m_iEmptySlots > 0 || std::any_of(m_Listeners.begin(), m_Listeners.end(),
                                         [](const VWeakPtr<VisTypedEngineObject_cl>& p) { return !p.IsValid(); }))
        SweepListeners();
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

std::ptrdiff_t EventHandlerComponent::FindListener(const VisTypedEngineObject_cl* pListener) const
{
    // Told by the listener's block, not by reading each listed one's: an army's scans follow
    // thousands of entities, and each block read is a miss. An object no weak pointer ever
    // named is listed nowhere.
    const VWeakRefBlock* pBlock = pListener ? pListener->PeekWeakRefBlock() : nullptr;
    if (!pBlock)
        return -1;
    if (m_ListenerSlots.empty())
    {
        for (size_t i = 0; i < m_Listeners.size(); ++i)
            if (m_Listeners[i].Names(pBlock))
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    const uint32_t* pSlot = m_ListenerSlots.find(pListener);
    if (!pSlot || !m_Listeners[*pSlot].Names(pBlock))
        return -1;
    return static_cast<std::ptrdiff_t>(*pSlot);
}

void EventHandlerComponent::SweepListeners()
{
    const size_t iBefore = m_Listeners.size();
    std::erase_if(m_Listeners, [](const VWeakPtr<VisTypedEngineObject_cl>& p) { return !p.IsValid(); });
    m_iEmptySlots = 0;
    m_iSweepAt = std::max(SWEEP_FROM, 2 * m_Listeners.size());
    // Nothing dropped: every listener stands where it stood, and the index (complete from the
    // sweep that made it on, as each listener added since was entered) holds as it is. A list
    // that only grows, as the entities an army's scans follow do, is swept at each doubling.
    if (m_Listeners.size() == iBefore && !m_ListenerSlots.empty())
        return;
    m_ListenerSlots.clear();
    if (m_Listeners.size() <= INDEX_FROM)
        return;
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_ListenerSlots[m_Listeners[i].Get()] = static_cast<uint32_t>(i);
}

void EventHandlerComponent::AddListener(VisTypedEngineObject_cl* pListener)
{
    if (!pListener || FindListener(pListener) >= 0)
        return;
    if (m_Listeners.size() >= m_iSweepAt)
        SweepListeners();
    m_Listeners.emplace_back(pListener);
    if (!m_ListenerSlots.empty())
        m_ListenerSlots[pListener] = static_cast<uint32_t>(m_Listeners.size() - 1);
    else if (m_Listeners.size() > INDEX_FROM)
        SweepListeners();
}

void EventHandlerComponent::RemoveListener(VisTypedEngineObject_cl* pListener)
{
    const std::ptrdiff_t iSlot = pListener ? FindListener(pListener) : -1;
    if (iSlot < 0)
        return;
    m_Listeners[static_cast<size_t>(iSlot)] = nullptr;
    m_ListenerSlots.erase(pListener);
    if (++m_iEmptySlots * 2 > m_Listeners.size())
        SweepListeners();
}

void EventHandlerComponent::PrefetchLists() const
{
    __builtin_prefetch(&m_Listeners);
    __builtin_prefetch(&m_iSweepAt);
}

void EventHandlerComponent::PrefetchListing(const VisTypedEngineObject_cl* pListener) const
{
    if (!m_ListenerSlots.empty())
        m_ListenerSlots.prefetch(pListener);
    if (!m_Listeners.empty())
        __builtin_prefetch(&m_Listeners.back(), 1);
}

int EventHandlerComponent::GetListenerCount() const
{
    return static_cast<int>(std::count_if(m_Listeners.begin(), m_Listeners.end(),
                                          [](const VWeakPtr<VisTypedEngineObject_cl>& p) { return p.IsValid(); }));
}
} // namespace Nimbral
