#include "commands/RepairAction.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "placement/BuilderManager.h"
#include "players/Player.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
// The type record's parent is Action: the shared template has no record of its own.
V_IMPLEMENT_DYNCREATE(RepairAction, Action, &g_TorvaneModule)

void RepairAction::Execute()
{
    GameEntity* pEntity = FindGameEntity(m_iGUID);
    if (!pEntity || !pEntity->GetDefinition())
        return;
    const Player* pIssuer = GetIssuer();
    if (!pIssuer)
    {
        Vision::Error.Warning("RepairAction::Execute : The command has no issuer; nothing is repaired");
        return;
    }
    // A third of the definition's price buys a third of the health; wall length is dearer.
    float fFactor = 1.0f / 3.0f;
    if (pEntity->IsInGroup(GameEntityManager::sm_singleton.GetGroup("Wall")))
        fFactor *= WALL_REPAIR_LENGTH * WALL_COST_PER_LENGTH;
    if (BuilderManager::DeductResourceCost(pIssuer->GetID(), pEntity->GetDefinition()->GetName().c_str(),
                                           fFactor))
        pEntity->ModifyHealth(pEntity->GetMaxHealth() / 3.0f);
}
} // namespace TorvaneBase
