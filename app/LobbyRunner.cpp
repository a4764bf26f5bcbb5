#include "LobbyRunner.h"

#include "LobbySeats.h"
#include "RunnerOutput.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "framework/GameFramework.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/SimulationManager.h"
#include "steam/SteamAPI.h"
#include "vision/VRefCounter.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

using namespace TorvaneBase;

namespace
{
SteamLobby* CurrentLobby()
{
    return SteamManager::ms_instance.GetLobby();
}

// The table Lobby the lobby script drives the lobby with. Arguments are read and checked before
// anything is done (a script error unwinds past C++ frames).
int LobbyIsHost(lua_State* L)
{
    lua_pushboolean(L, CurrentLobby() && CurrentLobby()->IsHost());
    return 1;
}

int LobbyMemberCount(lua_State* L)
{
    SteamLobby* lobby = CurrentLobby();
    SteamClient* client = SteamManager::ms_instance.GetClient();
    lua_pushinteger(L, lobby && client ? client->GetNumLobbyMembers(lobby->GetLobbyID()) : 0);
    return 1;
}

int LobbyHasMap(lua_State* L)
{
    lua_pushboolean(L, CurrentLobby() && CurrentLobby()->GetMapSettings().m_bFound);
    return 1;
}

int LobbyStartState(lua_State* L)
{
    lua_pushinteger(L, CurrentLobby() ? CurrentLobby()->GetStartState() : -1);
    return 1;
}

int LobbyMyPlayerID(lua_State* L)
{
    lua_pushnumber(L,
                   static_cast<lua_Number>(static_cast<uint32_t>(SteamManager::ms_instance.GetSteamID64())));
    return 1;
}

int LobbySetReady(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    const bool bReady = lua_toboolean(L, 1) != 0;
    if (SteamLobby* lobby = CurrentLobby())
        lobby->SetReady(bReady);
    return 0;
}

int LobbyRequestColor(lua_State* L)
{
    const int iColour = static_cast<int>(luaL_checkinteger(L, 1));
    if (SteamLobby* lobby = CurrentLobby())
        lobby->RequestPlayerColor(iColour);
    return 0;
}

int LobbyCycleTeam(lua_State* L)
{
    const uint32_t iPlayer = static_cast<uint32_t>(luaL_checknumber(L, 1));
    if (SteamLobby* lobby = CurrentLobby())
        lobby->CycleTeam(iPlayer);
    return 0;
}

int LobbyStart(lua_State*)
{
    if (SteamLobby* lobby = CurrentLobby())
        lobby->StartGame();
    return 0;
}

int LobbyChat(lua_State* L)
{
    size_t n = 0;
    const char* sz = luaL_checklstring(L, 1, &n);
    const std::string sText(sz, n);
    if (SteamLobby* lobby = CurrentLobby())
        lobby->SendChatMessage(sText);
    return 0;
}

void RegisterLobbyTable()
{
    static const luaL_Reg FUNCTIONS[] = {
        {"IsHost", &LobbyIsHost},
        {"MemberCount", &LobbyMemberCount},
        {"HasMap", &LobbyHasMap},
        {"StartState", &LobbyStartState},
        {"MyPlayerID", &LobbyMyPlayerID},
        {"SetReady", &LobbySetReady},
        {"RequestColor", &LobbyRequestColor},
        {"CycleTeam", &LobbyCycleTeam},
        {"Start", &LobbyStart},
        {"Chat", &LobbyChat},
        {nullptr, nullptr},
    };
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    luaL_register(L, "Lobby", FUNCTIONS);
    lua_pop(L, 1);
}

bool ReadText(const std::string& sPath, std::string& sText)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in)
        return false;
    sText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// What a player is told when the lobby ends before the game does.
std::string LeaveText(int iReason)
{
    switch (iReason)
    {
    case SteamLobby::LEAVE_REFUSED:
        return "the host refused our lobby password";
    case SteamLobby::LEAVE_OWNER_UNPROVED:
        return "the lobby's owner did not prove our lobby password (a wrong password, or not the lobby "
               "meant)";
    case SteamLobby::LEAVE_NO_PASSWORD:
        return "the lobby asks for a password (--lobby-password)";
    case SteamLobby::LEAVE_NOT_ENTERED:
        return "the lobby did not let us in (full, closed, or we were removed from it before)";
    case SteamLobby::LEAVE_HOST_GONE:
        return "the host left the lobby";
    case SteamLobby::LEAVE_KICKED:
    case SteamLobby::LEAVE_REMOVED:
        return "the host removed us from the lobby";
    default:
        return "we are no longer in the lobby";
    }
}

