#include "players/Player.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Player, VisTypedEngineObject_cl, &g_TorvaneModule)
} // namespace TorvaneBase
