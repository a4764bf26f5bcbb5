// GameFramework: the save-game data frame, its version and the managers' records in a fixed
// order. A record whose manager keeps nothing to save yet is absent; the subsystem that brings
// the state brings its record into its place here.

#include "framework/GameFramework.h"

#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "commands/ActionManager.h"
#include "entities/GameEntityManager.h"
#include "environment/DayManager.h"
#include "environment/FullMapView.h"
#include "environment/WeatherManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/ScriptTools.h"
#include "pathfinding/PathFindingManager.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "scenario/CameraNodeManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "scenario/ScenarioManager.h"
#include "terrain/TerrainManager.h"
#include "terrain/WaterManager.h"
#include "vision/VArchive.h"
#include "walls/WallManager.h"

namespace TorvaneBase
{
namespace
{
// The managers' records, written and read in one fixed order; a frame of an older version lacks
// those that joined it later (a frame being written is of the newest).
void SerializeManagers(VArchive& ar, int32_t version)
{
    PoseManager::Instance().OnSerialize(ar);
    TerrainManager::sm_singleton.OnSerialize(ar);
    PathFindingManager::sm_singleton.Serialize(ar);
    EstateManager::sm_instance.OnSerialize(ar);
    TeamManager::sm_singleton.OnSerialize(ar);
    PlayerManager::sm_singleton.OnSerialize(ar);
    // The water's flow map came with frame version 5.
    if (version >= 5)
        WaterManager::ms_instance.OnSerialize(ar);
    DayManager::ms_instance.OnSerialize(ar);
    ScenarioManager::sm_singleton.OnSerialize(ar);
    // Markers, camera nodes and fireworks joined the frame with version 5.
    if (version >= 5)
        MapMarkerManager::sm_singleton.OnSerialize(ar);
    WallManager::m_sInstance.Serialize(ar);
    if (version >= 5)
        CameraNodeManager::sm_singleton.OnSerialize(ar);
    GameEntityManager::sm_singleton.OnSerialize(ar);
    if (version >= 5)
        FireworksManager::sm_singleton.OnSerialize(ar);
    if (version >= 2)
        WeatherManager::ms_instance.OnSerialize(ar);
    if (version >= 3)
        PhysicsManager::sm_instance.OnSerialize(ar);
    if (version >= 4)
        ActionManager::Instance().OnSerialize(ar);
}
} // namespace

void GameFramework::OnSerializeGameData(IVisCallbackDataObject_cl* pData)
{
    Nimbral::Framework::OnSerializeGameData(pData);
    auto* game = static_cast<Nimbral::GameDataObject*>(pData);
    if (!game || !game->m_pArchive)
        return;
    VArchive& ar = *game->m_pArchive;
    ar << SAVE_FRAME_VERSION;
    SerializeManagers(ar, SAVE_FRAME_VERSION);
    // The game script: which file it is, then its own state.
    ar << (m_spGameScript ? m_spGameScript->GetFileName() : std::string());
    if (m_spGameScript)
        m_spGameScript->ScriptSerialize(ar);
    ar.WriteObject(m_spFreelookController);
    ar.WriteObject(m_spFullMapView);
}

void GameFramework::OnDeserializeGameData(IVisCallbackDataObject_cl* pData)
{
    Nimbral::Framework::OnDeserializeGameData(pData);
    auto* game = static_cast<Nimbral::GameDataObject*>(pData);
    if (!game || !game->m_pArchive)
        return;
    VArchive& ar = *game->m_pArchive;
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1 || version > SAVE_FRAME_VERSION)
    {
        ar.Fail("unknown save-game frame version");
        return;
    }
    SerializeManagers(ar, version);
    // The game script's state goes into a fresh instance of the running game's script; a save
    // of another script belongs to another game.
    const VString scriptFile = ar.ReadStringBinary();
    if (!scriptFile.IsEmpty())
    {
        if (!m_spGameScript || scriptFile != m_spGameScript->GetFileName())
        {
            ar.Fail("saved by a game with another game script");
            return;
        }
        VSmartPtr<VScriptInstance> script = Nimbral::ScriptTools::CreateScriptInstance(scriptFile.AsChar());
        if (!script)
        {
            ar.Fail("the game script cannot be loaded");
            return;
        }
        script->ScriptSerialize(ar);
        if (!ar.IsFailed())
            m_spGameScript = script;
    }
    // Take the new objects before the old ones go; reading the same object again changes nothing.
    if (VSmartPtr<Nimbral::FreelookCamController> freelook = ar.ReadObject<Nimbral::FreelookCamController>())
        m_spFreelookController = freelook;
    if (VSmartPtr<FullMapView> view = static_cast<FullMapView*>(ar.ReadObject(FullMapView::GetClassTypeId())))
        m_spFullMapView = view;
}
} // namespace TorvaneBase
