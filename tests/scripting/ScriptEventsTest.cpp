/*
 * Sends events to scripted objects and compares the logged warnings with what the bound script
 * did. The scripts written in SetUp either lack OnEvent, leave the event by returning 0, or take
 * it by returning 1. The tests go from the outside in: the event message through MessageFunction,
 * then DispatchScriptEvent directly, then CallOnEvent, which gives just the script's answer.
 * Record in the scripts fills the list that Recorded returns, so it is cleared before each call
 * whose record is checked.
 */
#include "../entities/EntityTestSupport.h"

#include "actors/ActorState.h"
#include "actors/Clan.h"
#include "nimbral/Event.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/EstateTask.h"
#include "scripting/LuaFuncs.h"
#include "scripting/ScriptEvents.h"
#include "vision/VisError.h"

#include <functional>
#include <string>
#include <vector>

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
const char* const NO_ON_EVENT = "function OnInit(self) end";
const char* const UNHANDLING = "function OnEvent(self, event) Record('OnEvent') return 0 end";
const char* const HANDLING = "function OnEvent(self, event) Record('OnEvent') return 1 end";

class ScriptEventsTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/estate/estate.lua", "");
        Write("scripts/none.lua", NO_ON_EVENT);
        Write("scripts/unhandling.lua", UNHANDLING);
        Write("scripts/handling.lua", HANDLING);
        ASSERT_TRUE(LuaFuncs::Init());
        m_pEstate = EstateManager::sm_instance.CreateEstate();
    }
    void TearDown() override
    {
        // The estate came from this manager, so m_pEstate must not be used after the reset.
        EstateManager::sm_instance.Reset();
        EntityFixture::TearDown();
    }

    // Sends the framework's event message with an event of that name (or none) and returns the
    // warnings it logged.
    static std::vector<std::string> Send(VisTypedEngineObject_cl* pObject, const char* szEvent)
    {
        VSmartPtr<Nimbral::Event> spEvent;
        if (szEvent)
            spEvent =
                new Nimbral::Event(Nimbral::EventDefinitionManager::Instance().GetEventID(szEvent), nullptr);
        // Capture starts only now, so messages from creating the event do not count as warnings of
        // the dispatch.
        VisLogCapture log;
        // The message carries the event as a plain integer, which holds no reference; spEvent
        // keeps the event alive until the call returns. Without a name the pointer is null and 0
        // is sent.
        pObject->MessageFunction(Nimbral::EventHandlerComponent::MESSAGE_EVENT,
                                 reinterpret_cast<intptr_t>(spEvent.GetPtr()), 0);
        return log.GetTexts(VLogLevel_e::Warning);
    }

    Estate* m_pEstate = nullptr;
};

using Warnings = std::vector<std::string>;
} // namespace

// Each scripted class names itself and the event when its script leaves the event unhandled; a
// script without "OnEvent" leaves it unhandled for all but an estate task.
TEST_F(ScriptEventsTest, EachScriptedClassWarnsInItsOwnNameOfAnEventItsScriptLeaves)
{
    struct Case
    {
        const char* m_szClass;
        // A maker and not an object, so that each object is created inside its own traced step of
        // the loop.
        std::function<VisTypedEngineObject_cl*()> m_MakeObject;
        bool m_bWarnsWithoutOnEvent;
    };
    // Holds the ActorState, which is not created through the estate as the others are; the maker
    // itself returns only a raw pointer.
    std::vector<VSmartPtr<VisTypedEngineObject_cl>> kept;
    const std::vector<Case> cases = {
        {"Estate", [&] { return m_pEstate; }, true},
        {"EstateTask", [&] { return m_pEstate->AddTask("scripts/none.lua"); }, false},
        {"Clan", [&] { return m_pEstate->CreateClan("scripts/none.lua"); }, true},
        {"ActorState",
         [&]
         {
             kept.emplace_back(ActorState::Create());
             return kept.back().GetPtr();
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szClass);
        VisTypedEngineObject_cl* pObject = c.m_MakeObject();
        ASSERT_NE(nullptr, pObject);
        const std::string sWarning =
            std::string(c.m_szClass) + "::MessageFunction : Event 'OnHarvest' was not handled!";

        // Each bind replaces the object's previous script, so one object can go through all three.
        ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(pObject, "scripts/none.lua", ""));
        EXPECT_EQ(c.m_bWarnsWithoutOnEvent ? Warnings{sWarning} : Warnings{}, Send(pObject, "OnHarvest"));

        // Returning 0 brings the warning for every class here, the estate task included. The
        // record shows that the function really was called.
        ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(pObject, "scripts/unhandling.lua", ""));
        Recorded().clear();
        EXPECT_EQ(Warnings{sWarning}, Send(pObject, "OnHarvest"));
        EXPECT_EQ(std::vector<std::string>{"OnEvent"}, Recorded());

        ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(pObject, "scripts/handling.lua", ""));
        Recorded().clear();
        EXPECT_EQ(Warnings{}, Send(pObject, "OnHarvest"));
        EXPECT_EQ(std::vector<std::string>{"OnEvent"}, Recorded());
    }
}

