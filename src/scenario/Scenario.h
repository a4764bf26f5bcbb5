#pragma once
// The per-game scenario: owns the scenario script instance, files the map's events into lists,
// evaluates them on simulation ticks and ends the game through the script's "WinGame" and
// "LoseGame". It lives in the save-game data (Serialize) and is made by the scenario manager.
//
// Per tick, in this order: every event's timer; every event when the all-events callback is
// pending (day changes, activations, the first tick) or a tick was skipped; the events of each
// pending callback in ascending id order (unless all were just evaluated); the HUD visibility
// of the shown objectives; then win (every win objective complete) before lose (any lose
// objective complete). Win or lose ends the scenario.

#include "scenario/ScenarioEvent.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <map>
#include <vector>

class VScriptInstance;

namespace TorvaneBase
{
class Scenario : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(Scenario)

public:
    static constexpr int32_t ARCHIVE_VERSION = 2;
    // The framework's event message number.
    static constexpr int EVENT_MESSAGE = 7;
    // Where a scenario script text that fails is kept for its author: in the user directory.
    static constexpr const char* INVALID_SCENARIO_FILE = "invalid_scenario.lua";

    class EventCallback : public VRefCounter
    {
    public:
        void AddEvent(ScenarioEvent* pEvent);
        void EvaluateEvents(VScriptInstance* pScript);
        const std::vector<VSmartPtr<ScenarioEvent>>& GetEvents() const { return m_Events; }
        void Clear() { m_Events.clear(); }
        bool m_bPending = false;

    private:
        std::vector<VSmartPtr<ScenarioEvent>> m_Events;
    };

    Scenario();
    ~Scenario() override;

    // Files the scenario manager's events: callbacks, all events, objective lists.
    void RegisterEvents();
    // What reading a scenario does before its state: the map's scenario script text run (a text
    // that fails, precompiled text or one past its script limits included, is refused with a
    // warning naming the map and written to INVALID_SCENARIO_FILE in the user directory for
    // its author), then RegisterEvents.
    void LoadMapScript();
    bool CallScriptFunction(const char* szFunction);
    // Clears a global that a map's scenario text made and that still holds what it made; a
    // global of the game's own is left alone, whatever name a map's event gives.
    static void ClearMadeGlobal(const char* szName);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return 0; }
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    void UpdateObjectivesVisibility();
    bool CheckForWinCondition();
    bool CheckForLoseCondition();

    float GetObjectiveProgress(int32_t iID, bool bRecompute, float* pCurrent = nullptr,
                               float* pTarget = nullptr);
    void SetObjectiveActive(int32_t iID, bool bActive);
    bool IsObjectiveActive(int32_t iID) const;
    bool IsObjectiveCurrentlyVisibleInHUD(int32_t iID) const;
    bool IsObjectiveShownWithRatioComponents(int32_t iID) const;
    bool IsObjectiveShownAsCountdown(int32_t iID) const;
    // The first objective with the id; none when no objective has it.
    const ScenarioEvent* GetObjective(int32_t iID) const { return FindObjective(iID); }

    bool IsInactive() const { return m_bInactive; }
    void SetInactive(bool bInactive) { m_bInactive = bInactive; }
    const std::vector<VSmartPtr<ScenarioEvent>>& GetObjectives() const { return m_Objectives; }
    const std::vector<VSmartPtr<ScenarioEvent>>& GetWinObjectives() const { return m_WinObjectives; }
    const std::vector<VSmartPtr<ScenarioEvent>>& GetLoseObjectives() const { return m_LoseObjectives; }
    const std::vector<VSmartPtr<ScenarioEvent>>& GetShownObjectives() const { return m_ShownObjectives; }

    // Record: [reading: the scenario script text run, the events filed] the base object's
    // record; int32 version (2); uint32 event count; each event's state when the count equals
    // the map's event count (else the records are read and dropped: the events keep their
    // defaults); from version 2 the schedule: bool all events pending, bool skipped, uint32
    // callback count, each int32 callback id and bool pending (kept only with the events'
    // states; a callback id the map does not have is dropped). Version 1 leaves every event to
    // be evaluated in the first tick after the load (which restarts every countdown); version 2
    // puts back what the saved game would have evaluated next, and nothing more, so that the
    // loaded game judges on the ticks of the game played straight. Reading ends inactive; the
    // game's start clears it.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationCallback(const VSerializationContext& context) override;

    VScriptInstance* GetScriptInstance();

private:
    ScenarioEvent* FindObjective(int32_t iID) const;
    void OnTick();
    // The pending flags of the evaluation schedule (see Serialize); bKeep: reading, take them.
    void SerializeSchedule(VArchive& ar, bool bKeep);

    std::vector<VSmartPtr<ScenarioEvent>> m_Objectives;
    std::vector<VSmartPtr<ScenarioEvent>> m_WinObjectives;
    std::vector<VSmartPtr<ScenarioEvent>> m_LoseObjectives;
    std::vector<VSmartPtr<ScenarioEvent>> m_ShownObjectives;
    std::map<int32_t, VSmartPtr<EventCallback>> m_Callbacks;
    EventCallback m_AllEvents;
    // The storage of the copy of the events each tick's timers step (see OnTick).
    std::vector<VSmartPtr<ScenarioEvent>> m_TickEvents;
    VWeakPtr<VScriptInstance> m_pScript;
    bool m_bInactive = true;
    bool m_bSkipped = false;
};
} // namespace TorvaneBase
