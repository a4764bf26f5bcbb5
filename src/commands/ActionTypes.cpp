// The command classes of the library by their 16-bit type IDs, as the command batch carries
// them. Registered on first use rather than by static initialisers, whose order across files
// is not fixed. (The clan order, type 11, registers with the clans.)
#include "commands/Action.h"
#include "commands/BuildAction.h"

namespace TorvaneBase
{
void Action::RegisterBuiltInTypes()
{
    static const bool s_bDone = []
    {
        RegisterTypeID(BuildAction::TYPE_ID, BuildAction::GetClassTypeId());
        return true;
    }();
    (void)s_bDone;
}
} // namespace TorvaneBase
