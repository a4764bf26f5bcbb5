/*
 * Picks cells and entities for a siege by filtering or scoring map cells, read straight from the
 * layers' arrays. FloodEstate drives the two wall searches: it feeds closed cells of the estate to
 * a callback, which keeps the lowest score or ends the flood. The ring walks test cheap layer
 * values first and leave script calls and path queries to the end. A flood works in the proximity
 * layer's region list and the terrain's spread and temp layers, so it must finish before another
 * starts on them.
 */
#include "actors/SiegeTargetSearch.h"

#include "actors/Actor.h"
#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/DiamondSpread.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/HeightLayer.h"
#include "grid/ProximityLayer.h"
#include "grid/SpreadLayer.h"
#include "grid/SquareSpread.h"
#include "grid/SquareSpreadEx.h"
#include "grid/TempLayer.h"
#include "players/Estate.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr std::array<int8_t, 4> FLOOD_DX = {0, 1, 0, -1};
constexpr std::array<int8_t, 4> FLOOD_DY = {1, 0, -1, 0};

// Straight from the cell arrays: the walks read tens of thousands of cells per search. Off the
// map, or without the layer, reads 0 as the per-cell interface does.
template <class T> int64_t RawAt(const LayerTemplate<T>* pLayer, const Location& cell)
{
    // The validity test comes before the casts, as a negative coordinate would turn into a huge
    // size_t. Cells lie row by row: with a DIMENSION of D, cell (3, 2) is at 2 * D + 3.
    if (!pLayer || !cell.IsValidMapLocation())
        return 0;
    const std::vector<T>& cells = pLayer->GetCells();
    const size_t index =
        static_cast<size_t>(cell.x) + static_cast<size_t>(cell.y) * static_cast<size_t>(Location::DIMENSION);
    return index < cells.size() ? static_cast<int64_t>(cells[index]) : 0;
}

int64_t ContextAt(const Location& cell)
{
    return RawAt(TerrainManager::sm_singleton.GetContextLayer(), cell);
}

// Only a cell that holds a GUID asks the entity layer, which warns for a stale one.
GameEntity* EntityAt(const Location& cell)
{
    const EntityLayer* entities = TerrainManager::sm_singleton.GetEntityLayer();
    return RawAt(entities, cell) > 0 ? entities->GetEntity(cell) : nullptr;
}

bool IsWallCandidate(GameEntity* pEntity, const Estate* pEstate)
{
    return pEntity && pEntity->GetEstate() == pEstate && pEntity->IsAttackable() &&
           pEntity->IsInGroup("Wall") && pEntity->IsInWorld();
}

int32_t Damage(const GameEntity* pEntity)
{
    return static_cast<int32_t>(std::trunc(pEntity->GetMaxHealth() - pEntity->GetHealth()));
}

int32_t ApproxDistance(const Location& a, const Location& b)
{
    return static_cast<int32_t>(a.GetApproxDistanceTo(b));
}

Location CellOf(const VisVector_cl& vPosition)
{
    Location cell;
    cell.SetFromPosition(vPosition);
    return cell;
}

float DistanceSq(const Location& a, const Location& b)
{
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    return dx * dx + dy * dy;
}

// The actor's script "IsInRange" between two positions; false without an answer.
bool IsInRange(Actor* pActor, const VisVector_cl& vFrom, const VisVector_cl& vTo)
{
    VScriptInstance* script = pActor->GetScriptInstance();
    bool bInRange = false;
    if (script && script->HasFunction("DoFunction"))
        script->CallFunction("DoFunction", "*svv>b", "IsInRange", vFrom, vTo, &bInRange);
    return bInRange;
}

bool CanNavigateToCell(Actor* pActor, const Location& cell)
{
    return pActor->CanNavigateTo(static_cast<float>(cell.x) * Location::SIZE + Location::SIZE / 2.0f,
                                 static_cast<float>(cell.y) * Location::SIZE + Location::SIZE / 2.0f, false);
}

