/*
 * Delivers a numbered command to the script of one entity, which is looked up by GUID when the
 * command executes. The native side gives the number no meaning; the script's OnAction receives
 * the command object and acts on it.
 */
#include "commands/EntityAction.h"

#include "commands/ActionFields.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EntityAction, Action, &g_TorvaneModule)

void EntityAction::Execute()
{
    GameEntity* pEntity = GetEntity();
    if (!pEntity)
        return;
    VScriptInstance* pScript = Nimbral::ScriptTools::GetScriptInstance(pEntity, "GetScriptInstance", false);
    // An entity without a script, or whose script has no OnAction, ignores the command without a
    // warning, just as a missing entity does.
    if (pScript && pScript->HasFunction("OnAction"))
        pScript->CallFunction("OnAction", "*o", this);
}

bool EntityAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_iGUID, m_iCommandID);
}

bool EntityAction::Unpack(PacketBuffer& buffer)
{
    return ActionFields::UnpackRecord(*this, buffer, m_iGUID, m_iCommandID);
}

void EntityAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::ANY_ABOVE_ZERO, m_iGUID,
                                  m_iCommandID);
}

VString EntityAction::GetDebugText() const
{
    return VString::Printf("Entity action with id %d", m_iCommandID);
}
} // namespace TorvaneBase
