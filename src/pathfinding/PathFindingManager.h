#pragma once
// The path finder: owner of everything the game knows about walkable space.
//
// Per world it holds the navigation mesh (the map's "world.tok", else a flat grid over the
// terrain), one path-finding agent (a square of half-size 30 world units) with its
// double-buffered obstacle sets, and the shape combinator that turns overlapping footprints
// into obstacles that do not overlap. Units, chores, walls and scripts ask it about lines,
// free positions and random positions.
//
// Lockstep: every answer feeds the game state, so what a query sees depends on the ticks
// alone. An added obstacle blocks at once (it joins the small pending-add set the queries
// see); a removal waits for the exchange of the obstacle sets that ends the following update.
// Updates start and end on ticks fixed by the schedule in UpdateObstacleSets, never by how
// fast the worker thread was. World x and y are truncated toward zero before any mesh query.
//
// Tunnels: two-way off-mesh connections (gates, ladders, stairs). Unrestricted ones sit in
// both contexts of every agent for good; a restricted one may be used only by its owner, the
// owner's allies and player 0, so PrepareContext puts it into or takes it out of context A for
// each querying player. Reachability (CanNavigate) asks which connected region of the front set
// each end lies in and searches the tunnels between regions; answers are cached per position
// and per region pair and player until an obstacle, tunnel, exchange or alliance change.

#include "navigation/NavGeometry.h"
#include "pathfinding/DoubleBufferedObstacleSet.h"
#include "pathfinding/Formation.h"
#include "pathfinding/IntegerPoint2D.h"
#include "pathfinding/NavigationErrorHandler.h"
#include "pathfinding/SlotFreeList.h"
#include "pathfinding/TunnelRecord.h"
#include "vision/VRefCounter.h"
#include "vision/VVertex2f.h"
#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

class VArchive;

namespace Navigation
{
class Mesh;
class Obstacle;
class Root;
class Shape;
class CollisionContext;
} // namespace Navigation

namespace TorvaneBase
{
class ObstructionShapeAddingBackEnd;
class Path;
class PathFindingManager;
class PathingRenderCallback;
class ShapeCombinator;
class TunnelComponent;

// A prepared query context with its agent's set locked; the lock is released when the guard
// goes, on every way out of the caller. Null (and nothing locked) for an unknown agent.
class PathFindingContextGuard
{
public:
    PathFindingContextGuard() = default;
    PathFindingContextGuard(Navigation::CollisionContext* pContext, DoubleBufferedObstacleSet* pSet)
        : m_pContext(pContext), m_pSet(pSet)
    {
    }
    PathFindingContextGuard(PathFindingContextGuard&& other) noexcept
        : m_pContext(std::exchange(other.m_pContext, nullptr)), m_pSet(std::exchange(other.m_pSet, nullptr))
    {
    }
    PathFindingContextGuard& operator=(PathFindingContextGuard&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_pContext = std::exchange(other.m_pContext, nullptr);
            m_pSet = std::exchange(other.m_pSet, nullptr);
        }
        return *this;
    }
    PathFindingContextGuard(const PathFindingContextGuard&) = delete;
    PathFindingContextGuard& operator=(const PathFindingContextGuard&) = delete;
    ~PathFindingContextGuard() { Release(); }

    Navigation::CollisionContext* Get() const { return m_pContext; }
    operator Navigation::CollisionContext*() const { return m_pContext; }
    // Unlocks early; the guard then holds nothing.
    void Release();

private:
    Navigation::CollisionContext* m_pContext = nullptr;
    DoubleBufferedObstacleSet* m_pSet = nullptr;
};

// An obstacle standing for a unit: in no obstacle set, so units never block one another's
// queries. The caller owns the record and destroys the obstacle before freeing it.
class Actor;
class FormationMovementOrder;

// Units asked to walk to one destination in one formation during a tick.
struct FormationRequest_s
{
    VisVector_cl m_vDestination;
    float m_fHeading = 0.0f;
    int16_t m_iFormationID = 0;
    bool m_bTogether = false;
    bool m_bSecond = false;
    std::vector<VSmartPtr<Actor>> m_Actors;
    // The ID of the player owning the first unit's estate (0 without one).
    int32_t m_iOwnerPlayerID = 0;
};

struct ActorAgent_s
{
    Navigation::Obstacle* m_pObstacle = nullptr;
    int32_t m_iAgentIndex = 0;
};

