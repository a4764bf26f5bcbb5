/*
 * Runs the console's "network" words against the live multiplayer session. Do first insists on a
 * network peer with a running game, then compares the first argument with each word in turn. The
 * words act directly on the peer, the sync log, the simulation or the lobby; "syncerror" provokes
 * a desynchronisation by moving one entity picked at random.
 */
#include "debug/NetworkVisionAction.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "framework/LibraryStartup.h"
#include "network/NetworkPeerSync.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "steam/SteamClient.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include <vector>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(NetworkVisionAction, VAction, &g_TorvaneModule)

namespace
{
// The console command, registered with the library's module when the library loads.
VScriptActionRecord s_NetworkCommand(&g_TorvaneModule, NetworkVisionAction::GetClassTypeId(), "network",
                                     "network debugview|syncerror|synclog|pause|chat|invite");

void DeSyncOneEntity()
{
    const std::vector<GameEntity*> entities = NetworkPeerSync::GetSyncEntities(-1, -1);
    if (entities.empty())
    {
        Vision::Error.Warning("No entities to de-sync!");
        return;
    }
    // The list is not empty here, so the modulo is defined: a random 7 with 3 entities picks index
    // 1.
    GameEntity* pEntity = entities[static_cast<size_t>(OS::Rand()) % entities.size()];
    Vision::Error.Warning("De-syncing entity:");
    Vision::Error.Warning("%s", pEntity->GetDebugString().c_str());
    const VisVector_cl vShift(100.0f, 100.0f, 0.0f);
    if (Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep())
        pLockstep->SetPosition(pLockstep->GetPosition() + vShift, true, true);
    else // an entity without a lockstep transform is synchronised by its own position
        pEntity->SetPosition(pEntity->GetPosition() + vShift);
}
} // namespace

int NetworkVisionAction::Do(const VArgList& args)
{
    SteamManager& steam = SteamManager::ms_instance;
    NetworkPeer* pPeer = steam.GetNetworkPeer();
    // This gate stands before every word, so even "synclog" and "pause" do nothing without a
    // running game.
    if (!pPeer || !pPeer->IsGameRunning())
    {
        Vision::Error.Warning("SteamManager not initialized... Steam is possibly not running?");
        return 0;
    }
    if (args.GetArgCount() < 1)
        return 0;
    if (args.IsArgument(1, "debugview"))
        pPeer->SetDebugOverlay(args.GetBool(2));
    else if (args.IsArgument(1, "syncerror"))
        DeSyncOneEntity();
    if (args.IsArgument(1, "synclog"))
    {
        SyncLog& log = SyncLog::Instance();
        if (args.IsArgument(2, "test"))
        {
            std::vector<GameEntity*> actors;
            GameEntityTest everyEntity;
            GameEntityManager::sm_singleton.GetEntities(actors, "Actor", everyEntity, GameEntityManager::ALL);
            if (SyncLog::IsTraceActive())
                log.LogGlobal("Testing sync log output");
            // A vector of GameEntity pointers does not convert to one of const base pointers, so
            // the elements are converted one by one.
            const std::vector<const VisBaseEntity_cl*> entities(actors.begin(), actors.end());
            const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
            // Dumps the last 400 ticks: tick 1000 gives 600 to 1000, tick 250 gives 0 to 250.
            // Without the test, 250 - 400 would wrap to a huge unsigned number.
            log.Dump(entities, "synclog.txt", iTick >= 400 ? iTick - 400 : 0, iTick);
        }
        else if (args.IsArgument(2, "off"))
        {
            // "off" also discards what was recorded; "clear" empties the log and leaves recording
            // as it is.
            log.SetEnabled(false);
            log.Clear();
        }
        else if (args.IsArgument(2, "on"))
            log.SetEnabled(true);
        else if (args.IsArgument(2, "clear"))
            log.Clear();
    }
    if (args.IsArgument(1, "pause"))
        Nimbral::SimulationManager::Instance().SetPaused(true);
    // Only the second argument is sent, so a message of several words has to reach here as one
    // argument.
    if (args.IsArgument(1, "chat") && args.GetArgCount() >= 2)
    {
        if (SteamLobby* pLobby = steam.GetLobby())
            pLobby->SendChatMessage(args.GetString(2));
        else
            Vision::Error.Warning("NetworkVisionAction : no lobby to chat in.");
    }
    if (args.IsArgument(1, "invite") && steam.GetClient())
        VAction::Print("ActivateGameOverlay(\"LobbyInvite\")");
    // An unknown word ends here too; 0 is returned only without a running game or without any
    // word.
    return 1;
}
} // namespace TorvaneBase
