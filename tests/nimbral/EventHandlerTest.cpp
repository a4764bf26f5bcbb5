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

namespace
{
// A listener of all events that writes its number into one shared list when it hears one.
class Numbered : public VisTypedEngineObject_cl
{
public:
    Numbered(int iNumber, std::vector<int>& heard) : m_iNumber(iNumber), m_Heard(heard) {}
    void MessageFunction(int iID, intptr_t, intptr_t) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            m_Heard.push_back(m_iNumber);
    }
    int m_iNumber;
    std::vector<int>& m_Heard;
};
} // namespace

// Listeners of all events hear them in the order they started, however long the list and
// whichever of them stopped; one that starts again comes last, one that died is skipped, and
// one added twice hears once. Lists around the length from which an index is kept.
TEST(EventHandlerTest, ListenersOfAllEventsKeepTheirOrderThroughRemovalsAtAnyLength)
{
    for (const int iCount : {3, 16, 17, 18, 40, 200})
    {
        std::vector<int> heard;
        VSmartPtr<Hearer> spSource = new Hearer();
        Nimbral::EventHandlerComponent* pHandler = spSource->m_pHandler;
        std::vector<VSmartPtr<Numbered>> listeners;
        for (int i = 0; i < iCount; ++i)
        {
            listeners.push_back(new Numbered(i, heard));
            pHandler->AddListener(listeners.back());
            pHandler->AddListener(listeners.back());
        }
        EXPECT_EQ(pHandler->GetListenerCount(), iCount);
        // Every third stops; the first starts again; the second dies.
        for (int i = 2; i < iCount; i += 3)
            pHandler->RemoveListener(listeners[static_cast<size_t>(i)]);
        pHandler->RemoveListener(listeners[0]);
        pHandler->AddListener(listeners[0]);
        listeners[1] = nullptr;
        // Objects that never listened, one of them named by a weak pointer elsewhere: removing
        // them changes nothing.
        VSmartPtr<Numbered> spStranger = new Numbered(-1, heard);
        VSmartPtr<Numbered> spNamed = new Numbered(-2, heard);
        const VWeakPtr<Numbered> elsewhere(spNamed.GetPtr());
        pHandler->RemoveListener(spStranger);
        pHandler->RemoveListener(spNamed);
        std::vector<int> expected;
        for (int i = 3; i < iCount; ++i)
            if (i % 3 != 2)
                expected.push_back(i);
        expected.push_back(0);
        EXPECT_EQ(pHandler->GetListenerCount(), static_cast<int>(expected.size())) << iCount;
        pHandler->RaiseEvent(5);
        EXPECT_EQ(heard, expected) << iCount;
        // A listener that stops after the raise is not heard again; the rest keep their order.
        heard.clear();
        Numbered* pFirst = listeners[static_cast<size_t>(expected.front())];
        pHandler->RemoveListener(pFirst);
        pHandler->RemoveListener(pFirst);
        expected.erase(expected.begin());
        pHandler->RaiseEvent(5);
        EXPECT_EQ(heard, expected) << iCount;
    }
}

// An object born where a dead listener stood is a listener of its own: it starts listening
// (it is not taken for the dead one) and stopping it leaves the others as they were.
TEST(EventHandlerTest, AListenerBornWhereADeadOneStoodStartsAfresh)
{
    std::vector<int> heard;
    VSmartPtr<Hearer> spSource = new Hearer();
    Nimbral::EventHandlerComponent* pHandler = spSource->m_pHandler;
    std::vector<VSmartPtr<Numbered>> listeners;
    for (int i = 0; i < 20; ++i)
    {
        listeners.push_back(new Numbered(i, heard));
        pHandler->AddListener(listeners.back());
    }
    // Dies; a new object may take its memory.
    listeners[5] = nullptr;
    VSmartPtr<Numbered> spNew = new Numbered(99, heard);
    pHandler->AddListener(spNew);
    pHandler->RemoveListener(listeners[6]);
    pHandler->RaiseEvent(1);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        if (i != 5 && i != 6)
            expected.push_back(i);
    expected.push_back(99);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(pHandler->GetListenerCount(), 19);
}
