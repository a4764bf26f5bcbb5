#pragma once
// An object's framework events: named events (ids from EventDefinitionManager) raised on the
// object and delivered, as engine message MESSAGE_EVENT with the event object as the first
// parameter, to every listener in the order they started listening. Listeners are held weakly:
// one that died is skipped and dropped.
//
// Two kinds of listener: objects that hear every event of the object (AddListener), and other
// objects' event-handler components that listen for one event id with arguments of their own
// (ListenForEvent on the listening side, AddEventListener on the raising side). A component
// remembers the objects it listens to, so it can stop listening to all of them at once.

#include "nimbral/Event.h"
#include "nimbral/EventListeners.h"
#include "vision/VisTypedEngineObject.h"

#include <vector>

namespace Nimbral
{
class EventHandlerComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(EventHandlerComponent)

public:
    // The engine message number that carries an event to a listener.
    static constexpr int MESSAGE_EVENT = 7;

    EventHandlerComponent() = default;

    // Delivers the event to every listener of all events, then to the components listening
    // for its id; the owner is the sender.
    void RaiseEvent(int iEventID);
    // The same with arguments of the raiser's: listeners of all events receive them with the
    // event; components listening for the id get their own, or these when they gave none.
    void RaiseEvent(int iEventID, EventArgs* pArgs);
    // Listening twice keeps one registration.
    void AddListener(VisTypedEngineObject_cl* pListener);
    void RemoveListener(VisTypedEngineObject_cl* pListener);
    int GetListenerCount() const { return static_cast<int>(m_Listeners.size()); }

    // The raising side: another component listens for one id of this object's events.
    void AddEventListener(EventHandlerComponent* pListener, int iEventID, EventArgs* pArgs = nullptr);
    void RemoveEventListener(EventHandlerComponent* pListener, int iEventID);
    // Every component listening for the id stops.
    void RemoveEventListeners(int iEventID) { m_EventListeners.RemoveEventListenersOf(iEventID); }
    int GetEventListenerCount(int iEventID) const { return m_EventListeners.GetListenerCount(iEventID); }

    // The listening side: this component listens for an id of the source's events (through the
    // source's own event-handler component; nothing when it has none), and gets the arguments
    // back with each of them.
    void ListenForEvent(VisTypedEngineObject_cl* pSource, int iEventID, EventArgs* pArgs = nullptr);
    // Stops listening to every event of the source.
    void StopListeningTo(VisTypedEngineObject_cl* pSource);
    // Stops listening to every source.
    void RemoveEventDispatchers();

private:
    std::vector<VWeakPtr<VisTypedEngineObject_cl>> m_Listeners;
    EventListeners m_EventListeners;
    // The components this one listens to.
    std::vector<VWeakPtr<VisTypedEngineObject_cl>> m_Sources;
};
} // namespace Nimbral
