#pragma once
// The attacking AI's siege-target searches: grid walks over the map layers and a target
// estate's proximity layer that pick the wall to batter, a wall or stake trap in a ranged
// unit's reach, a wall with a free melee slot, a firing position, a ladder place and the cell
// an assault starts from.
//
// Two of them (FindWallTarget, FindMeleeWallTarget) flood out from a start cell over open
// ground, four neighbours in the order (0, +1), (+1, 0), (0, -1), (-1, 0), and weigh the target
// estate's wall cells they touch. The flood stamps the cells it handles in the spread layer (a
// fresh 16-bit id per search; the layer wipes itself when the id wraps, so a stale stamp never
// counts as a visit) and keeps step counts in the temp layer; its work queue is the proximity
// layer's region list. It stops after handling queue entry FLOOD_LAST_INDEX, so one search on a
// wide open map costs at most about ten thousand cells. Scores compare with a strict <: of equal
// scores the cell met first in flood order wins, the same on every peer.
//
// The others walk diamond or square rings around a cell and stop at the first cell that suits.
// None of them changes game state apart from the stamps, step counts and FindAttackPoint's draw
// from the gameplay generator, so they run inside simulation ticks (the AI scripts call them
// from their unit and estate updates). Each gives its empty result at once without its estate,
// its estate's proximity layer, or (where it takes one) its actor.

#include "grid/Location.h"

#include <cstdint>

namespace TorvaneBase
{
class Actor;
class Estate;
class GameEntity;

class SiegeTargetSearch
{
public:
    // The flood handles queue entries 0 to this index, at most 10002 cells.
    static constexpr uint32_t FLOOD_LAST_INDEX = 10001;
    // The score no candidate reaches: still this at the end means nothing was found.
    static constexpr int32_t NO_SCORE = 1000000;
    static constexpr int STATIC_TARGET_RADIUS = 24;
    static constexpr int ATTACK_POINT_RADIUS = 24;
    // A firing position must lie this many proximity steps outside the nearer of target and
    // origin (and twelve more for a trebuchet, which throws from farther out) ...
    static constexpr int ATTACK_POINT_BAND = 10;
    static constexpr int TREBUCHET_EXTRA_BAND = 12;
    // ... within a band of this width.
    static constexpr int ATTACK_POINT_BAND_WIDTH = 8;
    // The candidate walk stops once the list holds more cells than this; the random pick tries
    // at most ATTACK_POINT_TRIES of them for reachability.
    static constexpr size_t ATTACK_POINT_CANDIDATES = 50;
    static constexpr size_t ATTACK_POINT_TRIES = 30;
    static constexpr int LADDER_RADIUS = 60;
    // Ladders go up 5 cells from the target (d^2 = 25^2 in cells), on ground outside the walls.
    static constexpr int32_t LADDER_IDEAL_DISTANCE_SQ = 625;
    static constexpr int32_t LADDER_NO_SCORE = 10000;
    static constexpr uint8_t LADDER_MAX_PROXIMITY = 5;
    static constexpr int ASSAULT_RADIUS = 45;
    static constexpr int ASSAULT_BUILDING_RADIUS = 15;
    static constexpr int ASSAULT_PROXIMITY_PROBE_RADIUS = 6;

    // The best wall cell of the estate reachable from the start, or the first stake-trap cell
    // the flood meets; INVALID when neither.
    static Location FindWallTarget(const Location& start, Estate* pEstate);
    // The first wall or stake trap of the estate around the actor that the actor's script
    // says is in range ("IsInRange"); null when none.
    static GameEntity* FindStaticWallTarget(Actor* pActor, Estate* pEstate);
    // The best wall of the estate reachable from the actor whose script offers the actor a
    // melee slot ("GetMeleeSlot"); null when none.
    static GameEntity* FindMeleeWallTarget(Actor* pActor, Estate* pEstate, const Location& reference);
    // A reachable cell from which the actor can hit the target, chosen at random among the
    // candidates; INVALID when none.
    static Location FindAttackPoint(const Location& target, const Location& origin, Estate* pEstate,
                                    Actor* pActor);
    // The reachable open cell near the centre closest to a ladder's reach of the target;
    // INVALID when none.
    static Location FindInitialLadderLocation(const Location& centre, const Location& target, Estate* pEstate,
                                              Actor* pActor);
    // Where the actor starts its assault; never INVALID when the actor and estate exist.
    static Location StartAttackingCastle(Actor* pActor, uint32_t iMode, const Location& a, const Location& b,
                                         const Location& c, const Location& d, bool bUseBuildings, bool bUseA,
                                         Estate* pEstate);
};
} // namespace TorvaneBase
