#include "vision/VisAnimControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Hears a control's events: (name of the hearer, event id) in the order they came.
struct Heard_s
{
    int m_iHearer;
    int m_iEvent;
    bool operator==(const Heard_s&) const = default;
};

class Hearer : public VisTypedEngineObject_cl
{
public:
    Hearer(int iName, std::vector<Heard_s>& log) : m_iName(iName), m_Log(log) {}
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        if (iID != VisAnimControl_cl::ANIM_EVENT_MESSAGE)
            return;
        m_Log.push_back({m_iName, static_cast<int>(iParamA)});
        if (m_OnEvent)
            m_OnEvent(static_cast<int>(iParamA));
    }
    std::function<void(int)> m_OnEvent;

private:
    int m_iName;
    std::vector<Heard_s>& m_Log;
};

VisAnimSequence_cl Sequence(float fLength)
{
    VisAnimSequence_cl sequence;
    sequence.m_fLength = fLength;
    return sequence;
}

// What a step from one time to another passes, worked out from the events as listed: forward
// (from, to], backward [to, from), in list order.
std::vector<int> Passed(const std::vector<std::pair<float, int>>& events, float fFrom, float fTo)
{
    std::vector<int> ids;
    for (const auto& [fTime, iID] : events)
        if (fTo >= fFrom ? (fTime > fFrom && fTime <= fTo) : (fTime >= fTo && fTime < fFrom))
            ids.push_back(iID);
    return ids;
}
} // namespace

// The events a step passes are found by a search over the kept sorted times: every step over a
// list that changes (added in any order, twice, removed, not a number) tells the same ids in
// the same order as a walk over the list, at the boundaries of each event too.
TEST(AnimControl, StepsTellTheEventsTheyPassInListOrderAsTheListChanges)
{
    const VisAnimSequence_cl sequence = Sequence(10.0f);
    VSmartPtr<VisAnimControl_cl> spControl = new VisAnimControl_cl(&sequence, 1.0f);
    std::vector<Heard_s> log;
    VSmartPtr<Hearer> spHearer = new Hearer(1, log);
    spControl->AddEventListener(spHearer);
    std::vector<std::pair<float, int>> events;
    const auto check = [&](const char* szWhen)
    {
        // Steps that start and end on, just before and just after every event, both ways.
        std::vector<float> times = {0.0f, 10.0f};
        for (const auto& [fTime, iID] : events)
            if (fTime == fTime)
                for (float f : {fTime, std::nextafter(fTime, -1.0f), std::nextafter(fTime, 11.0f)})
                    times.push_back(std::clamp(f, 0.0f, 10.0f));
        for (float fFrom : times)
            for (float fTo : times)
            {
                if (fFrom == fTo)
                    continue;
                spControl->SetSpeed(fTo > fFrom ? 1.0f : -1.0f);
                spControl->SetCurrentSequenceTime(fFrom);
                spControl->Play(false);
                log.clear();
                spControl->Advance(std::fabs(fTo - fFrom) * 1.0f);
                std::vector<int> heard;
                for (const Heard_s& h : log)
                    heard.push_back(h.m_iEvent);
                // The step lands where it was sent (no wrap within the sequence's length).
                const float fLanded = spControl->GetCurrentSequenceTime();
                ASSERT_EQ(heard, Passed(events, fFrom, fLanded)) << szWhen << ": " << fFrom << " -> " << fLanded;
            }
    };
    const auto add = [&](float fTime, int iID, bool bUnique)
    {
        spControl->AddEvent(fTime, iID, bUnique);
        if (!bUnique || std::find(events.begin(), events.end(), std::make_pair(fTime, iID)) == events.end())
            events.emplace_back(fTime, iID);
    };
    check("none");
    add(5.0f, 1, true);
    check("one");
    add(2.0f, 2, true);
    add(8.0f, 3, true);
    add(2.0f, 4, true);
    check("unsorted, two at one time");
    add(5.0f, 1, false);
    add(5.0f, 1, true);
    check("the same twice");
    add(std::numeric_limits<float>::quiet_NaN(), 5, true);
    add(0.0f, 6, true);
    add(10.0f, 7, true);
    check("at the ends, and not a number");
    spControl->RemoveEvent(5.0f, 1);
    std::erase(events, std::make_pair(5.0f, 1));
    check("removed");
    spControl->RemoveEvent(2.0f, 2);
    std::erase(events, std::make_pair(2.0f, 2));
    spControl->RemoveEvent(2.0f, 4);
    std::erase(events, std::make_pair(2.0f, 4));
    check("all at one time removed");
}