std::string MapFileName(const std::string& sMap)
{
    return sMap.find('.') == std::string::npos ? sMap + ".trmap" : sMap;
}
// Without a lobby script: a member goes ready once it has the map; a host told to start when
// ready goes ready once somebody joined, and starts once the lobby says everyone is and the
// seats are settled.
void PlayWithoutScript(const LobbyOptions& options, SteamLobby& lobby, bool& bReadied, bool& bStarted,
                       std::map<uint64_t, int32_t>& cycled)
{
    SteamClient* pClient = SteamManager::ms_instance.GetClient();
    if (!lobby.IsHost())
    {
        if (!bReadied && lobby.GetMapSettings().m_bFound)
        {
            lobby.SetReady(true);
            bReadied = true;
        }
        return;
    }
    if (!options.m_bStartWhenReady)
        return;
    if (!bReadied && pClient && pClient->GetNumLobbyMembers(lobby.GetLobbyID()) > 1)
    {
        lobby.SetReady(true);
        bReadied = true;
    }
    if (!bStarted && lobby.GetStartState() == 1 && pClient && SeatMembersByOrder(*pClient, lobby, cycled))
    {
        lobby.StartGame();
        bStarted = true;
    }
}
} // namespace

int ParseLobbyOption(int argc, char** argv, int& i, LobbyOptions& options)
{
    const std::string arg = argv[i];
    std::string* pText = nullptr;
    if (arg == "--hub")
        pText = &options.m_sHub;
    else if (arg == "--name")
        pText = &options.m_sName;
    else if (arg == "--host-lobby")
        pText = &options.m_sHostLobby;
    else if (arg == "--join-lobby")
        pText = &options.m_sJoinLobby;
    else if (arg == "--lobby-password")
        pText = &options.m_sPassword;
    else if (arg == "--lobby-script")
        pText = &options.m_sScript;
    else if (arg == "--start-when-ready")
    {
        options.m_bStartWhenReady = true;
        return 1;
    }
    else if (arg != "--lobby-timeout")
        return 0;
    if (i + 1 >= argc)
        return 0; // reported as a missing value by the caller
    const char* szValue = argv[++i];
    if (pText)
    {
        *pText = szValue;
        return 1;
    }
    char* end = nullptr;
    options.m_dTimeout = std::strtod(szValue, &end);
    if (!*szValue || *end || !(options.m_dTimeout > 0.0) || options.m_dTimeout > 86400.0)
    {
        std::fprintf(stderr,
                     "torvane: --lobby-timeout wants seconds (more than 0, at most 86400), not '%s'\n",
                     szValue);
        return -1;
    }
    return 1;
}

bool CheckLobbyOptions(const LobbyOptions& options)
{
    std::string sHost;
    uint16_t iPort = 0;
    if (!options.m_sHub.empty() && !SteamAPI_ParseAddress(options.m_sHub, sHost, iPort))
    {
        std::fprintf(stderr, "torvane: --hub wants HOST:PORT (port 1 to 65535), not '%s'\n",
                     options.m_sHub.c_str());
        return false;
    }
    if (options.IsLobbyRun() && options.m_sHub.empty())
    {
        std::fprintf(stderr, "torvane: --host-lobby and --join-lobby need --hub HOST:PORT\n");
        return false;
    }
    if (!options.m_sHostLobby.empty() && !options.m_sJoinLobby.empty())
    {
        std::fprintf(stderr, "torvane: --host-lobby and --join-lobby cannot be given together\n");
        return false;
    }
    if (options.m_bStartWhenReady && options.m_sHostLobby.empty())
    {
        std::fprintf(stderr, "torvane: --start-when-ready is for the host (--host-lobby)\n");
        return false;
    }
    return true;
}

const char* LobbyUsage()
{
    return "  --hub HOST:PORT       meet other players through the torvane-hub there\n"
           "  --name NAME           this player's name in lobbies (default: Player)\n"
           "  --host-lobby NAME     host a lobby of that name on --map and wait for players\n"
           "  --join-lobby NAME     find the lobby of that name and join it\n"
           "  --lobby-password TEXT the lobby's password (to set when hosting, to give when joining)\n"
           "  --lobby-script FILE   Lua script whose OnLobbyFrame() drives the lobby (table Lobby)\n"
           "  --start-when-ready    hosting: go ready and start the game once every member is ready\n"
           "  --lobby-timeout SEC   give up on the lobby after this many seconds (default 60)\n";
}

