#pragma once
// A named, reusable target query that an entity runs again and again to learn which other
// entities are around it. Each execution, always for one owner, collects the candidates that
// pass the scan's filters and tests, compares them with the entities found by the last
// execution whose result changed (the tracked list, sorted by GUID), and calls the owner's
// script function for each entity that came in range (ON_ENTER), went out of range (ON_EXIT)
// and, when asked, for each entity in range (ON_STAY). Entered and exited batches are told
// nearest first; a callback returning 0 ends the execution's callbacks.
//
// Candidates come from entity filters (single entities watched by weak reference) and group
// filters (a group expression and a return type, answered by the manager's spatial query).
// All pass one GameEntityTest and one SpatialTestInfo, built at each execution from the
// scan's settings and its owner: centre = owner's lockstep position + the offset turned by the
// owner's rotation. Every setter that changes what is found clears the tracked list, so all
// entities still in range are reported as entered again by the next execution.
//
// A tracked entity that leaves the world is dropped without ON_EXIT (the scan listens to its
// "OnRemoveFromWorld" event; one freed unnoticed is dropped the same way). Ignored entities are excluded for
// a number of ticks (0: until removed); the scan sits on the simulation-tick callback exactly while its
// ignore list holds entries, and prunes expired and dead entries every fifth tick.
//
// Archive record, version 4, after the engine base's:
//   int32 version; string name; string function; bool enabled; uint32 test types; float
//   minimum range; float maximum range; int32 dimensions; Condition reference; vector offset;
//   bool bounding-box test; [v2+: bool line-of-sight test]; uint32 count + (string
//   expression, int32 return type) per group filter; uint32 count + entity references;
//   uint32 count + tracked entity references; uint32 count + (entity reference, uint32
//   duration, uint32 start tick) per ignore entry; [v3+: Player reference, Estate reference];
//   [v3 only: one bool, dropped]. Every count is checked against the bytes left.

#include "entities/Condition.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VScriptFunctionName;
class VScriptInstance;
namespace Nimbral
{
class EventHandlerComponent;
}

namespace TorvaneBase
{
class Estate;
class GameEntity;
class Player;

class Scan : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(Scan)

public:
    // Callback kinds, also the bits of the test types ("ScanTestTypes").
    static constexpr uint32_t ON_ENTER = 1;
    static constexpr uint32_t ON_EXIT = 2;
    static constexpr uint32_t ON_STAY = 4;
    static constexpr int32_t ARCHIVE_VERSION = 4;
    // Ignore entries are pruned on ticks that are multiples of this.
    static constexpr uint32_t PRUNE_PERIOD = 5;

    struct GroupFilter
    {
        VString m_sExpression;
        int32_t m_iReturnType = 4;
    };
    struct IgnoreEntry
    {
        VWeakPtr<GameEntity> m_pEntity;
        uint32_t m_iDuration = 0;
        uint32_t m_iStartTick = 0;
    };

    // For archives: every field zero, false, empty or none.
    Scan();
    explicit Scan(const char* szName);
    ~Scan() override;

    // One execution for the owner; always true.
    bool Execute(GameEntity* pOwner);

    // What an execution for an owner finds and tells, worked out ahead of its turn on a worker
    // thread (see ScanBatch): its results in GUID order, whether they differ from the tracked
    // list, and the lists its callbacks would be told (entered and exited nearest first, and
    // every result nearest first for ON_STAY). Not ready: the execution gathers in its turn.
    struct Ahead_s
    {
        GameEntity* m_pOwner = nullptr;
        // The owner's script instance, read with the rest: reading it in its turn waits on the
        // owner's memory, once for each of a tick's thousands of executions.
        VScriptInstance* m_pInstance = nullptr;
        bool m_bReady = false;
        bool m_bChanged = false;
        // No tracked entity was freed: the tracked list had nothing to drop.
        bool m_bNoneFreed = false;
        std::vector<GameEntity*> m_Results;
        // The tracked entities alive, in their order; those to stop listening to and to start
        // listening to, in the order the execution does so.
        std::vector<GameEntity*> m_Previous;
        std::vector<GameEntity*> m_Left;
        std::vector<GameEntity*> m_Came;
        // Their event handlers, as the gathering found them: only hints for the cache, read
        // ahead of each turn (the turn asks each entity again).
        std::vector<const Nimbral::EventHandlerComponent*> m_LeftHandlers;
        std::vector<const Nimbral::EventHandlerComponent*> m_CameHandlers;
        std::vector<GameEntity*> m_Entered;
        std::vector<GameEntity*> m_Exited;
        std::vector<GameEntity*> m_Staying;
        // For each result, where it stands in m_Previous, or -1 for one that came (empty where
        // the two could not be matched in one pass).
        std::vector<int32_t> m_FromPrevious;
    };
    // A worker thread's working space for GatherAhead, kept between ticks.
    struct AheadScratch_s;
    // Fills ahead for an execution for the owner as the world stands, reading only: run on a
    // worker thread while the simulation thread writes nothing. Leaves it not ready for a scan
    // whose gathering would write shared state or the log, or that reads what only its turn
    // can (line of sight, entity filters, tracked entities to be listened to again).
    void GatherAhead(GameEntity* pOwner, Ahead_s& ahead, AheadScratch_s& scratch) const;

