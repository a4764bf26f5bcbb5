// torvane: the headless game runner. It plays the part of the game's executable: it takes the
// framework object, fills the framework parameters from its command line, starts the game,
// drives frames and simulation ticks on a virtual clock (as fast as the machine allows, or in
// real time), shuts the game down and reports what it ran.

#include "Castles.h"
#include "FieldDump.h"
#include "GameRules.h"
#include "HashTrace.h"
#include "LobbyRunner.h"
#include "NetworkClock.h"
#include "PlayerCommands.h"
#include "PngFile.h"
#include "RunnerOutput.h"
#include "SampleAmbience.h"
#include "SampleMap.h"
#include "ShowPieces.h"
#include "Siege4Game.h"
#include "TickTimes.h"
#include "WallDrive.h"

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "actors/ChoreStack.h"
#include "actors/Clan.h"
#include "commands/ReplayManager.h"
#include "debug/ProfileVisionAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/Scan.h"
#include "environment/FullMapView.h"
#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "framework/WorkerPool.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "online/OnlineProfile.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"

#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "os/HugePages.h"
#include "os/ReplaceFile.h"
#include "os/LockScope.h"
#include "vision/VAction.h"
#include "vision/VArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallChanges.h"
#include "walls/WallConnection.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallRenderables.h"
#include "walls/WallPointData.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* VERSION_TEXT = TORVANE_VERSION;

// Exit statuses: a script can tell a wrong command line from a game that would not load.
// 1: the game did not start, or its map or saved game would not load.
// 2: an unknown option, a missing or bad value, a folder that cannot be used.
// 3: the game ran but its save or state dump could not be written.
constexpr int EXIT_RAN = 0;
constexpr int EXIT_NOT_LOADED = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_NOT_SAVED = 3;

// Set by SIGINT and SIGTERM: the run stops after the current frame, saves and summarises.
volatile std::sig_atomic_t g_bStopRequested = 0;

void RequestStop(int)
{
    g_bStopRequested = 1;
}

struct Options
{
    std::string m_sDataDir = TORVANE_DEFAULT_DATA_DIR;
    std::string m_sUserDir;
    std::string m_sMap = "castle";
    bool m_bMapGiven = false;
    std::string m_sSavePath;
    std::string m_sLoadPath;
    std::string m_sMinimapPath;
    std::string m_sTopviewPath;
    std::string m_sDumpPath;
    // Without --ticks the game is played until its scenario decides it, for at most half an hour
    // of game time (the sample game is decided after twenty minutes).
    uint32_t m_iTicks = TorvaneBase::ReplayManager::LONGEST_GAME_TICKS;
    bool m_bTicksGiven = false;
    bool m_bReduced = false;
    bool m_bRealtime = false;
    bool m_bQuiet = false;
    // Network games lay the castle's walls at set-up unless told to draw them with the wall tool,
    // as a game on one machine does.
    bool m_bWallTool = false;
    LobbyOptions m_Lobby;
    // Recording and playing back a game's commands.
    std::string m_sRecordPath;
    std::string m_sReplayPath;
    HashTraceOptions m_HashTrace;
    // The players' commands from a file, in place of the lords' own.
    std::string m_sCommandsPath;
    std::vector<Runner::ScriptedCommand_s> m_Commands;
    // Developer console lines, each run once the run reaches its tick (counted from the start).
    std::vector<std::pair<uint32_t, std::string>> m_Console;
    std::string m_sFieldDumpPath;
    // The scripts' limits (VScriptResourceManager): instructions per call, memory in MiB.
    uint32_t m_iScriptBudget = static_cast<uint32_t>(VScriptResourceManager::DEFAULT_INSTRUCTION_BUDGET);
    uint32_t m_iScriptMemoryMiB = static_cast<uint32_t>(VScriptResourceManager::DEFAULT_MEMORY_CEILING >> 20);
    // The profile service's site root (empty: the client's default, the local service).
    std::string m_sProfileURL;
    // Games played one after another in this process, each started and ended whole, as a host
    // plays its next game.
    uint32_t m_iGames = 1;
    // Threads that share a tick's heavy reading (0: one per core).
    uint32_t m_iWorkers = 0;
};

void PrintUsage()
{
    std::printf(
        "usage: torvane [options]\n"
        "  --data DIR      game content root (default: the bundled sample game)\n"
        "  --user-dir DIR  where \"Maps\", \"Saved Games\" and \"Profiles\" live\n"
        "                  (default: $XDG_DATA_HOME/torvane or ~/.local/share/torvane)\n"
        "  --map NAME      the map to play (default: castle, the bundled map)\n"
        "  --load FILE     start from a saved game instead of a new game\n"
        "  --save FILE     save the game when the run ends\n"
        "  --dump FILE     write the state dump when the run ends (its sections and their hashes)\n"
        "  --ticks N       simulation ticks to run (default: until the game is won or lost, at most\n"
        "                  72000, half an hour of game time)\n"
        "  --reduced       run the game logic in the reduced mode\n"
        "  --minimap FILE  write the minimap (terrain, units, estates) as PNG at the end\n"
        "  --topview FILE  write the full-map view's picture as PNG at the end\n"
        "  --realtime      run at 40 ticks per second of wall time instead of flat out\n"
        "  --wall-tool     a network game's defender draws its castle walls with the wall tool (a game\n"
        "                  on one machine does unless the console moves the mouse; by default a network\n"
        "                  game lays them at set-up)\n"
        "  --quiet         only errors and the summary: no log lines, no progress, no lines about\n"
        "                  the game as it runs\n"
        "  --record FILE   write the game's commands as a replay when the run ends\n"
        "  --replay FILE   play a recorded game back on its map, to its end tick\n"
        "  --commands FILE the players' commands, \"TICK PLAYER COMMAND ARGUMENTS\" a line (see README)\n"
        "  --console TICK LINE  type the developer console line before that tick runs (from the start)\n"
        "  --field-dump FILE    write every entity's fields as \"entity field value\" lines at the end\n"
        "  --script-budget N    instructions one call into the scripts may run (default 10000000, 0: none)\n"
        "  --script-memory MIB  memory the scripts may hold, in MiB (default 512, 0: none)\n"
        "  --profile-url URL    the profile service's site root, http(s)://.../ (default "
        "http://127.0.0.1:8080/)\n"
        "  --games N       play the game N times in this process, one after another, each started and\n"
        "                  ended whole (default 1); each game ends with its own summary\n"
        "  --workers N     threads sharing a tick's heavy work, 1 to 64 (default: one per core); the\n"
        "                  game plays the same with any number\n"
        "  --help          this text\n"
        "  --version       the version\n"
        "exit status: 0 ran, 1 the game did not start or load, 2 bad command line, 3 a save, dump or picture "
        "not written,\n"
        "             4 a network game's peers went apart (desync), 5 the hub was lost, 6 put out of a "
        "network game\n");
    std::printf("%s", LobbyUsage());
    std::printf("%s", HashTraceUsage());
}

std::string DefaultUserDir()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/torvane";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/torvane";
    return (std::filesystem::temp_directory_path() / "torvane").string();
}