bool ConfigureLobbyService(const LobbyOptions& options, const std::string& sUserDir)
{
    std::string sHost;
    uint16_t iPort = 0;
    if (!SteamAPI_ParseAddress(options.m_sHub, sHost, iPort))
        return true;
    SteamAPI_SetServiceAddress(sHost, iPort, options.m_sName);
    // Read (or made) now, so that a damaged key stops the run before any game is started.
    SteamAPI_SetIdentityFile((std::filesystem::path(sUserDir) / PlayerIdentity::FILE_NAME).string());
    PlayerIdentity identity;
    std::string sError;
    if (!SteamAPI_LoadIdentity(identity, sError))
    {
        std::fprintf(stderr, "torvane: %s\n", sError.c_str());
        return false;
    }
    return true;
}

namespace
{
// What the steps of a lobby run share: the options, the lobby script, and how far the search
// for the lobby and the meeting in it have come.
struct LobbyRun
{
    explicit LobbyRun(const LobbyOptions& options)
        : m_Options(options), m_bHosting(!options.m_sHostLobby.empty())
    {
    }

    const LobbyOptions& m_Options;
    SteamManager& m_Steam = SteamManager::ms_instance;
    const bool m_bHosting;
    VSmartPtr<VScriptInstance> m_spScript;
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_LastFrame = m_Start;
    std::chrono::steady_clock::time_point m_LastSearch = m_Start - std::chrono::seconds(10);
    bool m_bAnnounced = false;
    bool m_bHadLobby = false;
    bool m_bReadied = false, m_bStarted = false;
    std::map<uint64_t, int32_t> m_Cycled; // host: the team each member had when its team was last stepped on
    std::set<uint64_t> m_Rejected; // lobbies of the name whose owner could not prove the password
    size_t m_iSaidSeveral = 0;
    // Joining: the last list the hub sent for the name held no lobby of it (said once).
    bool m_bListedNone = false;
    bool m_bSaidNone = false;
    uint64_t m_iTried = 0;
    std::string m_sWhy = "the time was up";
};

// The lobby script, when one is given; false (with the cause said) when it cannot be loaded.
bool LoadLobbyScript(LobbyRun& run)
{
    const LobbyOptions& options = run.m_Options;
    if (options.m_sScript.empty())
        return true;
    std::string sSource;
    run.m_spScript = new VScriptInstance();
    if (!ReadText(options.m_sScript, sSource) ||
        !run.m_spScript->LoadScript(options.m_sScript.c_str(), sSource.data(), sSource.size()))
    {
        std::fprintf(stderr, "torvane: the lobby script '%s' could not be loaded\n", options.m_sScript.c_str());
        run.m_spScript = nullptr;
        return false;
    }
    return true;
}

// Hosting: the lobby on the map; false (with the cause said) when the map is not found.
bool HostLobby(LobbyRun& run, const std::string& sMap)
{
    if (!run.m_bHosting)
        return true;
    run.m_Steam.CreateLobby(run.m_Options.m_sHostLobby, run.m_Options.m_sPassword, MapFileName(sMap));
    if (!run.m_Steam.GetLobby() || !run.m_Steam.GetLobby()->GetMapSettings().m_bFound)
    {
        std::fprintf(stderr, "torvane: the map '%s' was not found; no lobby hosted\n", MapFileName(sMap).c_str());
        return false;
    }
    return true;
}

// One frame of the game while the players meet; false (with the cause kept) when the run
// cannot go on: the time is up, the game stopped, the hub is gone.
bool RunLobbyFrame(LobbyRun& run, GameFramework& game, std::chrono::steady_clock::time_point now)
{
    if (std::chrono::duration<double>(now - run.m_Start).count() > run.m_Options.m_dTimeout)
    {
        if (!run.m_bHadLobby && run.m_bListedNone)
            run.m_sWhy = "no lobby named '" + run.m_Options.m_sJoinLobby + "' was found before the time was up";
        return false;
    }
    Vision::Timer.AdvanceTime(std::chrono::duration<float>(now - run.m_LastFrame).count());
    run.m_LastFrame = now;
    if (!game.Run())
    {
        run.m_sWhy = "the game stopped";
        return false;
    }
    if (!run.m_Steam.GetClient()->BLoggedOn())
    {
        run.m_sWhy = "the connection to the hub was lost";
        return false;
    }
    return true;
}

// Joining, after the owner of the lobby tried could not prove our password: the search goes on
// among the others of the name. False (with the cause kept) when there is no other.
bool PassOverUnprovedLobby(LobbyRun& run, std::chrono::steady_clock::time_point now)
{
    // Not the lobby we meant: another of the same name may be.
    Runner::Say("torvane: the owner of lobby %llu did not prove our lobby password; not that one\n",
                static_cast<unsigned long long>(run.m_iTried));
    run.m_Rejected.insert(run.m_iTried);
    size_t iOthers = 0;
    for (const auto& entry : run.m_Steam.GetLobbyBrowser()->GetEntries())
        iOthers += entry.m_sName == run.m_Options.m_sJoinLobby && !run.m_Rejected.count(entry.m_iLobbyID) ? 1 : 0;
    if (iOthers == 0)
    {
        // No other lobby of the name: most likely our password is not the host's.
        run.m_sWhy = LeaveText(SteamLobby::LEAVE_OWNER_UNPROVED);
        return false;
    }
    run.m_bHadLobby = false;
    run.m_bAnnounced = false;
    run.m_bReadied = false;
    run.m_LastSearch = now - std::chrono::seconds(10);
    return true;
}

// The ids of the listed lobbies of the name not yet passed over, in order. Only a list the
// service filtered by the name counts: an unfiltered one may show a crowd's first lobbies and
// not the one meant.
std::vector<uint64_t> LobbiesOfTheName(const LobbyRun& run, const SteamLobbyBrowser& browser)
{
    std::vector<uint64_t> named;
    if (browser.GetFilterText() == run.m_Options.m_sJoinLobby)
        for (const auto& entry : browser.GetEntries())
            if (entry.m_sName == run.m_Options.m_sJoinLobby && !run.m_Rejected.count(entry.m_iLobbyID))
                named.push_back(entry.m_iLobbyID);
    std::sort(named.begin(), named.end());
    return named;
}

// Joining: look for the lobby by name until it shows in the list, and join it.
void LookForTheLobby(LobbyRun& run, std::chrono::steady_clock::time_point now)
{
    const LobbyOptions& options = run.m_Options;
    SteamLobbyBrowser* browser = run.m_Steam.GetLobbyBrowser();
    if (browser->IsRequestPending())
        return;
    const std::vector<uint64_t> named = LobbiesOfTheName(run, *browser);
    run.m_bListedNone = browser->GetFilterText() == options.m_sJoinLobby && named.empty();
    if (run.m_bListedNone && !run.m_bSaidNone)
    {
        run.m_bSaidNone = true;
        Runner::Say("torvane: the hub lists no lobby named '%s'; looking again until one is there or the time "
                    "is up\n",
                    options.m_sJoinLobby.c_str());
    }
    if (named.size() > 1 && named.size() != run.m_iSaidSeveral)
    {
        // Several lobbies answer to the name: which one is meant, only a password can tell (its
        // owner proves it); without one, no choice is made.
        run.m_iSaidSeveral = named.size();
        std::string sIDs;
        for (uint64_t id : named)
            sIDs += (sIDs.empty() ? "" : ", ") + std::to_string(id);
        Runner::Say("torvane: %zu lobbies are named '%s' (ids %s); %s\n", named.size(),
                    options.m_sJoinLobby.c_str(), sIDs.c_str(),
                    options.m_sPassword.empty()
                        ? "without a lobby password none can prove itself the one meant, so none is joined"
                        : "trying each for the one whose host proves the lobby password");
    }
    if (!named.empty() && (named.size() == 1 || !options.m_sPassword.empty()))
    {
        run.m_iTried = named.front();
        run.m_Steam.JoinLobbyByID(run.m_iTried, options.m_sPassword);
    }
    if (!run.m_Steam.GetLobby() && now - run.m_LastSearch > std::chrono::milliseconds(500))
    {
        run.m_LastSearch = now;
        browser->SearchText(options.m_sJoinLobby);
    }
}

// In the lobby: said once we are in, then the script's frame (or the scriptless rule).
void PlayInTheLobby(LobbyRun& run, SteamLobby& lobby)
{
    run.m_bHadLobby = true;
    if (!run.m_bAnnounced && lobby.GetLobbyID() && lobby.GetMembers().count(run.m_Steam.GetSteamID64()))
    {
        run.m_bAnnounced = true;
        Runner::Say("torvane: %s lobby '%s' (id %llu)\n", run.m_bHosting ? "hosting" : "joined",
                    run.m_bHosting ? run.m_Options.m_sHostLobby.c_str() : run.m_Options.m_sJoinLobby.c_str(),
                    static_cast<unsigned long long>(lobby.GetLobbyID()));
    }
    if (run.m_spScript)
        run.m_spScript->CallFunction("OnLobbyFrame", "");
    else if (run.m_bAnnounced)
        PlayWithoutScript(run.m_Options, lobby, run.m_bReadied, run.m_bStarted, run.m_Cycled);
}

// What a frame without a lobby means: joining, not yet found (look on) or passed over for a
// wrong owner (look among the others); else the lobby is gone. False (with the cause kept) when
// the run cannot go on.
bool WithoutALobby(LobbyRun& run, std::chrono::steady_clock::time_point now)
{
    if (run.m_bHadLobby && !run.m_bHosting &&
        run.m_Steam.GetLastLeaveReason() == SteamLobby::LEAVE_OWNER_UNPROVED && !run.m_Options.m_sPassword.empty())
        return PassOverUnprovedLobby(run, now);
    if (run.m_bHadLobby || run.m_bHosting)
    {
        run.m_sWhy = LeaveText(run.m_Steam.GetLastLeaveReason());
        return false;
    }
    LookForTheLobby(run, now);
    return true;
}
} // namespace

