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
//
// An entity that many scans track has hundreds of listeners of all events, which come and go
// as the scans' results change: a removal only empties the listener's slot (the order of the
// others stays), and a long list keeps where each listener stands, so starting and stopping
// cost the same however long the list is. Empty slots and dead listeners are swept out when
// an event is raised, when half the list is empty, or when the list has doubled since the
// last sweep.

#include "nimbral/Event.h"
#include "nimbral/EventListeners.h"
#include "vision/VPointerMap.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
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
    // The listeners of all events still alive.
    int GetListenerCount() const;
    // Cache hints for starting or stopping the listener some calls ahead, so that a run of
    // them over many objects waits on memory once rather than at each: the component's own
    // lists, and then (once those are in the cache) where the listener's entry and the list's
    // end lie.
    void PrefetchLists() const;
    void PrefetchListing(const VisTypedEngineObject_cl* pListener) const;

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
    // A list longer than this keeps the index of where each listener stands.
    static constexpr size_t INDEX_FROM = 16;
    // The smallest length at which adding sweeps the list.
    static constexpr size_t SWEEP_FROM = 32;

    // The slot of the live listener, or -1.
    std::ptrdiff_t FindListener(const VisTypedEngineObject_cl* pListener) const;
    // Drops empty slots and dead listeners, keeping the order of the rest.
    void SweepListeners();

    // In the order they started listening; an empty slot is a listener that stopped.
    std::vector<VWeakPtr<VisTypedEngineObject_cl>> m_Listeners;
    // Where each listener stands, while the list is longer than INDEX_FROM. An entry may name
    // a slot whose listener has died since (the address may be another object's by now), so a
    // slot found here counts only when it still holds that very object.
    VPointerMap<uint32_t> m_ListenerSlots;
    size_t m_iEmptySlots = 0;
    size_t m_iSweepAt = SWEEP_FROM;
    EventListeners m_EventListeners;
    // The components this one listens to.
    std::vector<VWeakPtr<VisTypedEngineObject_cl>> m_Sources;
};
} // namespace Nimbral
