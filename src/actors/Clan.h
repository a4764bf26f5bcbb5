#pragma once
// A scripted group of units of one estate. The estate creates it from a script file, the script
// hears its life events ("OnConstruct", "OnInit", "OnDeInit", "OnAdd", "OnRemove", "OnUpdate",
// "OnEvent", and "DoFunction" with "OnAction" from the clan command), and commands and scripts
// move units in and out. Inside, the units are held in clusters (see Cluster.h): a unit joins
// the first cluster in list order with a member closer than JOIN_DISTANCE, else a new one.
//
// Update, once per simulation tick from the owner's estate update: every cluster updates (moving
// ones resplit, which may append clusters that the same pass then visits), empty clusters go,
// and while anything moves, later clusters merge into earlier ones that overlap them. All of it
// walks the clusters in list order, so every machine ends with the same clusters.
//
// A clan with auto-destroy set is destroyed by its estate when its last unit leaves. Split
// defers that until it has moved every unit it takes, so it never touches a deleted clan.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class Actor;
class Cluster;
class Estate;

class Clan : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Clan)

public:
    static constexpr int32_t ARCHIVE_VERSION = 3;
    // A unit joins a cluster with a member closer than this (world units, 3-D).
    static constexpr float JOIN_DISTANCE = 600.0f;
    // Clusters whose spheres (margin included) lie within three unit widths merge...
    static constexpr float MERGE_DISTANCE_SQUARED = 600.0f * 600.0f;
    // ...and so do clusters whose centres are closer than this share of their radii.
    static constexpr float MERGE_RATIO = 0.8f;

    // The archive factory's clan: no estate, no script, no components.
    Clan() = default;
    // A new clan: an event handler component and the script bound ("OnConstruct").
    Clan(uint32_t iID, Estate* pEstate, const char* szScriptPath);
    ~Clan() override;

    // "OnInit" (the estate calls it right after creation); always true.
    bool Init();
    // "OnDeInit" (the estate calls it before letting the clan go).
    void DeInit();

    // Into this clan (out of another one first); "OnAdd". False for no unit, a unit already
    // here, or a cluster refusing it (with a warning).
    bool Add(Actor* pActor);
    // Out of this clan; "OnRemove"; may destroy the clan (auto-destroy).
    bool Remove(Actor* pActor);
    // Every unit out without "OnRemove"; may destroy the clan (auto-destroy).
    void RemoveAll();
    // A new clan of the estate from the script, with up to iCount units taken from the front of
    // this one; none when this clan is empty.
    Clan* Split(uint32_t iCount, const char* szScriptPath);
    bool CanIntegrate(Actor* pActor, float fDistance) const;
    // The unit at an index counted through the clusters in order; none out of range.
    Actor* Get(int32_t iIndex) const;
    void Update();
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    uint32_t GetID() const { return m_iID; }
    Estate* GetEstate() const { return m_pEstate; }
    uint32_t GetActorCount() const { return m_iActorCount; }
    bool IsMoving() const { return m_bMoving; }
    bool IsFlaggedToMove() const { return m_bFlaggedToMove; }
    uint32_t GetClusterCount() const { return static_cast<uint32_t>(m_Clusters.size()); }
    Cluster* GetCluster(uint32_t iIndex) const;
    bool GetAutoDestroy() const { return m_bAutoDestroy; }
    void SetAutoDestroy(bool bAutoDestroy) { m_bAutoDestroy = bAutoDestroy; }
    // Also counts the period from the current tick.
    void SetScriptUpdateFrequency(uint32_t iTicks);
    uint32_t GetScriptUpdateFrequency() const { return m_iScriptUpdateFrequency; }
    int32_t GetLastScriptUpdateTick() const { return m_iLastScriptUpdateTick; }

    // Calls "DoFunction" (when defined) with the signature "*so": a name and an object.
    void CallDoFunction(const char* szName, VisTypedEngineObject_cl* pObject);

    // Record (after the base's): int32 version (3); Estate reference; uint32 actor count; bool
    // moving; bool flagged; uint32 cluster count, each a reference; uint32 script update
    // frequency; int32 last script update tick; [2] uint32 id; [3] bool auto-destroy.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    // "OnInit".
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    friend class Cluster;
    // Files a unit into the first cluster taking it, or a new one (made from pSource when
    // given). False when the cluster refuses it.
    bool File(Actor* pActor, const Cluster* pSource);
    // The resplit's way back in: no "OnAdd", the count unchanged.
    void Readd(Actor* pActor, const Cluster* pSource);
    // Add's steps after the old clan let go: filing, count and "OnAdd", or the warning.
    bool AddToCluster(Actor* pActor);
    // Ends the clan through its estate when auto-destroy is set (deferred while splitting).
    void AutoDestroy();
    void CallScript(const char* szFunction, const char* szFormat, VisTypedEngineObject_cl* pObject = nullptr);
    void UpdateScript();

    uint32_t m_iID = 0;
    Estate* m_pEstate = nullptr;
    uint32_t m_iActorCount = 0;
    bool m_bMoving = false;
    bool m_bFlaggedToMove = false;
    int32_t m_iLastScriptUpdateTick = -1;
    uint32_t m_iScriptUpdateFrequency = 0;
    bool m_bAutoDestroy = false;
    std::vector<VSmartPtr<Cluster>> m_Clusters;
    // Split is moving units out: auto-destruction waits until it is done.
    bool m_bSplitting = false;
    bool m_bDestroyPending = false;
};
} // namespace TorvaneBase
