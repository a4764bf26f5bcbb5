#pragma once
// The frames a client and the lobby service exchange, the same on both back ends (the
// in-process network and the hub over UDP). Little-endian, field by field:
//   uint8 kind, then the fields listed below. Strings: uint16 length, bytes. Blobs: uint32
//   length, bytes. A reader refuses any length beyond its field's bound or the bytes left, so
//   a malformed or truncated frame is dropped whole and nothing is allocated for it.
//
// Client -> service                           Service -> client
//   1 HELLO       string name                   101 WELCOME       u64 your ID
//   2 CREATE      u64 call, i32 type, i32 max   102 CREATED       u64 call, i32 result, u64 lobby
//   3 JOIN        u64 call, u64 lobby           103 ENTERED       u64 call, u64 lobby, u32 response
//   4 LEAVE       u64 lobby                     104 STATE         lobby snapshot (below)
//   5 LOBBY_DATA  u64 lobby, key, value         105 DATA_UPDATE   u64 lobby, u64 member
//   6 MEMBER_DATA u64 lobby, key, value         106 CHAT_UPDATE   u64 lobby, u64 user, u64 by, u32 change
//   7 CHAT        u64 lobby, blob               107 CHAT          u64 lobby, u64 sender, blob
//   8 LIMIT       u64 lobby, i32 max            108 LIST          u64 call, u32 n, n snapshots
//   9 TYPE        u64 lobby, i32 type           109 P2P           u64 sender, u8 send kind, blob
//  10 JOINABLE    u64 lobby, u8 joinable        110 GONE          u64 lobby (you are no longer in it)
//  11 LIST        u64 call, key, value, u32 start, 111 REFUSED      u8 kind refused, string why
//                 u32 at most, u64 held (see below) 112 LIST_SAME     u64 call
//  12 LOBBY_INFO  u64 lobby (answered by STATE)
//  13 P2P         u64 target, u8 send kind, blob
//  14 KICK        u64 lobby, u64 member (owner: removed, and not let in again)
//  15 ADMIT       u64 lobby, u64 member (owner: a waiting member takes a seat)
//  16 GATE        u64 lobby, u8 gated (owner: newcomers wait for ADMIT)
//  17 TICKET      u64 call                      113 TICKET        u64 call, blob ticket (empty: refused)
//  18 CANCEL_TICKET blob ticket (one's own)     114 TICKET_USER   u64 call, u64 user (0: not live)
//  19 CHECK_TICKET u64 call, blob ticket (any client may ask whom a ticket names: a web service)
//  20 IDENTIFY    32-byte public key,          115 CHALLENGE     32-byte hub key, 32-byte nonce
//                 64-byte signature of the login (PlayerIdentity) the challenge asks for
// A hub answers HELLO with CHALLENGE, and WELCOME only once IDENTIFY proves a key; a client that
// signs wrongly is dropped unintroduced. The in-process network answers HELLO with WELCOME.
// Lobby snapshot: u64 lobby, u64 owner, i32 member limit, i32 type, u8 joinable, u8 gated, u32
// data count and that many (key, value), u32 member count and per member: u64 ID, string name,
// u8 admitted, u32 data count and that many (key, value).
// LIST asks for the public, joinable lobbies whose data under the key holds the value (an empty
// key: every lobby), from the start-th on, at most that many; LIST answers u64 call, u32 total
// matching, u32 n and n snapshots, as many as fit in one frame. Held (optional, never 0) names
// the client's call whose list answer it holds as it came: when the answer to this request would
// be the same answer the service gave that call (nothing listed changed, and the service gave this
// client no other list since), LIST_SAME says so in place of the lobbies. A browser refreshing a
// list nobody changed then costs a few bytes, not the whole list.
// Tickets (AuthTickets) are blobs of at most MAX_TICKET bytes.
// REFUSED tells a client why the service refused what it asked (data past its caps, a kick it
// may not make, ...); a refused data change is followed by the lobby's state, so the client's
// view is the service's again.

