#pragma once
// Listeners of numbered events, each registration for one event id with the arguments the
// listener wants back: the framework's own event handler, through which the game raises
// events that are nobody's in particular ("OnLocalPlayerChanged", "OnLordDied") and scripts
// listen for them. A listener is an object's event-handler component; the event reaches the
// component's owner as message EventHandlerComponent::MESSAGE_EVENT, in the order the
// registrations were made. Listeners are held weakly: one that died is skipped and dropped.

#include "nimbral/Event.h"

#include <vector>

namespace Nimbral
{
class EventHandlerComponent;

class EventListeners
{
public:
    // Listening twice to one id keeps one registration (with the arguments given first).
    void AddEventListener(EventHandlerComponent* pListener, int iEventID, EventArgs* pArgs = nullptr);
    void RemoveEventListener(EventHandlerComponent* pListener, int iEventID);
    // Every registration of the listener.
    void RemoveEventListeners(EventHandlerComponent* pListener);
    // Every registration for the event id.
    void RemoveEventListenersOf(int iEventID);
    // Delivers the event to every listener of its id, each with its own arguments, or with the
    // raiser's when it asked for none. A listener that starts or stops listening while it
    // handles the event changes only later deliveries.
    void DoEvent(int iEventID, VisTypedEngineObject_cl* pSender = nullptr, EventArgs* pRaised = nullptr);

    int GetListenerCount(int iEventID) const;
    void Clear() { m_Entries.clear(); }

private:
    struct Entry
    {
        VWeakPtr<VisTypedEngineObject_cl> m_pListener;
        int m_iEventID;
        VSmartPtr<EventArgs> m_spArgs;
    };
    std::vector<Entry> m_Entries;
};
} // namespace Nimbral