// The estate flood: calls examine(cell, entity, steps) for every handled closed cell of the
// estate; examine returns false to end the search.
template <class Examine>
void FloodEstate(const Location& start, Estate* pEstate, ProximityLayer* pProximity, Examine&& examine)
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    SpreadLayer* spread = terrain.GetSpreadLayer();
    TempLayer* temp = terrain.GetTempLayer();
    const EstateLayer* estates = terrain.GetEstateLayer();
    if (!spread || !temp)
        return;
    const uint16_t stamp = spread->GetNextID();
    const int64_t estateID = pEstate->GetID();
    const uint16_t dimension = static_cast<uint16_t>(Location::DIMENSION);

    std::vector<Location>& queue = pProximity->GetRegion();
    queue.clear();
    // The start goes in without a test of its context, so a flood may begin on a closed cell.
    // Stamped with 0 steps, it is never handed to examine.
    queue.push_back(start);
    spread->Stamp(start, stamp);
    temp->Set(start, 0, true, true);

    // First in, first out, so step counts never fall along the queue. The loop goes by index
    // because the list grows while it is read; entries past the limit stay queued but are not
    // expanded.
    for (size_t i = 0; i < queue.size() && i <= SiegeTargetSearch::FLOOD_LAST_INDEX; ++i)
    {
        // Taken by value, as push_back below may move the queue's storage and leave a reference
        // dangling.
        const Location cell = queue[i];
        const int16_t steps = static_cast<int16_t>(static_cast<uint16_t>(RawAt(temp, cell) + 1));
        for (size_t n = 0; n < FLOOD_DX.size(); ++n)
        {
            const Location next(static_cast<int16_t>(cell.x + FLOOD_DX[n]),
                                static_cast<int16_t>(cell.y + FLOOD_DY[n]));
            // The cast sends -1 to 65535, so one comparison per axis refuses cells beyond either
            // edge.
            if (static_cast<uint16_t>(next.x) >= dimension || static_cast<uint16_t>(next.y) >= dimension)
                continue;
            // The stored count means something only under this search's stamp, so the stamp is
            // tested first. A cell seen at 4 steps is passed over when met again at 4 or more.
            if (spread->IsVisited(next, stamp) && static_cast<int16_t>(RawAt(temp, next)) <= steps)
                continue;
            // Context 0 is open ground and extends the flood. A closed cell is never queued, so
            // the flood stops at it; one of the estate's is examined, and a closed cell of another
            // owner is merely stamped.
            if (ContextAt(next) == 0)
                queue.push_back(next);
            else if (estates && RawAt(estates, next) == estateID)
            {
                if (!examine(next, EntityAt(next), steps))
                    return;
            }
            spread->Stamp(next, stamp);
            temp->Set(next, steps, true, true);
        }
    }
}

ProximityLayer* ProximityOf(const Estate* pEstate)
{
    return pEstate ? pEstate->GetProximityLayer() : nullptr;
}
} // namespace

Location SiegeTargetSearch::FindWallTarget(const Location& start, Estate* pEstate)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity)
        return Location::INVALID;
    int32_t iBest = NO_SCORE;
    Location best = Location::INVALID;
    Location trap = Location::INVALID;
    FloodEstate(start, pEstate, proximity,
                [&](const Location& cell, GameEntity* pEntity, int16_t steps)
                {
                    if (IsWallCandidate(pEntity, pEstate))
                    {
                        // With 20 damage, 5 steps, proximity 3 and 4 cells from the start the
                        // score is 20 + 50 + 300 + 8 = 378. The lowest score wins, so one
                        // proximity step weighs as much as ten steps of walking, and lost health
                        // counts against a wall.
                        const int32_t iScore = Damage(pEntity) + 10 * steps + 100 * proximity->GetCell(cell) +
                                               2 * ApproxDistance(cell, start);
                        if (iScore < iBest)
                        {
                            iBest = iScore;
                            best = cell;
                        }
                    }
                    else if (pEntity && pEntity->GetEstate() == pEstate && pEntity->IsInGroup("StakeTrap"))
                    {
                        // A trap in the way is cleared first, whatever walls lie beyond.
                        trap = cell;
                        return false;
                    }
                    return true;
                });
    if (trap != Location::INVALID)
        return trap;
    return iBest == NO_SCORE ? Location::INVALID : best;
}

