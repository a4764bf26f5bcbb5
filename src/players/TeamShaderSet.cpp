#include "players/TeamShaderSet.h"

namespace TorvaneBase
{
bool ApplyTeamShaderSet(GameEntity* pEntity, Player* pPlayer)
{
    // A team shader set goes only on a model whose definition carries shader overrides, and no
    // model definition carries them yet.
    (void)pEntity;
    (void)pPlayer;
    return false;
}
} // namespace TorvaneBase
