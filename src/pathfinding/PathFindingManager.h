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

#include "pathfinding/DoubleBufferedObstacleSet.h"
#include "pathfinding/IntegerPoint2D.h"
#include "pathfinding/NavigationErrorHandler.h"
#include "vision/VVertex2f.h"
#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <memory>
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
class PathingRenderCallback;
class ShapeCombinator;

// An obstacle standing for a unit: in no obstacle set, so units never block one another's
// queries. The caller owns the record and destroys the obstacle before freeing it.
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

    struct PathFindingAgent_s
    {
        int32_t m_iIndex = 0;
        std::unique_ptr<Navigation::Shape> m_pShape;
        std::unique_ptr<DoubleBufferedObstacleSet> m_pObstacleSet;
        uint32_t m_iUpdateStartTick = 0;
        bool m_bIdle = true;
        VisCallback_cl m_OnObstaclesChanged; // after every addition or removal
    };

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
    // Per game.
    void FlushObstacleUpdates();
    void Reset();

    // Once per game-update tick: formation orders, then the obstacle-set schedule.
    void Tick(uint32_t iTick);
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // The formation requests of the tick (none are made yet).
    void Update();
    // The save-game record: int version 1, int number of active formation orders (none yet).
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
    ShapeCombinator* GetShapeCombinator() const { return m_pCombinator.get(); }
    int32_t GetUpdateInterval() const { return m_iUpdateInterval; }
    // The obstacles of the first agent, and the exchanges since the mesh loaded (the runner's summary).
    int GetObstacleCount() const;
    int GetObstacleUpdateCount() const { return m_iUpdatesRun; }
    // The update interval for n obstacles (interim + pending-add + front).
    static int32_t ComputeUpdateInterval(int32_t n);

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
    // The context a query of the agent uses, its set locked; UnlockContext ends the query.
    Navigation::CollisionContext* PrepareContext(int32_t iAgentIndex, int32_t iPlayerId);
    void UnlockContext(int32_t iAgentIndex);

    void DebugRenderObstacles(PathingRenderCallback& callback);
    // Writes a mesh of the map's free cells (context bit 0x8000 marks a blocked cell) as "tok".
    void BuildAndSaveMeshAroundTerrainObstructions(const char* szPath);

    // After every exchange of obstacle sets.
    VisCallback_cl m_OnObstaclesSwapped;

private:
    bool CreateAgent();
    void UpdateObstacleSets(uint32_t iTick);
    void AddObstacleToSets(Navigation::Obstacle* pObstacle, bool bSeparate);
    std::unique_ptr<Navigation::Mesh> LoadMeshFromFile(const char* szPath);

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
    uint32_t m_iRandomSeed = 0;
    int m_iUpdatesRun = 0;
    bool m_bDebug = false;
};
} // namespace TorvaneBase
