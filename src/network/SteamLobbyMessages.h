#pragma once
// Internal to the lobby: the kinds of its chat and peer-to-peer messages and the little-endian
// reading and writing of their fields (the layouts are in SteamLobby.h).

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

inline void PutI32(std::vector<uint8_t>& m, size_t iAt, int32_t iValue)
{
    const uint32_t u = static_cast<uint32_t>(iValue);
    for (int i = 0; i < 4; ++i)
        m[iAt + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

inline void PutU64(std::vector<uint8_t>& m, size_t iAt, uint64_t iValue)
{
    for (int i = 0; i < 8; ++i)
        m[iAt + static_cast<size_t>(i)] = static_cast<uint8_t>(iValue >> (8 * i));
}

inline int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline uint64_t GetU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

inline std::string PlayerIDText(uint64_t iSteamID)
{
    return std::to_string(static_cast<uint32_t>(iSteamID));
}
} // namespace TorvaneBase::SteamLobbyMessages
