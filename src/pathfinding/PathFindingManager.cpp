/*
 * Keeps the navigation mesh, the agent shape that walks on it and that agent's obstacle sets, and
 * answers where a unit can stand or go. LoadMesh needs the root that Init obtains; it reads or
 * builds the mesh, and most queries give a fallback answer until a mesh exists. New obstacles go
 * into waiting sets, which Tick hands to a background update and swaps in a fixed number of ticks
 * later, so results change on a predictable tick. Tunnels join places as extra connections in the
 * search contexts. CanNavigate works on region numbers taken from the front obstacle set, and
 * whatever alters obstacles or tunnels marks its caches dirty.
 */
#include "pathfinding/PathFindingManager.h"

#include "actors/Actor.h"
#include "pathfinding/FormationMovementOrder.h"

#include "grid/ContextLayer.h"
#include "grid/Location.h"
#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GeometryUtils.h"
#include "pathfinding/FileOutputStream.h"
#include "pathfinding/IntegerPolygon2D.h"
#include "pathfinding/NavigationLibrary.h"
#include "pathfinding/ObstructionShapeAddingBackEnd.h"
#include "pathfinding/PartitionedTerrain.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathingRenderCallback.h"
#include "pathfinding/ShapeCombinator.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace TorvaneBase
{
PathFindingManager PathFindingManager::sm_singleton;

namespace
{
// Takes the plain mean of the corners, not the centre of the area, and drops the fraction: (0,0),
// (10,0), (10,5) sum to 20 and 5 and give (6,1). iCount must not be zero, since it is the divisor;
// callers reject empty outlines first.
IntegerPoint2D CalculateCentroid(int iCount, const IntegerPoint2D* pCorners)
{
    // The sums are 64 bits wide because a few large 32-bit coordinates would already overflow an
    // int32_t.
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < iCount; ++i)
    {
        sx += pCorners[i].x;
        sy += pCorners[i].y;
    }
    return IntegerPoint2D{int32_t(sx / iCount), int32_t(sy / iCount)};
}

// Lays the corners out as x, y, x, y for the navigation library and subtracts the offset from
// each. A negative offset therefore adds: a relative x of 5 with offset -100 becomes 105, which is
// how AddObstacleAt gets back to absolute coordinates.
std::vector<int32_t> Flatten(int iCount, const IntegerPoint2D* pCorners, int32_t iOffsetX, int32_t iOffsetY)
{
    std::vector<int32_t> coords;
    coords.reserve(size_t(iCount) * 2);
    for (int i = 0; i < iCount; ++i)
    {
        coords.push_back(int32_t(int64_t(pCorners[i].x) - iOffsetX));
        coords.push_back(int32_t(int64_t(pCorners[i].y) - iOffsetY));
    }
    return coords;
}
} // namespace

PathFindingManager::PathFindingManager() = default;

// Goes through UnloadMesh so that the parts are released in its order, not in the reverse order of
// the member declarations.
PathFindingManager::~PathFindingManager()
{
    UnloadMesh();
}

bool PathFindingManager::Init()
{
    // A mesh belongs to the root that made it: none may outlive a new start.
    UnloadMesh();
    // On failure the method returns before it joins the simulation tick or sets m_bInitialized, so
    // Tick goes on doing nothing.
    m_pRoot = NavigationLibrary::Load(&m_ErrorHandler);
    if (!m_pRoot)
        return false;
    m_pMesh.reset();
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    m_bJoined = true;
    m_bCachesDirty = false;
    m_bInitialized = true;
    return true;
}

// May be called repeatedly: m_bJoined makes sure the callback is only taken off the list after
// Init has put it there.
void PathFindingManager::LeaveSimulationTick()
{
    if (!m_bJoined)
        return;
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    m_bJoined = false;
}

// The mesh and all that hangs on it must go before the root that made them, so UnloadMesh comes
// first and m_pRoot is reset after it.
void PathFindingManager::DeInit()
{
    UnloadMesh();
    LeaveSimulationTick();
    m_pRoot.reset();
    m_iRandomSeed = 0;
    m_bInitialized = false;
    m_bRemovalFlag = false;
    m_iUpdateInterval = 0;
    ClearFormationDefinitions();
}

void PathFindingManager::SetNavigationRandomSeed(uint32_t iSeed)
{
    m_iRandomSeed = iSeed;
    if (m_pRoot)
        m_pRoot->SetRandomSeed(iSeed);
}

// Returns null for an unreadable or an empty file, which LoadMesh takes as the sign to build the
// mesh from terrain. The root is used unchecked, so the caller must have made sure of it.
std::unique_ptr<Navigation::Mesh> PathFindingManager::LoadMeshFromFile(const char* szPath)
{
    std::string sContent;
    if (!Nimbral::FileManager::Instance().ReadFile(szPath, sContent) || sContent.empty())
    {
        Vision::Error.Warning(
            "PathFindingManager::LoadMeshFromFile : Could not load path finding mesh file '%s'", szPath);
        return nullptr;
    }
    return m_pRoot->LoadMesh("tok", sContent.data(), sContent.size(), nullptr);
}

// Prefers the stored world.tok and builds from the terrain between vMin and vMax only when that
// gives no mesh. The result is true on every path, even without a root or a mesh, so success shows
// in m_pMesh and not in the return value.
bool PathFindingManager::LoadMesh(const VVertex2f& vMin, const VVertex2f& vMax)
{
    UnloadMesh();
    if (!m_pRoot)
        return true;
    const std::string sPath = Nimbral::Framework::ResolveAbsolutePath("world.tok");
    m_pMesh = LoadMeshFromFile(sPath.c_str());
    if (!m_pMesh)
    {
        const int32_t iOriginX = int32_t(vMin.x), iOriginY = int32_t(vMin.y);
        // Integer division counts whole cells only: a strip at the far edge narrower than
        // CELL_SIZE is left out of the built mesh.
        const int32_t iCellsX = (int32_t(vMax.x) - iOriginX) / PartitionedTerrain::CELL_SIZE;
        const int32_t iCellsY = (int32_t(vMax.y) - iOriginY) / PartitionedTerrain::CELL_SIZE;
        const PartitionedTerrain terrain(iOriginX, iOriginY, iCellsX, iCellsY);
        const Navigation::iFaceVertexMesh* sources[] = {&terrain};
        // Options are name and value pairs in one flat list, and the null at the end tells the
        // library where it stops.
        const char* options[] = {"partitionTranslationTo3D", "true", "useIdentityMapping", "true", nullptr};
        m_pMesh = m_pRoot->BuildMeshFromContent(sources, 1, options);
    }
    if (!m_pMesh)
        return true;
    CreateAgent();
    // The combinator keeps a plain pointer to the back end, so the back end is made first here and
    // released second in UnloadMesh.
    m_pBackEnd = std::make_unique<ObstructionShapeAddingBackEnd>();
    m_pCombinator = std::make_unique<ShapeCombinator>(m_pBackEnd.get());
    return true;
}

