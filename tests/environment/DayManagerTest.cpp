/*
 * Runs the shared DayManager tick by tick and checks the date, the visual time of day, the events
 * it raises and its save record. The fixture installs a fixed local hour, a renderer node and a
 * time of day handler before Init, then hangs a listener and two counters on it. Ticks() stands in
 * for the simulation by firing the tick callback, and the tests read the outcome from DayManager,
 * the handler and the recorded events. DayManager, the renderer and the hour source outlive a
 * single test, so TearDown puts them back.
 */
#include "environment/DayManager.h"

#include "entities/GameEntity.h"
#include "environment/NightShroud.h"
#include "framework/FrameworkEvents.h"
#include "grid/Location.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "os/Clock.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Writes down the names of the framework events it receives, with the night flag at the time.
class EventLog : public VisTypedEngineObject_cl
{
public:
    // The message ID is tested first because iParamA is cast to an event pointer, which holds for
    // MESSAGE_EVENT alone. The name is copied into a string, so the log does not depend on the
    // event's lifetime, and the night flag is read during delivery, before the tick that raised
    // the event has ended.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        (void)iParamB;
        if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            return;
        const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
        m_Names.push_back(pEvent->GetName().AsChar());
        m_NightFlags.push_back(DayManager::ms_instance.IsNight());
    }
    std::vector<std::string> m_Names;
    std::vector<bool> m_NightFlags;
};

class Counter : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++m_iCount; }
    int m_iCount = 0;
};

// Shared by the whole process and not reset by SetUp, so a test that changes it must set it back
// to 7 itself.
int s_iHour = 7;
int FixedHour()
{
    return s_iHour;
}

class DayManagerTest : public ::testing::Test
{
protected:
    // The hour source, the node and the time of day handler are in place before Init, and the
    // counters are registered after it, so they start at zero for the test's own ticks.
    void SetUp() override
    {
        OS::SetLocalHourSource(&FixedHour);
        m_spNode = new VDeferredRenderingSystem(nullptr, false, false, 0);
        Vision::Renderer.SetRendererNode(0, m_spNode);
        m_spTimeOfDay = new VTimeOfDay(0.0f, 0.25f, 0.75f);
        Vision::Renderer.SetTimeOfDayHandler(m_spTimeOfDay);
        m_spLog = new EventLog();
        GetFrameworkEventHandler().AddListener(m_spLog);
        Day().Init(true);
        Day().OnDayChanged.RegisterCallback(&m_DayChanged);
        Day().OnTimeOfDayChanged.RegisterCallback(&m_TimeChanged);
    }
    void TearDown() override
    {
        Day().DeInit();
        GetFrameworkEventHandler().RemoveListener(m_spLog);
        Vision::Renderer.Reset();
        OS::SetLocalHourSource(nullptr);
    }
    static DayManager& Day() { return DayManager::ms_instance; }
    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
    }

    VSmartPtr<VDeferredRenderingSystem> m_spNode;
    VSmartPtr<VTimeOfDay> m_spTimeOfDay;
    VSmartPtr<EventLog> m_spLog;
    Counter m_DayChanged;
    Counter m_TimeChanged;
};

// Day and fraction are joined to one number, changed and split again: 2.75 gives day 2 and 0.75,
// and 1.5 less 1.25 gives day 0 and 0.25. A total below zero becomes day 0, fraction 0, so -3 does
// not give a negative day. DaysUntil is the plain difference, 3.25 - 1.5 = 1.75.
TEST(DayDateTest, ArithmeticGoesThroughOneFloat)
{
    EXPECT_EQ(DayDate_s::FromDays(2.75f), (DayDate_s{2, 0.75f}));
    EXPECT_EQ(DayDate_s::FromDays(0.0f), (DayDate_s{0, 0.0f}));
    EXPECT_EQ(DayDate_s::FromDays(-3.0f), (DayDate_s{0, 0.0f}));
    EXPECT_EQ((DayDate_s{1, 0.5f}.AddDays(-1.5f)), (DayDate_s{0, 0.0f}));
    EXPECT_EQ((DayDate_s{1, 0.5f}.AddDays(-1.25f)), (DayDate_s{0, 0.25f}));
    EXPECT_FLOAT_EQ((DayDate_s{1, 0.5f}.DaysUntil(DayDate_s{3, 0.25f})), 1.75f);
}

