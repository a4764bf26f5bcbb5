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
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "os/HugePages.h"
#include "os/ReplaceFile.h"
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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* VERSION_TEXT = "0.1";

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
        "  --help          this text\n"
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

// 0: run; 1: print help and stop; -1: bad command line.
int ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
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
                return -1;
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
                return -1;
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
                return -1;
            }
        }
        else if ((arg == "--script-budget" || arg == "--script-memory") && hasValue)
        {
            if (!ParseUnsigned(argv[++i], arg == "--script-budget" ? options.m_iScriptBudget
                                                                   : options.m_iScriptMemoryMiB))
            {
                std::fprintf(stderr, "torvane: %s wants a whole number, not '%s'\n", arg.c_str(), argv[i]);
                return -1;
            }
        }
        else if (arg == "--commands" && hasValue)
        {
            options.m_sCommandsPath = argv[++i];
            std::string error;
            if (!Runner::ReadCommandFile(options.m_sCommandsPath, options.m_Commands, error))
            {
                std::fprintf(stderr, "torvane: --commands: %s\n", error.c_str());
                return -1;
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
                return -1;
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
            return 1;
        else if (const int hashes = ParseHashTraceOption(argc, argv, i, options.m_HashTrace); hashes != 0)
        {
            if (hashes < 0)
                return -1;
        }
        else if (const int lobby = ParseLobbyOption(argc, argv, i, options.m_Lobby); lobby != 0)
        {
            if (lobby < 0)
                return -1;
        }
        else
        {
            std::fprintf(stderr, "torvane: unknown option or missing value: '%s'\n", arg.c_str());
            return -1;
        }
    }
    if (!CheckLobbyOptions(options.m_Lobby))
        return -1;
    // A network game is a new game on the lobby's map, played by its players' commands.
    if (options.m_Lobby.IsLobbyRun() &&
        (!options.m_sReplayPath.empty() || !options.m_sLoadPath.empty() || !options.m_sRecordPath.empty()))
    {
        std::fprintf(stderr, "torvane: a lobby game cannot be combined with --load, --replay or --record\n");
        return -1;
    }
    // A lobby meets for one game; its next game is another meeting.
    if (options.m_Lobby.IsLobbyRun() && options.m_iGames > 1)
    {
        std::fprintf(stderr, "torvane: a lobby game is played once; it cannot be combined with --games\n");
        return -1;
    }
    if (!options.m_sReplayPath.empty() && !options.m_sLoadPath.empty())
    {
        std::fprintf(stderr, "torvane: --replay starts its own game; it cannot be combined with --load\n");
        return -1;
    }
    // A replay plays a new game's commands from the start: a loaded game's cannot be replayed.
    if (!options.m_sRecordPath.empty() && !options.m_sLoadPath.empty())
    {
        std::fprintf(stderr, "torvane: --record needs a new game; it cannot be combined with --load\n");
        return -1;
    }
    if (options.m_sUserDir.empty())
        options.m_sUserDir = DefaultUserDir();
    return 0;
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
} // namespace

int PlayGame(Options options, int argc, char** argv);

int main(int argc, char** argv)
{
    OS::RunWithHugePages(argv);
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed != 0)
    {
        PrintUsage();
        return parsed > 0 ? EXIT_RAN : EXIT_BAD_ARGUMENTS;
    }
    if (!CheckFolders(options))
        return EXIT_BAD_ARGUMENTS;
    // A write past a file-size limit fails with an error the save reports, instead of ending
    // the process half-way through the file.
    std::signal(SIGXFSZ, SIG_IGN);
    int result = EXIT_RAN;
    for (uint32_t i = 0; i < options.m_iGames && result == EXIT_RAN && !g_bStopRequested; ++i)
        result = PlayGame(options, argc, argv);
    return result;
}

