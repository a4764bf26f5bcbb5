#pragma once
// What the runner's maps share when a new game is set up: a castle's ring of walls between its
// gatehouse's sockets, the wall pieces' cells on the map layers, the sample map's water on the
// logic layer, and the soldiers' gaits.

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class Actor;
class Estate;
class GameEntity;
} // namespace TorvaneBase

namespace Runner
{
// The gaits GiveSoldierGaits adds, by index.
constexpr uint16_t SOLDIER_WALK = 0;
constexpr uint16_t SOLDIER_STAND = 1;

// The ring of a castle's walls, relative to its gatehouse: from the east socket round the keep to
// the west socket (2,000 units deep, 1,400 wide). The first and last corners stand on the line of
// the sockets.
constexpr float CASTLE_RING[4][2] = {{700, 0}, {700, 2000}, {-700, 2000}, {-700, 0}};

// Gives the keep and the gatehouse their wall sockets and shows the gatehouse's two to the wall
// graph, so the wall tool snaps to their ends. Nothing when either building is missing.
void OpenWallSockets(TorvaneBase::GameEntity* pKeep, TorvaneBase::GameEntity* pGatehouse);
// A castle's walls laid at set-up, as a wall command would build them: the ring above, after
// opening the sockets. Nothing when either building is missing or has no sockets.
void BuildCastleWalls(TorvaneBase::Estate* pEstate, TorvaneBase::GameEntity* pKeep,
                      TorvaneBase::GameEntity* pGatehouse);
// Puts the wall pieces of the estates on the entity and context layers on the game's first tick;
// with bFollowCommits also on every tick after that whose wall graph gained or lost lines (walls
// drawn during play), in a new game or a loaded one, until StopMarkingWallCells.
void MarkWallCells(std::vector<TorvaneBase::Estate*> estates, bool bFollowCommits = false);
void StopMarkingWallCells();
// The castle map's water (the river with its ford, the moat) on a new game's logic layer, on
// the cells its water pieces cover (SampleMap::WaterOfCell): the rules and the minimap know
// water by these bits. A saved game brings its layer back itself.
void MarkSampleMapWater();
// A soldier's walk and idle; after a load, every soldier's again (gait tables are not saved).
void GiveSoldierGaits(TorvaneBase::Actor* actor);
} // namespace Runner
