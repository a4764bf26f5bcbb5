// The path finder's save-game record and the obstacle sets a loaded game takes up from it
// (the record's layout is told at PathFindingManager::Serialize).

#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/FormationMovementOrder.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <map>

namespace TorvaneBase
{
namespace
{
// Reading uses the version as a gate: 1 carries only the formation orders, 2 and later also the
// obstacle sets.
constexpr int32_t SERIALIZE_VERSION = 2;
// Has to agree with the pointers in List and with the array size of SavedAgent_s::m_Lists.
constexpr size_t LIST_COUNT = 7;

// The lists in record order.
std::vector<Navigation::Obstacle*>* List(DoubleBufferedObstacleSet::Contents_s& contents, size_t i)
{
    // This order is part of the record: saving and restoring both go by index, so swapping two
    // entries would put an old save's obstacles into the wrong sets. The pointer returned points
    // into contents and lasts only as long as it does.
    std::vector<Navigation::Obstacle*>* lists[LIST_COUNT] = {
        &contents.m_Front,          &contents.m_Back,    &contents.m_PendingAdd, &contents.m_Interim,
        &contents.m_PendingRemoval, &contents.m_Flagged, &contents.m_RemovalList};
    return lists[i];
}

// Outlines are compared corner by corner, so the same footprint listed from another starting
// corner does not match. The mesh cell is not compared.
bool SameObstacle(const Navigation::Obstacle& obstacle, const Navigation::Position_s& pos, bool bHasShape,
                  const std::vector<Navigation::Point_s>& outline)
{
    return obstacle.GetPosition().m_iX == pos.m_iX && obstacle.GetPosition().m_iY == pos.m_iY &&
           obstacle.HasShape() == bHasShape && obstacle.GetOutline() == outline;
}
} // namespace

// Loading does not touch the live sets. It only parks them in m_pSavedSets, because
// RestoreObstacleSets needs the mesh and the obstacles that the entities place again.
void PathFindingManager::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << SERIALIZE_VERSION;
        ar << static_cast<int32_t>(m_ActiveOrders.size());
        for (uint32_t iSlot : m_ActiveOrders)
            ar.WriteObject(m_OrderSlots[iSlot].GetPtr());
        ar << m_iUpdateInterval << m_bRemovalFlag;
        ar.WriteCount(static_cast<uint32_t>(m_Agents.size()));
        for (const std::unique_ptr<PathFindingAgent_s>& pAgent : m_Agents)
        {
            DoubleBufferedObstacleSet& set = *pAgent->m_pObstacleSet;
            // The lists are copied under the lock, so the counts and numbers written below
            // describe one moment even if the sets change after the unlock.
            set.Lock();
            DoubleBufferedObstacleSet::Contents_s contents = set.GetContents();
            set.Unlock();
            ar << pAgent->m_bIdle << pAgent->m_iUpdateStartTick;
            ar.WriteCount(static_cast<uint32_t>(contents.m_All.size()));
            for (const Navigation::Obstacle* pObstacle : contents.m_All)
            {
                ar << pObstacle->GetPosition().m_iX << pObstacle->GetPosition().m_iY << pObstacle->HasShape();
                ar.WriteCount(static_cast<uint32_t>(pObstacle->GetOutline().size()));
                for (const Navigation::Point_s& p : pObstacle->GetOutline())
                    ar << p.m_iX << p.m_iY;
            }
            for (size_t i = 0; i < LIST_COUNT; ++i)
            {
                const std::vector<Navigation::Obstacle*>& list = *List(contents, i);
                ar.WriteCount(static_cast<uint32_t>(list.size()));
                // An obstacle is written as its index in m_All: with m_All = A, B, C, a front set
                // of C, A becomes count 2, then 2, 0. Every listed obstacle has to be in m_All; a
                // stray one would get the number m_All.size(), which loading refuses.
                for (const Navigation::Obstacle* pObstacle : list)
                    ar << static_cast<uint32_t>(
                        std::find(contents.m_All.begin(), contents.m_All.end(), pObstacle) -
                        contents.m_All.begin());
            }
        }
        return;
    }
    // Dropped first, so that an old or damaged record cannot leave the sets of an earlier load
    // behind.
    m_pSavedSets.reset();
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion <= 0)
        return;
    int32_t iCount = 0;
    ar >> iCount;
    if (!ReadFormationOrders(ar, iCount))
        return;
    if (iVersion < 2)
        return;
    // Filled locally and handed over only when the whole record was read; each early return leaves
    // m_pSavedSets null.
    auto pSaved = std::make_unique<SavedSets_s>();
    ar >> pSaved->m_iUpdateInterval >> pSaved->m_bRemovalFlag;
    // An agent is at least its two flags, tick and eight counts.
    pSaved->m_Agents.resize(ar.ReadCount(1 + 4 + 8 * 4));
    for (SavedAgent_s& agent : pSaved->m_Agents)
    {
        ar >> agent.m_bIdle >> agent.m_iUpdateStartTick;
        // An obstacle is at least its position, flag and corner count.
        agent.m_Obstacles.resize(ar.ReadCount(4 + 4 + 1 + 4));
        for (SavedObstacle_s& obstacle : agent.m_Obstacles)
        {
            ar >> obstacle.m_Position.m_iX >> obstacle.m_Position.m_iY >> obstacle.m_bHasShape;
            obstacle.m_Outline.resize(ar.ReadCount(8));
            for (Navigation::Point_s& p : obstacle.m_Outline)
                ar >> p.m_iX >> p.m_iY;
            if (ar.IsFailed())
                return;
        }
        for (std::vector<uint32_t>& list : agent.m_Lists)
        {
            list.resize(ar.ReadCount(4));
            for (uint32_t& iIndex : list)
            {
                ar >> iIndex;
                // RestoreObstacleSets indexes with these numbers unchecked, so the range is
                // enforced here: with 3 obstacles, 0 to 2 pass and 3 fails the archive. After a
                // failed read the number means nothing and is not reported.
                if (!ar.IsFailed() && iIndex >= agent.m_Obstacles.size())
                {
                    Vision::Error.Warning("PathFindingManager::Serialize : An obstacle set names obstacle "
                                          "%u of %zu",
                                          iIndex, agent.m_Obstacles.size());
                    ar.Fail("damaged obstacle sets");
                }
            }
        }
    }
    if (!ar.IsFailed())
        m_pSavedSets = std::move(pSaved);
}

