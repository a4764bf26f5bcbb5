/*
 * Advances the date and the visual time of day from the simulation tick and derives the night
 * state from the latter. Tick checks the wall-clock hour, then runs StepDate and StepVisualTime,
 * which raises the threshold events, sets m_bNight and redraws the night shroud. Most setters just
 * store a target that a later tick moves toward. Init must run first, because it looks up the
 * event ids and registers the callbacks; DeInit undoes both the registration and the state.
 */
#include "environment/DayManager.h"

#include "entities/GameEntity.h"
#include "environment/NightShroud.h"
#include "framework/FrameworkEvents.h"
#include "grid/Location.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "os/Clock.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TorvaneBase
{
DayManager DayManager::ms_instance;

namespace
{
// Indexed by EventIndex_e: Init stores the id of name i in m_EventIDs[i], so the order here must
// match that enum.
const char* const EVENT_NAMES[] = {"OnDaybreak", "OnNightfall", "OnBeforeNightfall", "OnRealtimeHour"};

bool IsNightTime(float fTime)
{
    return fTime < DayManager::NIGHT_END || fTime > DayManager::NIGHT_START;
}
} // namespace

DayDate_s DayDate_s::AddDays(float fDays) const
{
    // Day 2 at 0.75 plus 0.5 days sums to 3.25, which becomes day 3 at 0.25. The negated test also
    // sends a NaN sum to day 0.
    const float fTotal = Total() + fDays;
    if (!(fTotal > 0.0f))
        return {};
    return FromDays(fTotal);
}

DayDate_s DayDate_s::FromDays(float fDays)
{
    // An infinite count has no day number; it counts as not positive.
    if (!(fDays > 0.0f) || !std::isfinite(fDays))
        return {};
    float fWhole = 0.0f;
    const float fFraction = std::modf(fDays, &fWhole);
    // The low 32 bits of the whole part; the float is exact, so is its remainder.
    const float fLow = std::fmod(fWhole, 4294967296.0f);
    // Converting a float beyond the uint32 range is undefined, so the whole part is reduced before
    // the cast: 4294967808 days becomes day 512.
    return {static_cast<uint32_t>(fLow), fFraction};
}

DayManager::DayManager() = default;
DayManager::~DayManager() = default;

void DayManager::Init(bool bDateFlows)
{
    Nimbral::EventDefinitionManager& events = Nimbral::EventDefinitionManager::Instance();
    for (int i = 0; i < EVENT_COUNT; ++i)
        m_EventIDs[i] = events.GetEventID(EVENT_NAMES[i], true);
    // No hour equals -1, so the next call stores the current one; passing false keeps the start of
    // a world from raising the event.
    m_iLastHour = -1;
    UpdateRealtimeHour(false);
    m_iMode = DATE_FLOWING;
    m_Date = {};
    m_fFlowSpeed = 1.0f / 60.0f;
    m_bManualVisualTime = true;
    // A time of day chosen before Init becomes the first target here. The visual time then moves
    // to it tick by tick instead of jumping.
    m_fVisualTarget = std::fmod(GetTimeOfDayFraction(m_eTimeOfDay), 1.0f);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    m_bDateFlows = bDateFlows;
    m_bStarted = true;
    // The framework starts the cycle from its world-loaded hook, after this world's scene-loaded
    // callback has fired: make the targets for the world now; later scene loads remake them.
    RecreateNightShroud();
}

void DayManager::DeInit()
{
    m_pShroudTargets.reset();
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    // The next world's cycle starts as in a fresh process: not paused, not night, no emitters.
    m_bStarted = false;
    m_bPaused = false;
    m_Date = {};
    m_TargetDate = {};
    m_iMode = DATE_FLOWING;
    m_fFlowSpeed = 1.0f / 60.0f;
    m_bManualVisualTime = false;
    m_fVisualTarget = 0.0f;
    m_eTimeOfDay = TIME_OF_DAY_MIDNIGHT;
    m_iGridDimension = 0;
    m_bNight = false;
    m_bDateFlows = true;
    m_iLastHour = -1;
    m_LightEmitters.clear();
}

void DayManager::SetDate(uint32_t iDay, int iTimeOfDay, bool bImmediate)
{
    // Only the target and the mode change here; StepDate moves the date. While the cycle is paused
    // or the date does not flow, the request stays pending.
    m_TargetDate = {iDay, GetTimeOfDayFraction(iTimeOfDay)};
    m_iMode = bImmediate ? DATE_JUMP : DATE_FAST_FORWARD;
}

void DayManager::SetTimeFlowSpeed(float fDaysPerSecond)
{
    // Written so that NaN stops the flow as well.
    m_fFlowSpeed = fDaysPerSecond > 0.0f ? fDaysPerSecond : 0.0f;
}

float DayManager::GetTimeOfDayFraction(int iTimeOfDay)
{
    return iTimeOfDay >= 0 && iTimeOfDay < TIME_OF_DAY_COUNT ? TIME_OF_DAY_TABLE[iTimeOfDay] : 0.0f;
}

float DayManager::GetVisualTimeOfDay() const
{
    const VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    return pTimeOfDay ? pTimeOfDay->GetDayTime() : 0.0f;
}

// The target wraps at a full day, so 1.25 is stored as 0.25. With bNow the next StepVisualTime
// finds the time already at its target and crosses no threshold; the night flag is then updated by
// that tick.
void DayManager::SetVisualTimeOfDay(float fFraction, bool bNow)
{
    m_bManualVisualTime = true;
    m_fVisualTarget = std::fmod(fFraction, 1.0f);
    if (bNow)
        if (VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler())
            pTimeOfDay->SetDayTime(m_fVisualTarget);
}

void DayManager::SetVisualTimeOfDay(TimeOfDay_e eTimeOfDay, bool bNow)
{
    // Scripts may pass any number; out of range is midnight, as for the date.
    if (eTimeOfDay < 0 || eTimeOfDay >= TIME_OF_DAY_COUNT)
        eTimeOfDay = TIME_OF_DAY_MIDNIGHT;
    m_eTimeOfDay = eTimeOfDay;
    SetVisualTimeOfDay(GetTimeOfDayFraction(eTimeOfDay), bNow);
}

void DayManager::IncVisualTimeOfDay(bool bNow)
{
    // The modulo wraps evening (3) back to midnight (0), so the index stays inside the table.
    const TimeOfDay_e eNext = static_cast<TimeOfDay_e>((m_eTimeOfDay + 1) % TIME_OF_DAY_COUNT);
    SetVisualTimeOfDay(eNext, bNow);
    char szText[64];
    std::snprintf(szText, sizeof(szText), "Changing time of day to %f", GetTimeOfDayFraction(eNext));
    Vision::Message.Print(0, 0, szText);
}

void DayManager::AddLightEmitter(GameEntity* pEntity, int iRadius, bool bOwnerOnly)
{
    if (!pEntity)
        return;
    LightEmitter_s emitter;
    emitter.m_pEntity = pEntity;
    emitter.m_iRadius = iRadius;
    emitter.m_bOwnerOnly = bOwnerOnly;
    m_LightEmitters.push_back(emitter);
}

bool DayManager::RemoveLightEmitter(const GameEntity* pEntity)
{
    const auto it = std::find_if(m_LightEmitters.begin(), m_LightEmitters.end(),
                                 [pEntity](const LightEmitter_s& e) { return e.m_pEntity.Get() == pEntity; });
    // A null argument could match a record whose entity is gone, so it is refused before the
    // erase.
    if (it == m_LightEmitters.end() || !pEntity)
        return false;
    m_LightEmitters.erase(it);
    return true;
}

void DayManager::DropDeadLightEmitters()
{
    std::erase_if(m_LightEmitters, [](const LightEmitter_s& e) { return !e.m_pEntity.IsValid(); });
}

void DayManager::RecreateNightShroud()
{
    m_pShroudTargets.reset();
    m_iGridDimension = Location::DIMENSION;
    m_pShroudTargets = std::make_unique<NightShroudTargets>(m_iGridDimension);
    // Redrawn at once rather than left to the next tick, which does nothing while the cycle is
    // paused.
    if (m_bNight)
        RenderNightShroud(*m_pShroudTargets, NightShroudTargets::PASS_LIGHTS);
}

void DayManager::UpdateNightShroud()
{
    // By day the records are left alone, so those of vanished entities stay in the list until a
    // night tick or a save drops them.
    if (!m_bNight)
        return;
    DropDeadLightEmitters();
    if (m_pShroudTargets)
        RenderNightShroud(*m_pShroudTargets, NightShroudTargets::PASS_LIGHTS);
}

void DayManager::UpdateRealtimeHour(bool bRaise)
{
    const int iHour = OS::GetLocalHour();
    if (iHour == m_iLastHour)
        return;
    // Stored before the event is raised, so a handler that calls back in does not raise it again
    // for the same hour. A call with bRaise false also uses up the change.
    m_iLastHour = iHour;
    if (bRaise)
        RaiseEvent(EVENT_REALTIME_HOUR);
}

void DayManager::RaiseEvent(int iEventIndex)
{
    GetFrameworkEventHandler().RaiseEvent(m_EventIDs[iEventIndex]);
}

void DayManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        Tick();
    else if (pData->m_pSender == &Vision::Callbacks.OnAfterSceneLoaded)
        RecreateNightShroud();
}

