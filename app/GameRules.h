#pragma once
// The runner's side of the map's rules, as the game's executable plays it: a new game's
// scenario (the map's events, its script text and the scenario script) and the castle's
// steward (an estate controller, which only the host makes: the library never creates one),
// and the game's verdict for the summary, which the scenario script keeps.

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class Estate;
}

namespace Runner
{
// A new game's rules: its scenario, and the steward controller of the castle estate.
void SetUpGameRules(TorvaneBase::Estate* pCastle);

// The scenario has ended the game (won or lost).
bool IsGameDecided();

struct Verdict_s
{
    std::string m_sWinner; // "" while the game goes on
    int32_t m_iTick = -1;  // the tick it was decided on; -1 while it goes on
};
// What the scenario script says of the game; nothing when there is no scenario.
Verdict_s GetVerdict();
} // namespace Runner