// Returns null when the position is off the mesh, the outline has fewer than three corners or is
// refused, or the result differs from the saved obstacle. The new obstacle is in no set yet; the
// caller adds it.
Navigation::Obstacle* PathFindingManager::PlaceSavedObstacle(const SavedObstacle_s& saved)
{
    const Navigation::Position_s at = m_pMesh->PositionFor(saved.m_Position.m_iX, saved.m_Position.m_iY);
    if (at.m_iCell < 0 || saved.m_Outline.size() < 3)
        return nullptr;
    std::vector<int32_t> relative, absolute;
    // Shapes take corners relative to the position, outlines absolute ones: at (100, 50), corner
    // (130, 80) gives (30, 30). The subtraction runs in 64 bits because two distant 32-bit values
    // could overflow.
    for (const Navigation::Point_s& p : saved.m_Outline)
    {
        absolute.push_back(p.m_iX);
        absolute.push_back(p.m_iY);
        relative.push_back(int32_t(int64_t(p.m_iX) - at.m_iX));
        relative.push_back(int32_t(int64_t(p.m_iY) - at.m_iY));
    }
    const int n = int(saved.m_Outline.size());
    Navigation::Obstacle* pObstacle = nullptr;
    if (saved.m_bHasShape && m_pRoot->ShapeIsValid(n, relative.data()))
    {
        std::unique_ptr<Navigation::Shape> pShape = m_pRoot->NewShape(n, relative.data());
        pObstacle = m_pMesh->PlaceObstacle(*pShape, at);
    }
    else if (!saved.m_bHasShape && m_pRoot->OutlineIsValid(n, absolute.data(), at.m_iX, at.m_iY))
        pObstacle = m_pMesh->PlaceOutline(n, absolute.data(), at);
    // Placing may tidy an outline; only the same obstacle stands in for the saved one.
    if (pObstacle && !SameObstacle(*pObstacle, saved.m_Position, saved.m_bHasShape, saved.m_Outline))
    {
        pObstacle->Destroy();
        pObstacle = nullptr;
    }
    return pObstacle;
}

