#pragma once
// The lobby-and-relay service: the one authority on lobbies, their members, lobby and member
// data and chat, and the relay of peer-to-peer packets between users. The in-process network
// and the hub program run the same service; only the way frames travel differs.
//
// Rules it keeps for every client:
//   - member order is joining order, the same list sent to every member;
//   - when the owner leaves (or vanishes), the first remaining member becomes owner; a leave from
//     someone who is no member (never let in, or gone already) is told to nobody;
//   - lobby data, member limit, type and joinability change only at the owner's word; member
//     data only at the member's own;
//   - a chat message reaches every member, its sender included;
//   - a frame that is malformed, oversized or from a client not yet introduced is dropped with a
//     warning, and serving goes on;
//   - membership is the service's to enforce, not the members' to honour: a member the owner
//     kicks (or refuses, which is a kick) is removed here and never let into that lobby again;
//   - in a gated lobby (a password lobby) a newcomer waits without a seat until the owner
//     admits it: seats count only admitted members, so strangers who never prove anything
//     cannot fill a lobby against the player who can; closing a gated lobby (joinable off, as
//     a start does) removes whoever still waits;
//   - lobby and member data are capped in keys and bytes (SteamWire), so a lobby's whole state
//     always fits in one frame; a change past a cap is refused with REFUSED and the state;
//   - a list answer is filtered and paged as the client asks and never outgrows a frame; a client
//     that names the call whose answer it holds, when that answer still stands, is told LIST_SAME
//     rather than sent the same lobbies again.
//   - password guessing at a gated lobby is paced by where it comes from: each stay at a gated
//     lobby's gate is one exchange with its owner (one guess at the password). An address may
//     have GATE_STAYS_AT_ONCE at each lobby at once (players behind one router join together),
//     and only one once a stay of its ended without admission; each such stay makes the address
//     wait before its next at that lobby, GATE_FIRST_WAIT_SECONDS after the first and twice as
//     long after each further one, up to GATE_MAX_WAIT_SECONDS (an admission forgives it all). A fresh connection is a fresh user ID but not a fresh address, so a list of words
//     costs GATE_MAX_WAIT_SECONDS a word from one address, while a player at another address is
//     not held up at all. A connection with no address (the in-process network's, unless a test
//     gives it one) is not paced;
//   - on the hub a client is known by its key (PlayerIdentity): HELLO is answered with a
//     challenge, and only a client that signs it is introduced, under the ID its public key
//     derives; a second connection proving the same key takes the ID over and the first is
//     closed (a player reconnecting before the hub noticed the old link gone);
//   - authentication tickets are issued to a client on request, cancelled only by their own user
//     and ended when the user leaves the service; any client may ask whom a ticket names (the
//     profile service does, for a ticket a player hands it), and hears 0 for anything but a live
//     ticket of this service.
// Every change is sent as the lobby's full state first, then the event, so a client's callbacks
// always see the state the event speaks of.