bool ParseUnsigned(const char* szText, uint32_t& iValue)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(szText, &end, 10);
    if (!*szText || *end || errno != 0 || value > 0xFFFFFFFFull || szText[0] == '-')
        return false;
    iValue = static_cast<uint32_t>(value);
    return true;
}

// The options that take values, and what each wants. A value that is missing, or that is itself
// an option (it begins with "--": "--save --quiet" forgot the file), is refused naming the
// option, before any option reads it.
struct ValueOption_s
{
    const char* m_szName;
    int m_iValues;
    const char* m_szWants;
};
constexpr ValueOption_s VALUE_OPTIONS[] = {
    {"--data", 1, "a folder"},
    {"--user-dir", 1, "a folder"},
    {"--map", 1, "a map name"},
    {"--load", 1, "a file"},
    {"--save", 1, "a file"},
    {"--dump", 1, "a file"},
    {"--ticks", 1, "a number of ticks"},
    {"--minimap", 1, "a file"},
    {"--topview", 1, "a file"},
    {"--record", 1, "a file"},
    {"--replay", 1, "a file"},
    {"--commands", 1, "a file"},
    {"--console", 2, "a tick and a console line"},
    {"--field-dump", 1, "a file"},
    {"--script-budget", 1, "a number of instructions"},
    {"--script-memory", 1, "a number of MiB"},
    {"--profile-url", 1, "a URL"},
    {"--games", 1, "a number of games"},
    {"--workers", 1, "a number of threads"},
    {"--hash-every", 1, "a number of ticks"},
    {"--hash-file", 1, "a file"},
    {"--hub", 1, "HOST:PORT"},
    {"--name", 1, "a name"},
    {"--host-lobby", 1, "a lobby name"},
    {"--join-lobby", 1, "a lobby name"},
    {"--lobby-password", 1, "a password"},
    {"--lobby-script", 1, "a file"},
    {"--lobby-timeout", 1, "a number of seconds"},
};

// False (with the message said) when the option at argv[i] takes values it is not given.
bool HasItsValues(int argc, char** argv, int i)
{
    for (const ValueOption_s& option : VALUE_OPTIONS)
    {
        if (std::strcmp(argv[i], option.m_szName) != 0)
            continue;
        for (int k = 1; k <= option.m_iValues; ++k)
        {
            if (i + k >= argc)
            {
                std::fprintf(stderr, "torvane: %s wants %s\n", option.m_szName, option.m_szWants);
                return false;
            }
            if (std::strncmp(argv[i + k], "--", 2) == 0)
            {
                std::fprintf(stderr, "torvane: %s wants %s, not the option '%s'\n", option.m_szName,
                             option.m_szWants, argv[i + k]);
                return false;
            }
        }
    }
    return true;
}

// What the command line asks for.
constexpr int PARSED_RUN = 0;
constexpr int PARSED_HELP = 1;
constexpr int PARSED_VERSION = 2;
constexpr int PARSED_BAD = -1;

int ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (!HasItsValues(argc, argv, i))
            return PARSED_BAD;
        const bool hasValue = i + 1 < argc;
        if (arg == "--data" && hasValue)
            options.m_sDataDir = argv[++i];
        else if (arg == "--user-dir" && hasValue)
            options.m_sUserDir = argv[++i];
        else if (arg == "--ticks" && hasValue)
        {
            options.m_bTicksGiven = true;
            if (!ParseUnsigned(argv[++i], options.m_iTicks))
            {
                std::fprintf(stderr, "torvane: --ticks wants a whole number, not '%s'\n", argv[i]);
                return PARSED_BAD;
            }
        }
        else if (arg == "--map" && hasValue)
        {
            options.m_sMap = argv[++i];
            options.m_bMapGiven = true;
        }
        else if (arg == "--load" && hasValue)
            options.m_sLoadPath = argv[++i];
        else if (arg == "--save" && hasValue)
            options.m_sSavePath = argv[++i];
        else if (arg == "--minimap" && hasValue)
            options.m_sMinimapPath = argv[++i];
        else if (arg == "--topview" && hasValue)
            options.m_sTopviewPath = argv[++i];
        else if (arg == "--dump" && hasValue)
            options.m_sDumpPath = argv[++i];
        else if (arg == "--record" && hasValue)
            options.m_sRecordPath = argv[++i];
        else if (arg == "--replay" && hasValue)
            options.m_sReplayPath = argv[++i];
        else if (arg == "--console" && i + 2 < argc)
        {
            uint32_t iTick = 0;
            if (!ParseUnsigned(argv[i + 1], iTick))
            {
                std::fprintf(stderr, "torvane: --console wants a tick (a whole number), not '%s'\n",
                             argv[i + 1]);
                return PARSED_BAD;
            }
            options.m_Console.emplace_back(iTick, argv[i + 2]);
            i += 2;
        }
        else if (arg == "--field-dump" && hasValue)
            options.m_sFieldDumpPath = argv[++i];
        else if (arg == "--games" && hasValue)
        {
            if (!ParseUnsigned(argv[++i], options.m_iGames) || options.m_iGames == 0)
            {
                std::fprintf(stderr, "torvane: --games wants a whole number from 1, not '%s'\n", argv[i]);
                return PARSED_BAD;
            }
        }
        else if (arg == "--workers" && hasValue)
        {
            if (!ParseUnsigned(argv[++i], options.m_iWorkers) || options.m_iWorkers == 0 ||
                options.m_iWorkers > static_cast<uint32_t>(TorvaneBase::WorkerPool::MAX_WORKERS))
            {
                std::fprintf(stderr, "torvane: --workers wants a whole number from 1 to %d, not '%s'\n",
                             TorvaneBase::WorkerPool::MAX_WORKERS, argv[i]);
                return PARSED_BAD;
            }
        }
        else if ((arg == "--script-budget" || arg == "--script-memory") && hasValue)
        {
            if (!ParseUnsigned(argv[++i], arg == "--script-budget" ? options.m_iScriptBudget
                                                                   : options.m_iScriptMemoryMiB))
            {
                std::fprintf(stderr, "torvane: %s wants a whole number, not '%s'\n", arg.c_str(), argv[i]);
                return PARSED_BAD;
            }
        }
        else if (arg == "--commands" && hasValue)
        {
            options.m_sCommandsPath = argv[++i];
            std::string error;
            if (!Runner::ReadCommandFile(options.m_sCommandsPath, options.m_Commands, error))
            {
                std::fprintf(stderr, "torvane: --commands: %s\n", error.c_str());
                return PARSED_BAD;
            }
        }
        else if (arg == "--profile-url" && hasValue)
        {
            options.m_sProfileURL = argv[++i];
            const std::string& sURL = options.m_sProfileURL;
            if ((sURL.rfind("http://", 0) != 0 && sURL.rfind("https://", 0) != 0) || sURL.back() != '/')
            {
                std::fprintf(stderr,
                             "torvane: --profile-url wants http:// or https:// and a closing '/', not '%s'\n",
                             sURL.c_str());
                return PARSED_BAD;
            }
        }
        else if (arg == "--reduced")
            options.m_bReduced = true;
        else if (arg == "--realtime")
            options.m_bRealtime = true;
        else if (arg == "--wall-tool")
            options.m_bWallTool = true;
        else if (arg == "--quiet")
            options.m_bQuiet = true;
        else if (arg == "--help")
            return PARSED_HELP;
        else if (arg == "--version")
            return PARSED_VERSION;
        else if (const int hashes = ParseHashTraceOption(argc, argv, i, options.m_HashTrace); hashes != 0)
        {
            if (hashes < 0)
                return PARSED_BAD;
        }
        else if (const int lobby = ParseLobbyOption(argc, argv, i, options.m_Lobby); lobby != 0)
        {
            if (lobby < 0)
                return PARSED_BAD;
        }
        else
        {
            std::fprintf(stderr, "torvane: unknown option '%s'\n", arg.c_str());
            return PARSED_BAD;
        }
    }
    if (!CheckLobbyOptions(options.m_Lobby))
        return PARSED_BAD;
    // A network game is a new game on the lobby's map, played by its players' commands.
    if (options.m_Lobby.IsLobbyRun() &&
        (!options.m_sReplayPath.empty() || !options.m_sLoadPath.empty() || !options.m_sRecordPath.empty()))
    {
        std::fprintf(stderr, "torvane: a lobby game cannot be combined with --load, --replay or --record\n");
        return PARSED_BAD;
    }
    // A lobby meets for one game; its next game is another meeting.
    if (options.m_Lobby.IsLobbyRun() && options.m_iGames > 1)
    {
        std::fprintf(stderr, "torvane: a lobby game is played once; it cannot be combined with --games\n");
        return PARSED_BAD;
    }
    if (!options.m_sReplayPath.empty() && !options.m_sLoadPath.empty())
    {
        std::fprintf(stderr, "torvane: --replay starts its own game; it cannot be combined with --load\n");
        return PARSED_BAD;
    }
    // A replay plays a new game's commands from the start: a loaded game's cannot be replayed.
    if (!options.m_sRecordPath.empty() && !options.m_sLoadPath.empty())
    {
        std::fprintf(stderr, "torvane: --record needs a new game; it cannot be combined with --load\n");
        return PARSED_BAD;
    }
    if (options.m_sUserDir.empty())
        options.m_sUserDir = DefaultUserDir();
    return PARSED_RUN;
}

