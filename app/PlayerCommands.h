#pragma once
// The runner's two lords at play: on fixed ticks of a new game the defender and the attacker
// each issue commands (building, walling, trading, chatting, taunting, repairing, posting a job, setting
// an estate's alert, ordering and demolishing), as players would through the interface. They
// are submitted from the simulation tick, so the same command line issues the same commands on
// the same ticks at any pace; a recording keeps them and a replay plays them without this.
// The handler joins the tick after every game handler, so the GUID draws of its build commands
// come after the tick's other draws from the C runtime generator, which the next tick reseeds.

#include <cstdint>

namespace Runner
{
// Starts issuing the lords' commands from the next tick (only those of the player of that ID
// when one is given: a network game's machine issues its own player's); StopLordsCommands
// leaves the tick.
void StartLordsCommands(uint32_t iOnlyPlayer = 0);
void StopLordsCommands();
} // namespace Runner
