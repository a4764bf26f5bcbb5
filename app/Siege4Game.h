#pragma once
// A new game on the map for scale, "siege4" (Siege4Map.h), as the game's executable sets it up:
// four lords in two teams, each defender's castle with its keep, gatehouse and ring of walls,
// each attacker's camp, and a thousand soldiers. Each camp's spearmen gather in a clan of
// "scripts/estate/clans/siege_host.lua"; the opening orders send each host in formation before
// the castle across from its camp, where its script runs the siege searches.

namespace Runner
{
// The game loaded is on "siege4" (its map name, without regard to case).
bool IsSiege4Game();
// The sides, buildings, walls, soldiers and clans of a new game (loading work, outside a tick).
void SetUpSiege4Game();
// The attackers' opening orders, queued as QueueOpeningOrders queues the castle map's: each camp's
// host marches on its castle's northern front on tick OPENING_MARCH_TICK.
void QueueSiege4Orders();
} // namespace Runner