// The folders the run needs: the data folder must exist, the user folder must be a folder or be
// made one. False, with the message printed, when either cannot be used.
bool CheckFolders(const Options& options)
{
    std::error_code error;
    if (!std::filesystem::is_directory(options.m_sDataDir, error))
    {
        std::fprintf(stderr, "torvane: the data folder '%s' %s\n", options.m_sDataDir.c_str(),
                     std::filesystem::exists(options.m_sDataDir, error) ? "is not a folder"
                                                                        : "was not found");
        return false;
    }
    if (std::filesystem::exists(options.m_sUserDir, error) &&
        !std::filesystem::is_directory(options.m_sUserDir, error))
    {
        std::fprintf(stderr, "torvane: the user folder '%s' is not a folder\n", options.m_sUserDir.c_str());
        return false;
    }
    std::filesystem::create_directories(options.m_sUserDir, error);
    if (error || !std::filesystem::is_directory(options.m_sUserDir, error))
    {
        std::fprintf(stderr, "torvane: the user folder '%s' cannot be created (%s)\n",
                     options.m_sUserDir.c_str(), error ? error.message().c_str() : "not a folder");
        return false;
    }
    // A folder that exists but cannot be written would otherwise be found only when the game
    // first writes there (its save, after the whole game was played).
    std::string probe = options.m_sUserDir + "/.torvane-write-check-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
    {
        std::fprintf(stderr, "torvane: the user folder '%s' cannot be written (%s)\n", options.m_sUserDir.c_str(),
                     std::strerror(errno));
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// The framework reads its arguments as wide strings, as the game's executable passed them.
struct WideArguments
{
    explicit WideArguments(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
        {
            std::wstring wide;
            for (const char* p = argv[i]; *p; ++p)
                wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
            m_Strings.push_back(wide);
        }
        for (std::wstring& s : m_Strings)
            m_Pointers.push_back(s.data());
        m_Pointers.push_back(nullptr);
    }
    std::vector<std::wstring> m_Strings;
    std::vector<wchar_t*> m_Pointers;
};

// Whether the defender draws the castle's walls with the wall tool during play (WallDrive) rather
// than having them laid at set-up. Set before any game is set up.
bool g_bWallTool = true;

// The sides of the sample game, as the game's executable sets them up for a new game: two lords
// (the defender and the attacker, in two teams), a neutral player and a hostile band, each with
// an estate; a fourth estate (the village) belongs to the neutral player.
void SetUpNewGame()
{
    if (Runner::IsSiege4Game())
    {
        Runner::SetUpSiege4Game();
        return;
    }
    using namespace TorvaneBase;
    PlayerManager& players = PlayerManager::sm_singleton;
    EstateManager& estates = EstateManager::sm_instance;
    TeamManager& teams = TeamManager::sm_singleton;
    Player* defender = players.CreatePlayer("Defender", VColorRef(0, 0, 255));
    Player* attacker = players.CreatePlayer("Attacker", VColorRef(255, 0, 0));
    Player* neutral = players.CreatePlayer("Neutral", VColorRef(110, 110, 110));
    Player* hostile = players.CreatePlayer("Hostile band", VColorRef(238, 238, 238));
    players.SetNeutralPlayer(neutral);
    players.SetHostilePlayer(hostile);
    teams.CreateTeam("Defenders")->AddMember(defender);
    teams.CreateTeam("Attackers")->AddMember(attacker);
    Estate* castle = estates.CreateEstate();
    Estate* camp = estates.CreateEstate();
    defender->AddEstate(castle);
    attacker->AddEstate(camp);
    neutral->AddEstate(estates.CreateEstate()); // the village
    neutral->AddEstate(estates.CreateEstate()); // the forest
    // The estates' cells, as the map's estate outlines show them.
    if (EstateLayer* layer = TerrainManager::sm_singleton.GetEstateLayer())
        for (int16_t y = 0; y < Location::DIMENSION; ++y)
            for (int16_t x = 0; x < Location::DIMENSION; ++x)
                layer->Set(Location(x, y), SampleMap::EstateOfCell(x, y), false, false);
    Runner::MarkSampleMapWater();

    // The buildings the map starts with: the defender's castle on the southern mound, the
    // attacker's camp across the river. Placing them is loading work, not a tick's.
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    manager.SetFirstStateFlag(true);
    struct Placement
    {
        const char* m_szDefinition;
        float m_fX, m_fY;
        Estate* m_pEstate;
    };
    const Placement placements[] = {
        {"Keep", 3200, 2600, castle},      {"Stockpile", 2400, 2000, castle},
        {"Farm", 4200, 1800, castle},      {"WoodcuttersHut", 2000, 3400, castle},
        {"Barracks", 9600, 10400, camp},   {"Stockpile", 10200, 10900, camp},
        {"Gatehouse", 3200, 1500, castle},
    };
    GameEntity* keep = nullptr;
    GameEntity* gatehouse = nullptr;
    for (const Placement& p : placements)
    {
        VisVector_cl position(p.m_fX, p.m_fY, 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        if (GameEntity* entity =
                GameEntityManager::sm_singleton.Create(p.m_szDefinition, position, VisVector_cl()))
        {
            entity->AddToWorld(p.m_pEstate);
            if (std::strcmp(p.m_szDefinition, "Keep") == 0)
                keep = entity;
            else if (std::strcmp(p.m_szDefinition, "Gatehouse") == 0)
                gatehouse = entity;
        }
    }
    if (g_bWallTool)
        Runner::OpenWallSockets(keep, gatehouse);
    else
        Runner::BuildCastleWalls(castle, keep, gatehouse);
    Runner::MarkWallCells({castle}, g_bWallTool);
    Runner::PlaceAmbience(keep, gatehouse);
    Runner::SetUpGameRules(castle);

    // The soldiers: the defender's archers and spearmen around the keep, the attacker's
    // vanguard across the field. Each soldier's script sets its own watch.
    const Placement soldiers[] = {
        {"Archer", 3200, 3300, castle},   {"Archer", 3900, 2600, castle}, {"Spearman", 4000, 3400, castle},
        {"Spearman", 3000, 3500, castle}, {"Spearman", 4800, 4300, camp}, {"Spearman", 5000, 4100, camp},
        {"Archer", 5300, 4500, camp},
    };
    for (const Placement& p : soldiers)
    {
        VisVector_cl position(p.m_fX, p.m_fY, 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        GameEntity* entity =
            GameEntityManager::sm_singleton.Create(p.m_szDefinition, position, VisVector_cl());
        if (!entity)
            continue;
        entity->AddToWorld(p.m_pEstate);
        // At its post the soldier's script sets its watch: the scans it keeps.
        if (VScriptInstance* script = entity->GetScriptInstance(); script && script->HasFunction("TakePost"))
            script->CallFunction("TakePost", "*");
        // Units move: not static, as their script will say once scripts can. The script gives a
        // soldier its gaits at its post; the vanguard's clan sets its marching gaits.
        if (entity->IsOfType(Actor::GetClassTypeId()))
            entity->SetStatic(false);
    }
    // The attacker's vanguard: its clan script gathers the camp's spearmen; the opening order
    // sends them on the castle's northern front (PlayerCommands).
    camp->CreateClan("scripts/estate/clans/vanguard.lua");
    Runner::SetUpShowPieces();
    manager.SetFirstStateFlag(false);
}

// Pictures go out with north (the map's highest y) at the top, as the widget shows the map.
bool WritePicture(const std::string& sPath, int iSide, std::vector<uint8_t> picture, const char* szWhat)
{
    std::vector<uint8_t> flipped(picture.size());
    const size_t iRow = static_cast<size_t>(iSide) * 4;
    for (int y = 0; y < iSide; ++y)
        std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * iRow), iRow,
                    flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(iSide - 1 - y) * iRow));
    std::string sError;
    if (WritePng(sPath, iSide, iSide, flipped, sError))
        return true;
    std::fprintf(stderr, "torvane: the %s could not be written to '%s': %s\n", szWhat, sPath.c_str(),
                 sError.c_str());
    return false;
}

bool WritePictures(const Options& options)
{
    using namespace TorvaneBase;
    bool bOk = true;
    if (!options.m_sMinimapPath.empty())
    {
        MiniMap* pMap = GameFramework::Instance().GetMiniMap();
        if (pMap && !pMap->IsGenerated())
            pMap->Init();
        int iSide = 0;
        std::vector<uint8_t> picture;
        if (pMap && pMap->IsGenerated())
        {
            pMap->UpdateUnits();
            pMap->ShowEstates(true);
            picture = pMap->ComposePicture(iSide);
        }
        bOk = WritePicture(options.m_sMinimapPath, iSide, std::move(picture), "minimap") && bOk;
    }
    if (!options.m_sTopviewPath.empty())
    {
        int iSide = 0;
        std::vector<uint8_t> picture = FullMapView::RenderPicture(iSide);
        bOk = WritePicture(options.m_sTopviewPath, iSide, std::move(picture), "top view") && bOk;
    }
    return bOk;
}
// What the steps of one game share: the run's options, the framework, and what each step finds
// out for the ones after it (the kind of game, its first and last tick, how play went).
using namespace TorvaneBase;

struct GameRun
{
    explicit GameRun(Options& options)
        : m_Options(options), m_bNetworked(options.m_Lobby.IsLobbyRun()),
          m_bReplaying(!options.m_sReplayPath.empty())
    {
    }

    Options& m_Options;
    TorvaneBase::GameFramework& m_Game = TorvaneBase::GameFramework::Instance();
    Nimbral::GameManager& m_Manager = Nimbral::GameManager::Instance();
    Nimbral::SimulationManager& m_Simulation = Nimbral::SimulationManager::Instance();
    // A network game: the lobby, then the lockstep peer connects and loads the map itself.
    const bool m_bNetworked;
    // A replay: the recorded game's map, a new game on it, then the recording's commands.
    const bool m_bReplaying;
    bool m_bShowProgress = false;
    // The lords issue their commands, or a command file does (never in a replay).
    bool m_bLordsPlay = false;
    bool m_bScripted = false;
    std::chrono::steady_clock::time_point m_Start;
    uint32_t m_iFirstTick = 0;
    uint32_t m_iLastTick = 0;
    uint64_t m_iFrames = 0;
    uint32_t m_iTicksRun = 0;
    Runner::TickTimes m_TickTimes;
    HashTrace m_HashTrace;
    std::unique_ptr<Runner::NetworkClock> m_pNetworkClock;
    // How a network game that could not go on ended (0: it did not).
    int m_iNetworkEnd = 0;
    // The log's lines on a terminal that shows the progress line (-1: the log echoes them).
    int m_iLogSink = -1;

    ~GameRun()
    {
        if (m_iLogSink >= 0)
            Vision::Error.RemoveSink(m_iLogSink);
    }
};

// The log's lines as the log itself writes them, each off the progress line.
void WriteLogLine(VLogLevel_e level, const std::string& line)
{
    Runner::ClearProgress();
    const char* prefix = level == VLogLevel_e::Warning      ? "Warning: "
                         : level == VLogLevel_e::FatalError ? "FATAL: "
                                                            : "";
    std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
}

// The framework's settings from the command line, before it starts; false when the player's
// identity for the lobby service cannot be read (the line saying why is written).
bool PrepareFramework(GameRun& run)
{
    const Options& options = run.m_Options;
    Runner::SetQuiet(options.m_bQuiet);
    run.m_bShowProgress = !options.m_bQuiet && isatty(STDERR_FILENO);
    Vision::Error.SetEchoToStderr(!options.m_bQuiet && !run.m_bShowProgress);
    if (run.m_bShowProgress)
        run.m_iLogSink = Vision::Error.AddSink(&WriteLogLine);
    // The first line of the log names the build, so a report of a run can name it too.
    Vision::Error.SystemMessage("torvane %s", TORVANE_VERSION);
    // One copy of the game a user folder: two players on one machine, each with a folder of
    // their own, do not stand in each other's way, and two copies never write one folder.
    std::error_code error;
    const std::filesystem::path userFolder = std::filesystem::weakly_canonical(options.m_sUserDir, error);
    OS::SetLockScope((error ? options.m_sUserDir : userFolder.string()).c_str());

    Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    files.SetDataDirectory(options.m_sDataDir);
    files.SetUserDirectory(options.m_sUserDir);
    VScriptResourceManager::Instance().SetInstructionBudget(options.m_iScriptBudget);
    VScriptResourceManager::Instance().SetMemoryCeiling(size_t(options.m_iScriptMemoryMiB) << 20);
    Nimbral::LocaleManager::Instance().LoadLanguage("en");

    if (!options.m_sProfileURL.empty())
        TorvaneBase::OnlineProfile::Instance().GetSettings().m_sBaseURL = options.m_sProfileURL;
    run.m_Game.SetReducedMode(options.m_bReduced);
    run.m_Game.SetVersionText(VERSION_TEXT);
    // Committed walls stand as wall pieces (with their obstacles), not as bare graph data.
    static WallPieceFactory s_WallPieces;
    TorvaneBase::WallManager::m_sInstance.SetRenderableFactory(&s_WallPieces);
    return ConfigureLobbyService(options.m_Lobby, options.m_sUserDir);
}

// Why the framework refused to start, in one line.
void SayWhyNotStarted(const Options& options, const std::string& lastScriptError)
{
    const char* gameScript = "scripts/game.lua";
    if (TorvaneBase::LibraryStartup::IsAnotherInstanceRunning())
        std::fprintf(stderr,
                     "torvane: another copy of the game is running (with the user folder '%s'); give this one a "
                     "user folder of its own (--user-dir DIR) to run both\n",
                     options.m_sUserDir.c_str());
    else if (!Nimbral::FileManager::Instance().Exists(gameScript))
        std::fprintf(stderr, "torvane: the game did not start: the game script '%s' was not found in '%s'\n",
                     gameScript, options.m_sDataDir.c_str());
    else if (!lastScriptError.empty())
        std::fprintf(stderr, "torvane: the game did not start: %s\n", lastScriptError.c_str());
    else
        std::fprintf(stderr,
                     "torvane: the game did not start: the game script '%s' refused it (its Init did not "
                     "return 1)\n",
                     gameScript);
}

// Starts the framework as the game's executable does; false (with the cause said) when it
// refuses.
bool StartFramework(GameRun& run, int argc, char** argv)
{
    WideArguments arguments(argc, argv);
    Nimbral::FrameworkParams params;
    params.m_iArgc = argc;
    params.m_ppArgv = arguments.m_Pointers.data();
    // A script error during start-up is the likeliest cause of a refused start: the last one
    // is kept to name it.
    std::string lastScriptError;
    const int scriptErrors = Vision::Error.AddSink(
        [&lastScriptError](VLogLevel_e level, const std::string& line)
        {
            if (level != VLogLevel_e::SystemMessage && line.rfind("VScriptInstance", 0) == 0)
                lastScriptError = line;
        });
    run.m_Start = std::chrono::steady_clock::now();
    const bool started = run.m_Game.Init(params);
    Vision::Error.RemoveSink(scriptErrors);
    if (!started)
        SayWhyNotStarted(run.m_Options, lastScriptError);
    // A definition file missing or damaged leaves a game without buildings or units: not played.
    for (const std::string& error : run.m_Game.GetDefinitionErrors())
        std::fprintf(stderr, "torvane: the game did not start: the definition file %s\n", error.c_str());
    if (started && !run.m_Game.GetDefinitionErrors().empty())
    {
        run.m_Game.DeInit();
        return false;
    }
    return started;
}

// What every game shares before it is set up or loaded: whether the defender draws its walls
// with the mouse, the scripts shared through the global table, the runner's mouse.
void PrepareGame(GameRun& run)
{
    const Options& options = run.m_Options;
    // As the game's executable does: worlds are the scenes of map files.
    run.m_Manager.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
    // A console that moves the mouse or picks a build tool has the mouse to itself: the walls are
    // then laid at set-up, as a network game's are.
    const bool consoleHasMouse =
        std::any_of(options.m_Console.begin(), options.m_Console.end(),
                    [](const std::pair<uint32_t, std::string>& line)
                    { return line.second.rfind("mouse", 0) == 0 || line.second.rfind("builder", 0) == 0; });
    g_bWallTool = (!run.m_bNetworked || options.m_bWallTool) && !consoleHasMouse;
    // The scripts the game's other scripts share through the global table, run there before any
    // game is set up or loaded: the interface (headless, the HUD logs what it is told) and the
    // camp clans' muster. Then the runner's mouse draws.
    for (const char* szShared : {"scripts/interface/hud.lua", "scripts/estate/clans/muster.lua"})
    {
        std::string sSource;
        if (Nimbral::FileManager::Instance().ReadFile(szShared, sSource))
            Nimbral::ScriptTools::DoGlobalLuaString(sSource.c_str());
    }
    Runner::RegisterRunnerMouse();
}

// A network game's new game, as each machine's lockstep peer loads it on the lobby's map.
bool LoadNetworkGameMap(const char* szPath)
{
    Nimbral::GameManager& games = Nimbral::GameManager::Instance();
    // Loaded by the map's name, not its path on this machine: the name is part of the state
    // every machine hashes.
    const std::string name = std::filesystem::path(szPath).stem().string();
    // Every machine's new game begins on tick 0, whatever its clock ran in the lobby.
    Nimbral::SimulationManager::Instance().SetHalted(false);
    Nimbral::SimulationManager::Instance().MoveClock(0);
    if (!games.LoadWorld(name.c_str()))
        return false;
    // The set-up runs outside a tick and draws from the C runtime's generator (where
    // animations start, say), whose state the lobby left different on every machine.
    TorvaneBase::GameFramework::Instance().SyncRandomSeed();
    SetUpNewGame();
    Runner::QueueOpeningOrders();
    return games.NewGame();
}

// The players meet in the lobby until the network game has begun: EXIT_RAN then, else the
// run's exit status (the framework is then shut down).
int MeetInLobby(GameRun& run)
{
    SteamManager::ms_instance.SetPeerLoadMapFunction(&LoadNetworkGameMap);
    // No game exists while the players meet, so no simulation tick runs: ticks would reach
    // the game script, whose state would then depend on how long each machine waited.
    run.m_Simulation.SetHalted(true);
    const int lobby = RunLobby(run.m_Options.m_Lobby, run.m_Options.m_sMap, run.m_Game);
    if (lobby != LOBBY_GAME_STARTED)
        return lobby;
    if (!WaitForNetworkGame(run.m_Options.m_Lobby, run.m_Game))
    {
        run.m_Game.DeInit();
        return EXIT_NOT_LOADED;
    }
    return EXIT_RAN;
}

// A game on this machine: a saved game, a new game on the map, or a replay's; false (with the
// cause said, the framework shut down) when none could be loaded.
bool LoadLocalGame(GameRun& run)
{
    Options& options = run.m_Options;
    if (run.m_bReplaying)
    {
        options.m_sMap = ReplayManager::Instance().GetMapFilenameFromReplay(options.m_sReplayPath.c_str());
        if (options.m_sMap.empty())
        {
            std::fprintf(stderr, "torvane: '%s' is not a replay that can be read\n",
                         options.m_sReplayPath.c_str());
            run.m_Game.DeInit();
            return false;
        }
    }
    bool loaded = false;
    if (!options.m_sLoadPath.empty())
    {
        loaded = run.m_Manager.LoadGame(options.m_sLoadPath.c_str(),
                                        options.m_bMapGiven ? options.m_sMap.c_str() : nullptr);
    }
    else if (run.m_Manager.LoadWorld(options.m_sMap.c_str()))
    {
        SetUpNewGame();
        if (!run.m_bReplaying)
            Runner::QueueOpeningOrders();
        loaded = run.m_Manager.NewGame();
    }
    if (loaded && run.m_bReplaying && !ReplayManager::Instance().LoadReplay(options.m_sReplayPath.c_str()))
    {
        std::fprintf(stderr, "torvane: the replay '%s' could not be played\n", options.m_sReplayPath.c_str());
        loaded = false;
    }
    if (!loaded)
    {
        const std::string cause = run.m_Manager.GetLastError();
        std::fprintf(stderr, "torvane: no game could be loaded: %s\n",
                     cause.empty() ? "the game refused to start it" : cause.c_str());
        run.m_Game.DeInit();
    }
    return loaded;
}

// The command file's players, definitions and places exist only once the game is loaded: false
// (said, and the framework shut down) when a line names one that does not.
bool CheckTheCommandFile(GameRun& run)
{
    const Options& options = run.m_Options;
    std::string commandsError;
    if (options.m_sCommandsPath.empty() ||
        Runner::CheckCommandFile(options.m_sCommandsPath, options.m_Commands, commandsError))
        return true;
    std::fprintf(stderr, "torvane: --commands: %s\n", commandsError.c_str());
    run.m_Game.DeInit();
    return false;
}

// Play begins: the stop signals are the runner's, the show pieces start, and the lords, a
// command file or the wall drawing issue their commands.
void StartPlay(GameRun& run)
{
    Options& options = run.m_Options;
    std::signal(SIGINT, &RequestStop);
    std::signal(SIGTERM, &RequestStop);
    // Play begins at the map's start-up view; the salute keeps its ticks in every kind of game.
    Runner::ApplyStartupView();
    Runner::StartShowPieces();
    Runner::Say("torvane: %s\n", Runner::DescribeShowPieces().c_str());
    // The lords issue their commands on fixed ticks, in a new game or a loaded one (so a game
    // saved and loaded plays on as it would have); a replay plays their recorded commands instead.
    // In a network game each machine issues only its own player's commands.
    run.m_bLordsPlay = !run.m_bReplaying;
    const Player* localPlayer = PlayerManager::sm_singleton.GetLocalPlayer();
    const uint32_t onlyPlayer = run.m_bNetworked ? (localPlayer ? localPlayer->GetID() : UINT32_MAX) : 0;
    run.m_bScripted = run.m_bLordsPlay && !options.m_sCommandsPath.empty();
    // The castle's walls drawn during play, by the machine of the castle's lord, in a game that
    // has not yet reached the drawing's tick (a game saved before it draws once loaded, as the
    // straight game does). A loaded game's marks stand in its save; walls drawn from here on are
    // marked as they come.
    if (g_bWallTool && !Runner::IsSiege4Game())
    {
        Estate* castle = EstateManager::sm_instance.GetEstateFromID(0);
        if (!options.m_sLoadPath.empty() && castle)
            Runner::MarkWallCells({castle}, true);
        if (run.m_bLordsPlay && castle && localPlayer && castle->GetPlayer() == localPlayer &&
            run.m_Simulation.GetCurrentTick() < Runner::WALL_DRIVE_TICK)
            Runner::StartWallDrive(castle);
    }
    if (run.m_bScripted)
        Runner::StartScriptedCommands(std::move(options.m_Commands), onlyPlayer);
    else if (run.m_bLordsPlay)
        Runner::StartLordsCommands(onlyPlayer);
}

// The ticks the run plays: a replay's to its end, else --ticks more. False (with the cause
// said, the framework shut down) when the hash file cannot be written.
bool SetTheRunsTicks(GameRun& run)
{
    // In 64 bits: a long run after a loaded game must not wrap round to an early last tick. The
    // tick counter itself ends at the largest 32-bit value.
    run.m_iFirstTick = run.m_Simulation.GetCurrentTick();
    run.m_iLastTick = run.m_bReplaying
                          ? static_cast<uint32_t>(ReplayManager::Instance().GetEndTick())
                          : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(run.m_iFirstTick) +
                                                                          run.m_Options.m_iTicks,
                                                                      std::numeric_limits<uint32_t>::max()));
    if (!run.m_HashTrace.Open(run.m_Options.m_HashTrace, run.m_iFirstTick))
    {
        run.m_Game.DeInit();
        return false;
    }
    // A network game's clock: ticks run flat out while the peers let them, one frame a tick; while
    // the simulation waits (for a slower peer, a silent one, the end of a hunt) the clock follows
    // the wall, so the time-outs count real seconds. The run ends after its last tick exactly.
    run.m_pNetworkClock = std::make_unique<Runner::NetworkClock>(run.m_iLastTick);
    if (run.m_bNetworked)
    {
        run.m_pNetworkClock->Start();
        StartNetworkChecks();
    }
    return true;
}

