#pragma once
// One event of a map's scenario: progress functions written in the scenario script, an actions
// function run when the progress first reaches 1, the callbacks that make it re-evaluate, an
// optional timer and day condition, and, for objectives, what the HUD shows of it.
//
// Event record (map data, version v from 0 to 8; little-endian, counts and lengths bounded by
// the bytes that remain):
//   int32 v
//   v >= 7: string name; uint32 function count + strings (one condition each); string actions
//   v <  7: uint32 length + bytes: one condition's function; uint32 length + bytes: actions;
//           each at most 255 bytes (a longer name refuses the record)
//   int32 callback count + int32 ids
//   bool objective; when set: uint32 length + bytes description; [v >= 4: uint32 length + bytes
//     image]; active [v >= 3: bool, else false]; kind [v >= 5: int32, else 2]; shown [v >= 6:
//     bool, else kind == 0]
//   [v >= 1: int32 objective id] [v >= 2: float timer] [v >= 7: uint32 day, int32 day mode]
//   [v >= 8: bool ratio display, bool countdown display]
// State record (save games): int32 version (2); bool fired; bool active; bool visible; uint32
// last evaluated tick; int32 fire tick; [v >= 2: float remaining; float progress; uint32
// condition count, then per condition float current, float target, float ratio]. A version of 0
// or below reads nothing more. Version 1 leaves the countdown and the progress as they were, as
// the evaluation of every event after such a load sets them; from version 2 a loaded game goes
// on counting where the saved one stood, so timed events are judged on the ticks of the game
// played straight. Condition values are read only when the count matches the map's.

#include "vision/VArchive.h"
#include "vision/VRefCounter.h"

#include <cstdint>
#include <string>
#include <vector>

class VScriptInstance;

namespace TorvaneBase
{
class ScenarioEvent : public VRefCounter
{
public:
    static constexpr int32_t STATE_VERSION = 2;
    static constexpr int32_t NEWEST_RECORD_VERSION = 8;
    // Names in records before version 7 are read into a 256-byte buffer by older tools.
    static constexpr uint32_t MAX_OLD_NAME_LENGTH = 255;
    // A tick's share of a second, taken off a timed event's remaining time every tick.
    static constexpr float TICK_SECONDS = 0.025f;

    enum Kind_e : int32_t
    {
        KIND_WIN = 0,
        KIND_LOSE = 1,
        KIND_NONE = 2,
    };
    enum DayMode_e : int32_t
    {
        DAY_BEFORE = 0,
        DAY_UNTIL = 1,
        DAY_ON = 2,
        DAY_FROM = 3,
        DAY_AFTER = 4,
        DAY_ALWAYS = 5,
    };

    struct Condition
    {
        std::string m_sFunction;
        float m_fCurrent = 0.0f;
        float m_fTarget = 1.0f;
        float m_fRatio = 0.0f;
    };

    ScenarioEvent() = default;
    // Clears the event's global script functions (its conditions', then its actions').
    ~ScenarioEvent() override;

    // Reads one event record; false (the archive failed, with a warning) for a bad record.
    bool ReadRecord(VArchive& ar);

    void Evaluate(VScriptInstance* pScript);
    float GetProgress(VScriptInstance* pScript);
    void RunActions(VScriptInstance* pScript);
    bool CheckDayCondition() const;
    bool CheckDayCondition(uint32_t iCurrentDay) const;
    void UpdateTimer(VScriptInstance* pScript);
    void SerializeState(VArchive& ar);

    // Whether a name may be cleared as a global: a Lua identifier that is not a keyword.
    static bool IsLuaIdentifier(const std::string& sName);

    std::string m_sName;
    std::vector<Condition> m_Conditions;
    std::string m_sActions;
    float m_fProgress = 0.0f;
    int32_t m_iFireTick = 0;
    bool m_bFired = false;
    bool m_bObjective = false;
    bool m_bActive = true;
    bool m_bShown = false;
    bool m_bRatioDisplay = false;
    bool m_bCountdownDisplay = false;
    bool m_bVisible = false;
    uint32_t m_iLastEvaluatedTick = 0;
    std::string m_sDescription;
    std::string m_sImage;
    int32_t m_iKind = KIND_NONE;
    std::vector<int32_t> m_CallbackIDs;
    int32_t m_iObjectiveID = -1;
    float m_fTimer = -1.0f;
    float m_fRemaining = 0.0f;
    uint32_t m_iDay = 0;
    int32_t m_iDayMode = DAY_ALWAYS;
};
} // namespace TorvaneBase