int RunLobby(const LobbyOptions& options, const std::string& sMap, GameFramework& game)
{
    if (!SteamManager::ms_instance.IsRunning())
    {
        std::fprintf(stderr, "torvane: the lobby service at %s could not be reached\n", options.m_sHub.c_str());
        game.DeInit();
        return 1;
    }
    RegisterLobbyTable();
    LobbyRun run(options);
    if (!LoadLobbyScript(run) || !HostLobby(run, sMap))
    {
        run.m_spScript = nullptr;
        game.DeInit();
        return 1;
    }
    run.m_Start = std::chrono::steady_clock::now();
    run.m_LastFrame = run.m_Start;
    run.m_LastSearch = run.m_Start - std::chrono::seconds(10);
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        if (!RunLobbyFrame(run, game, now))
            break;
        SteamLobby* lobby = run.m_Steam.GetLobby();
        if (!lobby)
        {
            if (!WithoutALobby(run, now))
                break;
            continue;
        }
        PlayInTheLobby(run, *lobby);
        if (lobby->GetStartState() == 3 && run.m_Steam.GetNetworkPeer())
        {
            Runner::Say("torvane: the game starts with %d players\n",
                        static_cast<int>(run.m_Steam.GetNetworkPeer()->GetPlayers().size()));
            run.m_spScript = nullptr;
            return LOBBY_GAME_STARTED;
        }
    }
    run.m_spScript = nullptr;
    game.DeInit();
    std::fprintf(stderr, "torvane: the lobby run ended before the game start: %s\n", run.m_sWhy.c_str());
    return 1;
}