// Whether play goes on for another frame.
bool KeepsPlaying(const GameRun& run)
{
    const bool untilDecided = !run.m_Options.m_bTicksGiven && !run.m_bReplaying;
    return run.m_Simulation.GetCurrentTick() < run.m_iLastTick && !run.m_Simulation.IsHalted() &&
           !g_bStopRequested && !(untilDecided && Runner::IsGameDecided());
}

// The game time the next frame advances: one tick flat out; the time that passed in real time
// (one tick exactly while the mouse draws); a network game's clock. None when a network game
// cannot go on.
std::optional<float> NextFrameSeconds(GameRun& run, std::chrono::steady_clock::time_point& lastFrame)
{
    const Options& options = run.m_Options;
    float dt = Nimbral::SimulationManager::TICK_SECONDS;
    if (run.m_bNetworked)
    {
        run.m_iNetworkEnd = CheckNetworkGame(options.m_sUserDir);
        if (run.m_iNetworkEnd != 0)
            return std::nullopt;
        if (!SteamManager::ms_instance.IsNetworkGameActive())
        {
            Runner::Error("torvane: the network game ended early\n");
            return std::nullopt;
        }
        dt = run.m_pNetworkClock->FrameSeconds(options.m_bRealtime);
    }
    else if (options.m_bRealtime && Runner::IsWallDriveActive())
    {
        // While the mouse draws, a frame is one tick exactly, at the clock's pace: the
        // drawing meets the ticks as in a run played flat out.
        std::this_thread::sleep_until(
            lastFrame + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<float>(Nimbral::SimulationManager::TICK_SECONDS)));
        lastFrame = std::chrono::steady_clock::now();
    }
    else if (options.m_bRealtime)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        dt = std::chrono::duration<float>(now - lastFrame).count();
        lastFrame = now;
        // Never run past the requested tick count in one long frame.
        const float left = static_cast<float>(run.m_iLastTick - run.m_Simulation.GetCurrentTick()) *
                           Nimbral::SimulationManager::TICK_SECONDS;
        dt = std::min(dt, left);
    }
    // The mouse draws one step a tick: a network game's frame runs one tick at most meanwhile.
    if (Runner::IsWallDriveActive())
        dt = std::min(dt, Nimbral::SimulationManager::TICK_SECONDS);
    return dt;
}