GameEntity* SiegeTargetSearch::FindStaticWallTarget(Actor* pActor, Estate* pEstate)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity || !pActor)
        return nullptr;
    const Location centre = CellOf(pActor->GetLockstepPosition());
    const int iBase = proximity->GetCell(centre);
    for (DiamondSpread walk(centre, STATIC_TARGET_RADIUS); !walk.IsEnd(); walk.Next())
    {
        const Location& cell = walk.GetLocation();
        GameEntity* entity = EntityAt(cell);
        if (!entity || entity->GetEstate() != pEstate)
            continue;
        // Proximity limits walls but not stake traps: from a centre of 4, walls up to 6 qualify.
        // The range test comes last, as it is a script call, and the first entity to pass ends the
        // walk, so nothing is scored.
        const bool bQualifies = (IsWallCandidate(entity, pEstate) && proximity->GetCell(cell) <= iBase + 2) ||
                                entity->IsInGroup("StakeTrap");
        if (bQualifies && IsInRange(pActor, pActor->GetLockstepPosition(), entity->GetLockstepPosition()))
            return entity;
    }
    return nullptr;
}

GameEntity* SiegeTargetSearch::FindMeleeWallTarget(Actor* pActor, Estate* pEstate, const Location& reference)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity || !pActor)
        return nullptr;
    int32_t iBest = NO_SCORE;
    GameEntity* chosen = nullptr;
    // The walls asked for a slot in this search, in the order asked: a wall that refused is not
    // asked again (the flood meets each wall at many cells).
    std::vector<GameEntity*> asked;
    const Location start = CellOf(pActor->GetLockstepPosition());
    FloodEstate(start, pEstate, proximity,
                [&](const Location& cell, GameEntity* pEntity, int16_t steps)
                {
                    if (!IsWallCandidate(pEntity, pEstate))
                        return true;
                    // 40 damage, 6 steps, proximity 2 and 3 cells from the reference give 40 + 30
                    // + 200 + 60 = 330. Distance is measured from the reference, not from the
                    // actor, and weighs ten times as much as in FindWallTarget.
                    const int32_t iScore = Damage(pEntity) + 5 * steps + 100 * proximity->GetCell(cell) +
                                           20 * ApproxDistance(cell, reference);
                    if (iScore >= iBest)
                        return true;
                    // The chosen wall is in the asked list too, so this test has to come first: a
                    // better cell of the same wall lowers the score to beat without a second
                    // request.
                    if (pEntity == chosen)
                    {
                        iBest = iScore;
                        return true;
                    }
                    if (std::find(asked.begin(), asked.end(), pEntity) != asked.end())
                        return true;
                    asked.push_back(pEntity);
                    int32_t iSlot = 0;
                    VScriptInstance* script = pEntity->GetScriptInstance();
                    if (script && script->HasFunction("DoFunction"))
                        script->CallFunction("DoFunction", "*sobbb>i", "GetMeleeSlot",
                                             static_cast<GameEntity*>(pActor), true, true, false, &iSlot);
                    // iSlot starts at 0, so a wall without a script, or one whose script gives no
                    // slot, counts as a refusal and the earlier choice stands.
                    if (iSlot > 0)
                    {
                        chosen = pEntity;
                        iBest = iScore;
                    }
                    return true;
                });
    return iBest == NO_SCORE ? nullptr : chosen;
}