bool WaitForNetworkGame(const LobbyOptions& options, GameFramework& game)
{
    SteamManager& steam = SteamManager::ms_instance;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (;;)
    {
        NetworkPeer* pPeer = steam.GetNetworkPeer();
        if (!steam.GetClient() || !steam.GetClient()->BLoggedOn())
        {
            std::fprintf(stderr, "torvane: lost the connection to the hub before the network game began\n");
            return false;
        }
        if (!pPeer || !pPeer->IsGameRunning())
        {
            std::fprintf(stderr, "torvane: the network game was lost before it began\n");
            return false;
        }
        if (pPeer->GetState() == NetworkPeer::STATE_IN_GAME)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - start).count() > options.m_dTimeout)
        {
            std::fprintf(stderr, "torvane: the network game did not begin in time (waiting in state %d)\n",
                         pPeer->GetState());
            return false;
        }
        // Less than a tick a frame: the frame in which play begins runs no tick yet (a long
        // load must not let it run many at once), so the run counts every tick from the start.
        Vision::Timer.AdvanceTime(std::min(std::chrono::duration<float>(now - last).count(),
                                           0.8f * Nimbral::SimulationManager::TICK_SECONDS));
        last = now;
        if (!game.Run())
        {
            std::fprintf(stderr, "torvane: the game stopped before the network game began\n");
            return false;
        }
    }
}