void DayManager::Tick()
{
    // A skipped tick skips the hour check too. An hour that changes during a pause is therefore
    // raised by the first tick afterwards, once, even if several hours went by.
    if (!m_bStarted || m_bPaused || !Vision::Renderer.GetRendererNode(0))
        return;
    UpdateRealtimeHour(true);
    if (m_bDateFlows)
        StepDate();
    StepVisualTime();
}

void DayManager::StepDate()
{
    const uint32_t iDayBefore = m_Date.m_iDay;
    if (m_iMode == DATE_JUMP)
    {
        m_Date = m_TargetDate;
        m_iMode = DATE_FLOWING;
    }
    else if (m_iMode == DATE_FAST_FORWARD)
    {
        const float fRemaining = m_Date.DaysUntil(m_TargetDate);
        // The remaining days also serve as a speed, so a distant target is approached by a
        // fortieth of the gap per tick: 10 days away gives a step of 0.25 days. When less than a
        // quarter day remains, the minimum speed takes over at 0.00625 days per tick, unless the
        // flow is faster.
        const float fSpeed = std::max({m_fFlowSpeed, FAST_FORWARD_MIN_SPEED, fRemaining});
        float fStep = fSpeed * TICK_SECONDS;
        // Never past the target; a target in the past is reached in one tick.
        if (fRemaining < fStep)
            fStep = fRemaining;
        m_Date = m_Date.AddDays(fStep);
        if (m_Date == m_TargetDate)
            m_iMode = DATE_FLOWING;
    }
    else
    {
        // At the default flow a tick adds 0.025 / 60, about 0.000417 days, so a day takes 2400
        // ticks.
        m_Date = m_Date.AddDays(m_fFlowSpeed * TICK_SECONDS);
    }
    // Compared once after the step, so a jump over many days, or back to an earlier one, triggers
    // a single callback.
    if (m_Date.m_iDay != iDayBefore)
        OnDayChanged.TriggerCallbacks();
}

