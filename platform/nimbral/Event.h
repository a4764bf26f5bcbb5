#pragma once
// A raised framework event as its listeners receive it, and the arguments a listener asked to
// get back with it.

#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

namespace tinyxml2
{
class XMLElement;
}

namespace Nimbral
{
// What a listener asked to get back with an event when it started listening; subclasses carry
// their own values.
// Types used by animation events also read their settings from the event's XML element and
// describe themselves in a short text that names events written without a name.
class EventArgs : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EventArgs)

public:
    virtual void ReadXMLSettings(const tinyxml2::XMLElement* pElement) { (void)pElement; }
    virtual VString GetDescription() const { return GetClassName(); }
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
} // namespace Nimbral
