// GameLib's seconds and ticks, display modes and resolution, game speed, the framework's event
// handler and the running mode, called from Lua.

#include "ScriptTestSupport.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "placement/BuilderManager.h"
#include "scripting/DisplayModes.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <string>
#include <utility>
#include <vector>

using namespace TorvaneBase;

namespace
{
// These tests drive GameLib's system functions from Lua and check the engine objects behind them:
// the timer, the video object, the framework's event handler and the builder manager. The building
// of the display mode list is tested directly in C++, without a script. The engine objects are
// global, so TearDown puts back the timer, the video object and the listeners; a test that changes
// the running mode restores it itself. Two small counting classes record whether callbacks and
// events arrived.
class GameLibSystemTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        ScriptTest::Fixture::SetUp();
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    }
    void TearDown() override
    {
        // The game speed test ends at a scale of 0.2 with slow motion on, which would otherwise
        // carry over into the next test.
        Vision::Timer.SetSlowMotionTimeScale(1.0f);
        Vision::Timer.SetSlowMotion(false);
        // A fresh object drops both the adapter modes and the resolution that a test has set.
        Vision::Video = VisVideo_cl();
        GameFramework::Instance().GetEventHandler().Clear();
        ScriptTest::Fixture::TearDown();
        // The module goes last, so its types are still registered while the base fixture takes
        // itself down.
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }
};

// Counts how often a callback fires and ignores the data passed with it.
class CallbackCounter : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++m_iCalls; }
    int m_iCalls = 0;
};

// Counts event messages whatever their event number is, and hands each message on to the base
// class so that its normal handling still takes place.
class EventCounter : public VisTypedEngineObject_cl
{
public:
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            ++m_iEvents;
        VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
    }
    int m_iEvents = 0;
};

TEST_F(GameLibSystemTest, SecondsAndTicksTruncateTowardZeroAndSaturate)
{
    // At 40 ticks a second, 0.99 s is 39.6 ticks and becomes 39, while -0.99 s becomes -39 and not
    // -40. The largest int32, 2147483647, has no exact single-precision form and rounds up to
    // 2147483648; the smallest is a power of two and stays exact. The string "1" is refused
    // although Lua itself would convert it in arithmetic.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.SecondsToTicks(0.99), 39, "0.99 s")
        eq(GameLib.SecondsToTicks(-0.99), -39, "-0.99 s")
        eq(GameLib.SecondsToTicks(1), 40, "1 s")
        -- Results pass through single precision: the largest int32 reads as 2^31.
        eq(GameLib.SecondsToTicks(1e30), 2147483648, "saturated above")
        eq(GameLib.SecondsToTicks(-1e30), -2147483648, "saturated below")
        eq(GameLib.TicksToSeconds(40), 1, "40 ticks")
        eq(string.format("%.9f", GameLib.TicksToSeconds(-3)), "-0.075000003", "single precision")
        expect_error(2, "Expected float", GameLib.SecondsToTicks, "1")
        expect_error(2, "Expected int", GameLib.TicksToSeconds)
    )"));
}

// Modes as the adapter reports them (width, height, depth, refresh), and the list the menus get.
TEST(DisplayModeListTest, RepeatsRightAfterEachOtherGoAndTheRestIsSortedStably)
{
    using Mode = std::vector<int>;
    struct Case
    {
        const char* m_szWhat;
        std::vector<Mode> m_Reported;
        std::vector<Mode> m_Listed;
    };
    // Repeats are judged in the adapter's order, before sorting. In the fourth case the two 800 by
    // 600 modes become neighbours only through the sort, so both stay. In the third case the
    // refresh rate does not make the second mode different, and the first one reported is kept.
    // The last case shows that a skipped 16-bit mode does not hide the 32-bit mode of the same
    // size after it.
    const Case cases[] = {
        {"none", {}, {}},
        {"sorted by width, then height",
         {{1280, 720, 32, 60}, {800, 600, 32, 60}, {1280, 600, 32, 60}},
         {{800, 600, 32, 60}, {1280, 600, 32, 60}, {1280, 720, 32, 60}}},
        {"a size right after itself is listed once",
         {{800, 600, 32, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60}},
         {{800, 600, 32, 60}, {1024, 768, 32, 60}}},
        {"the same size apart stays twice, in the adapter's order",
         {{800, 600, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 75}},
         {{800, 600, 32, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60}}},
        {"only 32-bit modes", {{640, 480, 16, 60}, {640, 480, 32, 60}}, {{640, 480, 32, 60}}},
    };
    for (const Case& c : cases)
    {
        // Each case has a video object of its own, so the global one and the list made from it are
        // not involved.
        VisVideo_cl video;
        for (const Mode& m : c.m_Reported)
            video.m_AdapterModes.push_back(VVideoMode_s{m[0], m[1], m[2], 0, m[3]});
        std::vector<Mode> listed;
        // Plain number lists can be compared and printed by the test library, so each mode is
        // turned back into the four numbers of the table.
        for (const VVideoMode_s& mode : BuildDisplayModeList(video))
            listed.push_back({mode.m_iXRes, mode.m_iYRes, mode.m_iBpp, mode.m_iRefreshRate});
        EXPECT_EQ(listed, c.m_Listed) << c.m_szWhat;
    }
}

