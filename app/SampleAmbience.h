#pragma once
// The sample game's life around the castle, placed with the buildings at a new game's start:
// the banners flying over the keep and the gatehouse, the river's sound, and a flock of birds
// wheeling over the forest.

namespace TorvaneBase
{
class GameEntity;
}

namespace Runner
{
// Raises a banner over each of the two buildings (either may be missing), places the river's
// sound emitter and the birds with their flock. Loading work: runs outside the ticks.
void PlaceAmbience(TorvaneBase::GameEntity* pKeep, TorvaneBase::GameEntity* pGatehouse);
} // namespace Runner
