#include "players/TeamShaderSet.h"

#include "assets/ModelManager.h"
#include "entities/GameEntity.h"

namespace TorvaneBase
{
bool ApplyTeamShaderSet(GameEntity* pEntity, Player* pPlayer)
{
    if (!pEntity || !pPlayer)
        return false;
    const uint32_t iModel = pEntity->GetModelID();
    // Model ids are 1-based positions in the model list; no model definition carries shader
    // overrides yet, so none takes a team shader set.
    if (iModel == 0 || iModel > ModelManager::Instance().GetDefinitionCount())
        return false;
    return false;
}
} // namespace TorvaneBase
