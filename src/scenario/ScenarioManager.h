#pragma once
// The map's scenario machinery: the scenario callback names of "Definitions/scenario.xml"
// (lower-cased name -> id), which scenario events name to be re-evaluated; the events, map
// details and scenario script text a map's "SCNR" chunk carries; and the running scenario.
//
// "SCNR" chunk ("ScenarioArchive"): int32 version and int32 reserved (read, not used); int32
// event count (events follow when above 0), the event records (ScenarioEvent); the map details
// (MapDetails_s); uint32 script length and that many bytes of script text (up to the first zero
// byte). Counts and lengths are bounded by the bytes that remain; a bad chunk leaves nothing.

#include "scenario/MapSettings.h"
#include "scenario/ScenarioEvent.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TorvaneBase
{
class Scenario;

class ScenarioManager : public IVisCallbackHandler_cl
{
public:
    static ScenarioManager sm_singleton;

    // Reads "Definitions/scenario.xml" into the callback-name map, emptied first. False, with
    // the warning "Unable to open the scenario definitions file '%s' (%s)!", when it cannot be read.
    bool LoadDefinitions();
    void ClearCallbackNames() { m_CallbackIDs.clear(); }

    // The id of a callback name (without regard to case); -1 when unknown.
    int32_t GetCallbackIDFromName(const char* szName) const;
    const std::map<std::string, int32_t>& GetCallbackNames() const { return m_CallbackIDs; }

    // The running scenario: none until a map starts one. It hears the game's events (such as
    // "OnLordDied") through its event-handler component.
    VisTypedEngineObject_cl* GetScenario() const { return m_spScenario; }
    void SetScenario(VisTypedEngineObject_cl* pScenario) { m_spScenario = pScenario; }
    // The running scenario as the scenario class; none when there is none.
    Scenario* GetCurrentScenario() const;

    // A new scenario object, replacing the current one: its event-handler component and the
    // scenario script "scripts/scenario/scenario.lua" bound with "OnConstruct|OnInit". The map
    // tools make one whenever a world loads.
    Scenario* CreateScenario();
    // The scenario of a new game on the loaded world (what the host does where a loaded game
    // reads one): a new scenario, the map's script text run and its events filed, every event
    // in its first state, then the script's "OnInit". It starts with the game, as a loaded one.
    Scenario* CreateNewGameScenario();

    // Reads a "SCNR" chunk; false (nothing kept) for a bad one.
    bool ReadChunk(VArchive& ar);
    // Drops the events (their global script functions go with them) and the script text.
    void ClearMapData();
    const std::vector<VSmartPtr<ScenarioEvent>>& GetEvents() const { return m_Events; }
    const std::string& GetScriptText() const { return m_sScriptText; }
    const MapDetails_s& GetMapDetails() const { return m_MapDetails; }

    static constexpr int32_t ARCHIVE_VERSION = 1;

    static constexpr uint32_t CHUNK_ID = 0x53434E52; // "SCNR"

    static constexpr const char* SCRIPT_FILE = "scripts/scenario/scenario.lua";

    // Starts listening for the scene's "SCNR" chunk; in the map tools (the framework's reduced
    // mode) also makes a new scenario.
    void OnBeforeWorldLoaded();
    // The scenario, the events (their global functions go with them) and the script text; stops
    // listening for chunks.
    void OnBeforeWorldUnloaded();
    bool IsRegistered() const { return m_bRegistered; }
    // Outside the map tools the scenario goes with the game.
    void OnAfterGameUnloaded();
    // The save-game record: int32 version (1); the current scenario as an object reference.
    // Reading replaces the current scenario with the one read (none stays none).
    void OnSerialize(VArchive& ar);
    // After a game has loaded: the scenario's "GiveInitialStartingGoods", then it starts; without
    // one, the warning "ERROR: No scenario found after game was loaded.".
    void StartScenario();

    // A "SCNR" chunk of the scene being read.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    bool m_bRegistered = false;
    std::map<std::string, int32_t> m_CallbackIDs;
    std::vector<VSmartPtr<ScenarioEvent>> m_Events;
    std::string m_sScriptText;
    MapDetails_s m_MapDetails;
    VSmartPtr<VisTypedEngineObject_cl> m_spScenario;
};
} // namespace TorvaneBase