// One frame of the game, its ticks timed; false when the framework ends the game.
bool RunFrame(GameRun& run, float dt)
{
    Vision::Timer.AdvanceTime(dt);
    ++run.m_iFrames;
    const uint32_t ticksBefore = run.m_Simulation.GetCurrentTick();
    const auto frameStart = std::chrono::steady_clock::now();
    const bool running = run.m_Game.Run();
    run.m_TickTimes.AddFrame(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count(),
        run.m_Simulation.GetCurrentTick() - ticksBefore);
    return running;
}

// Console lines are typed between frames, before their tick runs, each once.
void TypeConsoleLines(GameRun& run)
{
    for (auto& [tick, line] : run.m_Options.m_Console)
        if (!line.empty() && uint64_t(run.m_iFirstTick) + tick <= run.m_Simulation.GetCurrentTick())
        {
            const int handled = Vision::ActionManager.Execute(line);
            Runner::Say("torvane: console '%s' on tick %u: %s\n",
                        TorvaneBase::ProfileVisionAction::LineForLog(line).c_str(),
                        run.m_Simulation.GetCurrentTick(),
                        handled < 0 ? "no such command"
                        : handled   ? "done"
                                    : "not done");
            line.clear();
        }
}

// The ticks played so far, on a terminal, twice a second.
void ShowProgress(const GameRun& run, std::chrono::steady_clock::time_point& lastProgress)
{
    if (!run.m_bShowProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress > std::chrono::milliseconds(500))
    {
        lastProgress = now;
        Runner::ShowProgress(run.m_Simulation.GetCurrentTick() - run.m_iFirstTick, run.m_Options.m_iTicks);
    }
}

