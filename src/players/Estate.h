#pragma once
// A region of the map a player can own: the cells holding its ID in the estate layer, the
// entities that belong to it, and the script ("scripts/estate/estate.lua") that runs its
// behaviour. Its owner is changed through Player::AddEstate or Estate::SetPlayer, which call
// each other; guards on both sides end the recursion. Every change of owner tells the estate
// script ("OnOwnerPlayerChanged") and the estate manager's listeners.

#include "players/GameEntityBlackboard.h"
#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace TorvaneBase
{
class Player;
class Clan;
class GameEntity;
class EstateController;
class EstateTask;
class Occurrence;
class ProximityLayer;

class Estate : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Estate)

public:
    static constexpr int32_t ARCHIVE_VERSION = 2;
    // The estate script is asked for "Update" on every this many ticks (twice a second).
    static constexpr uint32_t SCRIPT_UPDATE_PERIOD = 20;

    // The archive factory's estate: ID 0, "Estate0", a fresh GUID bucket, no components.
    Estate();
    // A new estate of a game, with its components and its script bound.
    explicit Estate(uint32_t iID);
    ~Estate() override;

    uint32_t GetID() const { return m_iID; }
    // Also names the estate "Estate" followed by ID + 1.
    void SetID(uint32_t iID);
    const std::string& GetName() const { return m_sName; }

    Player* GetPlayer() const { return m_pOwner; }
    void SetPlayer(Player* pPlayer);
    bool IsNeutralEstate() const;
    bool IsHostileEstate() const;
    bool IsAlly(const Estate* pOther) const;

    int32_t GetGUIDBucket() const { return m_iGUIDBucket; }
    // The low part of the next clan ID (clan IDs are bucket * 2^20 + 1, + 2, ...).
    uint32_t GetNextClanNumber() const { return m_iNextClanNumber; }

    // Clans: owned, in creation order. A new clan's ID is the GUID bucket * 2^20 + the next
    // clan number, so every machine names it alike; "OnInit" follows its creation. Destroying
    // one ("OnDeInit", then let go) empties its slot, dropped by the next clan update.
    Clan* CreateClan(const char* szScriptPath);
    void DestroyClan(Clan* pClan);
    void DestroyAllClans();
    Clan* GetClanByID(uint32_t iID) const;
    // Slots, emptied ones included (they hold none).
    uint32_t GetClanCount() const { return static_cast<uint32_t>(m_Clans.size()); }
    Clan* GetClanByIndex(uint32_t iIndex) const;
    // Once per simulation tick from the owner: empty slots go, then every clan's Update.
    void UpdateClans();

    // Members. AddEntity and RemoveEntity are normally reached through GameEntity::SetEstate,
    // which they call back; their guards end the recursion.
    void AddEntity(GameEntity* pEntity);
    void RemoveEntity(GameEntity* pEntity);
    // Hands every member to the entity manager for removal.
    void DeleteAllEntities();
    uint32_t GetMemberCount() const { return static_cast<uint32_t>(m_Members.size()); }
    // The live members, in joining order.
    std::vector<GameEntity*> GetMembers() const;
    bool IsMember(const GameEntity* pEntity) const;

    GameEntityBlackboard& GetJobBoard() { return m_JobBoard; }
    const GameEntityBlackboard& GetJobBoard() const { return m_JobBoard; }

    // Tasks: owned, in creation order; a named task is also filed under its name (a later task
    // of the same name takes the entry, the earlier one stays in the list).
    EstateTask* AddTask(const char* szScriptPath);
    EstateTask* AddNamedTask(const char* szName, const char* szScriptPath);
    EstateTask* GetTaskByName(const char* szName) const;
    uint32_t GetTaskCount() const { return static_cast<uint32_t>(m_Tasks.size()); }

    // Controllers: listed, never made here (they come from save games).
    void AddController(EstateController* pController);
    uint32_t GetControllerCount() const { return static_cast<uint32_t>(m_Controllers.size()); }

    // Occurrences: owned, in creation order; removing one deletes it (and so stops it).
    Occurrence* CreateOccurrence(const char* szScriptPath, float fClassID, float fLifetime,
                                 float fPopularity);
    void RemoveOccurrence(Occurrence* pOccurrence);
    void RemoveAllOccurrences();
    // The first whose class ID, truncated, is iClassID.
    Occurrence* GetOccurrenceByClassID(int32_t iClassID) const;
    uint32_t GetOccurrenceCount() const { return static_cast<uint32_t>(m_Occurrences.size()); }
    Occurrence* GetOccurrenceByIndex(uint32_t iIndex) const;

    // Once per game-update tick, from the owner, in this order: the job board's matching step,
    // the tasks, the controllers, then UpdateScript.
    void Update();
    // The estate script's "Update" every 20th tick.
    void UpdateScript();
    // The position the estate script names ("GetRootPosition"), or the origin.
    VisVector_cl GetRootPosition() const;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    // Once a game has loaded: a proximity layer of this estate's castle, made and initialised
    // when the estate has none (a loaded game brings its own).
    void CreateProximityLayer();
    ProximityLayer* GetProximityLayer() const;

    // Breaks every link (script, members, owner, components) before the estate is dropped.
    void DeInit();

    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationFailed() override { m_pOwner = nullptr; }
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    void CallScript(const char* szFunction);
    void UpdateTasks();
    void DeleteAllTasks();

    uint32_t m_iID = 0;
    std::string m_sName = "Estate0";
    Player* m_pOwner = nullptr;
    // In the order they joined. A deque: an estate let go empties from the front, one member
    // at a time, and a vector would shift the rest down for each.
    std::deque<VWeakPtr<GameEntity>> m_Members;
    // How many entries of m_Members hold each weak-reference block: membership without walking
    // the list (a block outlives its entity while an entry holds it, so no other entity takes
    // its address). Looked up only, never walked.
    std::unordered_map<const VWeakRefBlock*, uint32_t> m_MemberBlocks;
    void PushMember(GameEntity* pEntity);
    GameEntityBlackboard m_JobBoard{this};
    std::vector<VSmartPtr<EstateController>> m_Controllers;
    std::vector<VSmartPtr<Occurrence>> m_Occurrences;
    std::list<VSmartPtr<EstateTask>> m_Tasks;
    std::map<std::string, EstateTask*> m_NamedTasks;
    int32_t m_iGUIDBucket = 0;
    std::vector<VSmartPtr<Clan>> m_Clans;
    uint32_t m_iNextClanNumber = 1;
    // Holds the estate in turn; DeInit breaks the cycle.
    VSmartPtr<ProximityLayer> m_spProximityLayer;
};

VArchive& operator>>(VArchive& ar, Estate*& pEstate);
} // namespace TorvaneBase