// A day lasts 60 seconds and takes 2400 ticks, which makes a tick 0.025 seconds. Stopping at 2399
// and then adding one tick pins the change to exactly that tick.
TEST_F(DayManagerTest, TheDefaultFlowChangesTheDayFirstInTick2400)
{
    Ticks(2399);
    EXPECT_EQ(Day().GetDay(), 0u);
    EXPECT_EQ(m_DayChanged.m_iCount, 0);
    Ticks(1);
    EXPECT_EQ(Day().GetDay(), 1u);
    EXPECT_EQ(m_DayChanged.m_iCount, 1);
    // Later days come every 2400 or 2401 ticks through the float rounding of the fraction.
    int iTicks = 0;
    // The limit of 3000 ends the loop if the day never changes, so a failure shows up in the check
    // below instead of hanging the run.
    while (Day().GetDay() == 1u && iTicks < 3000)
    {
        Ticks(1);
        ++iTicks;
    }
    EXPECT_TRUE(iTicks == 2400 || iTicks == 2401) << iTicks;
    EXPECT_EQ(m_DayChanged.m_iCount, 2);
    EXPECT_FLOAT_EQ(Day().GetDayInSeconds(), Day().GetDate().Total() * 60.0f);
    EXPECT_FLOAT_EQ(DayManager::GetDayLength(), 60.0f);
}

// The 163 ticks fit a step of 0.025 of the remaining distance, with 0.25 days as the least
// distance used. From 5.5 days away, 123 ticks leave 5.5 x 0.975^123, about 0.244 days, and 40
// more steps of at most 0.00625 cover that.
TEST_F(DayManagerTest, FastForwardNeverOvershootsAndReachesTheTargetIn163Ticks)
{
    Day().SetDate(5, DayManager::TIME_OF_DAY_NOON, false);
    const DayDate_s target{5, 0.5f};
    int iTicks = 0;
    while (Day().GetDateMode() == DayManager::DATE_FAST_FORWARD && iTicks < 1000)
    {
        Ticks(1);
        ++iTicks;
        // Checked after every tick, since an overshoot that was corrected later would not show in
        // the final date.
        ASSERT_LE(Day().GetDate().Total(), target.Total());
    }
    EXPECT_EQ(iTicks, 163);
    EXPECT_EQ(Day().GetDate(), target);
    // One callback for each midnight passed on the way from day 0 to day 5.
    EXPECT_EQ(m_DayChanged.m_iCount, 5);

    // A target in the past is reached on the next tick; a jump too.
    Day().SetDate(2, DayManager::TIME_OF_DAY_MORNING, false);
    Ticks(1);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{2, 0.28125f}));
    Day().SetDate(9, DayManager::TIME_OF_DAY_EVENING, true);
    Ticks(1);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{9, 0.71875f}));
    // The tick that lands on the target switches back to flowing but adds no flow of its own,
    // which is why the date above is exactly 9 and 0.71875.
    EXPECT_EQ(Day().GetDateMode(), DayManager::DATE_FLOWING);
}

TEST_F(DayManagerTest, NoFlowStopsTheDateButFastForwardStillMoves)
{
    // Pairs of the speed set and the speed read back: a negative speed becomes zero, while a tiny
    // positive one is kept as it is.
    const float SPEEDS[][2] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {1e-6f, 1e-6f}, {0.5f, 0.5f}};
    for (const auto& s : SPEEDS)
    {
        Day().SetTimeFlowSpeed(s[0]);
        EXPECT_FLOAT_EQ(Day().GetTimeFlowSpeed(), s[1]) << s[0];
    }
    Day().SetTimeFlowSpeed(-1.0f);
    Ticks(100);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{0, 0.0f}));
    // Within a quarter day of the target, the least speed: 0.25 x 0.025 per tick.
    Day().SetDate(0, DayManager::TIME_OF_DAY_NOON, true);
    Ticks(1);
    // Noon to evening is 0.21875 days, less than a quarter, so one tick moves by the least step:
    // 0.5 + 0.00625 = 0.50625. The flow speed is still zero here, which shows that fast forward
    // does not depend on it.
    Day().SetDate(0, DayManager::TIME_OF_DAY_EVENING, false);
    Ticks(1);
    EXPECT_FLOAT_EQ(Day().GetRealTimeOfDay(), 0.50625f);
}