Location SiegeTargetSearch::FindAttackPoint(const Location& target, const Location& origin, Estate* pEstate,
                                            Actor* pActor)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity || !pActor)
        return Location::INVALID;
    const ChannelLayer* channels = TerrainManager::sm_singleton.GetChannelLayer();
    // With the target at proximity 2 and the origin at 15, cells of 12 to 19 qualify; for a
    // trebuchet, 24 to 31.
    int iBand = std::min(proximity->GetCell(target), proximity->GetCell(origin)) + ATTACK_POINT_BAND;
    if (pActor->IsInGroup("Trebuchet"))
        iBand += TREBUCHET_EXTRA_BAND;
    const float fReach = target.GetTileDistanceTo(origin) + 5.0f;
    const VisVector_cl vTarget = target.GetMidBasePosition();

    // One list for the whole program, as the search keeps no other state between calls.
    static std::vector<Location> s_Candidates;
    s_Candidates.clear();
    for (SquareSpread walk(target, ATTACK_POINT_RADIUS); !walk.IsEnd(); walk.Next())
    {
        const Location& cell = walk.GetLocation();
        const int iProximity = proximity->GetCell(cell);
        // Without a channel layer RawAt gives 0, so no cell passes and the result is INVALID.
        if (iProximity < iBand || iProximity >= iBand + ATTACK_POINT_BAND_WIDTH || ContextAt(cell) != 0 ||
            (RawAt(channels, cell) & ChannelLayer::DISTANCE) == 0 ||
            !(cell.GetTileDistanceTo(origin) < fReach))
            continue;
        if (IsInRange(pActor, cell.GetMidBasePosition(), vTarget))
            s_Candidates.push_back(cell);
        // Tested after the push, so the list ends at 51 cells at most, the first ones met on the
        // way out from the target.
        if (s_Candidates.size() > ATTACK_POINT_CANDIDATES)
            break;
    }
    if (s_Candidates.empty())
        return Location::INVALID;
    Nimbral::MTRandGenerator& rng = GameFramework::Instance().GetGameplayRNG();
    const size_t iTries = std::min(s_Candidates.size(), ATTACK_POINT_TRIES);
    // Draws are made with replacement, so a cell can come up twice, and INVALID means that no
    // drawn cell was reachable, not that none in the list is. The number of draws depends on the
    // path answers.
    for (size_t i = 0; i < iTries; ++i)
    {
        const int iIndex = rng.GetRandomInt(0, static_cast<int>(s_Candidates.size()) - 1);
        const Location cell = s_Candidates[static_cast<size_t>(iIndex)];
        if (CanNavigateToCell(pActor, cell))
            return cell;
    }
    return Location::INVALID;
}

Location SiegeTargetSearch::FindInitialLadderLocation(const Location& centre, const Location& target,
                                                      Estate* pEstate, Actor* pActor)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity || !pActor)
        return Location::INVALID;
    Location best = Location::INVALID;
    int32_t iBest = LADDER_NO_SCORE;
    for (SquareSpread walk(centre, LADDER_RADIUS); !walk.IsEnd(); walk.Next())
    {
        const Location& cell = walk.GetLocation();
        if (proximity->GetCell(cell) >= LADDER_MAX_PROXIMITY)
            continue;
        GameEntity* entity = EntityAt(cell);
        if (entity && entity->IsInGroup("Wall") && entity->IsInWorld())
            continue;
        const float fDistanceSq = DistanceSq(cell, target);
        const float fIdeal = static_cast<float>(LADDER_IDEAL_DISTANCE_SQ);
        // Whole-number offsets such as (7, 24) or (15, 20) give exactly 625, 25 cells away, and
        // values this small are exact in float, so == is dependable. The first such cell that can
        // be reached ends the walk; an unreachable one is dropped rather than scored.
        if (fDistanceSq == fIdeal)
        {
            if (CanNavigateToCell(pActor, cell))
                return cell;
            continue;
        }
        const int32_t iScore = fDistanceSq < fIdeal ? static_cast<int32_t>(std::trunc(28.0f - fDistanceSq))
                                                    : static_cast<int32_t>(std::trunc(fDistanceSq - 25.0f));
        // Reachability is asked last: a path query costs far more than the score, and a cell
        // that cannot improve the best is not kept either way.
        if (iScore < iBest && CanNavigateToCell(pActor, cell))
        {
            iBest = iScore;
            best = cell;
        }
    }
    return best;
}