#include "steam/AuthTickets.h"
#include "steam/PlayerIdentity.h"
#include "steam/SteamWire.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class LobbyService
{
public:
    // Sends one frame to a connection; reliable frames arrive complete and in order.
    using SendFn = std::function<void(uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)>;

    using WarnFn = std::function<void(const std::string& sLine)>;

    // Seconds on a steady clock: when a paced address may come back to a gate.
    using ClockFn = std::function<double()>;
    // Closes a connection (the transport's side), for one whose ID a newer connection took over.
    using CloseFn = std::function<void(uint32_t iConnection)>;

    // The first wait of an address after a stay at a gate that ended without admission, and the
    // most it grows to (doubling after each further one). A player who mistypes waits seconds;
    // a list of 5,000 words from one address takes a week.
    static constexpr double GATE_FIRST_WAIT_SECONDS = 2.0;
    static constexpr double GATE_MAX_WAIT_SECONDS = 120.0;
    static constexpr uint32_t GATE_STAYS_AT_ONCE = 4;

    explicit LobbyService(SendFn fnSend);
    // Where warnings go; the engine log unless set. A service run on a thread of its own beside
    // other logging code sets its own.
    void SetWarningFunction(WarnFn fnWarn) { m_fnWarn = std::move(fnWarn); }

    void SetClock(ClockFn fnClock) { m_fnClock = std::move(fnClock); }
    void SetCloseFunction(CloseFn fnClose) { m_fnClose = std::move(fnClose); }
    // Where the connection comes from (the hub: the peer's IP address), before its first frame.
    void SetAddress(uint32_t iConnection, const std::string& sAddress);
    // Clients must prove a key to be introduced (the hub); otherwise HELLO introduces at once
    // under an ID given in order (the in-process network's clients, made by the test itself).
    void RequireIdentity(bool bRequire);

    // Introduces a connection under a display name and gives it a new user ID (also sent as
    // WELCOME). An already introduced connection keeps its ID.
    CSteamID Introduce(uint32_t iConnection, const std::string& sName);
    // The connection is gone: it leaves every lobby as disconnected.
    void Disconnect(uint32_t iConnection);
    // One frame from a connection. False when it was dropped (malformed, oversized, refused).
    bool HandleFrame(uint32_t iConnection, const uint8_t* pData, size_t iSize);

    // A warning through the service's warning function.
    void Warn(const std::string& sLine);

    size_t GetClientCount() const { return m_Clients.size(); }
    size_t GetLobbyCount() const { return m_Lobbies.size(); }
    uint64_t GetDroppedFrames() const { return m_iDropped; }
    const AuthTickets& GetTickets() const { return m_Tickets; }

private:
    struct Client_s
    {
        CSteamID m_ID = 0;
        std::string m_sName;
    };

    // A connection that said HELLO to a hub and has not yet signed its challenge.
    struct Challenged_s
    {
        std::string m_sName;
        PlayerIdentity::Nonce m_Nonce{};
    };
    // One address at one gated lobby.
    struct Gate_s
    {
        uint32_t m_iFailures = 0; // stays that ended without admission since the last admission
        double m_dOpenAt = 0.0;   // when it may come to the gate again
        uint32_t m_iWaiting = 0;  // its users waiting at the gate now
    };

    struct Lobby_s : SteamWire::LobbySnapshot_s
    {
        // The snapshot as written when the lobby last changed: every list answer is made of these
        // bytes, so a lobby browser refreshing a long list costs one copy of each, not a writing.
        std::vector<uint8_t> m_Written;
    };

    // One introduced client's frame, by its kind. False when it was malformed or not the
    // client's to send.
    bool Handle(uint32_t iConnection, const Client_s& client, uint8_t iKind, SteamWire::Reader& r);
    bool HandleCreate(const Client_s& client, SteamWire::Reader& r);
    bool HandleJoin(const Client_s& client, SteamWire::Reader& r);
    // Lets the client into the lobby when nothing stands in its way; the answer ENTERED carries.
    uint32_t EnterResponse(const Client_s& client, CSteamID lobbyID);
    bool HandleChat(CSteamID me, SteamWire::Reader& r);
    // LIMIT, TYPE and JOINABLE: the owner's word on the lobby.
    bool HandleOwnerSetting(CSteamID me, uint8_t iKind, SteamWire::Reader& r);
    // Everyone still waiting at a gated lobby's gate leaves it.
    void RemoveWaiting(CSteamID lobbyID);
    bool HandleKickOrAdmit(CSteamID me, uint8_t iKind, SteamWire::Reader& r);
    bool HandleGate(CSteamID me, SteamWire::Reader& r);
    bool HandleLobbyInfo(CSteamID me, SteamWire::Reader& r);
    bool HandleP2P(CSteamID me, SteamWire::Reader& r);
    // HELLO on a hub: a challenge; IDENTIFY: the signed answer, which introduces the client.
    void Challenge(uint32_t iConnection, const std::string& sName);
    bool HandleIdentify(uint32_t iConnection, SteamWire::Reader& r);
    CSteamID Welcome(uint32_t iConnection, const std::string& sName, CSteamID id);
    // Whether the client's address may come to the lobby's gate now (and a warning when not).
    bool MayComeToGate(CSteamID lobbyID, CSteamID user, const std::string& sAddress);
    // The user's stay at the lobby's gate ended: admitted, or not (which paces its address).
    void EndGateStay(CSteamID lobbyID, CSteamID user, bool bAdmitted);
    std::string AddressOf(CSteamID user) const;
    void Leave(CSteamID lobbyID, CSteamID user, uint32_t iChange);
    void SendTo(CSteamID user, SteamWire::Writer& w, bool bReliable = true);
    // For a frame with one recipient: its bytes are handed on, not copied.
    void SendTo(CSteamID user, SteamWire::Writer&& w);
    // Every change to a lobby ends here: its snapshot is written (and kept) and sent to its members.
    void SendState(Lobby_s& lobby);
    void SendToMembers(const SteamWire::LobbySnapshot_s& lobby, SteamWire::Writer& w, CSteamID except = 0);
    Lobby_s* FindLobby(CSteamID id);
    bool Drop(uint32_t iConnection, const char* szWhy, size_t iSize);
    // Tells the client what was refused and why (with a warning on the service's side too).
    bool Refuse(CSteamID user, uint8_t iKind, const std::string& sWhy);
    bool HandleList(CSteamID me, SteamWire::Reader& r);
    // Any lobby changed or went: a list answer kept is no longer what a request would get.
    void ListsChanged() { m_LastList.m_bValid = false; }
    bool HandleData(CSteamID me, uint8_t iKind, SteamWire::Reader& r);
    bool HandleTicket(CSteamID me, uint8_t iKind, SteamWire::Reader& r);

    SendFn m_fnSend;
    WarnFn m_fnWarn;
    ClockFn m_fnClock;
    CloseFn m_fnClose;
    bool m_bRequireIdentity = false;
    PlayerIdentity::Nonce m_HubKey{}; // random for each run: a signature is good with this hub only
    std::map<uint32_t, Challenged_s> m_Challenged;                      // by connection
    std::map<uint32_t, std::string> m_Addresses;                        // by connection
    std::map<std::pair<CSteamID, std::string>, Gate_s> m_Gates;         // by (lobby, address)
    std::map<std::pair<CSteamID, CSteamID>, std::string> m_AtGate;      // (lobby, user) -> its address
    std::map<uint32_t, Client_s> m_Clients;          // by connection
    std::map<CSteamID, uint32_t> m_Connections;      // user ID -> connection
    std::map<CSteamID, Lobby_s> m_Lobbies;           // ascending ID = creation order
    std::map<CSteamID, std::set<CSteamID>> m_Banned; // by lobby: users it will not let in
    AuthTickets m_Tickets;
    uint64_t m_iNextUser = 1;
    uint64_t m_iNextLobby = 1;
    uint64_t m_iDropped = 0;
    // The last list answer (all but its kind and call), with the request it answered: a browser
    // refreshes the same list over and over while no lobby changes, and gets it as one copy.
    struct ListAnswer_s
    {
        bool m_bValid = false;
        std::string m_sKey, m_sValue;
        uint32_t m_iStart = 0, m_iMax = 0;
        std::vector<uint8_t> m_Body;
        uint64_t m_iVersion = 0; // of the answers made, this one's number
    };
    ListAnswer_s m_LastList;
    uint64_t m_iListVersions = 0;
    // By user: the last call answered with a list, and which answer it was. A client asking again
    // with that call (it holds the answer as it came) is answered LIST_SAME while the answer stands.
    struct ListHeld_s
    {
        uint64_t m_iCall = 0;
        uint64_t m_iVersion = 0;
    };
    std::map<CSteamID, ListHeld_s> m_ListsHeld;
};