// Each obstacle is taken away before the next one is set up, so every group of ten ticks is held
// back by a single cause.
TEST_F(DayManagerTest, NothingMovesWhilePausedStoppedOrWithoutRendererNode)
{
    Day().SetPaused(true);
    Ticks(10);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{0, 0.0f}));
    Day().SetPaused(false);
    Vision::Renderer.SetRendererNode(0, nullptr);
    Ticks(10);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{0, 0.0f}));
    Vision::Renderer.SetRendererNode(0, m_spNode);
    Day().Init(false); // the date does not flow in the reduced mode
    Ticks(10);
    EXPECT_EQ(Day().GetDate(), (DayDate_s{0, 0.0f}));
}

TEST_F(DayManagerTest, VisualTimeMovesForwardThroughMidnightInBoundedStepsAndSnaps)
{
    m_spTimeOfDay->SetDayTime(0.9f);
    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_MORNING, false);
    float fPrevious = 0.9f;
    int iTicks = 0;
    // Comparing floats for equality works here because the last step snaps onto the target, and
    // 0.28125 (9/32) has an exact float value. The tick limit guards against a time that never
    // arrives.
    while (m_spTimeOfDay->GetDayTime() != 0.28125f && iTicks < 1000)
    {
        Ticks(1);
        ++iTicks;
        float fStep = m_spTimeOfDay->GetDayTime() - fPrevious;
        // The time falls from just under 1 to just above 0 at midnight. Adding one day turns that
        // drop into the real forward step: from 0.999 to 0.0015 is -0.9975, which becomes 0.0025.
        if (fStep < 0.0f)
            fStep += 1.0f;
        ASSERT_LE(fStep, 0.0025f + 1e-6f);
        ASSERT_GT(fStep, 0.0f);
        fPrevious = m_spTimeOfDay->GetDayTime();
    }
    // 0.38125 of a day at 0.0025 per tick, the last bit snapped.
    EXPECT_GE(iTicks, 152);
    EXPECT_LE(iTicks, 154);
    EXPECT_EQ(m_spLog->m_Names, (std::vector<std::string>{"OnDaybreak"}));
    EXPECT_FALSE(Day().IsNight());
    // The callback comes once for each tick that moved the visual time, so the two counts match.
    EXPECT_EQ(m_TimeChanged.m_iCount, iTicks);
    // At the target nothing moves and nothing is announced.
    Ticks(5);
    EXPECT_EQ(m_TimeChanged.m_iCount, iTicks);
}

// The path is split at evening: 0.21875 days at 0.0025 per tick take 88 ticks, so the first 200
// are more than enough to arrive and stay there. The way on to midnight is 0.28125 days, about 113
// ticks, and it crosses the threshold that raises both events.
TEST_F(DayManagerTest, NightfallEventsComeOnceInOrderAndTheFlagFollowsTheTime)
{
    m_spTimeOfDay->SetDayTime(0.5f);
    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_EVENING, false);
    Ticks(200);
    // Noon to evening stops short of the threshold.
    EXPECT_TRUE(m_spLog->m_Names.empty());
    EXPECT_FLOAT_EQ(m_spTimeOfDay->GetDayTime(), 0.71875f);

    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_MIDNIGHT, false);
    int iTick = 0;
    while (m_spLog->m_Names.empty() && iTick < 200)
    {
        Ticks(1);
        ++iTick;
    }
    EXPECT_EQ(m_spLog->m_Names, (std::vector<std::string>{"OnBeforeNightfall", "OnNightfall"}));
    // Set while the events ran, cleared at the end of the tick until 0.85 is passed.
    EXPECT_EQ(m_spLog->m_NightFlags, (std::vector<bool>{true, true}));
    EXPECT_FALSE(Day().IsNight());
    // The second condition ends the loop if the time wraps to 0 at midnight, where the first one
    // alone would stay true.
    while (m_spTimeOfDay->GetDayTime() <= 0.85f && m_spTimeOfDay->GetDayTime() > 0.5f)
        Ticks(1);
    EXPECT_TRUE(Day().IsNight());
    // The remaining 0.15 days need about 60 ticks, so this also covers many ticks at rest on the
    // target. The event count must stay at two throughout.
    Ticks(200);
    EXPECT_EQ(m_spLog->m_Names.size(), 2u);
    EXPECT_FLOAT_EQ(m_spTimeOfDay->GetDayTime(), 0.0f);
    EXPECT_TRUE(Day().IsNight());
}