void StartNetworkChecks()
{
    SyncLog::Instance().SetEnabled(true);
}

int CheckNetworkGame(const std::string& sDirectory)
{
    SteamManager& steam = SteamManager::ms_instance;
    NetworkPeer* pPeer = steam.GetNetworkPeer();
    // The sync log keeps what a desync dump shows (the last 400 ticks), with as much again to
    // spare, however long the game.
    constexpr uint32_t SYNC_LOG_TICKS = 800;
    const uint32_t iNow = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (iNow % SYNC_LOG_TICKS == 0 && iNow >= SYNC_LOG_TICKS)
        SyncLog::Instance().DropGlobalBefore(iNow - SYNC_LOG_TICKS);
    if (pPeer && pPeer->GetSync().GetDesyncFrame() >= 0)
    {
        const int32_t iFrame = pPeer->GetSync().GetDesyncFrame();
        const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
        std::vector<GameEntity*> actors;
        GameEntityTest everyEntity;
        GameEntityManager::sm_singleton.GetEntities(actors, "Actor", everyEntity, GameEntityManager::ALL);
        const std::vector<const VisBaseEntity_cl*> entities(actors.begin(), actors.end());
        const std::string sFile = SyncLog::Instance().Dump(
            entities, (sDirectory + "/synclog.txt").c_str(),
            static_cast<uint32_t>(iFrame) >= 400 ? static_cast<uint32_t>(iFrame) - 400 : 0, iTick);
        Runner::Error("torvane: desync at tick %d: the state hash of '%s' differs from this machine's; %s\n",
                     iFrame, pPeer->GetPersonaName(pPeer->GetSync().GetDesyncPeer()),
                     sFile.empty() ? "the sync log could not be written"
                                   : ("sync log written to '" + sFile + "'").c_str());
        return EXIT_DESYNC;
    }
    if (pPeer && pPeer->GetPutOutBy() != 0)
    {
        Runner::Error(
            "torvane: put out of the game by '%s': this player was not heard from for %.0f s, and the "
            "game goes on without it\n",
            pPeer->GetPersonaName(pPeer->GetPutOutBy()), NetworkTimeout::GIVE_UP_SECONDS);
        return EXIT_PUT_OUT;
    }
    if (!steam.GetClient() || !steam.GetClient()->BLoggedOn())
    {
        Runner::Error("torvane: lost the connection to the hub; the network game cannot go on\n");
        return EXIT_HUB_LOST;
    }
    return 0;
}

void AwaitLastHashes(GameFramework& game, uint64_t iStateHash)
{
    if (NetworkPeer* pPeer = SteamManager::ms_instance.GetNetworkPeer(); pPeer && pPeer->IsGameRunning())
        pPeer->SendFinalHash(static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick()),
                             static_cast<int32_t>(static_cast<uint32_t>(iStateHash ^ (iStateHash >> 32))));
    // Long enough for a hash under way on a slow link; short enough not to hold the run's end.
    constexpr double LAST_HASH_SECONDS = 10.0;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (;;)
    {
        NetworkPeer* pPeer = SteamManager::ms_instance.GetNetworkPeer();
        if (!pPeer || !pPeer->IsGameRunning() || pPeer->GetSync().GetDesyncFrame() >= 0)
            return;
        bool bAll = true;
        for (const auto& [id, pInfo] : pPeer->GetPeerTable())
            // This machine's own hashes come back to it as the others' do, and are compared
            // when they arrive: they are waited for too.
            if (pInfo->IsActive() &&
                (!pPeer->GetSync().HasHashFrom(id, pPeer->GetTurnFrame()) ||
                 !pPeer->GetSync().HasHashFrom(
                     id, static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick()))))
                bAll = false;
        const auto now = std::chrono::steady_clock::now();
        if (bAll || std::chrono::duration<double>(now - start).count() > LAST_HASH_SECONDS)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Vision::Timer.AdvanceTime(std::chrono::duration<float>(now - last).count());
        last = now;
        if (!game.Run())
            return;
    }
}
