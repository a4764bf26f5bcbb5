#pragma once
// The runner's two lords at play: on fixed ticks of a new game the defender and the attacker
// each issue commands (building, walling, trading, chatting, taunting, repairing, posting a job, setting
// an estate's alert, ordering and demolishing), as players would through the interface. They
// are submitted from the simulation tick, so the same command line issues the same commands on
// the same ticks at any pace; a recording keeps them and a replay plays them without this.
// The handler joins the tick after every game handler, so the GUID draws of its build commands
// come after the tick's other draws from the C runtime generator, which the next tick reseeds.

#include <cstdint>
#include <string>
#include <vector>

namespace Runner
{
// Starts issuing the lords' commands from the next tick (only those of the player of that ID
// when one is given: a network game's machine issues its own player's); StopLordsCommands
// leaves the tick.
void StartLordsCommands(uint32_t iOnlyPlayer = 0);

// The attacker's opening order, queued by a new game's set-up on every machine alike (never in a
// replay, which plays the recorded one, nor in a loaded game, whose save holds it while it
// waits): the vanguard clan marches on the castle's northern front in formation on tick
// OPENING_MARCH_TICK. It is the scenario's order, not a decision made during play, so it is not
// sent: its tick is the same in every game, however far the peers of a network game have
// announced (a submitted command's tick follows that).
constexpr uint32_t OPENING_MARCH_TICK = 100;
void QueueOpeningOrders();

// A command file (--commands FILE): one player command a line, "TICK PLAYER VERB ARGUMENTS",
// TICK the game's tick, counted from the start of the game (0 to 4294967295; a loaded game
// goes on with the lines from its tick on, as the straight game would), PLAYER the issuing player's ID
// (1 or more); blank lines and lines opening with '#' are skipped. Verbs (the player's first
// estate is the one meant; a definition names the first of its buildings there):
//   build DEFINITION X Y          place a building at (X, Y)
//   wall DEFINITION X Y X Y ...   a wall through two points or more
//   trade RESOURCE AMOUNT buy|sell
//   chat TEXT...                  the rest of the line, to everyone
//   taunt ID
//   repair DEFINITION
//   demolish DEFINITION
//   alert VALUE                   the estate's "alert" parameter
struct ScriptedCommand_s
{
    uint32_t m_iTick = 0;
    uint32_t m_iPlayer = 0;
    std::vector<std::string> m_Words; // the verb and its arguments
    int m_iLine = 0;                  // in the file, from 1
};
// Reads and checks the whole file; false with "FILE:LINE: why" in sError.
bool ReadCommandFile(const std::string& sPath, std::vector<ScriptedCommand_s>& commands, std::string& sError);
// Checks the file's commands against the game once it is loaded, before its first tick: every
// player named exists (with an estate where the verb needs one), every definition named exists
// (a wall's is a wall), and every place lies on the map. False with "FILE:LINE: why" in sError.
bool CheckCommandFile(const std::string& sPath, const std::vector<ScriptedCommand_s>& commands,
                      std::string& sError);
// Issues the commands on their ticks instead of the lords' own, only those of the player of
// that ID when one is given; StopScriptedCommands leaves the tick.
void StartScriptedCommands(std::vector<ScriptedCommand_s> commands, uint32_t iOnlyPlayer);
void StopScriptedCommands();
void StopLordsCommands();
} // namespace Runner
