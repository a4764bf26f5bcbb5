// The command classes of the library by their 16-bit type IDs, as the command batch carries
// them. Registered on first use rather than by static initialisers, whose order across files
// is not fixed.
#include "commands/Action.h"
#include "commands/AttackAction.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/ClanAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/MoveAction.h"
#include "commands/PostJobAction.h"
#include "commands/RepairAction.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "commands/WallAction.h"

namespace TorvaneBase
{
void Action::RegisterBuiltInTypes()
{
    static const bool s_bDone = []
    {
        RegisterTypeID(BuildAction::TYPE_ID, BuildAction::GetClassTypeId());
        RegisterTypeID(MoveAction::TYPE_ID, MoveAction::GetClassTypeId());
        RegisterTypeID(AttackAction::TYPE_ID, AttackAction::GetClassTypeId());
        RegisterTypeID(DeleteAction::TYPE_ID, DeleteAction::GetClassTypeId());
        RegisterTypeID(TradeAction::TYPE_ID, TradeAction::GetClassTypeId());
        RegisterTypeID(EntityAction::TYPE_ID, EntityAction::GetClassTypeId());
        RegisterTypeID(ScriptParameterAction::TYPE_ID, ScriptParameterAction::GetClassTypeId());
        RegisterTypeID(PostJobAction::TYPE_ID, PostJobAction::GetClassTypeId());
        RegisterTypeID(ChatAction::TYPE_ID, ChatAction::GetClassTypeId());
        RegisterTypeID(WallAction::TYPE_ID, WallAction::GetClassTypeId());
        RegisterTypeID(RepairAction::TYPE_ID, RepairAction::GetClassTypeId());
        RegisterTypeID(ClanAction::TYPE_ID, ClanAction::GetClassTypeId());
        RegisterTypeID(TauntAction::TYPE_ID, TauntAction::GetClassTypeId());
        return true;
    }();
    (void)s_bDone;
}
} // namespace TorvaneBase