// Frames until the run's last tick, the game decided, a stop signal, or a network game that
// cannot go on.
void PlayFrames(GameRun& run)
{
    // Said once the stop signals are taken and just before the first frame: a starter that
    // waits for this line may signal the run and get its summary, however slowly the game
    // loaded.
    Runner::Say("torvane: running from tick %u\n", run.m_iFirstTick);
    auto lastFrame = std::chrono::steady_clock::now();
    auto lastProgress = lastFrame;
    while (KeepsPlaying(run))
    {
        const std::optional<float> dt = NextFrameSeconds(run, lastFrame);
        if (!dt || !RunFrame(run, *dt))
            break;
        run.m_HashTrace.AfterFrame();
        Runner::StepWallDrive();
        TypeConsoleLines(run);
        ShowProgress(run, lastProgress);
    }
    Runner::ClearProgress();
}

// A network game's end: the last hashes compared, the others told this machine is done.
void LeaveNetworkGame(GameRun& run)
{
    if (run.m_iNetworkEnd == 0 && run.m_Simulation.GetCurrentTick() >= run.m_iLastTick)
        AwaitLastHashes(run.m_Game, run.m_Manager.HashGameState());
    run.m_pNetworkClock->Stop();
    // Done: the others are told, and stop waiting for this machine's turn frames.
    if (NetworkPeer* peer = SteamManager::ms_instance.GetNetworkPeer())
        peer->LeaveGame();
}

