#pragma once
// The scripted fireworks show over map markers. Markers set as fire emitters shoot bursts of
// projectiles at markers set as fire receivers; markers set as explosion generators spawn
// explosion entities around themselves from time to time. Projectile and explosion types come
// from "Definitions/Fireworks.xml"; a script picks the active projectile types and starts or
// stops the show. Projectiles are launched by "ShootProjectile" of
// "scripts/projectiles/projectile_launcher.lua".
//
// Everything runs inside the simulation tick and draws only from the two generators the
// framework reseeds from the tick every tick: the C runtime's rand (arc height, speed, type
// choice) and the "Gameplay" generator (target offsets, receiver, shot count, intervals,
// explosions). So every peer and every replay fires the same show on the same ticks.
// Emitters and generators are visited in ascending marker id order.

#include "vision/VRefCounter.h"
#include "vision/VScriptInstance.h"
#include "vision/VString.h"
#include "vision/VisCallback.h"

#include <map>
#include <string>
#include <vector>

class VArchive;

namespace TorvaneBase
{
enum FireworksMarkerState_e : int32_t
{
    FIREWORKS_FIRE_EMITTER = 0,
    FIREWORKS_FIRE_RECEIVER = 1,
    FIREWORKS_NONE = 2
};

class FireworksManager : public IVisCallbackHandler_cl
{
public:
    static FireworksManager sm_singleton;

    static constexpr const char* LAUNCHER_SCRIPT = "scripts/projectiles/projectile_launcher.lua";
    // The save record's version: 1 had no running flag.
    static constexpr int32_t RECORD_VERSION = 2;

    // One projectile type; ticks are simulation ticks, the radius world units.
    class ProjectileProperty : public VRefCounter
    {
    public:
        VString m_sClassName;
        float m_fSpawnFrequencyRate = 0.0f;
        float m_fMinSpeed = 0.0f;
        float m_fMaxSpeed = 0.0f;
        float m_fHeightMultiplier = 0.0f;
        int32_t m_iMaxSuccessiveShots = 0;
        uint32_t m_iMinSuccessiveShotInterval = 0;
        uint32_t m_iMaxSuccessiveShotInterval = 0;
        uint32_t m_iMinFramesToPrepare = 0;
        uint32_t m_iMaxFramesToPrepare = 0;
        float m_fRadiusOfTargetedArea = 0.0f;
        int32_t m_iIndex = 0;
    };

    // One explosion type: the entity definition to create, and when the next one follows.
    class ExplosionProperty : public VRefCounter
    {
    public:
        VString m_sClassName;
        uint32_t m_iMinFramesToPrepare = 0;
        uint32_t m_iMaxFramesToPrepare = 0;
        float m_fRadiusOfTargetedArea = 0.0f;
    };

    struct EmitterState_s
    {
        int32_t m_iProjectileIndex = -1;
        uint32_t m_iNextTick = 0;
        int32_t m_iShotsLeft = -1;
        int32_t m_iReceiverID = -1;
    };

    struct SpawnEntry_s
    {
        int32_t m_iProjectileIndex = -1;
        float m_fWeight = 0.0f;
        float m_fCumulativeShare = 0.0f;
    };

    // Reads the definitions. False, with the warning "FireworksManager::Init : Fireworks
    // definitions could not be read!", when they cannot be read. Outside the editor the manager
    // then follows the game start and end.
    bool Init();
    // Leaves those callbacks, empties the types and clears the definitions-read flag.
    void DeInit();

    // Reads "Definitions/Fireworks.xml", replacing the types held. False, with the warning
    // "Unable to open file '%s' (%s)! Aborting Load.", when it cannot be read. Numeric
    // attributes that are missing or do not parse read as 0.
    bool LoadDefinitions();

    bool AreDefinitionsRead() const { return m_bDefinitionsRead; }
    const std::vector<VSmartPtr<ProjectileProperty>>& GetProjectileTypes() const { return m_ProjectileTypes; }
    // The index of the projectile type of that name, -1 for none.
    int GetProjectileIndex(const char* szName) const;
    const std::vector<VSmartPtr<ExplosionProperty>>& GetExplosionTypes() const { return m_ExplosionTypes; }

