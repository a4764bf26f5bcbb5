#pragma once
// The runner's lobby mode: meet other runner processes in a lobby through a torvane-hub.
//   --hub HOST:PORT        the hub to connect to (without it the service does not start)
//   --name NAME            this player's name in the lobby (default "Player")
//   --host-lobby NAME      host a lobby of that name on --map and wait for players
//   --join-lobby NAME      find the lobby of that name in the lobby list and join it
//   --lobby-password TEXT  the lobby's password (hosting: set it; joining: give it)
//   --lobby-script FILE    a Lua script whose OnLobbyFrame() runs every frame, driving the lobby
//                          through the table Lobby (see LobbyRunner.cpp)
//   --lobby-timeout SEC    give up after this many seconds of wall time (default 60)
// A lobby run ends when the lobby's game start has reached its connection step (the lockstep
// game itself comes later), or with an error when the lobby is lost or the time is up.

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

    bool IsLobbyRun() const { return !m_sHostLobby.empty() || !m_sJoinLobby.empty(); }
};

// Takes the lobby option at argv[i], moving i past its value: 1 taken, 0 not a lobby option,
// -1 a bad value (with a message on stderr).
int ParseLobbyOption(int argc, char** argv, int& i, LobbyOptions& options);
// Checks the options together; false with a message on stderr.
bool CheckLobbyOptions(const LobbyOptions& options);
const char* LobbyUsage();
// Before the game starts: names the hub, so the service starts with the game.
void ConfigureLobbyService(const LobbyOptions& options);
// After the game started: runs the lobby; the process's exit code.
int RunLobby(const LobbyOptions& options, const std::string& sMap, TorvaneBase::GameFramework& game);
