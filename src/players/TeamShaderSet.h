#pragma once
// Team colours on an entity: the owner's shader set for the entity's model, pushed on the
// entity's shader assignment. Only models whose definition carries shader overrides take one;
// until model definitions carry them, no model does and nothing is pushed.

namespace TorvaneBase
{
class GameEntity;
class Player;

// True when a team shader set was pushed for the entity. Nothing for model id 0, an id beyond
// the model list, or a model without overrides.
bool ApplyTeamShaderSet(GameEntity* pEntity, Player* pPlayer);
} // namespace TorvaneBase
