#pragma once
// The sample game's show pieces, as the map and its scripts will set them once scripts can reach
// them: the map's markers (the ford shown for the first minute; the keep's banner is the mission
// script's), its camera views ("CAMERA00" over the keep, the start-up view, then the ford and the
// camp) and the defender's fireworks salute over the keep early in the game.
//
// Markers, views and the show's emitters are laid out once, when a new game is set up; they
// travel with saved games. The salute is started and stopped on fixed ticks by a handler of the
// simulation tick that every machine runs in every kind of game (new, loaded, replayed,
// networked), so a game saved during the salute plays on exactly as the game played straight.

#include <cstdint>
#include <string>

namespace Runner
{
// The salute's first and last tick: from ten seconds of game time to forty.
constexpr uint32_t SALUTE_START_TICK = 400;
constexpr uint32_t SALUTE_END_TICK = 1600;

// Lays out the markers, camera views and fireworks of a new game (loading work, outside a tick;
// after the map's other entities, so their GUIDs stay as they were).
void SetUpShowPieces();
// Places the local player's camera at the start-up view; false when there is none to apply.
bool ApplyStartupView();
// Starts and stops the salute on its ticks while a game runs.
void StartShowPieces();
void StopShowPieces();
// One line saying what the game holds: markers (shown), views (start-up), fireworks.
std::string DescribeShowPieces();
} // namespace Runner
