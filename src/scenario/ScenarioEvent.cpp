/*
 * Decides when a map event comes true and runs its script actions once. ReadRecord fills an event
 * from map data. Evaluate, called directly or by UpdateTimer when a countdown runs out, gets the
 * mean of the condition ratios from GetProgress and calls RunActions the first time it reaches 1.
 * The fired flag, last evaluated tick and remaining time link one call to the next, and
 * SerializeState saves them. Script functions are found by name, lent from the map's globals when
 * the script lacks them.
 */
#include "scenario/ScenarioEvent.h"

#include "framework/GameFramework.h"
#include "nimbral/SimulationManager.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioDay.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace TorvaneBase
{
namespace
{
const char* const SIG_GET_PROGRESS = "TorvaneBase::ScenarioEvent::GetProgress";
const char* const SIG_RUN_ACTIONS = "TorvaneBase::ScenarioEvent::RunActions";
const char* const SIG_UPDATE_TIMER =
    "void __thiscall TorvaneBase::ScenarioEvent::UpdateTimer(class VScriptInstance *)";

// A length-prefixed name of an old record: refused beyond 255 bytes or the bytes left.
bool ReadOldName(VArchive& ar, std::string& sName)
{
    uint32_t length = 0;
    ar >> length;
    if (ar.IsFailed())
        return false;
    // Checked before the buffer is made, so a corrupt length can't claim memory: 255 passes if
    // that many bytes remain, 256 is refused.
    if (length > ScenarioEvent::MAX_OLD_NAME_LENGTH || length > ar.GetBytesLeft())
    {
        ar.Fail("scenario event name longer than 255 bytes or than the data left");
        return false;
    }
    std::string text(length, '\0');
    for (char& c : text)
    {
        uint8_t byte = 0;
        ar >> byte;
        c = static_cast<char>(byte);
    }
    sName = text.substr(0, text.find('\0'));
    return !ar.IsFailed();
}

// A length-prefixed text (description, image), bounded by the bytes left.
bool ReadText(VArchive& ar, std::string& sText)
{
    uint32_t length = 0;
    ar >> length;
    if (ar.IsFailed() || length > ar.GetBytesLeft())
    {
        ar.Fail("scenario text longer than the data left");
        return false;
    }
    std::string text(length, '\0');
    for (char& c : text)
    {
        uint8_t byte = 0;
        ar >> byte;
        c = static_cast<char>(byte);
    }
    sText = text.substr(0, text.find('\0'));
    return !ar.IsFailed();
}

// The map's script text defines its functions as globals; the scenario script calls only its
// own by plain name, so a global of that name is lent to the script the first time it is wanted.
void LendGlobalFunction(VScriptInstance* pScript, const std::string& sName)
{
    if (!pScript || sName.empty() || pScript->HasFunction(sName.c_str()) ||
        !ScenarioEvent::IsLuaIdentifier(sName))
        return;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return;
    const int top = lua_gettop(L);
    pScript->PushEnvironment(L);
    lua_getfield(L, LUA_GLOBALSINDEX, sName.c_str());
    // The environment sits at top + 1 with the global's value above it, and lua_setfield pops that
    // value. A missing global is nil, so nothing is stored.
    if (lua_istable(L, top + 1) && lua_isfunction(L, -1))
        lua_setfield(L, top + 1, sName.c_str());
    lua_settop(L, top);
}

void ClearGlobal(const std::string& sName)
{
    // Passed over without a warning; ScenarioManager::ReadChunk relies on this when it empties the
    // names of a damaged chunk's events.
    if (sName.empty())
        return;
    // Names come from the map: only a plain identifier is cleared, through the API, never as
    // source text.
    if (!ScenarioEvent::IsLuaIdentifier(sName))
    {
        Vision::Error.Warning("ScenarioEvent : '%s' is not a script function name; it is left alone",
                              sName.c_str());
        return;
    }
    // Only what a scenario text made: a name of the game's own ("print") stays.
    Scenario::ClearMadeGlobal(sName.c_str());
}
} // namespace

// Runs when the last reference goes, so an event that must not touch the globals needs its
// conditions and actions name emptied first.
ScenarioEvent::~ScenarioEvent()
{
    for (const Condition& condition : m_Conditions)
        ClearGlobal(condition.m_sFunction);
    ClearGlobal(m_sActions);
}

// "win_2" passes; "2win", "a.b" and "end" don't. The casts matter because the ctype functions are
// undefined for negative char values.
bool ScenarioEvent::IsLuaIdentifier(const std::string& sName)
{
    static const std::array<const char*, 21> KEYWORDS = {
        "and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
        "local", "nil",   "not", "or",   "repeat", "return", "then",  "true", "until",    "while"};
    if (sName.empty() || std::isdigit(static_cast<unsigned char>(sName[0])))
        return false;
    for (char c : sName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return std::none_of(KEYWORDS.begin(), KEYWORDS.end(), [&sName](const char* k) { return sName == k; });
}

// Reads fields in stream order; one that the version lacks keeps its default. Conditions and
// callback ids are appended, so the event should be a fresh one. After a failure it still holds
// the names read so far.
bool ScenarioEvent::ReadRecord(VArchive& ar)
{
    int32_t version = 0;
    ar >> version;
    if (version >= 7)
    {
        m_sName = ar.ReadStringBinary();
        const uint32_t functions = ar.ReadCount(4);
        for (uint32_t i = 0; i < functions && !ar.IsFailed(); ++i)
            m_Conditions.push_back({std::string(ar.ReadStringBinary()), 0.0f, 1.0f, 0.0f});
        m_sActions = ar.ReadStringBinary();
    }
    else
    {
        Condition condition;
        if (!ReadOldName(ar, condition.m_sFunction) || !ReadOldName(ar, m_sActions))
            return false;
        m_Conditions.push_back(condition);
    }
    int32_t callbacks = 0;
    ar >> callbacks;
    // An id takes four bytes, so 40 bytes left allow at most 10 ids. Dividing avoids the overflow
    // that multiplying the count could bring.
    if (callbacks < 0 || static_cast<size_t>(callbacks) > ar.GetBytesLeft() / 4)
    {
        ar.Fail("scenario event with more callbacks than the data holds");
        return false;
    }
    for (int32_t i = 0; i < callbacks && !ar.IsFailed(); ++i)
    {
        int32_t id = 0;
        ar >> id;
        m_CallbackIDs.push_back(id);
    }
    ar >> m_bObjective;
    if (m_bObjective)
    {
        if (!ReadText(ar, m_sDescription))
            return false;
        if (version >= 4 && !ReadText(ar, m_sImage))
            return false;
        // Objectives before version 3 start inactive, unlike the member's default, and Evaluate
        // ignores them until the flag is set.
        m_bActive = false;
        if (version >= 3)
            ar >> m_bActive;
        if (version >= 5)
            ar >> m_iKind;
        // Kinds are read from version 5 on, so a version 5 win objective is shown, while one of
        // version 4 still has KIND_NONE and is not.
        if (version >= 6)
            ar >> m_bShown;
        else
            m_bShown = m_iKind == KIND_WIN;
    }
    if (version >= 1)
        ar >> m_iObjectiveID;
    if (version >= 2)
        ar >> m_fTimer;
    if (version >= 7)
        ar >> m_iDay >> m_iDayMode;
    if (version >= 8)
        ar >> m_bRatioDisplay >> m_bCountdownDisplay;
    return !ar.IsFailed();
}

bool ScenarioEvent::CheckDayCondition() const
{
    return CheckDayCondition(ScenarioDay::GetCurrentDay());
}

// With m_iDay 5, DAY_BEFORE holds through day 4, DAY_UNTIL through day 5, DAY_FROM from day 5 and
// DAY_AFTER from day 6.
bool ScenarioEvent::CheckDayCondition(uint32_t iCurrentDay) const
{
    switch (m_iDayMode)
    {
    case DAY_BEFORE:
        return iCurrentDay < m_iDay;
    case DAY_UNTIL:
        return iCurrentDay <= m_iDay;
    case DAY_ON:
        return iCurrentDay == m_iDay;
    case DAY_FROM:
        return iCurrentDay >= m_iDay;
    case DAY_AFTER:
        return iCurrentDay > m_iDay;
    case DAY_ALWAYS:
        return true;
    // A mode outside the enum never holds, so such an event stays at progress 0 and doesn't fire.
    default:
        return false;
    }
}

float ScenarioEvent::GetProgress(VScriptInstance* pScript)
{
    m_fProgress = 0.0f;
    if (!pScript)
    {
        Vision::Error.Warning(
            "%s: No script instance found. Progress for the scenario event cannot be calculated: %s",
            SIG_GET_PROGRESS, m_sName.c_str());
        return 0.0f;
    }
    if (!CheckDayCondition())
        return 0.0f;
    if (m_Conditions.empty())
    {
        m_fProgress = 1.0f;
        return m_fProgress;
    }
    float sum = 0.0f;
    for (Condition& condition : m_Conditions)
    {
        float current = 0.0f;
        float target = 0.0f;
        LendGlobalFunction(pScript, condition.m_sFunction);
        if (!pScript->CallFunction(condition.m_sFunction.c_str(), "*>ff", &current, &target))
        {
            Vision::Error.Warning("%s: Error running the scenario function: %s", SIG_GET_PROGRESS,
                                  condition.m_sFunction.c_str());
            // Later conditions keep their old values but still count in the divisor: two met
            // conditions and a failed third give 2/3, so the event doesn't fire.
            break;
        }
        condition.m_fCurrent = current;
        condition.m_fTarget = target;
        // A target of 0 counts as met and is never divided by. Otherwise 3 of 4 gives 0.75, and 6
        // of 4 is capped at 1 so it can't make up for another condition.
        if (target == 0.0f)
            condition.m_fRatio = 1.0f;
        else if (current == 0.0f)
            condition.m_fRatio = 0.0f;
        else
            condition.m_fRatio = std::clamp(current / target, 0.0f, 1.0f);
        sum += condition.m_fRatio;
    }
    m_fProgress = std::clamp(sum / static_cast<float>(m_Conditions.size()), 0.0f, 1.0f);
    return m_fProgress;
}

void ScenarioEvent::RunActions(VScriptInstance* pScript)
{
    if (!pScript)
    {
        Vision::Error.Warning("%s: No script instance found. Cannot run the scenario actions %s",
                              SIG_RUN_ACTIONS, m_sActions.c_str());
        return;
    }
    LendGlobalFunction(pScript, m_sActions);
    // A failure is only reported; Evaluate marks the event fired all the same, so the actions
    // aren't tried again.
    if (!pScript->CallFunction(m_sActions.c_str(), "*"))
        Vision::Error.Warning("%s: Error running the scenario function: %s", SIG_RUN_ACTIONS,
                              m_sActions.c_str());
}

void ScenarioEvent::Evaluate(VScriptInstance* pScript)
{
    // A plain event is done once fired. A fired objective is still evaluated, so its progress can
    // change, but its actions don't run again.
    if (!m_bActive || (m_bFired && !m_bObjective))
        return;
    const uint32_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // Several calls in one tick cost one evaluation. The tick is stored before any script runs, so
    // a nested call in that tick can't run the functions again.
    if (tick != m_iLastEvaluatedTick)
    {
        m_iLastEvaluatedTick = tick;
        if (GetProgress(pScript) >= 1.0f)
        {
            if (!m_bFired)
                RunActions(pScript);
            m_bFired = true;
            m_iFireTick = static_cast<int32_t>(tick);
        }
    }
    // Set even when this tick was already evaluated, so an evaluation from elsewhere also restarts
    // the countdown.
    m_fRemaining = m_fTimer;
}

void ScenarioEvent::UpdateTimer(VScriptInstance* pScript)
{
    GameFramework::CheckSimulationTick(SIG_UPDATE_TIMER);
    if (!m_bActive || m_fTimer <= 0.0f)
        return;
    // A timer of 1 second lasts about 40 ticks. The remaining time of a new event is 0, so unless
    // it was evaluated before, its first timer tick evaluates it and sets the full countdown.
    m_fRemaining -= TICK_SECONDS;
    if (m_fRemaining <= 0.0f)
        Evaluate(pScript);
}

// The state holds no function names, so the map record must be read first. Both branches must keep
// the same field order.
void ScenarioEvent::SerializeState(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0)
            return;
        ar >> m_bFired >> m_bActive >> m_bVisible >> m_iLastEvaluatedTick >> m_iFireTick;
        if (version < 2)
            return;
        ar >> m_fRemaining >> m_fProgress;
        // Three floats a condition.
        const uint32_t conditions = ar.ReadCount(12);
        for (uint32_t i = 0; i < conditions && !ar.IsFailed(); ++i)
        {
            Condition values;
            ar >> values.m_fCurrent >> values.m_fTarget >> values.m_fRatio;
            // With another count the values are still read, to keep the archive in step for what
            // follows, then dropped.
            if (conditions == m_Conditions.size())
            {
                m_Conditions[i].m_fCurrent = values.m_fCurrent;
                m_Conditions[i].m_fTarget = values.m_fTarget;
                m_Conditions[i].m_fRatio = values.m_fRatio;
            }
        }
    }
    else
    {
        ar << STATE_VERSION << m_bFired << m_bActive << m_bVisible << m_iLastEvaluatedTick << m_iFireTick;
        ar << m_fRemaining << m_fProgress;
        ar.WriteCount(static_cast<uint32_t>(m_Conditions.size()));
        for (const Condition& condition : m_Conditions)
            ar << condition.m_fCurrent << condition.m_fTarget << condition.m_fRatio;
    }
}
} // namespace TorvaneBase