    // Marker roles. A marker has at most one of emitter and receiver; being a generator is apart.
    void SetMarkerAsFireEmitter(int32_t iID);
    void SetMarkerAsFireReceiver(int32_t iID);
    // 0 emitter, 1 receiver, anything else resets the marker.
    void SetMarker(int32_t iID, int32_t iState);
    void ResetMarker(int32_t iID);
    FireworksMarkerState_e GetMarkerState(int32_t iID) const;
    void SetMarkerAsExplosionGenerator(int32_t iID, bool bOn);
    bool IsMarkerSetAsExplosionGenerator(int32_t iID) const;

    void ResetFireEmitters() { m_Emitters.clear(); }
    void ResetFireReceivers() { m_Receivers.clear(); }
    void ResetExplosions() { m_Generators.clear(); }
    void ResetAllParameters();
    void ResetProjectiles();
    // Makes a defined projectile type active (once); rebuilds the spawn table when asked.
    void AddProjectile(const char* szName, bool bRebuild);
    void RebuildSpawnTable();
    // The index of the first spawn entry whose cumulative share exceeds r (clamped to 0..1);
    // -1 when none does.
    int32_t ChooseProjectile(float r) const;

    void SetRunning(bool bRunning) { m_bRunning = bRunning; }
    bool IsRunning() const { return m_bRunning; }
    void EnableExplosions(bool bEnable) { m_bExplosionsEnabled = bEnable; }
    bool AreExplosionsEnabled() const { return m_bExplosionsEnabled; }

    const std::map<int32_t, EmitterState_s>& GetEmitters() const { return m_Emitters; }
    const std::vector<int32_t>& GetReceivers() const { return m_Receivers; }
    const std::map<int32_t, int32_t>& GetGenerators() const { return m_Generators; }
    const std::vector<std::string>& GetActiveNames() const { return m_ActiveNames; }
    const std::vector<SpawnEntry_s>& GetSpawnTable() const { return m_SpawnTable; }
    float GetSpawnTotal() const { return m_fSpawnTotal; }
    VScriptInstance* GetLauncher() const { return m_spLauncher; }

    // The game start: join the simulation tick and load the launcher script. The game end:
    // stop the show, reset every parameter, let the script go and leave the tick.
    void OnGameStart();
    void OnGameEnd();
    void UpdateShooting();
    void UpdateExplosions();
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // The save record:
    //   int32 version (2)
    //   uint32 emitter count; per emitter, ascending id: int32 marker id, then a nested record
    //          int32 version (1; below 1 ends it with the new-emitter values), int32 projectile
    //          index, uint32 next tick, int32 shots left, int32 receiver id
    //   uint32 receiver count; int32 receiver ids in list order
    //   uint32 active name count; strings in list order
    //   uint32 generator count; per generator, ascending id: int32 marker id, then a nested
    //          record int32 version (1; below 1 ends it with tick 0), int32 next tick
    //   bool explosions enabled
    //   bool running (version 2 on; version 1 leaves it)
    // Reading adds to the tables held (an id already there keeps its state) and rebuilds the
    // spawn table right after the names. Every count is checked against the bytes left.
    void OnSerialize(VArchive& ar);

private:
    void AddSpawnEntry(int32_t iIndex, float fWeight);
    // t plus the minimum, plus a gameplay draw of up to the difference when the maximum exceeds
    // the minimum.
    static uint32_t NextTick(uint32_t t, uint32_t iMin, uint32_t iMax);

    std::map<int32_t, int32_t> m_Generators;
    std::map<std::string, VSmartPtr<ProjectileProperty>> m_ProjectilesByName;
    std::vector<VSmartPtr<ProjectileProperty>> m_ProjectileTypes;
    std::map<int32_t, EmitterState_s> m_Emitters;
    std::vector<int32_t> m_Receivers;
    std::vector<std::string> m_ActiveNames;
    std::vector<SpawnEntry_s> m_SpawnTable;
    float m_fSpawnTotal = 0.0f;
    std::vector<VSmartPtr<ExplosionProperty>> m_ExplosionTypes;
    VSmartPtr<VScriptInstance> m_spLauncher;
    bool m_bSpawnTableStale = false;
    bool m_bRunning = false;
    bool m_bExplosionsEnabled = false;
    bool m_bDefinitionsRead = false;
};
} // namespace TorvaneBase
