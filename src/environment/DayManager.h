#pragma once
// The day cycle. Two clocks that do not follow each other by default:
//  - the date: a day counter and a fraction of the day, moved every simulation tick (one day is
//    60 s of simulation at the default flow), paused with the game, and sent to a target date at
//    once or by fast-forward. It is game state: scenarios count days on it and saves hold it.
//  - the visual time of day: the renderer's time-of-day object, which the sun, the moon and the
//    night shroud follow. Scripts choose a time and the visual time moves forward toward it at
//    0.0025 of a day per tick (through midnight if need be), raising "OnBeforeNightfall",
//    "OnNightfall" and "OnDaybreak" as it crosses their thresholds.
// Date arithmetic is single precision and summed as day + fraction in one float, so every
// machine steps the same way. Main thread only; the clocks move only inside simulation ticks.

#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <memory>
#include <vector>

class VArchive;

namespace TorvaneBase
{
class GameEntity;
struct NightShroudTargets;

// A date: whole days and the fraction of the current day.
struct DayDate_s
{
    uint32_t m_iDay = 0;
    float m_fFraction = 0.0f;

    // The date as one float, day + fraction.
    float Total() const { return static_cast<float>(m_iDay) + m_fFraction; }
    // other - this, each taken as a float first.
    float DaysUntil(const DayDate_s& other) const { return other.Total() - Total(); }
    // Not above 0 gives day 0, fraction 0.
    DayDate_s AddDays(float fDays) const;
    // The whole part (low 32 bits) and the fractional part of a positive day count.
    static DayDate_s FromDays(float fDays);
    bool operator==(const DayDate_s&) const = default;
};

// An entity that lights the night shroud around it. Held weakly: an entity that leaves the game
// takes its light with it instead of leaving a dangling record.
struct LightEmitter_s
{
    VWeakPtr<GameEntity> m_pEntity;
    int m_iRadius = 0;
    // Lights the shroud only for the player owning the entity's estate.
    bool m_bOwnerOnly = false;
};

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

    // Event thresholds, just past evening and just before morning, so that moving between the
    // daytime settings raises nothing.
    static constexpr float NIGHTFALL_THRESHOLD = 0.71875f + 0.02f;
    static constexpr float DAYBREAK_THRESHOLD = 0.28125f - 0.02f;
    static constexpr float TICK_SECONDS = 0.025f;
    static constexpr float DAY_LENGTH = 60.0f;
    // Fast-forward never crawls: at least a quarter day per second.
    static constexpr float FAST_FORWARD_MIN_SPEED = 0.25f;
    // The visual time moves at most 0.1 day per second, so a change of light is seen as a
    // passage of time, not a jump.
    static constexpr float VISUAL_STEP = 0.0025f;
    static constexpr float VISUAL_SNAP = 0.001f;
    static constexpr float NIGHT_START = 0.85f;
    static constexpr float NIGHT_END = 0.15f;
    // Save record: version 2 added the owner-only flag of the light emitters.
    static constexpr int32_t SAVE_VERSION = 2;

    enum DateMode_e
    {
        DATE_FLOWING = 0,
        DATE_JUMP = 1,
        DATE_FAST_FORWARD = 2
    };

    static DayManager ms_instance;

    DayManager();
    ~DayManager() override;

    // Fired in a tick whose date step changed the day / moved the visual time of day.
    VisCallback_cl OnDayChanged;
    VisCallback_cl OnTimeOfDayChanged;

    // Per world. bDateFlows: the date advances (false in the reduced mode). Looks up the event
    // ids, reads the wall-clock hour, resets the date and flow, and joins the simulation tick and
    // the engine's scene-loaded callback.
    void Init(bool bDateFlows);
    // Frees the night-shroud targets, leaves both callbacks and puts the cycle back as a fresh
    // process has it (not paused, by day, no light emitters).
    void DeInit();
    bool IsStarted() const { return m_bStarted; }

