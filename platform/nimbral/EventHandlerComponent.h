#pragma once
// An object's framework events: named events (ids from EventDefinitionManager) raised on the
// object and delivered, as engine message MESSAGE_EVENT with the event object as the first
// parameter, to every listener in the order they started listening. Listeners are held weakly:
// one that died is skipped and dropped.

#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

#include <vector>

namespace Nimbral
{
// What a listener asked to get back with an event when it started listening; subclasses carry
// their own values.
class EventArgs : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EventArgs)
};

// One raised event as its listeners receive it.
class Event : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Event)

public:
    Event() = default;
    Event(int iEventID, VisTypedEngineObject_cl* pSender, EventArgs* pArgs = nullptr);

    int GetEventID() const { return m_iEventID; }
    // The event's name, "" for an id the definition manager does not know.
    const VString& GetName() const { return m_sName; }
    VisTypedEngineObject_cl* GetSender() const { return m_pSender.Get(); }
    // The arguments the receiving listener gave when it started listening, or none.
    EventArgs* GetArgs() const { return m_spArgs; }

private:
    int m_iEventID = -1;
    VString m_sName;
    VWeakPtr<VisTypedEngineObject_cl> m_pSender;
    VSmartPtr<EventArgs> m_spArgs;
};

class EventHandlerComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(EventHandlerComponent)

public:
    // The engine message number that carries an event to a listener.
    static constexpr int MESSAGE_EVENT = 7;

    EventHandlerComponent() = default;

    // Delivers the event to every listener; the owner is the sender.
    void RaiseEvent(int iEventID);
    // Listening twice keeps one registration.
    void AddListener(VisTypedEngineObject_cl* pListener);
    void RemoveListener(VisTypedEngineObject_cl* pListener);
    int GetListenerCount() const { return static_cast<int>(m_Listeners.size()); }

private:
    std::vector<VWeakPtr<VisTypedEngineObject_cl>> m_Listeners;
};
} // namespace Nimbral