class PathFindingManager : public IVisCallbackHandler_cl
{
public:
    static PathFindingManager sm_singleton;

    // Agent half-size in world units: the footprint of a standing unit.
    static constexpr int32_t AGENT_HALF_SIZE = 30;
    // An idle agent starts an update on a multiple of this many ticks when anything waits.
    static constexpr uint32_t SCHEDULE_PERIOD = 400;
    // More pending obstacles than this start an update on any tick.
    static constexpr int32_t PENDING_LIMIT = 9;

    // An axis-aligned box in world units, bounds included.
    struct Reach_s
    {
        int64_t m_iMinX, m_iMinY, m_iMaxX, m_iMaxY;
    };

    struct PathFindingAgent_s
    {
        int32_t m_iIndex = 0;
        std::unique_ptr<Navigation::Shape> m_pShape;
        std::unique_ptr<DoubleBufferedObstacleSet> m_pObstacleSet;
        uint32_t m_iUpdateStartTick = 0;
        bool m_bIdle = true;
        VisCallback_cl m_OnObstaclesChanged; // after every addition or removal
        // Obstacles added to the sets since the agent was made, and the reach (the outline's
        // box grown by the agent's extent) of the latest RECENT_ADDITIONS of them.
        uint32_t m_iAdditions = 0;
        std::deque<Reach_s> m_RecentAdditions;
    };
    // How many additions a path re-checking its way can look back on before it tests every leg.
    static constexpr size_t RECENT_ADDITIONS = 256;

    PathFindingManager();
    ~PathFindingManager() override;

    // Loads the navigation library and joins the simulation tick. False when the library
    // cannot be loaded (after its report).
    bool Init();
    bool IsInitialized() const { return m_bInitialized; }
    bool IsJoinedToSimulationTick() const { return m_bJoined; }
    void LeaveSimulationTick();
    // Back to the state at load: mesh unloaded, library released, tick left.
    void DeInit();

    // Per world: the mesh of the map's "world.tok", else a grid over the terrain extent (world
    // units). Always true.
    bool LoadMesh(const VVertex2f& vMin, const VVertex2f& vMax);
    void UnloadMesh();
    // Per game: a new game's obstacles start their first update; a loaded game's obstacle sets
    // are laid out as the save had them (see Serialize).
    void FlushObstacleUpdates();
    void Reset();

    // Once per game-update tick: formation orders, then the obstacle-set schedule.
    void Tick(uint32_t iTick);
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // Last among the game's simulation-tick handlers, after the command manager and the peer
    // (and before the per-tick hash check): the requests that the tick's commands made become
    // orders in that same tick, so no request is ever left over between ticks, where a saved
    // game (which does not hold requests) would lose it.
    static constexpr int64_t SIMULATION_TICK_SORTING_KEY = 200;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;
    // On the simulation tick: every formation request of the tick becomes orders, in request
    // order; then the requests are dropped.
    void Update();
    // The save-game record:
    //   int32 version (2); int32 number of active formation orders, then each active order as an
    //   object reference in active-list order (a loaded order takes the slot its id names);
    //   [version 2+:] int32 update interval; bool removal flag; uint32 agent count; per agent:
    //   bool idle; uint32 update start tick; uint32 obstacle count, then per obstacle of the
    //   all-obstacles set in its order: int32 x, int32 y (its position), bool placed from a
    //   shape, uint32 corner count, the absolute outline's corners (int32 x, int32 y each);
    //   then seven lists, each uint32 count and obstacle numbers (uint32, into that order): the
    //   front, back, pending-add, interim, pending-removal and flagged sets and the removal
    //   list of the running update.
    // The obstacles themselves are placed again by their entities as a game loads; the record
    // says which set holds each, so a loaded game's queries see what the saved game's saw
    // (the library's answers may differ between a prepared set and an unprepared one) and its
    // exchanges come on the same ticks. An obstacle removed but not yet exchanged has no
    // entity left to place it: it is placed again from its outline and still blocks until the
    // exchange, as it would have. Version 1 (no sets): the loaded obstacles start a fresh update.
    void Serialize(VArchive& ar);

    // The library's generator, reseeded with the tick every tick so random mesh positions are
    // the same on every machine.
    void SetNavigationRandomSeed(uint32_t iSeed);
    uint32_t GetNavigationRandomSeed() const { return m_iRandomSeed; }