// The list is made once, at its first use, from the adapter's modes of that moment.
TEST_F(GameLibSystemTest, DisplayModesAndTheResolution)
{
    // The adapter must be filled before the first script call below. Sorting turns the two modes
    // round, so index 0 is 800 by 600 and index 1 is 1024 by 768.
    Vision::Video.m_AdapterModes = {VVideoMode_s{1024, 768, 32, 0, 60}, VVideoMode_s{800, 600, 32, 0, 75}};
    // This size matches neither mode, which is why the current index has no answer until
    // SetResolution(800, 600). It is also set before the counter is registered, so it is not
    // counted.
    Vision::Video.SetMode(1000, 700);
    CallbackCounter counter;
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(&counter);
    VisLogCapture log;
    // Counting results with select tells a returned nil from no result at all: an index past the
    // list gives one nil, an unlisted window size gives nothing.
    EXPECT_EQ("", Run(R"(
        local count, none = GameLib.GetAdapterModeCount()
        eq(count, 2, "count") eq(none, nil, "then nil")
        local w, h, rate, tail = GameLib.GetAdapterMode(1)
        eq(w, 1024, "w") eq(h, 768, "h") eq(rate, 60, "rate") eq(tail, nil, "then nil")
        eq(select("#", GameLib.GetAdapterMode(2)), 1, "past the list: nil alone")
        eq(GameLib.GetAdapterMode(-1), nil, "negative")
        expect_error(2, "Expected int", GameLib.GetAdapterMode, "0")
        eq(select("#", GameLib.GetCurrentAdapterModeIndex()), 0, "a window size that is no listed mode")
        eq(GameLib.SetResolution(800, 600), nil, "nil always")
        eq(GameLib.GetCurrentAdapterModeIndex(), 0, "now the first mode")
        eq(GameLib.SetResolution(0, 600), nil, "refused, nil")
        expect_error(3, "Expected int", GameLib.SetResolution, 800)
    )"));
    // The counter is a local object, so it must be taken off the callback's list before the test
    // ends. The script check above does not leave the test on failure, so this line is still
    // reached.
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(&counter);
    EXPECT_EQ(counter.m_iCalls, 1) << "only the change that took";
    // The refused size of 0 by 600 has left the earlier width in place.
    EXPECT_EQ(Vision::Video.GetWidth(), 800);
    EXPECT_TRUE(log.Contains("Invalid screen resolution"));
}

TEST_F(GameLibSystemTest, GameSpeedIsTheTimersSlowMotion)
{
    struct Case
    {
        const char* m_szSpeed;
        float m_fScale;
        bool m_bSlowMotion;
    };
    // The speeds are set one after another on the same timer, so the second row also shows that
    // speed 1 switches slow motion off again after FAST. Speed 0 is slow motion with a scale of
    // zero.
    const Case cases[] = {
        {"GameLib.GameSpeeds.FAST", 5.0f, true},
        {"1", 1.0f, false},
        {"0", 0.0f, true},
        {"GameLib.GameSpeeds.SLOW", 0.2f, true},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ("", Run(std::string("GameLib.SetGameSpeed(") + c.m_szSpeed + ")")) << c.m_szSpeed;
        EXPECT_EQ(Vision::Timer.GetSlowMotionTimeScale(), c.m_fScale) << c.m_szSpeed;
        EXPECT_EQ(Vision::Timer.GetSlowMotion(), c.m_bSlowMotion) << c.m_szSpeed;
        // The same Lua text is used to set the speed and to compare it, so constants and plain
        // numbers are both read back through the script.
        EXPECT_EQ("", Run(std::string("eq(GameLib.GetGameSpeed(), ") + c.m_szSpeed + ", 'read back')"));
    }
    EXPECT_EQ("", Run("expect_error(2, 'Expected float', GameLib.SetGameSpeed, 'fast')"));
}

TEST_F(GameLibSystemTest, EventListenersOnTheFrameworksHandler)
{
    VSmartPtr<EventCounter> spListener = new EventCounter();
    // Events reach an object through this component; the bare object lacks it, so adding it raises
    // no error but registers nothing.
    spListener->AddComponent(new Nimbral::EventHandlerComponent());
    VSmartPtr<EventCounter> spBare = new EventCounter();
    SetGlobal("listener", spListener);
    SetGlobal("bare", spBare);
    Nimbral::EventListeners& events = GameFramework::Instance().GetEventHandler();
    EXPECT_EQ("", Run(R"(
        GameLib.AddEventListener(listener, 12)
        GameLib.AddEventListener(bare, 12)
        GameLib.DoEvent(12)
        GameLib.DoEvent(13)
    )"));
    EXPECT_EQ(events.GetListenerCount(12), 1) << "an object without the component passes no listener";
    // Event 13 has no listener, so of the two events sent only 12 is counted.
    EXPECT_EQ(spListener->m_iEvents, 1);
    EXPECT_EQ("", Run(R"(
        GameLib.RemoveEventListener(listener, 12)
        GameLib.DoEvent(12)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", GameLib.AddEventListener, 5, 1)
        expect_error(3, "Expected int", GameLib.AddEventListener, listener)
        expect_error(3, "Expected int", GameLib.RemoveEventListener, listener, "x")
        expect_error(2, "Expected int", GameLib.DoEvent)
    )"));
    EXPECT_EQ(events.GetListenerCount(12), 0);
    // The count is unchanged although event 12 was sent once more after the removal.
    EXPECT_EQ(spListener->m_iEvents, 1);
}

TEST_F(GameLibSystemTest, TheRunningMode)
{
    EXPECT_EQ("", Run("eq(GameLib.IsInMultiplayerGame(), false, 'no peer')"));
    // Without a framework there is no editor either.
    if (!Nimbral::Framework::GetInstance())
    {
        EXPECT_EQ("", Run("eq(GameLib.IsInEditor(), false, 'no framework')"));
    }
    // This comes after the check without a framework, because asking for the instance provides
    // one. Other tests in the same process do so too, which is why that check is conditional.
    Nimbral::Framework* pFramework = &GameFramework::Instance();
    ASSERT_NE(pFramework, nullptr);
    // The mode belongs to the shared framework, so the old value is kept and put back at the end.
    const bool bWas = pFramework->IsReducedMode();
    for (const bool bReduced : {true, false})
    {
        pFramework->SetReducedMode(bReduced);
        EXPECT_EQ(
            "", Run(std::string("eq(GameLib.IsInEditor(), ") + (bReduced ? "true" : "false") + ", 'mode')"));
    }
    pFramework->SetReducedMode(bWas);
}
} // namespace

namespace
{
TEST_F(GameLibSystemTest, FootprintDrawingAndTheTraceUnderTheMouse)
{
    // The trace gives a position followed by an explicit nil, so the number of results is 2.
    // Comparing the second one with nil alone would also pass if it were missing.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.SetDrawFootprints(false), nil, "nil always")
        expect_error(2, "Expected bool", GameLib.SetDrawFootprints, 0)
        local hit, none = GameLib.TraceLineFromMouse()
        eq(type(hit.x), "number", "a position")
        eq(none, nil, "then nil")
        eq(select("#", GameLib.TraceLineFromMouse()), 2, "two results")
        eq(type(TerrainLib.TraceLineFromMouse().z), "number", "the ground's")
    )"));
    // The call with 0 was refused and not taken as a switch, so the flag still has the value of
    // the first call.
    EXPECT_FALSE(BuilderManager::sm_singleton.GetDrawFootprints());
    EXPECT_EQ("", Run("GameLib.SetDrawFootprints(true)"));
    EXPECT_TRUE(BuilderManager::sm_singleton.GetDrawFootprints());
}
} // namespace