    VString GetName() const { return m_sName; }
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    void SetFunction(const char* szFunction)
    {
        m_sFunction = szFunction ? szFunction : "";
        m_pFunctionName = nullptr;
    }
    const VString& GetFunction() const { return m_sFunction; }
    void SetTestTypes(int32_t iTypes);
    uint32_t GetTestTypes() const { return m_iTestTypes; }
    // Each keeps minimum <= maximum by moving the other; negative values are stored as given
    // (a negative maximum switches executions off).
    void SetMinRange(float fRange);
    void SetMaxRange(float fRange);
    float GetMinRange() const { return m_fMinRange; }
    float GetMaxRange() const { return m_fMaxRange; }
    void SetRangeDimensions(int32_t iDimensions);
    int32_t GetRangeDimensions() const { return m_iRangeDimensions; }
    void SetOffset(const VisVector_cl& vOffset);
    const VisVector_cl& GetOffset() const { return m_vOffset; }
    void SetTestBoundingBox(bool bTest);
    bool GetTestBoundingBox() const { return m_bTestBoundingBox; }
    void SetTestLineOfSight(bool bTest);
    bool GetTestLineOfSight() const { return m_bTestLineOfSight; }
    void SetCondition(Condition* pCondition);
    Condition* GetCondition() const { return m_spCondition; }
    // Held weakly: a player or estate that goes away while the scan lives is ignored no more.
    void SetIgnoredPlayer(Player* pPlayer);
    void SetIgnoredEstate(Estate* pEstate);
    Player* GetIgnoredPlayer() const;
    Estate* GetIgnoredEstate() const;

    bool AddEntityFilter(GameEntity* pEntity);
    bool AddGroupFilter(const char* szExpression, int32_t iReturnType);
    bool RemoveEntityFilter(GameEntity* pEntity);
    bool RemoveGroupFilter(const char* szExpression);
    void RemoveEntityFilters() { m_EntityFilters.clear(); }
    void RemoveGroupFilters() { m_GroupFilters.clear(); }
    const std::vector<GroupFilter>& GetGroupFilters() const { return m_GroupFilters; }
    const std::vector<VWeakPtr<GameEntity>>& GetEntityFilters() const { return m_EntityFilters; }

    // Stops listening to every tracked entity and empties the list; no callback.
    void ClearTrackedEntities();
    // The tracked entities still alive, in GUID order.
    std::vector<GameEntity*> GetTrackedEntities() const;

    void Ignore(GameEntity* pEntity, uint32_t iTicks = 0);
    void RemoveIgnored(GameEntity* pEntity);
    void RemoveAllIgnored();
    bool IsIgnored(GameEntity* pEntity) const;
    const std::vector<IgnoreEntry>& GetIgnoreList() const { return m_IgnoreList; }
    // Whether the scan sits on the simulation-tick callback for pruning.
    bool IsRegisteredForPruning() const { return m_bRegistered; }

    // References scripts took with AddReference and have not given back: a script may give back
    // only those, never one a scanner or group holds. Runtime only, not part of the record.
    int GetScriptReferences() const { return m_iScriptReferences; }
    void SetScriptReferences(int iCount) { m_iScriptReferences = iCount; }