// Play ends: the commands and the show pieces stop, the wall drawing and its marks too.
void EndPlay(GameRun& run)
{
    run.m_iTicksRun = run.m_Simulation.GetCurrentTick() - run.m_iFirstTick;
    if (g_bStopRequested)
        std::fprintf(stderr, "torvane: stopped by a signal after %u ticks\n", run.m_iTicksRun);
    // The last frame of play may have brought a desync to light.
    if (run.m_bNetworked && run.m_iNetworkEnd == 0)
        run.m_iNetworkEnd = CheckNetworkGame(run.m_Options.m_sUserDir);
    if (run.m_bScripted)
        Runner::StopScriptedCommands();
    else if (run.m_bLordsPlay)
        Runner::StopLordsCommands();
    Runner::StopShowPieces();
    Runner::StopWallDrive();
    Runner::StopMarkingWallCells();
    Runner::Say("torvane: %s\n", Runner::DescribeShowPieces().c_str());
}

// The files asked for at the run's end: the replay, the save, the pictures, the field dump and
// the state dump. EXIT_RAN, or EXIT_NOT_SAVED (each failure said) when any was not written.
int WriteRunFiles(GameRun& run)
{
    const Options& options = run.m_Options;
    int result = EXIT_RAN;
    if (!options.m_sRecordPath.empty() &&
        !ReplayManager::Instance().WriteReplay(options.m_sRecordPath.c_str(),
                                               run.m_Manager.GetCurrentMapName().c_str(),
                                               static_cast<int32_t>(run.m_iFirstTick),
                                               static_cast<int32_t>(run.m_Simulation.GetCurrentTick())))
    {
        std::fprintf(stderr, "torvane: the replay could not be written to '%s'\n",
                     options.m_sRecordPath.c_str());
        result = EXIT_NOT_SAVED;
    }
    if (!options.m_sSavePath.empty() && !run.m_Manager.Save(options.m_sSavePath.c_str(), false))
    {
        std::fprintf(stderr, "torvane: %s\n", run.m_Manager.GetLastError().c_str());
        result = EXIT_NOT_SAVED;
    }
    if (!WritePictures(options))
        result = EXIT_NOT_SAVED;
    if (!options.m_sFieldDumpPath.empty() && !Runner::WriteFieldDump(options.m_sFieldDumpPath))
        result = EXIT_NOT_SAVED;
    if (!options.m_sDumpPath.empty())
    {
        const std::string dump = run.m_Manager.DumpSaveGame();
        std::string error;
        if (!OS::ReplaceFile(options.m_sDumpPath.c_str(), reinterpret_cast<const uint8_t*>(dump.data()),
                             dump.size(), error))
        {
            std::fprintf(stderr, "torvane: the state dump could not be written to '%s' (%s)\n",
                         options.m_sDumpPath.c_str(), error.c_str());
            result = EXIT_NOT_SAVED;
        }
    }
    return result;
}

