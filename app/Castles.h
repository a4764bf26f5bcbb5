#pragma once
// What the runner's maps share when a new game is set up: a castle's ring of walls between its
// gatehouse's sockets, the wall pieces' cells on the map layers, and the soldiers' gaits.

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

// A castle's walls, as a wall command would build them: a ring of stone wall from the gatehouse's
// east socket round the keep to its west socket (2,000 units deep, 1,400 wide). Nothing when
// either building is missing or has no sockets.
void BuildCastleWalls(TorvaneBase::Estate* pEstate, TorvaneBase::GameEntity* pKeep,
                      TorvaneBase::GameEntity* pGatehouse);
// Puts the wall pieces of the estates on the entity and context layers on the game's first tick.
void MarkWallCells(std::vector<TorvaneBase::Estate*> estates);
// A soldier's walk and idle; after a load, every soldier's again (gait tables are not saved).
void GiveSoldierGaits(TorvaneBase::Actor* actor);
} // namespace Runner
