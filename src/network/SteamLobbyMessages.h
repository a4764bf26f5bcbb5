#pragma once
// Internal to the lobby: the kinds of its chat and peer-to-peer messages and the little-endian
// reading and writing of their fields (the layouts are in SteamLobby.h).

#include "network/ByteFields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase::SteamLobbyMessages
{
enum ChatKind_e : int32_t
{
    CHAT_TEXT = 0,
    CHAT_KICK = 1,
    CHAT_COLOUR = 3,
    CHAT_START = 4,
    CHAT_READY_FOR_CONNECTION = 5,
    CHAT_INITIATE_CONNECTIONS = 6,
    CHAT_MAP_REQUEST = 7,
    CHAT_TEAM = 10,
};

// A roster entry of the start message: uint64 member ID, int32 colour index, int32 team, int32
// slot, little-endian.
constexpr size_t START_ENTRY_BYTES = 20;

enum P2PKind_e : int32_t
{
    P2P_COLOUR_REQUEST = 2,
    P2P_MAP_CHUNK = 8,
    P2P_CHUNK_ACK = 9,
    P2P_TEAM_REQUEST = 11,
    P2P_CHALLENGE = 12,
    P2P_OWNER_PROOF = 13,
    P2P_PASSWORD_REFUSED = 14,
    P2P_MEMBER_PROOF = 15,
    P2P_PASSWORD_ACCEPTED = 16,
};

using ByteFields::GetI32;
using ByteFields::GetU64;
using ByteFields::PutI32;
using ByteFields::PutU64;

inline std::string PlayerIDText(uint64_t iSteamID)
{
    return std::to_string(static_cast<uint32_t>(iSteamID));
}
} // namespace TorvaneBase::SteamLobbyMessages