void PathFindingManager::RestoreObstacleSets()
{
    // Moved out so the record is used once and m_pSavedSets is already null if
    // FlushObstacleUpdates is called below.
    const std::unique_ptr<SavedSets_s> pSaved = std::move(m_pSavedSets);
    if (!pSaved || pSaved->m_Agents.size() != m_Agents.size())
    {
        Vision::Error.Warning("PathFindingManager::FlushObstacleUpdates : The saved obstacle sets are for "
                              "%zu agents, not %zu; the obstacles start a new update",
                              pSaved ? pSaved->m_Agents.size() : size_t(0), m_Agents.size());
        FlushObstacleUpdates();
        return;
    }
    m_iUpdateInterval = pSaved->m_iUpdateInterval;
    m_bRemovalFlag = pSaved->m_bRemovalFlag;
    for (size_t a = 0; a < m_Agents.size(); ++a)
    {
        PathFindingAgent_s& agent = *m_Agents[a];
        const SavedAgent_s& saved = pSaved->m_Agents[a];
        DoubleBufferedObstacleSet& set = *agent.m_pObstacleSet;
        // Held until after Restore, so the live contents copied here cannot go stale while the new
        // ones are built.
        set.Lock();
        DoubleBufferedObstacleSet::Contents_s live = set.GetContents();
        // Each saved obstacle is the first unclaimed one placed again with the same outline
        // (equal ones block alike), else placed here from its outline.
        std::vector<bool> claimed(live.m_All.size(), false);
        // Keeps the record's numbering, so a number in a saved list indexes it directly. An entry
        // stays null when its obstacle could not be placed.
        std::vector<Navigation::Obstacle*> found(saved.m_Obstacles.size(), nullptr);
        // Only an obstacle at the same position can match: the live ones are looked up by it,
        // each position's in their order, instead of walking every live one for each saved
        // one (n squared for a game of many buildings).
        std::map<std::pair<int64_t, int64_t>, std::vector<size_t>> livePositions;
        for (size_t j = 0; j < live.m_All.size(); ++j)
            livePositions[{live.m_All[j]->GetPosition().m_iX, live.m_All[j]->GetPosition().m_iY}].push_back(j);
        for (size_t i = 0; i < saved.m_Obstacles.size(); ++i)
        {
            const SavedObstacle_s& obstacle = saved.m_Obstacles[i];
            if (const auto at = livePositions.find({obstacle.m_Position.m_iX, obstacle.m_Position.m_iY});
                at != livePositions.end())
                for (size_t j : at->second)
                    if (!claimed[j] && SameObstacle(*live.m_All[j], obstacle.m_Position, obstacle.m_bHasShape,
                                                    obstacle.m_Outline))
                    {
                        // Keeps equal obstacles apart: if saved 0 and 1 are identical and live 4
                        // and 7 match them, 0 takes 4 and 1 takes 7. Without the claim both would
                        // take 4.
                        claimed[j] = true;
                        found[i] = live.m_All[j];
                        break;
                    }
            // Only the all-obstacles set gets the new obstacle here; its place in the others comes
            // from the saved lists below.
            if (!found[i])
                if ((found[i] = PlaceSavedObstacle(obstacle)))
                    set.GetAllObstaclesSet()->Add(found[i]);
        }
        DoubleBufferedObstacleSet::Contents_s contents;
        contents.m_bUpdating = !saved.m_bIdle;
        // Saved order is kept and unplaced obstacles are skipped: list 2, 0 with found[0] null
        // yields only found[2].
        for (size_t i = 0; i < LIST_COUNT; ++i)
            for (uint32_t iIndex : saved.m_Lists[i])
                if (found[iIndex])
                    List(contents, i)->push_back(found[iIndex]);
        for (Navigation::Obstacle* pObstacle : found)
            if (pObstacle)
                contents.m_All.push_back(pObstacle);
        // Placed since the save (nothing should be): they block at once, as additions do.
        for (size_t j = 0; j < live.m_All.size(); ++j)
        {
            if (claimed[j])
                continue;
            contents.m_All.push_back(live.m_All[j]);
            // Has to be asked before Restore, while the set still holds its live flags.
            if (set.GetFlaggedSet()->Includes(live.m_All[j]))
                contents.m_Flagged.push_back(live.m_All[j]);
            else
                contents.m_PendingAdd.push_back(live.m_All[j]);
        }
        set.Restore(contents);
        set.Unlock();
        // The agent's idle state and start tick go with m_bUpdating above, so the schedule goes on
        // from where the save stood.
        agent.m_bIdle = saved.m_bIdle;
        agent.m_iUpdateStartTick = saved.m_iUpdateStartTick;
    }
    // Cached reachability answers may rest on the sets as they were before the restore.
    m_bCachesDirty = true;
}
} // namespace TorvaneBase
