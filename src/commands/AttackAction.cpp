/*
 * Carries the two GUID lists of an attack order to and from the lockstep buffer through the shared
 * field helpers; attackers come before targets on both sides, and swapping them on one side would
 * exchange the roles.
 */
#include "commands/AttackAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(AttackAction, Action, &g_TorvaneModule)

bool AttackAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_Attackers, m_Targets);
}

bool AttackAction::Unpack(PacketBuffer& buffer)
{
    return ActionFields::UnpackRecord(*this, buffer, m_Attackers, m_Targets);
}

void AttackAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // Version 0 and neither list.
    ActionFields::SerializeFields(ar, 0, ActionFields::Versions_e::EXACTLY);
}
} // namespace TorvaneBase