    bool IsNavMeshLoaded() const { return m_pMesh != nullptr; }
    Navigation::Mesh* GetMesh() const { return m_pMesh.get(); }
    Navigation::Root* GetRoot() const { return m_pRoot.get(); }
    int GetAgentCount() const { return int(m_Agents.size()); }
    PathFindingAgent_s* GetAgent(int iIndex) const
    {
        return iIndex >= 0 && size_t(iIndex) < m_Agents.size() ? m_Agents[size_t(iIndex)].get() : nullptr;
    }
    // Grows whenever the agents are dropped, so a path can tell its agent is gone.
    uint32_t GetAgentGeneration() const { return m_iAgentGeneration; }
    ShapeCombinator* GetShapeCombinator() const { return m_pCombinator.get(); }
    int32_t GetUpdateInterval() const { return m_iUpdateInterval; }
    // The obstacles of the first agent, and the exchanges since the mesh loaded (the runner's summary).
    int GetObstacleCount() const;
    int GetObstacleUpdateCount() const { return m_iUpdatesRun; }
    // The obstacles added to the agent's sets so far (0 for an unknown agent).
    uint32_t GetAdditionCount(int32_t iAgentIndex) const;
    // Whether an obstacle added to the agent's sets after the first iSince additions may block
    // the agent moving from one point to another: one came near the movement's box, or the
    // additions since are no longer all known. Obstacles reach queries only by being added (an
    // exchange of the sets never brings in one that was not), so a movement that was clear of the
    // sets after iSince additions and that no later addition came near is clear still.
    bool MayBlockSince(int32_t iAgentIndex, uint32_t iSince, int32_t iFromX, int32_t iFromY, int32_t iToX,
                       int32_t iToY) const;
    // The update interval for n obstacles (interim + pending-add + front).
    static int32_t ComputeUpdateInterval(int32_t n);

    // A world position on the mesh, truncated to whole units. A coordinate that is not finite or
    // lies beyond the 32-bit range (from a script, a command or a damaged record) is off the
    // mesh (cell -1): converting it would be undefined, and no map reaches that far.
    static Navigation::Position_s MeshPositionFor(const Navigation::Mesh& mesh, float fX, float fY);
    // Float to whole units toward zero, saturating at the 32-bit range; NaN gives 0.
    static int32_t TruncateToInt32(float f);

    // Formation requests of the tick, merged by destination, formation and flags (the first
    // heading kept); the simulation tick's Update turns each into orders, one per group of units
    // of one gait speed and cluster. False for no unit or one without a path-finding shape.
    bool RequestFormationPosition(Actor* pActor, const VisVector_cl& vDestination, float fHeading,
                                  int16_t iFormationID, bool bTogether, bool bSecond);
    void ProcessFormationRequest(const FormationRequest_s& request);
    // Files the order in the first free slot (the table grows by ORDER_SLOT_GROWTH when none is
    // free) and makes it active; its id is the slot + 1.
    uint32_t AddFormationOrder(FormationMovementOrder* pOrder);
    uint32_t GetFormationRequestCount() const { return static_cast<uint32_t>(m_FormationRequests.size()); }
    const FormationRequest_s* GetFormationRequest(uint32_t iIndex) const
    {
        return iIndex < m_FormationRequests.size() ? &m_FormationRequests[iIndex] : nullptr;
    }
    uint32_t GetOrderSlotCount() const { return static_cast<uint32_t>(m_OrderSlots.size()); }
    FormationMovementOrder* GetOrderInSlot(uint32_t iSlot) const;
    const std::vector<uint32_t>& GetActiveOrders() const { return m_ActiveOrders; }
    static constexpr uint32_t ORDER_SLOT_GROWTH = 5;

    // Formation definitions of the scripts: id = index + 1 (16-bit); id 0 and unknown ids select
    // the default. A definition of 0 columns cannot be laid out and is refused (warning, 0).
    uint16_t RegisterFormation(const FormationDefinition_s& definition);
    // False for 0 or an id beyond the table; else the definition is copied out.
    bool GetFormationDefinition(uint16_t iID, FormationDefinition_s& definition) const;
    uint32_t GetFormationDefinitionCount() const { return static_cast<uint32_t>(m_FormationDefinitions.size()); }
    // The scripts register their formations again in the next game: its ids start at 1 again.
    void ClearFormationDefinitions() { m_FormationDefinitions.clear(); }

