/*
 * Runs the console's player command and enters it in the script action table under that name. Do
 * checks the words, draws an index, makes that player the local one through the PlayerManager
 * singleton and prints the choice.
 */
#include "debug/PlayerVisionAction.h"

#include "framework/LibraryStartup.h"
#include "os/CRuntime.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VType.h"

#include <string>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(PlayerVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_PlayerCommand(&g_TorvaneModule, PlayerVisionAction::GetClassTypeId(), "player",
                                    "player set random");
} // namespace

int PlayerVisionAction::Do(const VArgList& args)
{
    if (args.GetArgCount() < 2 || !args.IsArgument(1, "set") || !args.IsArgument(2, "random"))
        return 0;
    PlayerManager& players = PlayerManager::sm_singleton;
    const uint32_t iCount = players.GetCount();
    // No player to pick: the pick would divide by zero.
    if (iCount == 0)
        return 1;
    // The remainder keeps the index below the count: a draw of 17 with 5 players picks index 2.
    Player* pPlayer = players.GetPlayerByIndex(static_cast<uint32_t>(OS::Rand()) % iCount);
    players.SetLocalPlayer(pPlayer);
    const VString& name = pPlayer->GetName();
    // AsChar may give null, from which no std::string can be built, so an empty text takes its
    // place.
    VAction::Print("Local team changed to " + std::string(name.AsChar() ? name.AsChar() : "") + " (" +
                   std::to_string(pPlayer->GetID()) + ")");
    return 1;
}
} // namespace TorvaneBase