// Builds the square agent, 2 * AGENT_HALF_SIZE on a side and centred on the origin, with its own
// obstacle set. Nothing is added to m_Agents when the shape is refused. Needs both m_pRoot and
// m_pMesh.
bool PathFindingManager::CreateAgent()
{
    const int32_t h = AGENT_HALF_SIZE;
    const int32_t corners[] = {h, h, h, -h, -h, -h, -h, h};
    auto pAgent = std::make_unique<PathFindingAgent_s>();
    pAgent->m_pShape = m_pRoot->NewShape(4, corners);
    if (!pAgent->m_pShape)
        return false;
    // Readies the mesh for this shape before the obstacle set and the later collision and path
    // queries make use of the pair.
    m_pMesh->PrepareCollision(*pAgent->m_pShape);
    m_pMesh->PreparePathfinding(*pAgent->m_pShape);
    const char* options[] = {"split_with_circumference_below", "50000", "enableConnectedRegionQueries",
                             "true", nullptr};
    pAgent->m_pObstacleSet =
        std::make_unique<DoubleBufferedObstacleSet>(m_pMesh.get(), pAgent->m_pShape.get(), options);
    // The index is the agent's place in m_Agents, so it has to be taken before the push.
    pAgent->m_iIndex = int32_t(m_Agents.size());
    m_Agents.push_back(std::move(pAgent));
    return true;
}

// The first agent can answer for all of them because AddObstacleToSets puts each obstacle into
// every agent's full set.
int PathFindingManager::GetObstacleCount() const
{
    return m_Agents.empty() ? 0 : m_Agents[0]->m_pObstacleSet->GetAllObstaclesSet()->Size();
}

// Takes things down from the users to what they use: saved sets, tunnels, agents, combinator, back
// end and last the mesh, which the obstacle sets point to. It can be called with nothing loaded;
// the agent generation then stays as it is, since it only moves when agents are really dropped.
void PathFindingManager::UnloadMesh()
{
    m_iUpdatesRun = 0;
    m_pSavedSets.reset();
    ClearTunnels();
    // Each set waits for its worker before it frees anything.
    if (!m_Agents.empty())
        ++m_iAgentGeneration;
    m_Agents.clear();
    m_pCombinator.reset();
    m_pBackEnd.reset();
    m_pMesh.reset();
}

void PathFindingManager::Reset()
{
    ResetFormationOrders();
    ClearNavigationCaches();
}

Navigation::Position_s PathFindingManager::MeshPositionFor(const Navigation::Mesh& mesh, float fX, float fY)
{
    // 2^31 is exact in float; every float strictly inside converts.
    constexpr float LIMIT = 2147483648.0f;
    // Written as a negated "inside" test so that NaN, for which every comparison is false, is
    // turned away too. Converting NaN or an out-of-range float to int32_t would be undefined
    // behaviour.
    if (!(fX > -LIMIT && fX < LIMIT && fY > -LIMIT && fY < LIMIT))
        return Navigation::Position_s{};
    return mesh.PositionFor(static_cast<int32_t>(fX), static_cast<int32_t>(fY));
}

// Converts toward zero and clamps what does not fit: 3.9 gives 3, -3.9 gives -3, 3e9 gives
// INT32_MAX and NaN gives 0.
int32_t PathFindingManager::TruncateToInt32(float f)
{
    // Only NaN differs from itself, so this catches it before the range tests, which it would pass
    // through.
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Gives the number of ticks between the start of an update and its swap, growing with the obstacle
// count: 100 below 800, a straight rise up to 1500, then 150. For n = 1150 it is 100 + 350 * 50 /
// 700 = 125. Multiplying before dividing matters, as 50 / 700 alone is 0 in integers.
int32_t PathFindingManager::ComputeUpdateInterval(int32_t n)
{
    if (n < 800)
        return 100;
    if (n <= 1500)
        return 100 + (n - 800) * 50 / 700;
    return 150;
}

void PathFindingManager::Tick(uint32_t iTick)
{
    if (!m_bInitialized)
        return;
    TickFormationOrders();
    UpdateObstacleSets(iTick);
}

// Each agent alternates between two states. While idle it watches the waiting obstacles and may
// start an update; while busy it waits out m_iUpdateInterval and then swaps the prepared set in.
// An agent that swaps on this tick cannot start again before the next one.
void PathFindingManager::UpdateObstacleSets(uint32_t iTick)
{
    for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
    {
        DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
        bool bStart = false;
        set.Lock();
        if (pAgent->m_bIdle)
        {
            const int32_t iPending = set.GetInterimSet()->Size() + set.GetPendingAddSet()->Size();
            // On every SCHEDULE_PERIOD-th tick one waiting obstacle or the removal flag is enough
            // to start. On the ticks between, only a backlog above PENDING_LIMIT starts an update
            // early.
            if (iTick % SCHEDULE_PERIOD == 0)
                bStart = iPending > 0 || m_bRemovalFlag;
            else
                bStart = iPending > PENDING_LIMIT;
            // The interval is fixed now, from the waiting and front obstacles together, and not
            // from how long the worker takes. With 300 waiting and 850 in front, n is 1150 and the
            // swap comes 125 ticks later.
            if (bStart)
                m_iUpdateInterval = ComputeUpdateInterval(iPending + set.GetFrontSet()->Size());
        }
        else if (iTick - pAgent->m_iUpdateStartTick >= uint32_t(m_iUpdateInterval))
        {
            // The exchange tick is fixed by the schedule: an early worker waits for it, a late
            // one is waited for here.
            set.WaitUntilIdle();
            set.Swap();
            // Listeners run while this set is still locked and before the agent is marked idle,
            // but after the swap, so they see the new front set.
            m_OnObstaclesSwapped.TriggerCallbacks();
            pAgent->m_bIdle = true;
            m_bCachesDirty = true;
            ++m_iUpdatesRun;
        }
        set.Unlock();
        // The lock has been given back by now, so the update starts without the main thread
        // holding it.
        if (!bStart)
            continue;
        if (!set.StartUpdate())
        {
            // Peers start this update on this tick: prepare here so the exchange comes on the
            // same tick as theirs.
            Vision::Error.Warning(
                "PathFindingManager::UpdateObstacleSets : Failed to start obstacle update thread!");
            set.RunUpdateHere();
        }
        // Recorded for a worker and for an update run here alike, so both wait the same number of
        // ticks before the swap.
        pAgent->m_iUpdateStartTick = iTick;
        pAgent->m_bIdle = false;
        m_bRemovalFlag = false;
    }
}

// Starts an update at once for every idle agent that has any obstacles, without waiting for the
// schedule. The swap itself is not done here: with interval 0 and start tick 0 the test in
// UpdateObstacleSets holds on any tick, so its next call waits for the worker and swaps.
void PathFindingManager::FlushObstacleUpdates()
{
    // A loaded game takes up its obstacle sets as they were saved.
    if (m_pSavedSets)
    {
        RestoreObstacleSets();
        return;
    }
    for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
    {
        DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
        // The front set counts as well, so an update also runs when nothing is waiting but
        // obstacles are already in use.
        if (!pAgent->m_bIdle ||
            set.GetInterimSet()->Size() + set.GetPendingAddSet()->Size() + set.GetFrontSet()->Size() == 0)
            continue;
        m_iUpdateInterval = 0;
        if (!set.StartUpdate())
        {
            Vision::Error.Warning(
                "PathFindingManager::UpdateObstacleSets : Failed to start obstacle update thread!");
            set.RunUpdateHere();
        }
        pAgent->m_iUpdateStartTick = 0;
        pAgent->m_bIdle = false;
        m_bRemovalFlag = false;
    }
}

void PathFindingManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    (void)pData;
    Update();
}


