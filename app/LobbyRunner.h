#pragma once
// The runner's lobby mode: meet other runner processes in a lobby through a torvane-hub.
//   --hub HOST:PORT        the hub to connect to (without it the service does not start)
//   --name NAME            this player's name in the lobby (default "Player")
//   --host-lobby NAME      host a lobby of that name on --map and wait for players
//   --join-lobby NAME      find the lobby of that name in the lobby list and join it
//   --lobby-password TEXT  the lobby's password (hosting: set it; joining: give it)
//   --lobby-script FILE    a Lua script whose OnLobbyFrame() runs every frame, driving the lobby
//                          through the table Lobby (see LobbyRunner.cpp)
//   --start-when-ready     hosting: go ready, and start the game as soon as every member is ready
//   --lobby-timeout SEC    give up after this many seconds of wall time (default 60)
// Without a lobby script a joiner goes ready as soon as it has the map (fetched from the host
// when it lacks it). Once the host starts, every runner connects, loads the map and plays the
// lockstep game; the time limit holds until the game's first tick.

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class GameFramework;
}

struct LobbyOptions
{
    std::string m_sHub;
    std::string m_sName = "Player";
    std::string m_sHostLobby;
    std::string m_sJoinLobby;
    std::string m_sPassword;
    std::string m_sScript;
    double m_dTimeout = 60.0;
    bool m_bStartWhenReady = false;

    bool IsLobbyRun() const { return !m_sHostLobby.empty() || !m_sJoinLobby.empty(); }
};

// Takes the lobby option at argv[i], moving i past its value: 1 taken, 0 not a lobby option,
// -1 a bad value (with a message on stderr).
int ParseLobbyOption(int argc, char** argv, int& i, LobbyOptions& options);
// Checks the options together; false with a message on stderr.
bool CheckLobbyOptions(const LobbyOptions& options);
const char* LobbyUsage();
// Before the game starts: names the hub, so the service starts with the game, and reads (or
// makes) the player's identity key in the user folder. False, with the cause on stderr, when the
// key file cannot be read or made or is damaged.
bool ConfigureLobbyService(const LobbyOptions& options, const std::string& sUserDir);
// RunLobby's result when the network game is being set up and the caller plays it.
constexpr int LOBBY_GAME_STARTED = -1;
// After the game started: runs the lobby until the host's start has created the lockstep peer
// (LOBBY_GAME_STARTED), or ends the game and returns the process's exit code.
int RunLobby(const LobbyOptions& options, const std::string& sMap, TorvaneBase::GameFramework& game);
// After RunLobby: connects, loads and waits until every peer has loaded and play begins. False,
// with the cause on stderr, when the peer is lost or the lobby time is up first (the game is
// still running; the caller ends it).
bool WaitForNetworkGame(const LobbyOptions& options, TorvaneBase::GameFramework& game);

// How a network game that cannot go on ends the run (besides 0 to 3, see the usage):
//   4  the peers' state hashes differed: "desync at tick T", the sync log written
//   5  the connection to the hub was lost (the hub is gone, or the link was down too long)
//   6  this player was put out of the game by the others (silent past their give-up)
constexpr int EXIT_DESYNC = 4;
constexpr int EXIT_HUB_LOST = 5;
constexpr int EXIT_PUT_OUT = 6;
// Before play: the sync log is kept, so a desync can be traced.
void StartNetworkChecks();
// Between frames of play: 0 while the game may go on; else the cause is printed (and on a
// desync the sync log written, into sDirectory) and the exit status is returned.
int CheckNetworkGame(const std::string& sDirectory);
// After the last tick: sends the hash of the whole state (iStateHash) to the peers and waits (a
// few seconds at most) for every peer still playing to send its own, and its hash of the last
// turn frame, so a desync on the last ticks, or one the turn-frame hashes do not cover, is
// seen too.
void AwaitLastHashes(TorvaneBase::GameFramework& game, uint64_t iStateHash);