// At speed 0.5 a tick adds 0.0125 days, so 120 ticks make one and a half days. The visual time
// passes a whole evening, midnight and morning on the way, and still no event comes.
TEST_F(DayManagerTest, WithoutManualTimeTheVisualTimeIsTheDateAndRaisesNothing)
{
    Day().SetTimeOfDayManually(false);
    Day().SetTimeFlowSpeed(0.5f); // a day in 80 ticks
    Ticks(120);
    EXPECT_FLOAT_EQ(m_spTimeOfDay->GetDayTime(), Day().GetRealTimeOfDay());
    EXPECT_TRUE(m_spLog->m_Names.empty());
}

// The first ticks take the current hour without an event. After the change three ticks run but one
// event is logged, so it belongs to the change of hour and not to the tick.
TEST_F(DayManagerTest, RealtimeHourIsRaisedWhenTheLocalHourChanges)
{
    Ticks(3);
    EXPECT_TRUE(m_spLog->m_Names.empty());
    s_iHour = 8;
    Ticks(3);
    // Set back before the check, so the next test starts with hour 7 even if the check fails.
    s_iHour = 7;
    EXPECT_EQ(m_spLog->m_Names, (std::vector<std::string>{"OnRealtimeHour"}));
}

TEST_F(DayManagerTest, ShroudTargetsFollowTheGridSizeAndGoWithTheWorld)
{
    ASSERT_NE(Day().GetNightShroudTargets(), nullptr);
    EXPECT_EQ(Day().GetNightShroudTargets()->m_iSide, Location::DIMENSION * 8);
    const int16_t iDimension = Location::DIMENSION;
    // DIMENSION is shared by the whole process. It is restored before DeInit, and the check in
    // between is an EXPECT, which does not leave the test early. The side is eight texels per
    // cell: 32 x 8 = 256.
    Location::DIMENSION = 32;
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    EXPECT_EQ(Day().GetNightShroudTargets()->m_iSide, 256);
    Location::DIMENSION = iDimension;
    Day().DeInit();
    EXPECT_EQ(Day().GetNightShroudTargets(), nullptr);
}

// Evening is followed by midnight, whose time is 0, and the true argument puts it into the handler
// without a tick. The target keeps the sign of its remainder: 1.25 becomes 0.25, but -0.25 stays
// -0.25.
TEST_F(DayManagerTest, IncrementWrapsAndSetsTheTargetModuloOne)
{
    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_EVENING, false);
    Day().IncVisualTimeOfDay(true);
    EXPECT_EQ(Day().GetTimeOfDay(), DayManager::TIME_OF_DAY_MIDNIGHT);
    EXPECT_FLOAT_EQ(m_spTimeOfDay->GetDayTime(), 0.0f);
    ASSERT_FALSE(Vision::Message.GetPrinted().empty());
    EXPECT_EQ(Vision::Message.GetPrinted().back().m_sText, "Changing time of day to 0.000000");
    Day().SetVisualTimeOfDay(1.25f, false);
    EXPECT_FLOAT_EQ(Day().GetVisualTarget(), 0.25f);
    Day().SetVisualTimeOfDay(-0.25f, false);
    EXPECT_FLOAT_EQ(Day().GetVisualTarget(), -0.25f);
}

// The record is written in the middle of a fast forward, so date and target differ and both have
// to survive. Init and the noon setting then change the state, and so the values found after
// reading must come from the record.
TEST_F(DayManagerTest, SaveRecordRoundTripsInVersions2And1)
{
    Day().SetDate(3, DayManager::TIME_OF_DAY_NOON, false);
    Ticks(7);
    Day().SetTimeFlowSpeed(0.125f);
    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_EVENING, false);
    VArchive out;
    Day().OnSerialize(out);
    const DayDate_s date = Day().GetDate();

    Day().Init(true);
    Day().SetVisualTimeOfDay(DayManager::TIME_OF_DAY_NOON, false);
    VArchive in(out.GetBuffer());
    Day().OnSerialize(in);
    ASSERT_FALSE(in.IsFailed());
    EXPECT_EQ(Day().GetDate(), date);
    EXPECT_EQ(Day().GetTargetDate(), (DayDate_s{3, 0.5f}));
    EXPECT_EQ(Day().GetDateMode(), DayManager::DATE_FAST_FORWARD);
    EXPECT_FLOAT_EQ(Day().GetTimeFlowSpeed(), 0.125f);
    EXPECT_EQ(Day().GetTimeOfDay(), DayManager::TIME_OF_DAY_EVENING);
    // The visual target is pushed at once.
    EXPECT_FLOAT_EQ(m_spTimeOfDay->GetDayTime(), 0.71875f);

    // Version 1: no owner-only flags; every field before the same.
    VArchive v1;
    // The fields follow the version in this order: date, target date, date mode, flow speed, a
    // flag, a float, the time of day and a count.
    v1 << int32_t(1) << uint32_t(4) << 0.5f << uint32_t(4) << 0.5f << int32_t(0) << 0.25f << true << 0.0f
       << int32_t(0) << int32_t(0);
    VArchive v1in(v1.GetBuffer());
    Day().OnSerialize(v1in);
    ASSERT_FALSE(v1in.IsFailed());
    EXPECT_EQ(Day().GetDay(), 4u);
    EXPECT_TRUE(Day().IsNight());
}