#include "steam/SteamTypes.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SteamWire
{
enum Kind_e : uint8_t
{
    C_HELLO = 1,
    C_CREATE = 2,
    C_JOIN = 3,
    C_LEAVE = 4,
    C_LOBBY_DATA = 5,
    C_MEMBER_DATA = 6,
    C_CHAT = 7,
    C_LIMIT = 8,
    C_TYPE = 9,
    C_JOINABLE = 10,
    C_LIST = 11,
    C_LOBBY_INFO = 12,
    C_P2P = 13,
    C_KICK = 14,
    C_ADMIT = 15,
    C_GATE = 16,
    C_TICKET = 17,
    C_CANCEL_TICKET = 18,
    C_CHECK_TICKET = 19,
    C_IDENTIFY = 20,

    S_WELCOME = 101,
    S_CREATED = 102,
    S_ENTERED = 103,
    S_STATE = 104,
    S_DATA_UPDATE = 105,
    S_CHAT_UPDATE = 106,
    S_CHAT = 107,
    S_LIST = 108,
    S_P2P = 109,
    S_GONE = 110,
    S_REFUSED = 111,
    S_LIST_SAME = 112,
    S_TICKET = 113,
    S_TICKET_USER = 114,
    S_CHALLENGE = 115,
};

// Bounds of the fields: a frame never needs more than the largest packet plus its header.
constexpr uint32_t MAX_NAME = 64;
constexpr uint32_t MAX_BLOB = STEAM_MAX_P2P_PACKET;
constexpr uint32_t MAX_FRAME = MAX_BLOB + 64;
constexpr uint32_t MAX_LIST = 256;
// An authentication ticket: the size of the buffer the game reads one into.
constexpr uint32_t MAX_TICKET = 1024;
// Caps on what one lobby holds, so that its whole state (every member with its data) always fits
// in one frame a client accepts: 250 members of 1 KiB and 64 KiB of lobby data stay below 400 KiB.
// Bytes count keys and values.
constexpr uint32_t MAX_LOBBY_DATA_KEYS = 64;
constexpr uint32_t MAX_LOBBY_DATA_BYTES = 64 * 1024;
constexpr uint32_t MAX_MEMBER_DATA_KEYS = 16;
constexpr uint32_t MAX_MEMBER_DATA_BYTES = 1024;
// A list answer stops adding lobbies before it grows past this.
constexpr uint32_t MAX_LIST_BYTES = MAX_FRAME - 1024;

class Writer
{
public:
    Writer& U8(uint8_t v);
    Writer& U32(uint32_t v);
    Writer& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Writer& U64(uint64_t v);
    Writer& Str(const std::string& s);
    Writer& Blob(const uint8_t* p, size_t n);
    std::vector<uint8_t>& Bytes() { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
};

class Reader
{
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U8(uint8_t& v);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool U64(uint64_t& v);
    bool Str(std::string& s, uint32_t iMax);
    // Points into the frame; no copy.
    bool Blob(const uint8_t*& p, uint32_t& n, uint32_t iMax);
    bool AtEnd() const { return m_iPos == m_n; }
    size_t GetPos() const { return m_iPos; }
    // Points at the next n bytes (a field of fixed size) and steps past them; no copy.
    bool Raw(const uint8_t*& p, size_t n);
    // Steps past the next n bytes when they are exactly these; otherwise reads nothing.
    bool Match(const uint8_t* p, size_t n);

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_iPos = 0;
};

// Lobby and member data by key, in key order (bytes as unsigned, then length: std::string's own
// order, the order the wire writes them in). Held in one array rather than a tree: data holds a
// handful of keys, and the lobby browser reads four keys of every listed lobby on every refresh,
// which a walk of the few keys answers by their lengths and one comparison, without a string made
// or a node visited for each.
class Data
{
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return m_Items.begin(); }
    const_iterator end() const { return m_Items.end(); }
    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    void clear() { m_Items.clear(); }
    const_iterator find(std::string_view key) const;
    // The value under the key, made empty in its place when the key is new.
    std::string& operator[](std::string_view key);
    size_t erase(std::string_view key);
    // The value under the key, or null. Inline, so that a key written as a literal is compared
    // with a length and bytes known where it is written.
    const std::string* Find(std::string_view key) const
    {
        // Keys mostly differ in length: only one of the same length is compared, and whole, so a
        // key holding a zero byte (only a malformed frame brings one) is never the text it starts
        // with.
        for (const value_type& item : m_Items)
            if (item.first.size() == key.size() &&
                std::memcmp(item.first.data(), key.data(), key.size()) == 0)
                return &item.second;
        return nullptr;
    }
    bool operator==(const Data& other) const { return m_Items == other.m_Items; }

private:
    iterator LowerBound(std::string_view key);
    std::vector<value_type> m_Items;
};

struct Member_s
{
    CSteamID m_ID = 0;
    std::string m_sName;
    Data m_Data;
    bool m_bAdmitted = true; // false while a gated lobby's owner has not let it take a seat
};

struct LobbySnapshot_s
{
    CSteamID m_ID = 0;
    CSteamID m_Owner = 0;
    int32_t m_iLimit = 0;
    int32_t m_iType = k_ELobbyTypePublic;
    bool m_bJoinable = true;
    bool m_bGated = false; // newcomers wait for the owner's admission
    Data m_Data;
    std::vector<Member_s> m_Members; // in joining order, the same on every member

    const Member_s* FindMember(CSteamID id) const;
    Member_s* FindMember(CSteamID id);
    int32_t CountSeated() const;
};

// The bytes data takes against its cap: keys and values.
size_t DataBytes(const Data& data);

void WriteSnapshot(Writer& w, const LobbySnapshot_s& lobby);
bool ReadSnapshot(Reader& r, LobbySnapshot_s& lobby);
} // namespace SteamWire