// One game from the framework's start to its end: what a host does for each game it plays.
int PlayGame(Options options, int argc, char** argv)
{
    Vision::Error.SetEchoToStderr(!options.m_bQuiet);
    Runner::SetQuiet(options.m_bQuiet);
    const bool showProgress = !options.m_bQuiet && isatty(STDERR_FILENO);

    Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    files.SetDataDirectory(options.m_sDataDir);
    files.SetUserDirectory(options.m_sUserDir);
    VScriptResourceManager::Instance().SetInstructionBudget(options.m_iScriptBudget);
    VScriptResourceManager::Instance().SetMemoryCeiling(size_t(options.m_iScriptMemoryMiB) << 20);
    Nimbral::LocaleManager::Instance().LoadLanguage("en");

    using namespace TorvaneBase;
    GameFramework& game = GameFramework::Instance();
    if (!options.m_sProfileURL.empty())
        TorvaneBase::OnlineProfile::Instance().GetSettings().m_sBaseURL = options.m_sProfileURL;
    game.SetReducedMode(options.m_bReduced);
    game.SetVersionText(VERSION_TEXT);
    // Committed walls stand as wall pieces (with their obstacles), not as bare graph data.
    static WallPieceFactory s_WallPieces;
    WallManager::m_sInstance.SetRenderableFactory(&s_WallPieces);

    WideArguments arguments(argc, argv);
    Nimbral::FrameworkParams params;
    params.m_iArgc = argc;
    params.m_ppArgv = arguments.m_Pointers.data();

    ConfigureLobbyService(options.m_Lobby);
    // A script error during start-up is the likeliest cause of a refused start: the last one
    // is kept to name it.
    std::string lastScriptError;
    const int scriptErrors = Vision::Error.AddSink(
        [&lastScriptError](VLogLevel_e level, const std::string& line)
        {
            if (level != VLogLevel_e::SystemMessage && line.rfind("VScriptInstance", 0) == 0)
                lastScriptError = line;
        });
    const auto start = std::chrono::steady_clock::now();
    const bool started = game.Init(params);
    Vision::Error.RemoveSink(scriptErrors);
    // A definition file missing or damaged leaves a game without buildings or units: not played.
    for (const std::string& error : game.GetDefinitionErrors())
        std::fprintf(stderr, "torvane: the game did not start: the definition file %s\n", error.c_str());
    if (started && !game.GetDefinitionErrors().empty())
    {
        game.DeInit();
        return EXIT_NOT_LOADED;
    }
    if (!started)
    {
        const char* gameScript = "scripts/game.lua";
        if (!files.Exists(gameScript))
            std::fprintf(stderr,
                         "torvane: the game did not start: the game script '%s' was not found in '%s'\n",
                         gameScript, options.m_sDataDir.c_str());
        else if (!lastScriptError.empty())
            std::fprintf(stderr, "torvane: the game did not start: %s\n", lastScriptError.c_str());
        else
            std::fprintf(stderr,
                         "torvane: the game did not start: the game script '%s' refused it (its Init did not "
                         "return 1)\n",
                         gameScript);
        return EXIT_NOT_LOADED;
    }
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    // As the game's executable does: worlds are the scenes of map files.
    manager.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
    bool loaded = false;
    // A network game: the lobby, then the lockstep peer connects and loads the map itself.
    const bool networked = options.m_Lobby.IsLobbyRun();
    // A console that moves the mouse or picks a build tool has the mouse to itself: the walls are
    // then laid at set-up, as a network game's are.
    const bool consoleHasMouse =
        std::any_of(options.m_Console.begin(), options.m_Console.end(),
                    [](const std::pair<uint32_t, std::string>& line)
                    { return line.second.rfind("mouse", 0) == 0 || line.second.rfind("builder", 0) == 0; });
    g_bWallTool = (!networked || options.m_bWallTool) && !consoleHasMouse;
    // The scripts the game's other scripts share through the global table, run there before any
    // game is set up or loaded: the interface (headless, the HUD logs what it is told) and the
    // camp clans' muster. Then the runner's mouse draws.
    for (const char* szShared : {"scripts/interface/hud.lua", "scripts/estate/clans/muster.lua"})
    {
        std::string sSource;
        if (files.ReadFile(szShared, sSource))
            Nimbral::ScriptTools::DoGlobalLuaString(sSource.c_str());
    }
    Runner::RegisterRunnerMouse();
    if (networked)
    {
        // Loaded by the map's name, not its path on this machine: the name is part of the state
        // every machine hashes.
        SteamManager::ms_instance.SetPeerLoadMapFunction(
            [](const char* szPath)
            {
                Nimbral::GameManager& games = Nimbral::GameManager::Instance();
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
            });
        // No game exists while the players meet, so no simulation tick runs: ticks would reach
        // the game script, whose state would then depend on how long each machine waited.
        Nimbral::SimulationManager::Instance().SetHalted(true);
        const int lobby = RunLobby(options.m_Lobby, options.m_sMap, game);
        if (lobby != LOBBY_GAME_STARTED)
            return lobby;
        if (!WaitForNetworkGame(options.m_Lobby, game))
        {
            game.DeInit();
            return EXIT_NOT_LOADED;
        }
        loaded = true;
    }
    // Replays: the recorded game's map, a new game on it, then the recording's commands.
    const bool replaying = !options.m_sReplayPath.empty();
    if (replaying)
    {
        options.m_sMap = ReplayManager::Instance().GetMapFilenameFromReplay(options.m_sReplayPath.c_str());
        if (options.m_sMap.empty())
        {
            std::fprintf(stderr, "torvane: '%s' is not a replay that can be read\n",
                         options.m_sReplayPath.c_str());
            game.DeInit();
            return 1;
        }
    }
    if (!options.m_sLoadPath.empty())
    {
        loaded = manager.LoadGame(options.m_sLoadPath.c_str(),
                                  options.m_bMapGiven ? options.m_sMap.c_str() : nullptr);
    }
    else if (!networked && manager.LoadWorld(options.m_sMap.c_str()))
    {
        SetUpNewGame();
        if (!replaying)
            Runner::QueueOpeningOrders();
        loaded = manager.NewGame();
    }
    if (loaded && replaying && !ReplayManager::Instance().LoadReplay(options.m_sReplayPath.c_str()))
    {
        std::fprintf(stderr, "torvane: the replay '%s' could not be played\n", options.m_sReplayPath.c_str());
        loaded = false;
    }
    if (!loaded)
    {
        const std::string cause = manager.GetLastError();
        std::fprintf(stderr, "torvane: no game could be loaded: %s\n",
                     cause.empty() ? "the game refused to start it" : cause.c_str());
        game.DeInit();
        return EXIT_NOT_LOADED;
    }
    // The command file's players, definitions and places exist only once the game is loaded.
    std::string commandsError;
    if (!options.m_sCommandsPath.empty() &&
        !Runner::CheckCommandFile(options.m_sCommandsPath, options.m_Commands, commandsError))
    {
        std::fprintf(stderr, "torvane: --commands: %s\n", commandsError.c_str());
        game.DeInit();
        return EXIT_BAD_ARGUMENTS;
    }
    std::signal(SIGINT, &RequestStop);
    std::signal(SIGTERM, &RequestStop);
    // Play begins at the map's start-up view; the salute keeps its ticks in every kind of game.
    Runner::ApplyStartupView();
    Runner::StartShowPieces();
    Runner::Say("torvane: %s\n", Runner::DescribeShowPieces().c_str());
    // The lords issue their commands on fixed ticks, in a new game or a loaded one (so a game
    // saved and loaded plays on as it would have); a replay plays their recorded commands instead.
    // In a network game each machine issues only its own player's commands.
    const bool lordsPlay = !replaying;
    const Player* localPlayer = PlayerManager::sm_singleton.GetLocalPlayer();
    const uint32_t onlyPlayer = networked ? (localPlayer ? localPlayer->GetID() : UINT32_MAX) : 0;
    const bool scripted = lordsPlay && !options.m_sCommandsPath.empty();
    // The castle's walls drawn during play, by the machine of the castle's lord, in a game that
    // has not yet reached the drawing's tick (a game saved before it draws once loaded, as the
    // straight game does). A loaded game's marks stand in its save; walls drawn from here on are
    // marked as they come.
    if (g_bWallTool && !Runner::IsSiege4Game())
    {
        Estate* castle = EstateManager::sm_instance.GetEstateFromID(0);
        if (!options.m_sLoadPath.empty() && castle)
            Runner::MarkWallCells({castle}, true);
        if (lordsPlay && castle && localPlayer && castle->GetPlayer() == localPlayer &&
            Nimbral::SimulationManager::Instance().GetCurrentTick() < Runner::WALL_DRIVE_TICK)
            Runner::StartWallDrive(castle);
    }
    if (scripted)
        Runner::StartScriptedCommands(std::move(options.m_Commands), onlyPlayer);
    else if (lordsPlay)
        Runner::StartLordsCommands(onlyPlayer);

    // One frame per tick when running flat out; in real time a frame takes the wall time that
    // passed, so the ticks keep pace with the clock.
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    // In 64 bits: a long run after a loaded game must not wrap round to an early last tick. The
    // tick counter itself ends at the largest 32-bit value.
    const uint32_t firstTick = simulation.GetCurrentTick();
    const uint32_t lastTick =
        replaying ? static_cast<uint32_t>(ReplayManager::Instance().GetEndTick())
                  : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(firstTick) + options.m_iTicks,
                                                             std::numeric_limits<uint32_t>::max()));
    HashTrace hashTrace;
    if (!hashTrace.Open(options.m_HashTrace, firstTick))
    {
        game.DeInit();
        return EXIT_NOT_SAVED;
    }
    // A network game's clock: ticks run flat out while the peers let them, one frame a tick; while
    // the simulation waits (for a slower peer, a silent one, the end of a hunt) the clock follows
    // the wall, so the time-outs count real seconds. The run ends after its last tick exactly.
    Runner::NetworkClock networkClock(lastTick);
    if (networked)
    {
        networkClock.Start();
        StartNetworkChecks();
    }
    int networkEnd = 0;
    // Said once the stop signals are taken (above) and just before the first frame: a starter
    // that waits for this line may signal the run and get its summary, however slowly the game
    // loaded.
    Runner::Say("torvane: running from tick %u\n", firstTick);
    auto lastFrame = std::chrono::steady_clock::now();
    auto lastProgress = lastFrame;
    uint64_t frames = 0;
    Runner::TickTimes tickTimes;
    const bool untilDecided = !options.m_bTicksGiven && !replaying;
    while (simulation.GetCurrentTick() < lastTick && !simulation.IsHalted() && !g_bStopRequested &&
           !(untilDecided && Runner::IsGameDecided()))
    {
        float dt = Nimbral::SimulationManager::TICK_SECONDS;
        if (networked)
        {
            networkEnd = CheckNetworkGame(options.m_sUserDir);
            if (networkEnd != 0)
                break;
            if (!SteamManager::ms_instance.IsNetworkGameActive())
            {
                std::fprintf(stderr, "torvane: the network game ended early\n");
                break;
            }
            dt = networkClock.FrameSeconds(options.m_bRealtime);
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
            const float left = static_cast<float>(lastTick - simulation.GetCurrentTick()) *
                               Nimbral::SimulationManager::TICK_SECONDS;
            dt = std::min(dt, left);
        }
        // The mouse draws one step a tick: a network game's frame runs one tick at most meanwhile.
        if (Runner::IsWallDriveActive())
            dt = std::min(dt, Nimbral::SimulationManager::TICK_SECONDS);
        Vision::Timer.AdvanceTime(dt);
        ++frames;
        const uint32_t ticksBefore = simulation.GetCurrentTick();
        const auto frameStart = std::chrono::steady_clock::now();
        const bool running = game.Run();
        tickTimes.AddFrame(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count(),
            simulation.GetCurrentTick() - ticksBefore);
        if (!running)
            break;
        hashTrace.AfterFrame();
        Runner::StepWallDrive();
        // Console lines are typed between frames, before their tick runs.
        for (auto& [tick, line] : options.m_Console)
            if (!line.empty() && uint64_t(firstTick) + tick <= simulation.GetCurrentTick())
            {
                const int handled = Vision::ActionManager.Execute(line);
                Runner::Say("torvane: console '%s' on tick %u: %s\n",
                            TorvaneBase::ProfileVisionAction::LineForLog(line).c_str(),
                            simulation.GetCurrentTick(),
                            handled < 0 ? "no such command"
                            : handled   ? "done"
                                        : "not done");
                line.clear();
            }
        if (showProgress)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress > std::chrono::milliseconds(500))
            {
                lastProgress = now;
                std::fprintf(stderr, "\rtick %u / %u", simulation.GetCurrentTick() - firstTick,
                             options.m_iTicks);
                std::fflush(stderr);
            }
        }
    }
    if (showProgress)
        std::fprintf(stderr, "\r%*s\r", 40, "");
    if (networked)
    {
        if (networkEnd == 0 && simulation.GetCurrentTick() >= lastTick)
            AwaitLastHashes(game, manager.HashGameState());
        networkClock.Stop();
        // Done: the others are told, and stop waiting for this machine's turn frames.
        if (NetworkPeer* peer = SteamManager::ms_instance.GetNetworkPeer())
            peer->LeaveGame();
    }

    const uint32_t ticksRun = simulation.GetCurrentTick() - firstTick;
    if (g_bStopRequested)
        std::fprintf(stderr, "torvane: stopped by a signal after %u ticks\n", ticksRun);
    int result = EXIT_RAN;
    // The last frame of play may have brought a desync to light.
    if (networked && networkEnd == 0)
        networkEnd = CheckNetworkGame(options.m_sUserDir);
    if (scripted)
        Runner::StopScriptedCommands();
    else if (lordsPlay)
        Runner::StopLordsCommands();
    Runner::StopShowPieces();
    Runner::StopWallDrive();
    Runner::StopMarkingWallCells();
    Runner::Say("torvane: %s\n", Runner::DescribeShowPieces().c_str());
    if (!options.m_sRecordPath.empty() &&
        !ReplayManager::Instance().WriteReplay(
            options.m_sRecordPath.c_str(), manager.GetCurrentMapName().c_str(),
            static_cast<int32_t>(firstTick), static_cast<int32_t>(simulation.GetCurrentTick())))
    {
        std::fprintf(stderr, "torvane: the replay could not be written to '%s'\n",
                     options.m_sRecordPath.c_str());
        result = EXIT_NOT_SAVED;
    }
    if (!options.m_sSavePath.empty() && !manager.Save(options.m_sSavePath.c_str(), false))
    {
        std::fprintf(stderr, "torvane: %s\n", manager.GetLastError().c_str());
        result = EXIT_NOT_SAVED;
    }
    if (!WritePictures(options))
        result = EXIT_NOT_SAVED;
    if (!options.m_sFieldDumpPath.empty() && !Runner::WriteFieldDump(options.m_sFieldDumpPath))
        result = EXIT_NOT_SAVED;
    if (!options.m_sDumpPath.empty())
    {
        const std::string dump = manager.DumpSaveGame();
        std::string error;
        if (!OS::ReplaceFile(options.m_sDumpPath.c_str(), reinterpret_cast<const uint8_t*>(dump.data()),
                             dump.size(), error))
        {
            std::fprintf(stderr, "torvane: the state dump could not be written to '%s' (%s)\n",
                         options.m_sDumpPath.c_str(), error.c_str());
            result = EXIT_NOT_SAVED;
        }
    }
    // The state hash: the 64-bit hash of everything a saved game would hold at the end of the
    // run, less what only this machine shows (its player's view). Runs of the same command line
    // give the same hash, on every machine, and so do the machines of one network game.
    const uint64_t stateHash = manager.HashGameState();
    const Runner::Verdict_s verdict = Runner::GetVerdict();
    const std::string winner = verdict.m_sWinner.empty()
                                   ? std::string("none")
                                   : verdict.m_sWinner + " (tick " + std::to_string(verdict.m_iTick) + ")";
    const std::string mapName = manager.GetCurrentMapName();
    const int cells = TorvaneBase::Location::DIMENSION;
    const unsigned players = TorvaneBase::PlayerManager::sm_singleton.GetCount();
    const unsigned estates = TorvaneBase::EstateManager::sm_instance.GetCount();
    const int entities = Nimbral::EntityManager::Instance().GetEntityCount();
    // Pieces along the wall lines and at their ends and joints.
    int wallPieces = 0;
    for (const auto& line : TorvaneBase::WallManager::m_sInstance.GetRenderableLines())
        for (const TorvaneBase::GameEntity* piece : line->GetPieces())
            wallPieces += piece ? 1 : 0;
    for (const auto& point : TorvaneBase::WallManager::m_sInstance.GetRenderablePoints())
        wallPieces += point->GetEntity() ? 1 : 0;
    const unsigned long long scanCallbacks = TorvaneBase::Scan::GetCallbackCount();
    const int obstacles = TorvaneBase::PathFindingManager::sm_singleton.GetObstacleCount();
    const int obstacleUpdates = TorvaneBase::PathFindingManager::sm_singleton.GetObstacleUpdateCount();
    // Clans of every estate, their clusters, and the formation orders still marching.
    unsigned clans = 0, clusters = 0;
    for (unsigned i = 0; i < estates; ++i)
        if (const TorvaneBase::Estate* estate = TorvaneBase::EstateManager::sm_instance.GetEstateByIndex(i))
            for (uint32_t c = 0; c < estate->GetClanCount(); ++c)
                if (const TorvaneBase::Clan* clan = estate->GetClanByIndex(c))
                {
                    ++clans;
                    clusters += clan->GetClusterCount();
                }
    const unsigned formationOrders =
        static_cast<unsigned>(TorvaneBase::PathFindingManager::sm_singleton.GetActiveOrders().size());
    int actors = 0, movingActors = 0;
    for (const TorvaneBase::Actor* actor : TorvaneBase::ActorTicker::Instance().GetActorsInOrder())
    {
        ++actors;
        // The threshold scripts and clans use for a unit on the move.
        if (actor->IsMoving(0.0001f))
            ++movingActors;
    }
    game.DeInit();
    if (networkEnd != 0)
        result = networkEnd;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "Summary: map %s (%d x %d cells), ticks %u, frames %llu, players %u, estates %u, entities %d, "
        "wall pieces %d, actors %d, moving actors %d, clans %u, clusters %u, formation orders %u, scan "
        "callbacks %llu, obstacles %d, obstacle updates %d, winner %s, state hash %016llx, "
        "%.0f ticks/s, time %.3f s, tick p99 %.3f ms, longest tick %.3f ms\n",
        mapName.c_str(), cells, cells, ticksRun, static_cast<unsigned long long>(frames), players, estates,
        entities, wallPieces, actors, movingActors, clans, clusters, formationOrders, scanCallbacks,
        obstacles, obstacleUpdates, winner.c_str(), static_cast<unsigned long long>(stateHash),
        seconds > 0 ? ticksRun / seconds : 0.0, seconds, tickTimes.Percentile(0.99), tickTimes.Longest());
    return result;
}