// The third case is a good record and gives day 8. The others differ from it in one value, so that
// value is what makes them fail: versions 0 and 3, times of day 4 and -1, a negative count, and a
// count of 1000 with no entries behind it.
TEST_F(DayManagerTest, BadRecordsChangeNothing)
{
    struct Case_s
    {
        int32_t iVersion;
        int32_t iTimeOfDay;
        int32_t iCount;
        bool bFails;
    };
    const Case_s CASES[] = {
        {0, 0, 0, true},  {3, 0, 0, true},  {2, 3, 0, false},   {2, 4, 0, true},
        {2, -1, 0, true}, {2, 0, -1, true}, {2, 0, 1000, true},
    };
    for (const Case_s& c : CASES)
    {
        // Puts the day back to 0 for every case, otherwise the 8 from the good record would still
        // stand when the next bad one is checked.
        Day().Init(true);
        VArchive rec;
        rec << c.iVersion << uint32_t(8) << 0.5f << uint32_t(8) << 0.5f << int32_t(0) << 0.25f << true << 0.0f
            << c.iTimeOfDay << c.iCount;
        VArchive in(rec.GetBuffer());
        VisLogCapture capture;
        Day().OnSerialize(in);
        EXPECT_EQ(in.IsFailed(), c.bFails) << c.iVersion << " " << c.iTimeOfDay << " " << c.iCount;
        EXPECT_EQ(Day().GetDay(), c.bFails ? 0u : 8u);
    }
    // A short record.
    Day().Init(true);
    // The record ends after the date. Day 8 could be read from it, yet the day stays 0, so values
    // must not be applied before the whole record has been read.
    VArchive rec;
    rec << int32_t(2) << uint32_t(8) << 0.5f;
    VArchive in(rec.GetBuffer());
    Day().OnSerialize(in);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(Day().GetDay(), 0u);
}
} // namespace

// A world's end leaves the next world the cycle of a fresh process: every setting a game changed
// goes back, member by member.
TEST_F(DayManagerTest, DeInitPutsEveryChangeBackAsAFreshProcessHasIt)
{
    Day().SetPaused(true);
    Day().SetDate(3, DayManager::TIME_OF_DAY_EVENING, false);
    Ticks(5);
    Day().SetTimeFlowSpeed(0.5f);
    Day().SetTimeOfDay(DayManager::TIME_OF_DAY_NOON);
    Day().SetVisualTimeOfDay(0.4f);
    Day().SetNight(true);
    ASSERT_TRUE(Day().IsStarted());
    Day().DeInit();

    // The expected values come from a newly built object and not from constants, so the test
    // follows any change of the defaults. A new setting needs its own change above and its own
    // comparison here.
    const DayManager fresh;
    EXPECT_FALSE(Day().IsStarted());
    EXPECT_EQ(fresh.GetPaused(), Day().GetPaused());
    EXPECT_EQ(fresh.GetDate(), Day().GetDate());
    EXPECT_EQ(fresh.GetTargetDate(), Day().GetTargetDate());
    EXPECT_EQ(fresh.GetDateMode(), Day().GetDateMode());
    EXPECT_EQ(fresh.GetTimeFlowSpeed(), Day().GetTimeFlowSpeed());
    EXPECT_EQ(fresh.IsTimeOfDaySetManually(), Day().IsTimeOfDaySetManually());
    EXPECT_EQ(fresh.GetVisualTarget(), Day().GetVisualTarget());
    EXPECT_EQ(fresh.GetTimeOfDay(), Day().GetTimeOfDay());
    EXPECT_EQ(fresh.IsNight(), Day().IsNight());
    EXPECT_EQ(nullptr, Day().GetNightShroudTargets());
    // Starts the manager again, so the DeInit in TearDown meets a started one as in the other
    // tests.
    Day().Init(true);
}
