#include "commands/DeleteAction.h"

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
V_IMPLEMENT_DYNCREATE(DeleteAction, Action, &g_TorvaneModule)

void DeleteAction::Execute()
{
    GameEntity* pEntity = FindGameEntity(m_iGUID);
    if (!pEntity || !pEntity->CanDelete())
        return;
    if (Nimbral::EventHandlerComponent* pHandler = pEntity->GetEventHandler())
        pHandler->RaiseEvent(GameFramework::s_iEventOnDelete);
    GameEntityManager::sm_singleton.Remove(pEntity, true, 0, false);
}
} // namespace TorvaneBase