    // Obstacles (integer world corners in outline order, clockwise).
    Navigation::Obstacle* AddObstacle(const IntegerPoint2D* pCorners, int iCount);
    Navigation::Obstacle* AddObstacleAt(int iCount, const IntegerPoint2D* pCorners, bool bSeparate,
                                        int32_t iCentreX, int32_t iCentreY);
    // A combinator slot, -1 when refused; removed with ShapeCombinator::RemovePolygon.
    int32_t AddCombinedObstacle(int iCount, const IntegerPoint2D* pCorners, const uint8_t* pEdgeFlags);
    void RemoveObstacle(Navigation::Obstacle* pObstacle, bool bImmediate);
    bool IsShapeValid(const IntegerPoint2D* pCorners, int iCount) const;
    // Each corner taken once, in order: one collinear with the last two kept (twice the signed
    // triangle area 0) replaces the last kept one.
    static std::vector<IntegerPoint2D> ReduceCollinearCorners(const std::vector<IntegerPoint2D>& corners);
    std::unique_ptr<ActorAgent_s> PlaceActorObstacle(float fX, float fY);

    // Set by callers after removing obstacles: the next multiple of SCHEDULE_PERIOD then starts
    // an update even with nothing pending.
    void SetRemovalFlag(bool bSet) { m_bRemovalFlag = bSet; }
    bool GetRemovalFlag() const { return m_bRemovalFlag; }
    bool AreCachesDirty() const { return m_bCachesDirty; }
    // While held, additions do not call the obstacles-changed callbacks: a loaded game's
    // entities place again the obstacles its saved paths were planned around. Nor do the
    // removals that placing a combined footprint makes when it splits its neighbours again:
    // they are part of the same rebuild.
    void SetObstacleNoticesHeld(bool bHeld) { m_bNoticesHeld = bHeld; }
    // Debug drawing of the path-following chores (off at start).
    bool GetDebug() const { return m_bDebug; }
    void SetDebug(bool bDebug) { m_bDebug = bDebug; }
    void SetCachesDirty(bool bDirty) { m_bCachesDirty = bDirty; }

    // Queries. True when the agent shape moving from 'from' to 'to' is blocked, also when
    // 'from' is off the mesh; the hit point is written only for a blocking edge.
    bool TestLineCollision(VisVector_cl& vHit, const int32_t& iAgentIndex, int32_t iFromX, int32_t iFromY,
                           int32_t iToX, int32_t iToY);
    void GetClosestUnobstructedPosition(VisVector_cl& vOut, const int32_t& iAgentIndex, int32_t iPlayerId,
                                        const VisVector_cl& vPosition, float fMaxDistance);
    VisVector_cl GenerateRandomPositionLocally(const VisVector_cl& vPosition, int32_t iRadius);
    // Context A of the agent with the restricted tunnels the player may use, its set locked
    // until the guard goes.
    PathFindingContextGuard PrepareContext(int32_t iAgentIndex, int32_t iPlayerId);

    // Tunnels. AddTunnel: the tunnel index, or -1 when an end is off the mesh or the cost is
    // negative (nothing changed); the connection id start to end is index + 2.
    int32_t AddTunnel(int32_t iStartX, int32_t iStartY, int32_t iEndX, int32_t iEndY, bool bRestricted,
                      int32_t iOwnerPlayerID, int32_t iCost, int32_t& iConnectionId);
    // Nothing for an index not in use.
    void RemoveTunnel(int32_t iTunnelIndex);
    const TunnelRecord* GetTunnel(int32_t iTunnelIndex) const;
    int32_t GetTunnelCount() const { return m_TunnelSlots.GetUsedCount(); }
    // The component walked through a connection id (either sign), held by a counted reference.
    void SetTunnelComponent(int32_t iConnectionId, TunnelComponent* pComponent);
    void RemoveTunnelComponent(int32_t iConnectionId);
    TunnelComponent* GetTunnelComponent(int32_t iConnectionId) const;

    // Whether 'to' can be reached from 'from' through the front set's connected regions and the
    // tunnels the player may use (player 0 may use all).
    bool CanNavigate(int32_t iAgentIndex, int32_t iPlayerId, float fFromX, float fFromY, float fToX,
                     float fToY, bool bIgnoreObstacles, bool bSnapEnd);
    void ClearNavigationCaches();
    // Whether a restricted tunnel's owner lets the player through (both exist and are allies).
    static bool ArePlayersAllied(int32_t iOwnerPlayerID, int32_t iPlayerId);