void DayManager::StepVisualTime()
{
    VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    if (!pTimeOfDay)
        return;
    // Handlers of the events may replace the object; keep it alive for this tick.
    VSmartPtr<VTimeOfDay> spKeep = pTimeOfDay;
    const float fBefore = pTimeOfDay->GetDayTime();
    if (!m_bManualVisualTime)
    {
        // Here the visual time copies the date's fraction. The threshold events belong to the
        // manual branch and are not raised on this path.
        pTimeOfDay->SetDayTime(m_Date.m_fFraction);
    }
    else
    {
        const float fCurrent = pTimeOfDay->GetDayTime();
        // From 0.9 to a morning target of 0.28125 the difference is -0.61875, which becomes
        // 0.38125 after the wrap: about 153 ticks of at most 0.0025 each.
        float fDiff = m_fVisualTarget - fCurrent;
        if (std::fabs(fDiff) > VISUAL_SNAP)
        {
            // Only forward, through midnight when the target lies behind.
            if (fDiff < 0.0f)
                fDiff += 1.0f;
            const float fStep = std::min(fDiff, VISUAL_STEP);
            // One side of the test includes the threshold and the other does not, so a single pass
            // raises the events once even if a step lands exactly on it. With the threshold at
            // 0.73875, the step from 0.7375 to 0.74 raises them.
            if (fCurrent <= NIGHTFALL_THRESHOLD && fCurrent + fStep > NIGHTFALL_THRESHOLD)
            {
                // Set before the events so that their handlers already see night when they ask.
                m_bNight = true;
                RaiseEvent(EVENT_BEFORE_NIGHTFALL);
                RaiseEvent(EVENT_NIGHTFALL);
            }
            if (fCurrent <= DAYBREAK_THRESHOLD && fCurrent + fStep > DAYBREAK_THRESHOLD)
            {
                m_bNight = false;
                RaiseEvent(EVENT_DAYBREAK);
            }
            pTimeOfDay->SetDayTime(fCurrent + fStep);
        }
        else if (fDiff != 0.0f)
        {
            // The last bit is closed exactly, so later ticks find no difference and
            // OnTimeOfDayChanged stops firing.
            pTimeOfDay->SetDayTime(m_fVisualTarget);
        }
    }
    const float fAfter = pTimeOfDay->GetDayTime();
    // Derived from the resulting time, so the flag also follows a visual time that is driven by
    // the date.
    m_bNight = IsNightTime(fAfter);
    UpdateNightShroud();
    if (fAfter != fBefore)
        OnTimeOfDayChanged.TriggerCallbacks();
}

void DayManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << SAVE_VERSION << m_Date.m_iDay << m_Date.m_fFraction << m_TargetDate.m_iDay
           << m_TargetDate.m_fFraction << static_cast<int32_t>(m_iMode) << m_fFlowSpeed << m_bManualVisualTime
           << m_fVisualTarget << static_cast<int32_t>(m_eTimeOfDay);
        // Records of entities that are gone are not worth keeping.
        DropDeadLightEmitters();
        // Counted after the drop above, so the number matches the records that follow.
        ar << static_cast<int32_t>(m_LightEmitters.size());
        for (const LightEmitter_s& emitter : m_LightEmitters)
        {
            ar << static_cast<int32_t>(emitter.m_iRadius);
            ar.WriteObject(emitter.m_pEntity.Get());
            ar << emitter.m_bOwnerOnly;
        }
        return;
    }

    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1 || iVersion > SAVE_VERSION)
    {
        Vision::Error.Warning("DayManager::OnSerialize : Unknown day-cycle record version %d", iVersion);
        ar.Fail("unknown day-cycle record version");
        return;
    }
    // Everything is read into locals first, so a short record changes nothing.
    DayDate_s date, target;
    int32_t iMode = 0, iTimeOfDay = 0, iCount = 0;
    float fFlow = 0.0f, fVisualTarget = 0.0f;
    bool bManual = false;
    ar >> date.m_iDay >> date.m_fFraction >> target.m_iDay >> target.m_fFraction >> iMode >> fFlow >>
        bManual >> fVisualTarget >> iTimeOfDay >> iCount;
    if (ar.IsFailed())
        return;
    // Each emitter record takes at least one byte, so a count above the bytes left cannot be
    // genuine. Checking it here bounds the loop below.
    if (iTimeOfDay < 0 || iTimeOfDay >= TIME_OF_DAY_COUNT || iCount < 0 ||
        static_cast<size_t>(iCount) > ar.GetBytesLeft())
    {
        Vision::Error.Warning("DayManager::OnSerialize : Corrupt day-cycle record");
        ar.Fail("corrupt day-cycle record");
        return;
    }
    std::vector<LightEmitter_s> emitters;
    for (int32_t i = 0; i < iCount; ++i)
    {
        LightEmitter_s emitter;
        int32_t iRadius = 0;
        ar >> iRadius;
        GameEntity* pEntity = ar.ReadObject<GameEntity>();
        if (iVersion >= 2)
            ar >> emitter.m_bOwnerOnly;
        if (ar.IsFailed())
            return;
        emitter.m_iRadius = iRadius;
        emitter.m_pEntity = pEntity;
        // A record without an entity is still read in full, which keeps the archive at the start
        // of the next record, and is then left out.
        if (pEntity)
            emitters.push_back(emitter);
    }
    m_Date = date;
    m_TargetDate = target;
    m_iMode = iMode;
    // Goes through the setter so that a negative or NaN speed from the archive is stored as 0.
    SetTimeFlowSpeed(fFlow);
    m_bManualVisualTime = bManual;
    m_fVisualTarget = fVisualTarget;
    m_eTimeOfDay = static_cast<TimeOfDay_e>(iTimeOfDay);
    if (VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler())
    {
        // The record holds the visual target, not the current visual time, so a loaded game starts
        // at the target and raises no threshold events on the way.
        if (m_bManualVisualTime)
            pTimeOfDay->SetDayTime(m_fVisualTarget);
        m_bNight = IsNightTime(pTimeOfDay->GetDayTime());
    }
    m_LightEmitters = std::move(emitters);
}

int64_t DayManager::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Vision::Callbacks.OnAfterSceneLoaded ? 1000 : 0;
}
} // namespace TorvaneBase
