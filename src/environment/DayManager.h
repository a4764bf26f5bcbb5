#pragma once
// The day cycle: the date and the visual time of day, night and daybreak events, and the pause
// flag that also stops the players' per-tick work. So far the flags and times the framework
// reads and writes; the cycle itself arrives with the day-cycle issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class DayManager : public IVisCallbackHandler_cl
{
public:
    // The fixed times of day a scenario or script may choose; the table binds each to a
    // fraction of the day.
    enum TimeOfDay_e
    {
        TIME_OF_DAY_MIDNIGHT,
        TIME_OF_DAY_MORNING,
        TIME_OF_DAY_NOON,
        TIME_OF_DAY_EVENING,
        TIME_OF_DAY_COUNT
    };
    static constexpr float TIME_OF_DAY_TABLE[TIME_OF_DAY_COUNT] = {0.0f, 0.28125f, 0.5f, 0.71875f};

    static DayManager ms_instance;

    // Fired in a tick whose date step changed the day / moved the visual time of day.
    VisCallback_cl OnDayChanged;
    VisCallback_cl OnTimeOfDayChanged;

    // Per world. bDateFlows: the date advances (false in the reduced mode). Joins the
    // framework's simulation tick and the engine's scene-loaded callback.
    void Init(bool bDateFlows);
    // Leaves both callbacks.
    void DeInit();
    bool IsStarted() const { return m_bStarted; }

    bool GetPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }

    TimeOfDay_e GetTimeOfDay() const { return m_eTimeOfDay; }
    void SetTimeOfDay(TimeOfDay_e eTimeOfDay) { m_eTimeOfDay = eTimeOfDay; }
    // The fraction of a day that a fixed time of day stands for; 0 for a value out of range.
    static float GetTimeOfDayFraction(int iTimeOfDay);

    // The visual time, a fraction of a day, and whether it was set by hand rather than
    // following the date.
    float GetVisualTimeOfDay() const { return m_fVisualTime; }
    void SetVisualTimeOfDay(float fFraction) { m_fVisualTime = fFraction; }
    bool IsVisualTimeSet() const { return m_bVisualTimeSet; }
    void SetVisualTimeSet(bool bSet) { m_bVisualTimeSet = bSet; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
    // After the terrain manager (key 0) has sized the grid on scene load.
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

private:
    TimeOfDay_e m_eTimeOfDay = TIME_OF_DAY_MIDNIGHT;
    float m_fVisualTime = 0.0f;
    bool m_bStarted = false;
    bool m_bPaused = false;
    bool m_bDateFlows = true;
    bool m_bVisualTimeSet = false;
};
} // namespace TorvaneBase
