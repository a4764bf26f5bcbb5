#pragma once
// The names and records of the peer-to-peer and lobby service as the game code calls it: IDs,
// result codes, send kinds, and the callback records delivered by SteamClient::RunCallbacks.
//
// IDs are 64-bit. On the hub a user's ID is derived from its key (PlayerIdentity: 0x011 in the top
// 12 bits, 52 bits of a hash below); the in-process network hands out ACCOUNT_ID_BASE plus a
// number from 1. Either way its low 32 bits (what scripts see as the player ID) are never 0.
// Lobby IDs use their own base. Tables keyed by an ID order it as an unsigned 64-bit number.

#include <cstdint>

using CSteamID = uint64_t;
using SteamAPICall_t = uint64_t;
using HAuthTicket = uint32_t; // 0 means no ticket

constexpr CSteamID k_steamIDNil = 0;
constexpr SteamAPICall_t k_uAPICallInvalid = 0;
constexpr uint64_t STEAM_ACCOUNT_ID_BASE = 0x0110000100000000ull;
constexpr uint64_t STEAM_LOBBY_ID_BASE = 0x0186000000000000ull;

// The largest peer-to-peer packet the service carries. Every legitimate message is well below
// it (the map chunk is 102420 bytes); it is the size of the receiver's fixed read buffer, so a
// packet the service lets through never needs an allocation sized by what a peer claims.
constexpr uint32_t STEAM_MAX_P2P_PACKET = 524288;
// A lobby chat entry is read into a buffer of this size; longer messages are refused at sending.
constexpr uint32_t STEAM_MAX_CHAT_MESSAGE = 4096;
// Lobby and member data: keys and values beyond these lengths are refused at setting.
constexpr uint32_t STEAM_MAX_DATA_KEY = 255;
constexpr uint32_t STEAM_MAX_DATA_VALUE = 8192;
constexpr int32_t STEAM_MAX_LOBBY_MEMBERS = 250;

enum EResult : int32_t
{
    k_EResultOK = 1,
    k_EResultFail = 2,
    k_EResultNoConnection = 3,
};

enum EP2PSend : int32_t
{
    k_EP2PSendUnreliable = 0,
    k_EP2PSendUnreliableNoDelay = 1,
    k_EP2PSendReliable = 2,
    k_EP2PSendReliableWithBuffering = 3,
};

enum ELobbyType : int32_t
{
    k_ELobbyTypePrivate = 0,
    k_ELobbyTypeFriendsOnly = 1,
    k_ELobbyTypePublic = 2,
};

enum EChatRoomEnterResponse : uint32_t
{
    k_EChatRoomEnterResponseSuccess = 1,
    k_EChatRoomEnterResponseDoesntExist = 2,
    k_EChatRoomEnterResponseNotAllowed = 3,
    k_EChatRoomEnterResponseFull = 4,
    k_EChatRoomEnterResponseError = 5,
    k_EChatRoomEnterResponseBanned = 6, // the owner kicked or refused this user from the lobby
    k_EChatRoomEnterResponseLimited = 7, // a password lobby's gate: the user's address must wait
};

enum EChatMemberStateChange : uint32_t
{
    k_EChatMemberStateChangeEntered = 0x0001,
    k_EChatMemberStateChangeLeft = 0x0002,
    k_EChatMemberStateChangeDisconnected = 0x0004,
    k_EChatMemberStateChangeKicked = 0x0008,
    k_EChatMemberStateChangeBanned = 0x0010,
};

enum EChatEntryType : int32_t
{
    k_EChatEntryTypeChatMsg = 1,
};

struct P2PSessionRequest_t
{
    static constexpr int k_iCallback = 1202;
    CSteamID m_steamIDRemote = 0;
};

struct P2PSessionConnectFail_t
{
    static constexpr int k_iCallback = 1203;
    CSteamID m_steamIDRemote = 0;
    uint8_t m_eP2PSessionError = 0;
};

struct IPCFailure_t
{
    static constexpr int k_iCallback = 117;
    uint8_t m_eFailureType = 0;
};

struct SteamShutdown_t
{
    static constexpr int k_iCallback = 704;
};

struct PersonaStateChange_t
{
    static constexpr int k_iCallback = 304;
    uint64_t m_ulSteamID = 0;
    int32_t m_nChangeFlags = 0;
};

struct LobbyDataUpdate_t
{
    static constexpr int k_iCallback = 505;
    uint64_t m_ulSteamIDLobby = 0;
    uint64_t m_ulSteamIDMember = 0; // the lobby itself when the lobby's own data changed
    uint8_t m_bSuccess = 1;
};

struct LobbyChatUpdate_t
{
    static constexpr int k_iCallback = 506;
    uint64_t m_ulSteamIDLobby = 0;
    uint64_t m_ulSteamIDUserChanged = 0;
    uint64_t m_ulSteamIDMakingChange = 0;
    uint32_t m_rgfChatMemberStateChange = 0;
};

struct LobbyChatMsg_t
{
    static constexpr int k_iCallback = 507;
    uint64_t m_ulSteamIDLobby = 0;
    uint64_t m_ulSteamIDUser = 0;
    uint8_t m_eChatEntryType = k_EChatEntryTypeChatMsg;
    uint32_t m_iChatID = 0;
};

struct LobbyEnter_t
{
    static constexpr int k_iCallback = 504;
    uint64_t m_ulSteamIDLobby = 0;
    uint32_t m_rgfChatPermissions = 0;
    bool m_bLocked = false;
    uint32_t m_EChatRoomEnterResponse = 0;
};

struct LobbyCreated_t
{
    static constexpr int k_iCallback = 513;
    EResult m_eResult = k_EResultFail;
    uint64_t m_ulSteamIDLobby = 0;
};

struct LobbyMatchList_t
{
    static constexpr int k_iCallback = 510;
    uint32_t m_nLobbiesMatching = 0;
};
