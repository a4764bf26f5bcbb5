#include "nimbral/Event.h"
#include "nimbral/EventArgs.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/EventListeners.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// An object with an event handler that notes what reaches it.
class Hearer : public VisTypedEngineObject_cl
{
public:
    Hearer() { AddComponent(m_pHandler = new Nimbral::EventHandlerComponent()); }
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
        {
            const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
            m_Heard.push_back({pEvent->GetEventID(), pEvent->GetArgs()});
        }
    }
    struct Heard
    {
        int m_iEventID;
        const Nimbral::EventArgs* m_pArgs;
        bool operator==(const Heard&) const = default;
    };
    Nimbral::EventHandlerComponent* m_pHandler = nullptr;
    std::vector<Heard> m_Heard;
};
} // namespace

// A listener hears the ids it asked for, each with its own arguments (or the raiser's when it
// gave none), and stops hearing one source without forgetting the others.
TEST(EventHandlerTest, AListenerHearsItsIdsWithItsArgumentsAndLeavesOneSourceAtATime)
{
    VSmartPtr<Hearer> spFirst = new Hearer(), spSecond = new Hearer(), spListener = new Hearer();
    VSmartPtr<Nimbral::EventArgs> spOwn = new Nimbral::EventArgs(), spRaised = new Nimbral::EventArgs();
    spListener->m_pHandler->ListenForEvent(spFirst, 1, spOwn);
    spListener->m_pHandler->ListenForEvent(spFirst, 2);
    spListener->m_pHandler->ListenForEvent(spSecond, 1);
    spFirst->m_pHandler->RaiseEvent(1, spRaised);
    spFirst->m_pHandler->RaiseEvent(2, spRaised);
    spFirst->m_pHandler->RaiseEvent(3, spRaised);
    const std::vector<Hearer::Heard> expected = {{1, spOwn.GetPtr()}, {2, spRaised.GetPtr()}};
    EXPECT_EQ(spListener->m_Heard, expected);

    spListener->m_pHandler->StopListeningTo(spFirst);
    EXPECT_EQ(spFirst->m_pHandler->GetEventListenerCount(1), 0);
    EXPECT_EQ(spFirst->m_pHandler->GetEventListenerCount(2), 0);
    EXPECT_EQ(spSecond->m_pHandler->GetEventListenerCount(1), 1);
    spListener->m_pHandler->RemoveEventDispatchers();
    EXPECT_EQ(spSecond->m_pHandler->GetEventListenerCount(1), 0);
}

// The framework's handler forgets every listener of one id, and only of that id.
TEST(EventHandlerTest, RemovingTheListenersOfAnIdLeavesTheOtherIds)
{
    VSmartPtr<Hearer> spFirst = new Hearer(), spSecond = new Hearer();
    Nimbral::EventListeners listeners;
    listeners.AddEventListener(spFirst->m_pHandler, 3);
    listeners.AddEventListener(spSecond->m_pHandler, 3);
    listeners.AddEventListener(spFirst->m_pHandler, 4);
    listeners.RemoveEventListenersOf(3);
    EXPECT_EQ(listeners.GetListenerCount(3), 0);
    EXPECT_EQ(listeners.GetListenerCount(4), 1);
    listeners.DoEvent(4);
    EXPECT_EQ(spFirst->m_Heard.size(), 1u);
}