// The helper itself: the class and event named as given, an event without a name for none, and
// nothing at all for an object without a script.
TEST_F(ScriptEventsTest, DispatchNamesTheClassAndTheEventOnlyWhenTheScriptLeavesTheEvent)
{
    struct Case
    {
        const char* m_szScript; // null: no script
        const char* m_szClass;
        const char* m_szEvent; // null: no event
        // Matters only when the script has no OnEvent: the Gate row with IGNORED still warns,
        // because its script was called and returned 0.
        MissingOnEvent_e m_eMissing;
        // True whenever there was a script to ask, whether or not it took the event; only the row
        // without a script expects false.
        bool m_bDispatched;
        Warnings m_Warnings;
    };
    const std::vector<Case> cases = {
        {"scripts/none.lua",
         "Keep",
         "OnSiege",
         MissingOnEvent_e::NOT_HANDLED,
         true,
         {"Keep::MessageFunction : Event 'OnSiege' was not handled!"}},
        {"scripts/none.lua", "Keep", "OnSiege", MissingOnEvent_e::IGNORED, true, {}},
        {"scripts/unhandling.lua",
         "Gate",
         "OnHarvest",
         MissingOnEvent_e::IGNORED,
         true,
         {"Gate::MessageFunction : Event 'OnHarvest' was not handled!"}},
        {"scripts/unhandling.lua",
         "Gate",
         nullptr,
         MissingOnEvent_e::NOT_HANDLED,
         true,
         {"Gate::MessageFunction : Event '' was not handled!"}},
        {"scripts/handling.lua", "Gate", "OnHarvest", MissingOnEvent_e::NOT_HANDLED, true, {}},
        {nullptr, "Keep", "OnSiege", MissingOnEvent_e::NOT_HANDLED, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_szScript ? c.m_szScript : "(no script)") + " " + c.m_szClass);
        // A plain engine object is enough, since the class name is just text passed in. A new one
        // for each row keeps the scriptless row free of an earlier binding.
        VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
        if (c.m_szScript)
        {
            ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(spObject, c.m_szScript, ""));
        }
        VSmartPtr<Nimbral::Event> spEvent;
        if (c.m_szEvent)
            spEvent = new Nimbral::Event(Nimbral::EventDefinitionManager::Instance().GetEventID(c.m_szEvent),
                                         nullptr);
        VisLogCapture log;
        EXPECT_EQ(c.m_bDispatched, DispatchScriptEvent(spObject, spEvent, c.m_szClass, c.m_eMissing));
        EXPECT_EQ(c.m_Warnings, log.GetTexts(VLogLevel_e::Warning));
    }
}

// The answer alone, for a class that words its own warning: 0 for no script and no "OnEvent".
TEST_F(ScriptEventsTest, CallOnEventGivesTheScriptsAnswerAndZeroWithoutOne)
{
    VSmartPtr<Nimbral::Event> spEvent =
        new Nimbral::Event(Nimbral::EventDefinitionManager::Instance().GetEventID("OnSiege"), nullptr);
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    EXPECT_EQ(nullptr, ScriptOf(spObject));
    EXPECT_EQ(nullptr, ScriptOf(nullptr));
    // CallOnEvent accepts the null that ScriptOf returns for an object without a script, so the
    // two can be chained without a check.
    EXPECT_EQ(0, CallOnEvent(ScriptOf(spObject), spEvent));

    // The 7 is neither 0 nor 1, so the check shows that the script's number is passed on
    // unchanged. The recorded "true true" says that both self and the event arrived.
    Write("scripts/answer.lua", "function OnEvent(self, event) Record(tostring(self ~= nil) .. ' ' .. "
                                "tostring(event ~= nil)) return 7 end");
    ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(spObject, "scripts/answer.lua", ""));
    VScriptInstance* pScript = ScriptOf(spObject);
    ASSERT_NE(nullptr, pScript);
    EXPECT_EQ(spObject.GetPtr(), pScript->GetOwner());
    Recorded().clear();
    EXPECT_EQ(7, CallOnEvent(pScript, spEvent));
    EXPECT_EQ(std::vector<std::string>{"true true"}, Recorded());

    ASSERT_NE(nullptr, Nimbral::ScriptTools::BindScriptToObject(spObject, "scripts/none.lua", ""));
    // ScriptOf is asked again because pScript belongs to the binding just replaced.
    EXPECT_EQ(0, CallOnEvent(ScriptOf(spObject), spEvent));
}