// Drops middle corners that lie on a straight line with their neighbours. (0,0), (5,0), (10,0),
// (10,10) becomes (0,0), (10,0), (10,10). From the third corner on, a repeat of the previous
// corner goes too, as it spans no area. The joint from the last corner back to the first is not
// tested, and one or two corners come back unchanged.
std::vector<IntegerPoint2D>
PathFindingManager::ReduceCollinearCorners(const std::vector<IntegerPoint2D>& corners)
{
    std::vector<IntegerPoint2D> kept;
    for (const IntegerPoint2D& p : corners)
    {
        if (kept.size() >= 2)
        {
            const IntegerPoint2D& a = kept[kept.size() - 2];
            const IntegerPoint2D& b = kept.back();
            // Twice the signed area of the triangle a, b, p; zero means that the three are in
            // line. The differences are taken in 64 bits because those of two int32_t values may
            // not fit in 32.
            const int64_t area =
                (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
            if (area == 0)
            {
                // The new corner replaces the middle one instead of being added, so the line from
                // a simply grows longer.
                kept.back() = p;
                continue;
            }
        }
        kept.push_back(p);
    }
    return kept;
}

// Uses the mean of the corners as the centre and queues the obstacle for the next update. Null
// means that nothing was placed.
Navigation::Obstacle* PathFindingManager::AddObstacle(const IntegerPoint2D* pCorners, int iCount)
{
    if (!pCorners || iCount < 1)
        return nullptr;
    const IntegerPoint2D centre = CalculateCentroid(iCount, pCorners);
    return AddObstacleAt(iCount, pCorners, false, centre.x, centre.y);
}

// Tries two ways to place the polygon. With the centre on the mesh it prefers a shape, given
// relative to that centre, and falls back to an outline in absolute coordinates. With the centre
// off the mesh only the outline is tried, at a position the mesh finds for it. If no form is
// valid, the result is null and no set is touched.
Navigation::Obstacle* PathFindingManager::AddObstacleAt(int iCount, const IntegerPoint2D* pCorners,
                                                        bool bSeparate, int32_t iCentreX, int32_t iCentreY)
{
    if (!m_pMesh || !pCorners || iCount < 1)
        return nullptr;
    // Corners are first made relative to the centre. Moving a polygon does not change which
    // corners are in line, so the reduced list serves for both forms below.
    std::vector<IntegerPoint2D> relative0;
    relative0.reserve(size_t(iCount));
    for (int i = 0; i < iCount; ++i)
        relative0.push_back(IntegerPoint2D{int32_t(int64_t(pCorners[i].x) - iCentreX),
                                           int32_t(int64_t(pCorners[i].y) - iCentreY)});
    const std::vector<IntegerPoint2D> kept = ReduceCollinearCorners(relative0);
    const int n = int(kept.size());
    const std::vector<int32_t> relative = Flatten(n, kept.data(), 0, 0);
    const std::vector<int32_t> absolute = Flatten(n, kept.data(), -iCentreX, -iCentreY);

    Navigation::Obstacle* pObstacle = nullptr;
    const Navigation::Position_s centre = m_pMesh->PositionFor(iCentreX, iCentreY);
    // A negative m_iCell means that the position is not on the mesh; the same test is used
    // throughout this class.
    if (centre.m_iCell >= 0)
    {
        if (m_pRoot->ShapeIsValid(n, relative.data()))
        {
            std::unique_ptr<Navigation::Shape> pShape = m_pRoot->NewShape(n, relative.data());
            pObstacle = m_pMesh->PlaceObstacle(*pShape, centre);
        }
        else if (m_pRoot->OutlineIsValid(n, absolute.data(), iCentreX, iCentreY))
            pObstacle = m_pMesh->PlaceOutline(n, absolute.data(), centre);
    }
    else
    {
        // The validity check uses the position that was found, not the given centre, because the
        // outline will be anchored there.
        const Navigation::Position_s at = m_pMesh->PositionForOutline(n, absolute.data(), iCentreX, iCentreY);
        if (at.m_iCell >= 0 && m_pRoot->OutlineIsValid(n, absolute.data(), at.m_iX, at.m_iY))
            pObstacle = m_pMesh->PlaceOutline(n, absolute.data(), at);
    }
    if (pObstacle)
        AddObstacleToSets(pObstacle, bSeparate);
    return pObstacle;
}

// Enters the same obstacle in every agent's sets: in the full set, and in either the flagged or
// the pending set. Flagged obstacles are not counted as waiting in UpdateObstacleSets, so on their
// own they start no update.
void PathFindingManager::AddObstacleToSets(Navigation::Obstacle* pObstacle, bool bSeparate)
{
    for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
    {
        DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
        set.EnterMainLock();
        set.GetAllObstaclesSet()->Add(pObstacle);
        if (bSeparate)
            set.GetFlaggedSet()->Add(pObstacle);
        else
            set.GetPendingAddSet()->Add(pObstacle);
        set.LeaveMainLock();
        // The addition is recorded and the caches are marked before the notice goes out, so a
        // listener that calls MayBlockSince or CanNavigate already gets answers that take the
        // addition into account.
        RecordAddition(*pAgent, *pObstacle);
        m_bCachesDirty = true;
        if (!m_bNoticesHeld)
            pAgent->m_OnObstaclesChanged.TriggerCallbacks();
    }
}

// Stores the box in which the new obstacle could stop this agent's centre: the outline's bounds
// grown by the agent's extent. An agent reaching 50 from its centre has extent 51, so an outline
// from 0 to 100 is stored as -51 to 151.
void PathFindingManager::RecordAddition(PathFindingAgent_s& agent, const Navigation::Obstacle& obstacle)
{
    // The agent's extent, plus one for the rounding of the grown outline.
    int64_t iExtent = 1;
    for (const Navigation::Point_s& corner : agent.m_pShape->GetCorners())
        iExtent = std::max({iExtent, std::abs(int64_t(corner.m_iX)) + 1, std::abs(int64_t(corner.m_iY)) + 1});
    // Starts as an inside-out box, so the first outline point sets all four sides.
    Reach_s reach{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const Navigation::Point_s& p : obstacle.GetOutline())
    {
        reach.m_iMinX = std::min(reach.m_iMinX, p.m_iX - iExtent);
        reach.m_iMinY = std::min(reach.m_iMinY, p.m_iY - iExtent);
        reach.m_iMaxX = std::max(reach.m_iMaxX, p.m_iX + iExtent);
        reach.m_iMaxY = std::max(reach.m_iMaxY, p.m_iY + iExtent);
    }
    // The counter keeps rising while the list holds only the last RECENT_ADDITIONS boxes.
    // MayBlockSince compares the two to notice that boxes it needs have been dropped.
    ++agent.m_iAdditions;
    agent.m_RecentAdditions.push_back(reach);
    if (agent.m_RecentAdditions.size() > RECENT_ADDITIONS)
        agent.m_RecentAdditions.pop_front();
}

// A caller keeps this number and hands it to MayBlockSince later to ask about the obstacles added
// in between. An unknown agent gives 0.
uint32_t PathFindingManager::GetAdditionCount(int32_t iAgentIndex) const
{
    const PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    return pAgent ? pAgent->m_iAdditions : 0;
}

// Tells whether an obstacle added after iSince could touch the straight line between the two
// points. It leans toward true: an unknown agent, a count from the future or forgotten boxes all
// give true. Only false is a firm answer, and it covers additions alone.
bool PathFindingManager::MayBlockSince(int32_t iAgentIndex, uint32_t iSince, int32_t iFromX, int32_t iFromY,
                                       int32_t iToX, int32_t iToY) const
{
    const PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    if (!pAgent || iSince > pAgent->m_iAdditions)
        return true;
    const uint32_t iNew = pAgent->m_iAdditions - iSince;
    // More additions than kept boxes means that some can no longer be checked. With a count of 12
    // and iSince 9, iNew is 3 and the last three boxes are enough.
    if (iNew > pAgent->m_RecentAdditions.size())
        return true;
    const int64_t iMinX = std::min(iFromX, iToX), iMaxX = std::max(iFromX, iToX);
    const int64_t iMinY = std::min(iFromY, iToY), iMaxY = std::max(iFromY, iToY);
    // Compares boxes, not the line itself, so a slanted line may be reported although it passes
    // beside the obstacle. Boxes that merely touch count as overlapping.
    for (auto it = pAgent->m_RecentAdditions.end() - std::ptrdiff_t(iNew);
         it != pAgent->m_RecentAdditions.end(); ++it)
        if (it->m_iMinX <= iMaxX && iMinX <= it->m_iMaxX && it->m_iMinY <= iMaxY && iMinY <= it->m_iMaxY)
            return true;
    return false;
}

// Destroys the obstacle at once when asked to or when it is still waiting to be added; otherwise
// it is queued for removal. An obstacle already queued or already being removed is not queued
// again.
void PathFindingManager::RemoveObstacle(Navigation::Obstacle* pObstacle, bool bImmediate)
{
    if (!pObstacle)
        return;
    bool bDestroyed = false;
    for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
    {
        DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
        // The agents share one obstacle, so it may be destroyed only once, and the pointer must
        // not be used afterwards. The remaining agents skip this block but still get their notice.
        if (!bDestroyed)
        {
            set.EnterMainLock();
            if (bImmediate || set.GetPendingAddSet()->Includes(pObstacle))
            {
                set.DestroyObstacle(pObstacle);
                bDestroyed = true;
            }
            else if (!set.GetPendingRemovalSet()->Includes(pObstacle) && !set.IsBeingRemoved(pObstacle))
                set.GetPendingRemovalSet()->Add(pObstacle);
            set.LeaveMainLock();
        }
        m_bCachesDirty = true;
        if (!m_bNoticesHeld)
            pAgent->m_OnObstaclesChanged.TriggerCallbacks();
    }
}

// Hands a polygon to the combinator instead of placing it directly. Returns -1 when there is no
// mesh, when there are fewer than three corners or when the outline is invalid; otherwise the
// result is what the combinator gives. The combinator receives its own polygon object.
int32_t PathFindingManager::AddCombinedObstacle(int iCount, const IntegerPoint2D* pCorners,
                                                const uint8_t* pEdgeFlags)
{
    if (!m_pMesh || !m_pCombinator || !pCorners || iCount <= 2)
        return -1;
    const IntegerPoint2D centre = CalculateCentroid(iCount, pCorners);
    const std::vector<int32_t> absolute = Flatten(iCount, pCorners, 0, 0);
    if (!m_pRoot->OutlineIsValid(iCount, absolute.data(), centre.x, centre.y))
        return -1;
    return m_pCombinator->AddPolygon(std::make_unique<IntegerPolygon2D>(iCount, pCorners, pEdgeFlags));
}

// Stricter than AddObstacleAt: collinear corners are not removed first and an outline is not
// accepted instead. A polygon refused here, for instance because its centre is off the mesh, may
// therefore still be placed there.
bool PathFindingManager::IsShapeValid(const IntegerPoint2D* pCorners, int iCount) const
{
    if (!m_pMesh || !pCorners || iCount < 1)
        return false;
    const IntegerPoint2D centre = CalculateCentroid(iCount, pCorners);
    if (m_pMesh->PositionFor(centre.x, centre.y).m_iCell < 0)
        return false;
    const std::vector<int32_t> relative = Flatten(iCount, pCorners, centre.x, centre.y);
    return m_pRoot->ShapeIsValid(iCount, relative.data());
}

// Places an obstacle in the shape of the first agent for an actor. It is not entered in any
// obstacle set here; the caller gets the record that points to it.
std::unique_ptr<ActorAgent_s> PathFindingManager::PlaceActorObstacle(float fX, float fY)
{
    if (m_Agents.empty())
        return nullptr;
    const Navigation::Position_s pos = MeshPositionFor(*m_pMesh, fX, fY);
    if (pos.m_iCell < 0)
        return nullptr;
    Navigation::Obstacle* pObstacle = m_pMesh->PlaceObstacle(*m_Agents[0]->m_pShape, pos);
    if (!pObstacle)
        return nullptr;
    auto pRecord = std::make_unique<ActorAgent_s>();
    pRecord->m_pObstacle = pObstacle;
    pRecord->m_iAgentIndex = 0;
    return pRecord;
}

// Clearing the pointers makes a second call harmless, so the lock is given back exactly once.
void PathFindingContextGuard::Release()
{
    if (m_pSet)
        m_pSet->Unlock();
    m_pSet = nullptr;
    m_pContext = nullptr;
}

// The question is put to the owner, and an id without a player on either side counts as not
// allied.
bool PathFindingManager::ArePlayersAllied(int32_t iOwnerPlayerID, int32_t iPlayerId)
{
    const PlayerManager& players = PlayerManager::sm_singleton;
    const Player* pOwner = players.GetPlayerFromID(iOwnerPlayerID);
    const Player* pPlayer = players.GetPlayerFromID(iPlayerId);
    return pOwner && pPlayer && pOwner->IsAlly(pPlayer);
}

// Locks the agent's set and fits the restricted tunnels in context A to this player. The returned
// guard keeps the lock, so the context stays as prepared until the guard is released. An unknown
// agent gives an empty guard and takes no lock.
PathFindingContextGuard PathFindingManager::PrepareContext(int32_t iAgentIndex, int32_t iPlayerId)
{
    PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    if (!pAgent)
        return {};
    DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
    set.Lock();
    PathFindingContextGuard guard(set.GetContextA(), &set);
    for (size_t i = 0; i < m_Tunnels.size(); ++i)
    {
        TunnelRecord& tunnel = m_Tunnels[i];
        if (!tunnel.m_bInUse || !tunnel.m_bRestricted)
            continue;
        // Player 0 may use every tunnel. The handle remembers whether the tunnel is connected now,
        // so only differences from the previous player cost work: two allied queries in a row
        // change nothing, and one for a stranger removes the connection again.
        const bool bAllowed = iPlayerId == 0 || ArePlayersAllied(tunnel.m_iOwnerPlayerID, iPlayerId);
        if (bAllowed && tunnel.m_iHandleA < 0)
        {
            const int32_t iId = TunnelRecord::ConnectionIdFor(int32_t(i));
            tunnel.m_iHandleA = set.GetContextA()->AddConnection(tunnel.m_Start, tunnel.m_End, tunnel.m_iCost,
                                                                 tunnel.m_iCost, iId, -iId);
        }
        else if (!bAllowed && tunnel.m_iHandleA >= 0)
        {
            set.GetContextA()->RemoveConnection(tunnel.m_iHandleA);
            tunnel.m_iHandleA = -1;
        }
    }
    return guard;
}

// Registers a connection between two places on the mesh and returns its index, or -1 when refused.
// iConnectionId is written only on success. Unrestricted tunnels join both contexts at once;
// restricted ones wait for PrepareContext, which knows the asking player.
int32_t PathFindingManager::AddTunnel(int32_t iStartX, int32_t iStartY, int32_t iEndX, int32_t iEndY,
                                      bool bRestricted, int32_t iOwnerPlayerID, int32_t iCost,
                                      int32_t& iConnectionId)
{
    if (!m_pMesh)
        return -1;
    const Navigation::Position_s start = m_pMesh->PositionFor(iStartX, iStartY);
    const Navigation::Position_s end = m_pMesh->PositionFor(iEndX, iEndY);
    if (start.m_iCell < 0 || end.m_iCell < 0)
        return -1;
    if (iCost < 0)
    {
        Vision::Error.Warning("PathFindingManager::AddTunnel : Refused a tunnel of negative cost %d", iCost);
        return -1;
    }
    // Taken only after all the checks, so a refused tunnel uses up no slot.
    const int32_t iIndex = m_TunnelSlots.Allocate();
    if (size_t(iIndex) >= m_Tunnels.size())
        m_Tunnels.resize(size_t(iIndex) + 1);
    TunnelRecord& tunnel = m_Tunnels[size_t(iIndex)];
    // The slot may have belonged to an earlier tunnel, so old handles and region numbers are wiped
    // first.
    tunnel = TunnelRecord{};
    tunnel.m_bInUse = true;
    tunnel.m_Start = start;
    tunnel.m_End = end;
    tunnel.m_bRestricted = bRestricted;
    tunnel.m_iOwnerPlayerID = iOwnerPlayerID;
    tunnel.m_iCost = iCost;
    // CanNavigate raises the stamp before it searches, so a tunnel carrying the current stamp
    // counts as not yet followed in the next search.
    tunnel.m_iSearchStamp = m_iSearchStamp;
    iConnectionId = TunnelRecord::ConnectionIdFor(iIndex);
    if (!bRestricted)
        for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
        {
            DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
            set.Lock();
            tunnel.m_iHandleA =
                set.GetContextA()->AddConnection(start, end, iCost, iCost, iConnectionId, -iConnectionId);
            tunnel.m_iHandleB =
                set.GetContextB()->AddConnection(start, end, iCost, iCost, iConnectionId, -iConnectionId);
            set.Unlock();
        }
    m_bCachesDirty = true;
    return iIndex;
}

// Ignores an index that is not in use, so removing the same tunnel twice does no harm unless the
// slot has been given out again. The component entry stays; RemoveTunnelComponent takes care of
// that.
void PathFindingManager::RemoveTunnel(int32_t iTunnelIndex)
{
    if (!m_TunnelSlots.IsInUse(iTunnelIndex) || size_t(iTunnelIndex) >= m_Tunnels.size())
        return;
    TunnelRecord& tunnel = m_Tunnels[size_t(iTunnelIndex)];
    for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
    {
        DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
        set.Lock();
        if (tunnel.m_iHandleA >= 0)
            set.GetContextA()->RemoveConnection(tunnel.m_iHandleA);
        if (tunnel.m_iHandleB >= 0)
            set.GetContextB()->RemoveConnection(tunnel.m_iHandleB);
        set.Unlock();
    }
    // Also clears m_bInUse, which makes PrepareContext and the region search pass over the record
    // while the slot is free.
    tunnel = TunnelRecord{};
    m_TunnelSlots.Release(iTunnelIndex);
    m_bCachesDirty = true;
}

// The pointer leads into a vector, so it must not be kept across AddTunnel, which may grow and
// move it, or across ClearTunnels.
const TunnelRecord* PathFindingManager::GetTunnel(int32_t iTunnelIndex) const
{
    return m_TunnelSlots.IsInUse(iTunnelIndex) && size_t(iTunnelIndex) < m_Tunnels.size()
               ? &m_Tunnels[size_t(iTunnelIndex)]
               : nullptr;
}

void PathFindingManager::ClearTunnels()
{
    // The contexts go with the agents. The components learn their connections are gone, so none
    // later removes a tunnel that reused its index.
    std::map<int32_t, VSmartPtr<TunnelComponent>> components = std::move(m_TunnelComponents);
    // A moved-from map is only promised to be in some valid state, so it is emptied explicitly.
    m_TunnelComponents.clear();
    for (const auto& entry : components)
        entry.second->ForgetRegistration();
    m_Tunnels.clear();
    m_TunnelSlots = SlotFreeList();
    components.clear();
    m_RegionPairCache.clear();
    m_PositionCache.clear();
    m_Pockets.clear();
    m_bCachesDirty = false;
}

// Entries are stored under the positive id. A tunnel uses its id and the negated id for its
// connection, and both must lead to the same component. A null component removes the entry.
void PathFindingManager::SetTunnelComponent(int32_t iConnectionId, TunnelComponent* pComponent)
{
    const int32_t iKey = iConnectionId < 0 ? -iConnectionId : iConnectionId;
    if (pComponent)
        m_TunnelComponents[iKey] = pComponent;
    else
        m_TunnelComponents.erase(iKey);
}

void PathFindingManager::RemoveTunnelComponent(int32_t iConnectionId)
{
    // This value has no positive counterpart in 32 bits, and negating it would overflow.
    if (iConnectionId == std::numeric_limits<int32_t>::min())
        return;
    m_TunnelComponents.erase(iConnectionId < 0 ? -iConnectionId : iConnectionId);
}

TunnelComponent* PathFindingManager::GetTunnelComponent(int32_t iConnectionId) const
{
    // The one id without a positive counterpart names no tunnel (a read record may hold it).
    if (iConnectionId == std::numeric_limits<int32_t>::min())
        return nullptr;
    auto it = m_TunnelComponents.find(iConnectionId < 0 ? -iConnectionId : iConnectionId);
    return it != m_TunnelComponents.end() ? it->second.GetPtr() : nullptr;
}

// Region numbers in the tunnels, the position cache, the pair cache and the pockets all come from
// one numbering, so they have to be dropped together. A leftover number could match an unrelated
// region after a swap.
void PathFindingManager::ClearNavigationCaches()
{
    for (TunnelRecord& tunnel : m_Tunnels)
    {
        tunnel.m_iStartRegion = -1;
        tunnel.m_iEndRegion = -1;
    }
    m_RegionPairCache.clear();
    m_PositionCache.clear();
    m_Pockets.clear();
    m_bCachesDirty = false;
}

// Gives the number of the connected region that holds pos, or a negative value when the agent
// cannot stand there. Pockets found on the way are remembered, so CanNavigate clears dirty caches
// before it gets here.
int32_t PathFindingManager::RegionOf(PathFindingAgent_s& agent, const Navigation::Position_s& pos)
{
    // Reachability looks at the front set alone: obstacles still pending count from their
    // exchange on. The front set belongs to the main thread between exchanges.
    Navigation::ObstacleSet& front = *agent.m_pObstacleSet->GetFrontSet();
    const Navigation::Shape& shape = *agent.m_pShape;
    // Prepared on first need, so a newly swapped set costs nothing until someone asks about
    // regions.
    if (!front.IsPreparedForPathfinding(shape))
        front.PreparePathfinding(shape);
    const int32_t iRegion = front.ConnectedRegion(shape, pos);
    if (iRegion >= 0 || pos.m_iCell < 0)
        return iRegion;
    // The library numbers only regions that have corners to walk around. A free place in a
    // region without any (open ground bounded by the mesh edge and straight walls alone) is in a
    // convex pocket, where every two places see each other: such pockets are numbered after the
    // library's regions, in the order met since the caches were last cleared.
    std::unique_ptr<Navigation::CollisionContext> pFrontOnly = m_pMesh->NewContext();
    // A context with the front set alone keeps these tests in step with the region query above;
    // the agent's shared contexts are not consulted.
    pFrontOnly->AddSet(&front);
    if (m_pMesh->TestPointCollision(shape, pFrontOnly.get(), pos))
        return -1;
    for (const std::pair<Navigation::Position_s, int32_t>& pocket : m_Pockets)
    {
        Navigation::BlockingEdge_s edge;
        if (!m_pMesh->FirstCollision(shape, pFrontOnly.get(), pocket.first, pos.m_iX, pos.m_iY, edge))
            return pocket.second;
    }
    // With three library regions, 0 to 2, the first pocket becomes 3 and the next 4. The max keeps
    // a negative region count from pushing pocket numbers below zero.
    const int32_t iPocket = std::max(front.RegionCount(shape), int32_t(0)) + int32_t(m_Pockets.size());
    m_Pockets.emplace_back(pos, iPocket);
    return iPocket;
}

// Turns both ends into regions: the same region means reachable, different ones need a chain of
// tunnels open to this player. bIgnoreObstacles affects only the snapping of the end point, as the
// regions always come from the front set.
bool PathFindingManager::CanNavigate(int32_t iAgentIndex, int32_t iPlayerId, float fFromX, float fFromY,
                                     float fToX, float fToY, bool bIgnoreObstacles, bool bSnapEnd)
{
    PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    if (!m_pMesh || !pAgent)
        return false;
    const Navigation::Position_s from = MeshPositionFor(*m_pMesh, fFromX, fFromY);
    Navigation::Position_s to = MeshPositionFor(*m_pMesh, fToX, fToY);
    PathFindingContextGuard guard;
    if (!bIgnoreObstacles)
        guard = PrepareContext(iAgentIndex, iPlayerId);
    if (bSnapEnd && to.m_iCell >= 0)
        to = m_pMesh->ClosestUnobstructedPosition(*pAgent->m_pShape, guard.Get(), to, 1000000);
    // Tested after the snapping, because that may change the end position.
    if (from.m_iCell < 0 || to.m_iCell < 0)
        return false;
    if (m_bCachesDirty)
        ClearNavigationCaches();
    int32_t regions[2] = {-1, -1};
    const Navigation::Position_s* ends[2] = {&from, &to};
    for (int k = 0; k < 2; ++k)
    {
        const auto key = std::make_tuple(ends[k]->m_iX, ends[k]->m_iY, ends[k]->m_iCell);
        auto it = m_PositionCache.find(key);
        if (it == m_PositionCache.end())
            it = m_PositionCache.emplace(key, RegionOf(*pAgent, *ends[k])).first;
        regions[k] = it->second;
    }
    if (regions[0] < 0 || regions[1] < 0)
        return false;
    if (regions[0] == regions[1])
        return true;
    // The smaller region goes first, so both directions share one entry: regions 4 and 1 for
    // player 2 are stored as (1, 4, 2). The player is part of the key because restricted tunnels
    // depend on alliances.
    const auto key =
        std::make_tuple(std::min(regions[0], regions[1]), std::max(regions[0], regions[1]), iPlayerId);
    auto it = m_RegionPairCache.find(key);
    if (it != m_RegionPairCache.end())
        return it->second;
    // A new stamp makes every tunnel count as unfollowed without a loop to reset them.
    ++m_iSearchStamp;
    const bool bReachable = SearchTunnelRegions(*pAgent, regions[0], regions[1], iPlayerId);
    m_RegionPairCache.emplace(key, bReachable);
    return bReachable;
}

bool PathFindingManager::SearchTunnelRegions(PathFindingAgent_s& agent, int32_t iFrom, int32_t iTo,
                                             int32_t iPlayerId)
{
    if (iFrom < 0 || iTo < 0)
        return false;
    if (iFrom == iTo)
        return true;
    // Depth first through the tunnels in index order, each followed once per search (the stamp).
    // An explicit stack keeps the order of a recursive search without its depth: one frame per
    // region entered, holding the regions its tunnels lead on to.
    struct Frame_s
    {
        std::vector<int32_t> m_Next;
        // Index of the next region in m_Next to enter.
        size_t m_iAt = 0;
    };
    // Scans the tunnels leaving 'region': true when one leads straight to the goal.
    auto scan = [&](int32_t iRegion, Frame_s& frame)
    {
        for (size_t i = 0; i < m_Tunnels.size(); ++i)
        {
            TunnelRecord& tunnel = m_Tunnels[i];
            if (!tunnel.m_bInUse || tunnel.m_iSearchStamp == m_iSearchStamp)
                continue;
            if (iPlayerId != 0 && tunnel.m_bRestricted &&
                !ArePlayersAllied(tunnel.m_iOwnerPlayerID, iPlayerId))
                continue;
            // Worked out on first use and kept until ClearNavigationCaches. An end where the agent
            // cannot stand stays negative and is looked up again next time.
            if (tunnel.m_iStartRegion < 0)
                tunnel.m_iStartRegion = RegionOf(agent, tunnel.m_Start);
            if (tunnel.m_iEndRegion < 0)
                tunnel.m_iEndRegion = RegionOf(agent, tunnel.m_End);
            // A tunnel can be followed from either end. With tunnels 1-2 and 2-3, going from 1 to
            // 3 first scans region 1 and notes 2, then scans region 2 and finds that the second
            // tunnel leads to the goal.
            int32_t iOther = -1;
            if (tunnel.m_iStartRegion == iRegion)
                iOther = tunnel.m_iEndRegion;
            else if (tunnel.m_iEndRegion == iRegion)
                iOther = tunnel.m_iStartRegion;
            else
                continue;
            if (iOther == iTo)
                return true;
            // Stamped even if the far end is unusable. Each tunnel yields at most one entry per
            // search, which is why loops of tunnels still come to an end.
            tunnel.m_iSearchStamp = m_iSearchStamp;
            if (iOther >= 0)
                frame.m_Next.push_back(iOther);
        }
        return false;
    };
    std::vector<Frame_s> stack(1);
    if (scan(iFrom, stack.back()))
        return true;
    while (!stack.empty())
    {
        Frame_s& top = stack.back();
        if (top.m_iAt >= top.m_Next.size())
        {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push further down, because growing the stack may leave
        // 'top' pointing at freed memory.
        const int32_t iRegion = top.m_Next[top.m_iAt++];
        if (iRegion == iTo)
            return true;
        Frame_s frame;
        if (scan(iRegion, frame))
            return true;
        stack.push_back(std::move(frame));
    }
    return false;
}

VSmartPtr<Path> PathFindingManager::CreatePath(uint32_t iOwnerPlayerID)
{
    return VSmartPtr<Path>(new Path(iOwnerPlayerID));
}

// Returns true when the way is blocked, and also when it cannot be checked: no mesh, unknown agent
// or a start off the mesh. vHit is written only if the line really crosses the blocking edge, so a
// true result may leave it untouched. Restricted tunnels play no part in the test, since no player
// is given.
bool PathFindingManager::TestLineCollision(VisVector_cl& vHit, const int32_t& iAgentIndex, int32_t iFromX,
                                           int32_t iFromY, int32_t iToX, int32_t iToY)
{
    PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    if (!m_pMesh || !pAgent)
        return true;
    const Navigation::Position_s start = m_pMesh->PositionFor(iFromX, iFromY);
    if (start.m_iCell < 0)
        return true;
    DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
    set.Lock();
    Navigation::BlockingEdge_s edge;
    const bool bBlocked =
        m_pMesh->FirstCollision(*pAgent->m_pShape, set.GetContextA(), start, iToX, iToY, edge);
    set.Unlock();
    if (!bBlocked)
        return false;
    const VisVector_cl from(float(iFromX), float(iFromY), 0.0f), to(float(iToX), float(iToY), 0.0f);
    const VisVector_cl edgeStart(float(edge.m_iStartX), float(edge.m_iStartY), 0.0f);
    const VisVector_cl edgeEnd(float(edge.m_iEndX), float(edge.m_iEndY), 0.0f);
    VisVector_cl hit;
    if (Nimbral::GeometryUtils::Intersect2DLines(from, to, edgeStart, edgeEnd, hit, true))
        vHit.Set(hit.x, hit.y, 0.0f);
    return true;
}

// Without a mesh or agent the input comes back unchanged. Otherwise the result has height 0, and
// the distance is cut to a whole number and clamped to the int32_t range.
void PathFindingManager::GetClosestUnobstructedPosition(VisVector_cl& vOut, const int32_t& iAgentIndex,
                                                        int32_t iPlayerId, const VisVector_cl& vPosition,
                                                        float fMaxDistance)
{
    PathFindingAgent_s* pAgent = GetAgent(iAgentIndex);
    if (!m_pMesh || !pAgent)
    {
        vOut = vPosition;
        return;
    }
    // Held until the method returns, so the set stays locked during the search.
    const PathFindingContextGuard context = PrepareContext(iAgentIndex, iPlayerId);
    const Navigation::Position_s pos = MeshPositionFor(*m_pMesh, vPosition.x, vPosition.y);
    const Navigation::Position_s result =
        m_pMesh->ClosestUnobstructedPosition(*pAgent->m_pShape, context, pos, TruncateToInt32(fMaxDistance));
    vOut.Set(float(result.m_iX), float(result.m_iY), 0.0f);
}

// Without a mesh the given position is returned with its height; a position picked from the mesh
// always has height 0.
VisVector_cl PathFindingManager::GenerateRandomPositionLocally(const VisVector_cl& vPosition, int32_t iRadius)
{
    if (!m_pMesh)
        return vPosition;
    const Navigation::Position_s centre = MeshPositionFor(*m_pMesh, vPosition.x, vPosition.y);
    const Navigation::Position_s result = m_pMesh->RandomPositionWithin(centre, iRadius);
    return VisVector_cl(float(result.m_iX), float(result.m_iY), 0.0f);
}

// Shows the first agent's sets only: front in yellow, interim and pending in red, flagged in blue.
// The lock keeps the sets from being exchanged while they are drawn.
void PathFindingManager::DebugRenderObstacles(PathingRenderCallback& callback)
{
    if (m_Agents.empty())
        return;
    DoubleBufferedObstacleSet& set = *m_Agents[0]->m_pObstacleSet;
    set.Lock();
    DrawObstacleSet(set.GetFrontSet(), 255, 255, 0, callback);
    DrawObstacleSet(set.GetInterimSet(), 255, 0, 0, callback);
    DrawObstacleSet(set.GetPendingAddSet(), 255, 0, 0, callback);
    DrawObstacleSet(set.GetFlaggedSet(), 0, 0, 255, callback);
    set.Unlock();
}

// Builds a mesh from the blocked cells of the context layer and saves it in the "tok" format that
// LoadMeshFromFile reads. The loaded mesh is not touched. Failures end the method silently.
void PathFindingManager::BuildAndSaveMeshAroundTerrainObstructions(const char* szPath)
{
    if (!m_pRoot || !szPath)
        return;
    const int32_t d = Location::DIMENSION;
    // One bit per cell, with the + 7 rounding up to whole bytes. Without a context layer all bits
    // stay 0 and the mesh is built with no blocked cells.
    std::vector<uint8_t> bits((size_t(d) * size_t(d) + 7) / 8, 0);
    if (const ContextLayer* pContext = TerrainManager::sm_singleton.GetContextLayer())
        for (int32_t y = 0; y < d; ++y)
            for (int32_t x = 0; x < d; ++x)
                if (pContext->Get(Location(int16_t(x), int16_t(y))) & 0x8000)
                {
                    // Cells are numbered row by row, lowest bit first. If d were 16, cell x = 3, y
                    // = 2 would be bit 35, which is bit 3 of byte 4.
                    const size_t iBit = size_t(y) * size_t(d) + size_t(x);
                    bits[iBit / 8] = uint8_t(bits[iBit / 8] | (1u << (iBit % 8)));
                }
    const char* options[] = {"addDiagonals", "true", "partitionWithGridSize", "5000", nullptr};
    std::unique_ptr<Navigation::Mesh> pMesh = m_pRoot->BuildMeshFromBlockedCells(
        bits.data(), bits.size(), d, d, 0, 0, int32_t(Location::SIZE), options);
    if (!pMesh)
        return;
    // Opened only once the mesh exists, because "wb" empties the file: a failed build leaves an
    // earlier one as it was.
    FILE* pFile = std::fopen(szPath, "wb");
    if (!pFile)
        return;
    FileOutputStream stream(pFile);
    pMesh->Save("tok", stream);
}
} // namespace TorvaneBase