// What the summary line tells of the game, read before the framework shuts down.
struct GameCounts_s
{
    uint64_t m_iStateHash = 0;
    std::string m_sWinner;
    std::string m_sMap;
    int m_iCells = 0; // a side of the map
    unsigned m_iPlayers = 0, m_iEstates = 0;
    int m_iEntities = 0, m_iWallPieces = 0, m_iActors = 0, m_iMovingActors = 0;
    unsigned m_iClans = 0, m_iClusters = 0, m_iFormationOrders = 0;
    unsigned long long m_iScanCallbacks = 0;
    int m_iObstacles = 0, m_iObstacleUpdates = 0;
};

GameCounts_s CountGame(GameRun& run)
{
    using namespace TorvaneBase;
    GameCounts_s counts;
    // The state hash: the 64-bit hash of everything a saved game would hold at the end of the
    // run, less what only this machine shows (its player's view). Runs of the same command line
    // give the same hash, on every machine, and so do the machines of one network game.
    counts.m_iStateHash = run.m_Manager.HashGameState();
    const Runner::Verdict_s verdict = Runner::GetVerdict();
    counts.m_sWinner = verdict.m_sWinner.empty()
                           ? std::string("none")
                           : verdict.m_sWinner + " (tick " + std::to_string(verdict.m_iTick) + ")";
    counts.m_sMap = run.m_Manager.GetCurrentMapName();
    counts.m_iCells = Location::DIMENSION;
    counts.m_iPlayers = PlayerManager::sm_singleton.GetCount();
    counts.m_iEstates = EstateManager::sm_instance.GetCount();
    counts.m_iEntities = Nimbral::EntityManager::Instance().GetEntityCount();
    // Pieces along the wall lines and at their ends and joints.
    for (const auto& line : WallManager::m_sInstance.GetRenderableLines())
        for (const GameEntity* piece : line->GetPieces())
            counts.m_iWallPieces += piece ? 1 : 0;
    for (const auto& point : WallManager::m_sInstance.GetRenderablePoints())
        counts.m_iWallPieces += point->GetEntity() ? 1 : 0;
    counts.m_iScanCallbacks = Scan::GetCallbackCount();
    counts.m_iObstacles = PathFindingManager::sm_singleton.GetObstacleCount();
    counts.m_iObstacleUpdates = PathFindingManager::sm_singleton.GetObstacleUpdateCount();
    // Clans of every estate, their clusters, and the formation orders still marching.
    for (unsigned i = 0; i < counts.m_iEstates; ++i)
        if (const Estate* estate = EstateManager::sm_instance.GetEstateByIndex(i))
            for (uint32_t c = 0; c < estate->GetClanCount(); ++c)
                if (const Clan* clan = estate->GetClanByIndex(c))
                {
                    ++counts.m_iClans;
                    counts.m_iClusters += clan->GetClusterCount();
                }
    counts.m_iFormationOrders = static_cast<unsigned>(PathFindingManager::sm_singleton.GetActiveOrders().size());
    for (const Actor* actor : ActorTicker::Instance().GetActorsInOrder())
    {
        ++counts.m_iActors;
        // The threshold scripts and clans use for a unit on the move.
        if (actor->IsMoving(0.0001f))
            ++counts.m_iMovingActors;
    }
    return counts;
}

void PrintSummary(const GameRun& run, const GameCounts_s& counts)
{
    const int cells = counts.m_iCells;
    const uint32_t ticksRun = run.m_iTicksRun;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.m_Start).count();
    std::printf(
        "Summary: map %s (%d x %d cells), ticks %u, frames %llu, players %u, estates %u, entities %d, "
        "wall pieces %d, actors %d, moving actors %d, clans %u, clusters %u, formation orders %u, scan "
        "callbacks %llu, obstacles %d, obstacle updates %d, winner %s, state hash %016llx, version %s, "
        "%.0f ticks/s, time %.3f s, tick p99 %.3f ms, longest tick %.3f ms\n",
        counts.m_sMap.c_str(), cells, cells, ticksRun, static_cast<unsigned long long>(run.m_iFrames),
        counts.m_iPlayers, counts.m_iEstates, counts.m_iEntities, counts.m_iWallPieces, counts.m_iActors,
        counts.m_iMovingActors, counts.m_iClans, counts.m_iClusters, counts.m_iFormationOrders,
        counts.m_iScanCallbacks, counts.m_iObstacles, counts.m_iObstacleUpdates, counts.m_sWinner.c_str(),
        static_cast<unsigned long long>(counts.m_iStateHash), TORVANE_VERSION, seconds > 0 ? ticksRun / seconds : 0.0, seconds,
        run.m_TickTimes.Percentile(0.99), run.m_TickTimes.Longest());
}
} // namespace

int PlayGame(Options options, int argc, char** argv);

int main(int argc, char** argv)
{
    OS::RunWithHugePages(argv);
    Options options;
    switch (ParseOptions(argc, argv, options))
    {
    case PARSED_RUN:
        break;
    case PARSED_HELP:
        PrintUsage();
        return EXIT_RAN;
    case PARSED_VERSION:
        std::printf("torvane %s\n", TORVANE_VERSION);
        return EXIT_RAN;
    default:
        // The line above said what was wrong; the usage is a word away, not 40 lines of it.
        std::fprintf(stderr, "try 'torvane --help'\n");
        return EXIT_BAD_ARGUMENTS;
    }
    if (!CheckFolders(options))
        return EXIT_BAD_ARGUMENTS;
    // A write past a file-size limit fails with an error the save reports, instead of ending
    // the process half-way through the file.
    std::signal(SIGXFSZ, SIG_IGN);
    WorkerPool::Instance().SetWorkerCount(static_cast<int>(options.m_iWorkers));
    int result = EXIT_RAN;
    for (uint32_t i = 0; i < options.m_iGames && result == EXIT_RAN && !g_bStopRequested; ++i)
        result = PlayGame(options, argc, argv);
    return result;
}

// One game from the framework's start to its end: what a host does for each game it plays.
int PlayGame(Options options, int argc, char** argv)
{
    GameRun run(options);
    if (!PrepareFramework(run) || !StartFramework(run, argc, argv))
        return EXIT_NOT_LOADED;
    PrepareGame(run);
    if (run.m_bNetworked)
    {
        if (const int met = MeetInLobby(run); met != EXIT_RAN)
            return met;
    }
    else if (!LoadLocalGame(run))
        return EXIT_NOT_LOADED;
    if (!CheckTheCommandFile(run))
        return EXIT_BAD_ARGUMENTS;
    StartPlay(run);
    if (!SetTheRunsTicks(run))
        return EXIT_NOT_SAVED;
    PlayFrames(run);
    const bool hashesWhole = run.m_HashTrace.Close();
    if (run.m_bNetworked)
        LeaveNetworkGame(run);
    EndPlay(run);
    int result = WriteRunFiles(run);
    if (!hashesWhole)
        result = EXIT_NOT_SAVED;
    const GameCounts_s counts = CountGame(run);
    run.m_Game.DeInit();
    if (run.m_iNetworkEnd != 0)
        result = run.m_iNetworkEnd;
    PrintSummary(run, counts);
    return result;
}
