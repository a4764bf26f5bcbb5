/*
 * Carries one taunt number through a command's life: packed for the network, stored in an archive,
 * and handed to the taunt script when the command runs.
 */
#include "commands/TauntAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TauntAction, Action, &g_TorvaneModule)

void TauntAction::Execute()
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnTaunt", false, "i", m_iTauntID);
}

bool TauntAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_iTauntID);
}

bool TauntAction::Unpack(PacketBuffer& buffer)
{
    return ActionFields::UnpackRecord(*this, buffer, m_iTauntID);
}

void TauntAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // The base's part has been handled by now, so the version and the ID follow it in loading and
    // saving alike.
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::EXACTLY, m_iTauntID);
}

VString TauntAction::GetDebugText() const
{
    return VString::Printf("Taunt %d", m_iTauntID);
}
} // namespace TorvaneBase