// A listener may let go of controls and make new ones while a step runs: the step still
// advances every control live at its start, in creation order, the one that told the event
// included (a looping control tells two passes in one step), and none made during it.
TEST(AnimControl, AStepAdvancesTheControlsLiveAtItsStartWhateverItsListenersDo)
{
    const VisAnimSequence_cl sequence = Sequence(1.0f);
    std::vector<Heard_s> log;
    std::vector<VSmartPtr<VisAnimControl_cl>> controls;
    std::vector<VSmartPtr<Hearer>> hearers;
    for (int i = 0; i < 4; ++i)
    {
        controls.emplace_back(new VisAnimControl_cl(&sequence, 1.0f));
        hearers.emplace_back(new Hearer(i, log));
        controls.back()->AddEvent(0.5f, 10 + i, true);
        controls.back()->AddEvent(0.1f, 20 + i, true);
        controls.back()->AddEventListener(hearers.back());
        controls.back()->SetLooped(true);
        controls.back()->Play(true);
    }
    // Control 0 stays quiet on the first step; control 1 lets go of itself, of control 2 (after
    // it) and of control 0 (before it), and makes a new control that would tell an event at once.
    controls[0]->SetCurrentSequenceTime(0.6f);
    controls[1]->SetCurrentSequenceTime(0.45f);
    controls[2]->SetCurrentSequenceTime(0.45f);
    controls[3]->SetCurrentSequenceTime(0.95f); // wraps: tells 0.1 of the next pass
    VSmartPtr<VisAnimControl_cl> spMade;
    hearers[1]->m_OnEvent = [&](int)
    {
        controls[0] = nullptr;
        controls[1] = nullptr;
        controls[2] = nullptr;
        spMade = new VisAnimControl_cl(&sequence, 1.0f);
        spMade->AddEvent(0.05f, 99, true);
        spMade->AddEventListener(hearers[0]);
        spMade->Play(true);
    };
    VisAnimControl_cl::AdvanceAll(0.2f);
    EXPECT_EQ(log, (std::vector<Heard_s>{{1, 11}, {2, 12}, {3, 23}}));
    // The let-go controls are gone after the step; the made one waits for the next.
    EXPECT_EQ(spMade->GetCurrentSequenceTime(), 0.0f);
    EXPECT_NEAR(controls[3]->GetCurrentSequenceTime(), 0.15f, 1e-5f);
    hearers[1]->m_OnEvent = nullptr;
    log.clear();
    VisAnimControl_cl::AdvanceAll(0.1f);
    EXPECT_EQ(log, (std::vector<Heard_s>{{0, 99}}));
}

// A looping control whose listener lets go of it between the end of one pass and the start of
// the next still tells both passes' events in the step.
TEST(AnimControl, ALoopingControlLetGoOfAtTheEndOfAPassFinishesItsStep)
{
    const VisAnimSequence_cl sequence = Sequence(1.0f);
    std::vector<Heard_s> log;
    VSmartPtr<Hearer> spHearer = new Hearer(0, log);
    VSmartPtr<VisAnimControl_cl> spControl = new VisAnimControl_cl(&sequence, 1.0f);
    spControl->AddEvent(0.95f, 1, true);
    spControl->AddEvent(0.05f, 2, true);
    spControl->AddEventListener(spHearer);
    spControl->SetLooped(true);
    spControl->Play(true);
    spControl->SetCurrentSequenceTime(0.9f);
    spHearer->m_OnEvent = [&](int iEvent)
    {
        if (iEvent == 1)
            spControl = nullptr;
    };
    VisAnimControl_cl::AdvanceAll(0.2f);
    EXPECT_EQ(log, (std::vector<Heard_s>{{0, 1}, {0, 2}}));
}