    // Script callbacks every scan of the process has made so far (the runner reports it).
    static uint64_t GetCallbackCount() { return s_iCallbackCount; }
    // Counted per game: the next game's count starts from 0.
    static void ResetCallbackCount() { s_iCallbackCount = 0; }

    // Draws the ranges and the name around the position (enabled scans only).
    void DebugRender(const VisVector_cl& vPosition) const;

    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    friend class ScanBatch;

    void PrepareTests(GameEntity* pOwner);
    // The tests of an execution for the owner, from the scan's settings.
    void FillTests(GameEntity* pOwner, GameEntityTest& test, SpatialTestInfo& info) const;
    void ProcessResults(GameEntity* pOwner);
    // The results and the tracked list keyed by GUID, unless they were already.
    void KeyOnce(bool& bKeyed);
    // The tracked list becomes m_Results. from says, for each result, where it stands in the
    // tracked list (-1: it came), so that those staying keep their weak pointers; a from not of
    // the results' length says nothing, and every pointer is made again.
    void TrackResults(const std::vector<int32_t>& from);
    // The gathering worked out ahead for this execution, while it still holds; else null.
    const Ahead_s* FindAhead(const GameEntity* pOwner) const;
    // False when a callback returned 0.
    // The owner is the script's self.
    bool RunScriptCallbacks(const std::vector<GameEntity*>& entities, uint32_t iKind,
                            VScriptInstance* pInstance);
    // m_pFunctionName, found first if need be.
    const VScriptFunctionName* KeptName();
    void SortByDistance(std::vector<GameEntity*>& entities, const VisVector_cl& vFrom) const;
    void Listen(GameEntity* pEntity);
    void StopListening(GameEntity* pEntity);
    void RemoveTracked(GameEntity* pEntity);
    void SetRegistered(bool bRegistered);

    VString m_sName;
    VString m_sFunction;
    // m_sFunction's kept name (its lookup key resolved once), found again when it is set; null
    // until then, and when too many names are kept (the call then goes by the plain name).
    const VScriptFunctionName* m_pFunctionName = nullptr;
    bool m_bEnabled = false;
    uint32_t m_iTestTypes = 0;
    float m_fMinRange = 0.0f;
    float m_fMaxRange = 0.0f;
    int32_t m_iRangeDimensions = 0;
    VSmartPtr<Condition> m_spCondition;
    VisVector_cl m_vOffset;
    bool m_bTestBoundingBox = false;
    bool m_bTestLineOfSight = false;
    VWeakPtr<Player> m_wpIgnoredPlayer;
    VWeakPtr<Estate> m_wpIgnoredEstate;
    std::vector<GroupFilter> m_GroupFilters;
    std::vector<VWeakPtr<GameEntity>> m_EntityFilters;
    // Held weakly: an entity freed without leaving the world first (a teardown, a load that
    // could not listen yet) must not be touched again.
    std::vector<VWeakPtr<GameEntity>> m_TrackedEntities;
    std::vector<IgnoreEntry> m_IgnoreList;
    std::vector<GameEntity*> m_Results;
    std::vector<GameEntity*> m_PreviousTracked;
    // m_Results and m_PreviousTracked each with its entities' GUID keys, in their order, and the
    // latter sorted by GUID when it was not.
    std::vector<std::pair<uint64_t, GameEntity*>> m_ResultKeys;
    std::vector<std::pair<uint64_t, GameEntity*>> m_PreviousKeys;
    std::vector<std::pair<uint64_t, GameEntity*>> m_SortedPreviousKeys;
    // Executions begun, so that one can tell whether a callback ran the scan again.
    uint64_t m_iExecutions = 0;
    // The output of a group filter that returns one entity; kept so it does not allocate.
    std::vector<GameEntity*> m_Scratch;
    // The tests of the running execution; kept between executions so they do not allocate.
    GameEntityTest m_Test;
    SpatialTestInfo m_Info;
    bool m_bRegistered = false;
    // Set by a load: the tracked entities are listened to again at the next execution, once
    // they have their event handlers.
    bool m_bListenAgain = false;
    int m_iScriptReferences = 0;
    // Where ScanBatch keeps this scan's gathering ahead: its batch number and slot.
    uint64_t m_iAheadBatch = 0;
    uint32_t m_iAheadSlot = 0;

    static uint64_t s_iCallbackCount;
};
} // namespace TorvaneBase