// Tries four answers in turn: an open cell around a, a building of the estate near the reference,
// a cell that meets the full assault rules, and last the remembered cell with the lowest
// proximity. The first three return on their first hit, so the order of the passes is their
// priority.
Location SiegeTargetSearch::StartAttackingCastle(Actor* pActor, uint32_t iMode, const Location& a,
                                                 const Location& b, const Location& c, const Location& d,
                                                 bool bUseBuildings, bool bUseA, Estate* pEstate)
{
    ProximityLayer* proximity = ProximityOf(pEstate);
    if (!proximity || !pActor)
        return Location::INVALID;
    const Location actorCell = CellOf(pActor->GetLockstepPosition());
    int iActorProximity = proximity->GetCell(actorCell);
    // An actor standing where the proximity layer holds no value borrows the first one met within
    // 6 rings. With none there the value stays UNTOUCHED. It matters in the last walk, where 2 or
    // less lifts the lower proximity limit.
    if (iActorProximity == ProximityLayer::UNTOUCHED)
    {
        for (SquareSpread walk(actorCell, ASSAULT_PROXIMITY_PROBE_RADIUS); !walk.IsEnd(); walk.Next())
        {
            const int iValue = proximity->GetCell(walk.GetLocation());
            if (iValue != ProximityLayer::UNTOUCHED)
            {
                iActorProximity = iValue;
                break;
            }
        }
    }

    if (bUseA && a.IsValidMapLocation())
    {
        for (SquareSpreadEx walk(a, ASSAULT_RADIUS, iMode); !walk.IsEnd(); walk.Next())
        {
            const Location& cell = walk.GetLocation();
            if (proximity->GetCell(cell) > 6 && ContextAt(cell) == 0 && CanNavigateToCell(pActor, cell))
                return cell;
        }
    }

    const Location reference = c.IsValidMapLocation() ? c : actorCell;
    // d only has to be valid for this pass to run; the walk is centred on the reference.
    if (bUseBuildings && d.IsValidMapLocation())
    {
        for (SquareSpreadEx walk(reference, ASSAULT_BUILDING_RADIUS, iMode); !walk.IsEnd(); walk.Next())
        {
            const Location& cell = walk.GetLocation();
            GameEntity* entity = EntityAt(cell);
            if (!entity || entity->GetEstate() != pEstate || !entity->IsInGroup("Building"))
                continue;
            const VisVector_cl position = entity->GetLockstepPosition();
            if (pActor->CanNavigateTo(position.x, position.y, false))
                return cell;
        }
    }

    const HeightLayer* heights = TerrainManager::sm_singleton.GetHeightLayer();
    const float fBaseHeight = reference.GetMidBasePosition().z;
    Location remembered = Location::INVALID;
    int iLowest = 0;
    for (SquareSpreadEx walk(reference, ASSAULT_RADIUS, iMode); !walk.IsEnd(); walk.Next())
    {
        const uint32_t iRing = walk.GetCurrentRadius();
        if (iRing <= 6)
            continue;
        const Location& cell = walk.GetLocation();
        if (ContextAt(cell) != 0)
            continue;
        const int p = proximity->GetCell(cell);
        const float fHeight = heights ? HeightLayer::GetHeightOfValue(heights->Get(cell)) : 0.0f;
        // High ground counts four proximity steps nearer: archers there reach over the walls.
        const int m = fHeight > fBaseHeight + 195.0f ? -4 : 0;
        // On ordinary ground p must be 9 or more here, and below 14 for an immediate return; on
        // high ground the limits become 5 and 10. An actor at proximity 2 or less is freed from
        // the lower one.
        if (!(p >= m + 9 || iActorProximity <= 2))
            continue;
        // Kept without a path query, so this fallback may be a cell the actor cannot reach. Of
        // equal values the first met stays.
        if (remembered == Location::INVALID || p < iLowest)
        {
            remembered = cell;
            iLowest = p;
        }
        const float fRingSq = static_cast<float>(iRing) * static_cast<float>(iRing);
        const float fFromB = DistanceSq(cell, b);
        // The cell must be at least nine cells from b, and no nearer to b than its ring number: on
        // ring 7 the 81 decides, on ring 12 the squared distance has to reach 144.
        if (p < m + 14 && fFromB >= 81.0f && fFromB >= fRingSq && CanNavigateToCell(pActor, cell))
            return cell;
    }
    return remembered == Location::INVALID ? actorCell : remembered;
}
} // namespace TorvaneBase