    bool GetPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }

    // The target date (day, fixed time of day), reached on the next tick (bImmediate) or by
    // fast-forward. A time of day outside 0..3 counts as midnight.
    void SetDate(uint32_t iDay, int iTimeOfDay, bool bImmediate);
    // Days per second; not above 0 stores 0 (the date stops; fast-forward still moves it).
    void SetTimeFlowSpeed(float fDaysPerSecond);
    float GetTimeFlowSpeed() const { return m_fFlowSpeed; }
    uint32_t GetDay() const { return m_Date.m_iDay; }
    float GetRealTimeOfDay() const { return m_Date.m_fFraction; }
    const DayDate_s& GetDate() const { return m_Date; }
    const DayDate_s& GetTargetDate() const { return m_TargetDate; }
    int GetDateMode() const { return m_iMode; }
    float GetDayInSeconds() const { return m_Date.Total() * DAY_LENGTH; }
    // Always 60 s: the flow speed changes how fast days pass, not how long one is.
    static float GetDayLength() { return DAY_LENGTH; }

    TimeOfDay_e GetTimeOfDay() const { return m_eTimeOfDay; }
    void SetTimeOfDay(TimeOfDay_e eTimeOfDay) { m_eTimeOfDay = eTimeOfDay; }
    // The fraction of a day that a fixed time of day stands for; 0 for a value out of range.
    static float GetTimeOfDayFraction(int iTimeOfDay);

    // The renderer's time-of-day object's day time; 0 without one.
    float GetVisualTimeOfDay() const;
    // Manual visual time on; the visual target = the fraction modulo 1. With bNow the renderer's
    // object takes it at once (no events).
    void SetVisualTimeOfDay(float fFraction, bool bNow = false);
    // Stores the time of day as the index, then as above with its fraction.
    void SetVisualTimeOfDay(TimeOfDay_e eTimeOfDay, bool bNow);
    // Moves the index to the next time of day and sets it; shows the change on screen.
    void IncVisualTimeOfDay(bool bNow);
    float GetVisualTarget() const { return m_fVisualTarget; }
    bool IsTimeOfDaySetManually() const { return m_bManualVisualTime; }
    void SetTimeOfDayManually(bool bManual) { m_bManualVisualTime = bManual; }
    // The framework's names for the manual flag.
    bool IsVisualTimeSet() const { return m_bManualVisualTime; }
    void SetVisualTimeSet(bool bSet) { m_bManualVisualTime = bSet; }

    // Kept by the ticks as the visual time passes nightfall and daybreak; set directly only where
    // no tick runs (tests).
    bool IsNight() const { return m_bNight; }
    void SetNight(bool bNight) { m_bNight = bNight; }

    // Light emitters: several records may name one entity. Remove takes the first of them,
    // keeping the others in order.
    void AddLightEmitter(GameEntity* pEntity, int iRadius, bool bOwnerOnly = false);
    bool RemoveLightEmitter(const GameEntity* pEntity);
    // Drops the records whose entity is gone; the night tick does so before reading them.
    void DropDeadLightEmitters();
    const std::vector<LightEmitter_s>& GetLightEmitters() const { return m_LightEmitters; }

    NightShroudTargets* GetNightShroudTargets() const { return m_pShroudTargets.get(); }
    // Recreates the night-shroud targets for the current grid size (on scene load).
    void RecreateNightShroud();
    // At night, redraws the shroud's light pass.
    void UpdateNightShroud();

    // "OnRealtimeHour" when the local hour changed. It follows each machine's own clock, so it
    // is for presentation only: handlers must not change game state.
    void UpdateRealtimeHour(bool bRaise);

    // The save record, both directions: int32 version (2), uint32 day, float fraction, uint32
    // target day, float target fraction, int32 mode, float flow speed, bool manual visual time,
    // float visual target, int32 time-of-day index, int32 light-emitter count n, then n records
    // of int32 radius, the entity as an object reference, and (from version 2) bool owner only.
    // Version 1 records load with owner only false. A record that is short, of another version,
    // or has an index outside 0..3 or a count that cannot fit fails the archive and changes
    // nothing; emitters whose entity is gone are neither written nor kept.
    void OnSerialize(VArchive& ar);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // After the terrain manager (key 0) has sized the grid on scene load.
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

    // One simulation tick of the cycle (the callback's work), for the framework and for tests.
    void Tick();

private:
    void StepDate();
    void StepVisualTime();
    void RaiseEvent(int iEventIndex);

    enum EventIndex_e
    {
        EVENT_DAYBREAK,
        EVENT_NIGHTFALL,
        EVENT_BEFORE_NIGHTFALL,
        EVENT_REALTIME_HOUR,
        EVENT_COUNT
    };

    bool m_bStarted = false;
    bool m_bPaused = false;
    DayDate_s m_Date;
    DayDate_s m_TargetDate;
    int m_iMode = DATE_FLOWING;
    float m_fFlowSpeed = 1.0f / 60.0f;
    bool m_bManualVisualTime = false;
    float m_fVisualTarget = 0.0f;
    TimeOfDay_e m_eTimeOfDay = TIME_OF_DAY_MIDNIGHT;
    int m_iGridDimension = 0;
    bool m_bNight = false;
    std::unique_ptr<NightShroudTargets> m_pShroudTargets;
    bool m_bDateFlows = true;
    int m_EventIDs[EVENT_COUNT] = {-1, -1, -1, -1};
    int m_iLastHour = -1;
    std::vector<LightEmitter_s> m_LightEmitters;
};
} // namespace TorvaneBase
