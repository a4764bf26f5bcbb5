/*
 * Packs, archives and describes a move order; there is no Execute here, since the order itself
 * moves nothing.
 */
#include "commands/MoveAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(MoveAction, Action, &g_TorvaneModule)

bool MoveAction::Pack(PacketBuffer& buffer) const
{
    // Target, GUIDs, value, flag: Unpack must name the same fields in the same order, because the
    // packed bytes carry no tags that would reveal a mismatch.
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_vTarget, m_GUIDs, m_iValue, m_bFlag);
}

bool MoveAction::Unpack(PacketBuffer& buffer)
{
    return ActionFields::UnpackRecord(*this, buffer, m_vTarget, m_GUIDs, m_iValue, m_bFlag);
}

void MoveAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // The archive puts the GUIDs first, the packed record the target.
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::ANY_ABOVE_ZERO, m_GUIDs,
                                  m_vTarget, m_iValue, m_bFlag);
}

VString MoveAction::GetDebugText() const
{
    return VString::Printf("Move to (%f, %f)", static_cast<double>(m_vTarget.x),
                           static_cast<double>(m_vTarget.y));
}
} // namespace TorvaneBase
