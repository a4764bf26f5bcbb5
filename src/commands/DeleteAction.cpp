#include "commands/DeleteAction.h"

#include "commands/GuidActionIO.h"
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
V_IMPLEMENT_DYNCREATE(DeleteAction, Action, &g_TorvaneModule)

bool DeleteAction::Pack(PacketBuffer& buffer) const
{
    return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iGUID);
}

bool DeleteAction::Unpack(PacketBuffer& buffer)
{
    int64_t iGUID = 0;
    if (!Action::Unpack(buffer) || !buffer.Read(iGUID))
        return false;
    m_iGUID = iGUID;
    return true;
}

void DeleteAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    SerializeGUID(ar, m_iGUID);
}

VString DeleteAction::GetDebugText() const
{
    VString sText;
    sText.Format("Delete object with GUID of '%i'", static_cast<int32_t>(static_cast<uint32_t>(m_iGUID)));
    return sText;
}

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
