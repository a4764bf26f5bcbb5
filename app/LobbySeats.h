#pragma once
// How the runner's host settles the seats of a lobby before it starts the game on its own.

#include "network/SteamLobby.h"
#include "steam/SteamClient.h"

#include <cstdint>
#include <map>

// Host: whether every seated member's own colour and team requests have been answered (the
// member has published both) and every seat holds the team of its place: the member in seat i
// plays on team i + 1. Whoever waits at a password lobby's gate holds no seat and is passed
// over: the start leaves it out. Steps a member's team on when it is not its seat's; `cycled`
// remembers, per member, the team it had when it was last stepped on, so a step is not repeated
// before its answer arrives.
bool SeatMembersByOrder(SteamClient& client, TorvaneBase::SteamLobby& lobby, std::map<uint64_t, int32_t>& cycled);
