/*
 * Keeps a flat list of registrations, each tying a weakly held listener component to one event id,
 * and delivers raised events to the owners of those components. Adding appends, so list order is
 * delivery order. The removals and DoEvent also drop entries whose listener has died.
 */
#include "nimbral/EventListeners.h"

#include "nimbral/EventHandlerComponent.h"

#include <algorithm>

namespace Nimbral
{
void EventListeners::AddEventListener(EventHandlerComponent* pListener, int iEventID, EventArgs* pArgs)
{
    if (!pListener)
        return;
    for (const Entry& entry : m_Entries)
        if (entry.m_iEventID == iEventID && entry.m_pListener.Get() == pListener)
            return;
    m_Entries.push_back({pListener, iEventID, pArgs});
}

void EventListeners::RemoveEventListener(EventHandlerComponent* pListener, int iEventID)
{
    std::erase_if(m_Entries,
                  [pListener, iEventID](const Entry& entry)
                  {
                      // Dead entries go whatever their id, so each removal also tidies the list.
                      return !entry.m_pListener.IsValid() ||
                             (entry.m_iEventID == iEventID && entry.m_pListener.Get() == pListener);
                  });
}

void EventListeners::RemoveEventListeners(EventHandlerComponent* pListener)
{
    std::erase_if(m_Entries, [pListener](const Entry& entry)
                  { return !entry.m_pListener.IsValid() || entry.m_pListener.Get() == pListener; });
}

void EventListeners::RemoveEventListenersOf(int iEventID)
{
    std::erase_if(m_Entries, [iEventID](const Entry& entry)
                  { return !entry.m_pListener.IsValid() || entry.m_iEventID == iEventID; });
}

void EventListeners::DoEvent(int iEventID, VisTypedEngineObject_cl* pSender, EventArgs* pRaised)
{
    std::erase_if(m_Entries, [](const Entry& entry) { return !entry.m_pListener.IsValid(); });
    // Walk a copy of this id's registrations: handlers may listen or stop listening.
    std::vector<Entry> receivers;
    for (const Entry& entry : m_Entries)
        if (entry.m_iEventID == iEventID)
            receivers.push_back(entry);
    for (const Entry& entry : receivers)
    {
        // An earlier handler may have destroyed this listener; the copied weak pointer then gives
        // null and the entry is passed over. The cast holds because AddEventListener takes nothing
        // but EventHandlerComponent pointers.
        auto* listener = static_cast<EventHandlerComponent*>(entry.m_pListener.Get());
        VisTypedEngineObject_cl* owner = listener ? listener->GetOwner() : nullptr;
        if (!owner)
            continue;
        // Each receiver gets an event of its own because the arguments can differ. The message
        // carries a bare address, so this smart pointer must hold the event until MessageFunction
        // returns.
        VSmartPtr<Event> spEvent =
            new Event(iEventID, pSender, entry.m_spArgs ? entry.m_spArgs.GetPtr() : pRaised);
        owner->MessageFunction(EventHandlerComponent::MESSAGE_EVENT,
                               reinterpret_cast<intptr_t>(spEvent.GetPtr()), 0);
    }
}

int EventListeners::GetListenerCount(int iEventID) const
{
    // Dead entries can remain until the next removal or DoEvent, so they are left out here.
    return static_cast<int>(std::count_if(m_Entries.begin(), m_Entries.end(),
                                          [iEventID](const Entry& entry) {
                                              return entry.m_iEventID == iEventID &&
                                                     entry.m_pListener.IsValid();
                                          }));
}
} // namespace Nimbral