    // A new empty path of the player, listening to the first agent; the caller holds it.
    VSmartPtr<Path> CreatePath(uint32_t iOwnerPlayerID);

    void DebugRenderObstacles(PathingRenderCallback& callback);
    // Writes a mesh of the map's free cells (context bit 0x8000 marks a blocked cell) as "tok".
    void BuildAndSaveMeshAroundTerrainObstructions(const char* szPath);

    // After every exchange of obstacle sets.
    VisCallback_cl m_OnObstaclesSwapped;

private:
    bool CreateAgent();
    int32_t RegionOf(PathFindingAgent_s& agent, const Navigation::Position_s& pos);
    bool SearchTunnelRegions(PathFindingAgent_s& agent, int32_t iFrom, int32_t iTo, int32_t iPlayerId);
    void ClearTunnels();
    void UpdateObstacleSets(uint32_t iTick);
    void AddObstacleToSets(Navigation::Obstacle* pObstacle, bool bSeparate);
    void RecordAddition(PathFindingAgent_s& agent, const Navigation::Obstacle& obstacle);
    std::unique_ptr<Navigation::Mesh> LoadMeshFromFile(const char* szPath);
    // The obstacle sets of a record read, until FlushObstacleUpdates lays them out.
    struct SavedObstacle_s
    {
        Navigation::Position_s m_Position;
        bool m_bHasShape = false;
        std::vector<Navigation::Point_s> m_Outline;
    };
    struct SavedAgent_s
    {
        bool m_bIdle = true;
        uint32_t m_iUpdateStartTick = 0;
        std::vector<SavedObstacle_s> m_Obstacles;
        std::vector<uint32_t> m_Lists[7];
    };
    struct SavedSets_s
    {
        int32_t m_iUpdateInterval = 0;
        bool m_bRemovalFlag = false;
        std::vector<SavedAgent_s> m_Agents;
    };
    void RestoreObstacleSets();
    Navigation::Obstacle* PlaceSavedObstacle(const SavedObstacle_s& saved);

    NavigationErrorHandler m_ErrorHandler;
    bool m_bInitialized = false;
    bool m_bJoined = false;
    bool m_bRemovalFlag = false;
    std::unique_ptr<Navigation::Root> m_pRoot;
    std::unique_ptr<Navigation::Mesh> m_pMesh;
    int32_t m_iUpdateInterval = 0;
    std::vector<std::unique_ptr<PathFindingAgent_s>> m_Agents;
    std::unique_ptr<ObstructionShapeAddingBackEnd> m_pBackEnd;
    std::unique_ptr<ShapeCombinator> m_pCombinator;
    bool m_bCachesDirty = false;
    std::vector<TunnelRecord> m_Tunnels;
    SlotFreeList m_TunnelSlots;
    std::map<int32_t, VSmartPtr<TunnelComponent>> m_TunnelComponents; // by |connection id|
    // (lower region, higher region, player) -> answer; (x, y, cell) -> region.
    std::map<std::tuple<int32_t, int32_t, int32_t>, bool> m_RegionPairCache;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> m_PositionCache;
    // Convex pockets without corners: a place in each and the region number it was given.
    std::vector<std::pair<Navigation::Position_s, int32_t>> m_Pockets;
    uint32_t m_iSearchStamp = 0;
    uint32_t m_iAgentGeneration = 0;
    uint32_t m_iRandomSeed = 0;
    int m_iUpdatesRun = 0;
    bool m_bDebug = false;
    bool m_bNoticesHeld = false;
    std::unique_ptr<SavedSets_s> m_pSavedSets;
    std::vector<FormationDefinition_s> m_FormationDefinitions;
    std::vector<FormationRequest_s> m_FormationRequests;
    std::vector<VSmartPtr<FormationMovementOrder>> m_OrderSlots;
    std::vector<uint32_t> m_ActiveOrders;
    // The order walk of a tick.
    void TickFormationOrders();
    void ResetFormationOrders();
    // The orders of a save-game record (the count read already).
    bool ReadFormationOrders(VArchive& ar, int32_t iCount);
};
} // namespace TorvaneBase
