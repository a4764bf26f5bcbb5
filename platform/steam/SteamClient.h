#pragma once
// One user's connection to the peer-to-peer and lobby service: the matchmaking, networking,
// user and friends calls the game makes, on top of a transport (SteamTransport).
//
// Guarantees the game relies on, on every back end:
//   - callbacks and call results run only inside RunCallbacks, on the calling thread, in the
//     order the service produced them;
//   - a packet sent to one's own ID is delivered back; reliable packets from one sender arrive
//     complete and in order, each read returning one sent packet whole, up to
//     STEAM_MAX_P2P_PACKET bytes (larger ones are refused at sending and dropped, with a
//     warning, at receiving);
//   - a lobby chat message reaches every member, the sender included;
//   - every member sees the same member order; lobby data is set by the owner only; when the
//     owner leaves, the first remaining member becomes owner.
// What the client knows of a lobby (members, data, owner) is the service's last word on it,
// applied in RunCallbacks just before the callback that reports the change.

#include "steam/AuthTickets.h"
#include "steam/SteamCallbackRegistry.h"
#include "steam/SteamTransport.h"
#include "steam/SteamWire.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class SteamClient
{
public:
    SteamClient(std::unique_ptr<SteamTransport> pTransport, std::string sName);
    ~SteamClient();
    SteamClient(const SteamClient&) = delete;
    SteamClient& operator=(const SteamClient&) = delete;

    void RunCallbacks();
    // RunCallbacks would find something to do: frames arrived or waiting, or callbacks to run.
    bool HasWork() const { return !m_Arrived.empty() || !m_Pending.empty() || m_pTransport->MayHaveFrames(); }
    // The callbacks and call results registered on this client (SteamCallbacks.h registers them).
    SteamCallbackRegistry& GetCallbackRegistry() { return m_Callbacks; }

    // Matchmaking
    SteamAPICall_t CreateLobby(ELobbyType eType, int iMaxMembers);
    SteamAPICall_t JoinLobby(CSteamID lobby);
    void LeaveLobby(CSteamID lobby);
    int GetNumLobbyMembers(CSteamID lobby) const
    {
        const SteamWire::LobbySnapshot_s* p = Find(lobby);
        return p ? static_cast<int>(p->m_Members.size()) : 0;
    }
    CSteamID GetLobbyMemberByIndex(CSteamID lobby, int iMember) const;
    CSteamID GetLobbyOwner(CSteamID lobby) const;
    // "" for a key the lobby does not hold. The text stays valid until the next RunCallbacks.
    // Inline: the lobby browser asks four keys of every listed lobby on every refresh, each
    // written as a literal, whose length is then known where it is written.
    const char* GetLobbyData(CSteamID lobby, const char* szKey) const
    {
        const SteamWire::LobbySnapshot_s* p = szKey ? Find(lobby) : nullptr;
        const std::string* pValue = p ? p->m_Data.Find(std::string_view(szKey)) : nullptr;
        return pValue ? pValue->c_str() : "";
    }
    bool SetLobbyData(CSteamID lobby, const char* szKey, const char* szValue);
    const char* GetLobbyMemberData(CSteamID lobby, CSteamID member, const char* szKey) const;
    void SetLobbyMemberData(CSteamID lobby, const char* szKey, const char* szValue);
    bool SendLobbyChatMsg(CSteamID lobby, const void* pvMsgBody, int cubMsgBody);
    // Copies the entry into the buffer (cut to its size); returns the bytes copied, 0 for an
    // unknown entry.
    int GetLobbyChatEntry(CSteamID lobby, int iChatID, CSteamID* pSteamIDUser, void* pvData, int cubData,
                          EChatEntryType* peChatEntryType) const;
    bool SetLobbyMemberLimit(CSteamID lobby, int iMaxMembers);
    bool SetLobbyType(CSteamID lobby, ELobbyType eType);
    bool SetLobbyJoinable(CSteamID lobby, bool bJoinable);
    // The next RequestLobbyList asks only for lobbies whose data under the key holds the value
    // (the service filters: a crowd of other lobbies cannot hide the one asked for), from the
    // start-th match on, at most that many. Each request uses the filters set since the last one.
    void AddRequestLobbyListStringFilter(const char* szKey, const char* szValue);
    void AddRequestLobbyListResultCountFilter(int iMax);
    void SetRequestLobbyListStart(uint32_t iStart);
    SteamAPICall_t RequestLobbyList();
    // How many lobbies matched the last list request in all (the list itself may hold a page).
    uint32_t GetLobbyListTotal() const { return m_iLobbyListTotal; }
    CSteamID GetLobbyByIndex(int iLobby) const
    {
        if (iLobby < 0 || iLobby >= static_cast<int>(m_LobbyList.size()))
            return k_steamIDNil;
        const ListedLobby_s& listed = m_LobbyList[static_cast<size_t>(iLobby)];
        // Its data is read next: found here without a search.
        if (listed.m_pLobby)
        {
            m_FoundID = listed.m_ID;
            m_pFound = listed.m_pLobby;
        }
        return listed.m_ID;
    }
    bool RequestLobbyData(CSteamID lobby);
    // Membership the service enforces (the owner only): a kicked member is removed and cannot
    // come back; in a gated lobby newcomers wait without a seat until admitted.
    bool KickLobbyMember(CSteamID lobby, CSteamID member);
    bool AdmitLobbyMember(CSteamID lobby, CSteamID member);
    bool SetLobbyGated(CSteamID lobby, bool bGated);
    bool IsLobbyMemberAdmitted(CSteamID lobby, CSteamID member) const;
    // The service's last refusal of something this client asked (empty when none yet).
    const std::string& GetLastRefusal() const { return m_sLastRefusal; }

    // Networking (channel 0 only)
    bool SendP2PPacket(CSteamID target, const void* pubData, uint32_t cubData, EP2PSend eSendType,
                       int nChannel = 0);
    bool IsP2PPacketAvailable(uint32_t* pcubMsgSize, int nChannel = 0);
    bool ReadP2PPacket(void* pubDest, uint32_t cubDest, uint32_t* pcubMsgSize, CSteamID* pSteamIDRemote,
                       int nChannel = 0);
    bool AcceptP2PSessionWithUser(CSteamID remote);

    // User and friends
    CSteamID GetSteamID() const { return m_pTransport->GetLocalID(); }
    bool BLoggedOn() const { return m_pTransport->IsConnected() && GetSteamID() != 0; }
    // Screenshots: the service takes one of the game's window; headless there is none to take,
    // so a request is only counted.
    void TriggerScreenshot() { ++m_iScreenshotRequests; }
    int GetScreenshotRequests() const { return m_iScreenshotRequests; }
    const char* GetFriendPersonaName(CSteamID user) const;
    bool IsUserInSource(CSteamID user, CSteamID source) const;
    void ActivateGameOverlay(const char* szDialog);
    void ActivateGameOverlayToWebPage(const char* szURL);
    // The last page the overlay was asked to show (headless, nothing is shown).
    const std::string& GetLastOverlayPage() const { return m_sLastOverlayPage; }

    // Authentication tickets for a web service to check who the user is: issued by the lobby
    // service (AuthTickets has their layout), which alone can tell the web service whom a ticket
    // names. The call waits for the service's answer (at most TICKET_WAIT_MS; the in-process
    // network is stepped meanwhile), keeping every other frame that arrives for RunCallbacks.
    // Returns the handle (0 on failure: no answer in time, the service refused, a buffer smaller
    // than the ticket, a user not logged on, or failure switched on for tests); *pcbTicket gets
    // the ticket's size. A ticket stays valid until cancelled or the user leaves the service.
    static constexpr uint32_t AUTH_TICKET_SIZE = AuthTickets::TICKET_BYTES;
    static constexpr uint32_t TICKET_WAIT_MS = 5000;
    HAuthTicket GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32_t* pcbTicket);
    // Tells the service the ticket is cancelled; an unknown handle is ignored.
    void CancelAuthTicket(HAuthTicket hTicket);
    // Tickets handed out and not yet cancelled, with their bytes.
    const std::map<HAuthTicket, std::vector<uint8_t>>& GetActiveAuthTickets() const
    {
        return m_ActiveTickets;
    }
    void SetAuthTicketFailure(bool bFail) { m_bFailAuthTickets = bFail; }

    // What the client holds of every lobby it joined or browsed: the service's last word on each.
    const std::map<CSteamID, SteamWire::LobbySnapshot_s>& GetKnownLobbies() const { return m_Lobbies; }

private:
    struct Pending_s
    {
        int m_iCallback;
        SteamAPICall_t m_hCall;
        bool m_bIOFailure;
        std::shared_ptr<void> m_pData;
    };
    struct ChatEntry_s
    {
        CSteamID m_Sender;
        std::vector<uint8_t> m_Data;
    };
    struct Packet_s
    {
        CSteamID m_Sender;
        std::vector<uint8_t> m_Data;
    };

    template <class T> void Post(const T& data, SteamAPICall_t hCall = 0, bool bIOFailure = false)
    {
        m_Pending.push_back(Pending_s{T::k_iCallback, hCall, bIOFailure, std::make_shared<T>(data)});
    }
    void Pump();
    // One frame of the service, by its kind; a malformed one is dropped with a warning.
    void Apply(const std::vector<uint8_t>& frame);
    bool ApplyCreated(SteamWire::Reader& r);
    bool ApplyEntered(SteamWire::Reader& r);
    bool ApplyState(SteamWire::Reader& r, const std::vector<uint8_t>& frame);
    // DATA_UPDATE and CHAT_UPDATE: a callback about a lobby whose state came just before.
    bool ApplyUpdate(uint8_t kind, SteamWire::Reader& r);
    bool ApplyChat(SteamWire::Reader& r);
    bool ApplyList(SteamWire::Reader& r, const std::vector<uint8_t>& frame);
    bool ApplyListSame(SteamWire::Reader& r);
    bool ApplyRefused(SteamWire::Reader& r);
    // TICKET (an answer nobody waits for any more) and TICKET_USER (a question a game never asks).
    bool ApplyTicketAnswer(uint8_t kind, SteamWire::Reader& r);
    // A list answer's lobbies: where each lies in the frame, and those that had to be read.
    struct Listed_s
    {
        CSteamID m_ID;
        size_t m_iFrom, m_iTo;
        bool m_bRead;
        std::map<CSteamID, std::vector<uint8_t>>::const_iterator m_Held;
    };
    struct ListRead_s
    {
        std::vector<Listed_s> m_Listed;
        std::vector<SteamWire::LobbySnapshot_s> m_Read;
    };
    // Reads the whole list, keeping nothing yet; false when it is malformed.
    bool ReadListedLobbies(SteamWire::Reader& r, const std::vector<uint8_t>& frame, ListRead_s& list,
                           uint32_t& total);
    // Keeps what the list says and makes it the list held.
    void KeepListedLobbies(ListRead_s& list, const std::vector<uint8_t>& frame);
    void Dispatch(const Pending_s& pending);
    void Send(SteamWire::Writer& w, bool bReliable = true);
    // Waits for the service's ticket answer to the call; false without one in time.
    bool AwaitTicket(SteamAPICall_t hCall, std::vector<uint8_t>& ticket);
    // The lobby found last is asked first: a lobby's data is read key after key.
    const SteamWire::LobbySnapshot_s* Find(CSteamID lobby) const
    {
        return m_pFound && m_FoundID == lobby ? m_pFound : Search(lobby);
    }
    const SteamWire::LobbySnapshot_s* Search(CSteamID lobby) const;
    // The service's word on a lobby, with the bytes it came in.
    void Keep(SteamWire::LobbySnapshot_s&& lobby, const uint8_t* pBytes, size_t iSize);
    // Whatever the client holds of the lobby goes.
    void Forget(CSteamID lobby);
    bool IsOwner(CSteamID lobby) const;

    std::unique_ptr<SteamTransport> m_pTransport;
    std::string m_sName;
    std::vector<std::vector<uint8_t>> m_Arrived; // service frames waiting for RunCallbacks
    std::deque<Pending_s> m_Pending;
    SteamCallbackRegistry m_Callbacks;
    std::map<CSteamID, SteamWire::LobbySnapshot_s> m_Lobbies; // joined or browsed
    // The bytes each lobby above was last read from, while it is still all they say: a list
    // answer repeats most lobbies unchanged, and those are not read again.
    std::map<CSteamID, std::vector<uint8_t>> m_LobbyBytes;
    // The lobby found last: a lobby's data is read key after key.
    mutable CSteamID m_FoundID = 0;
    mutable const SteamWire::LobbySnapshot_s* m_pFound = nullptr;
    std::map<CSteamID, std::string> m_KnownNames; // every member met in a joined lobby
    // The last list received, each lobby with what the client holds of it (null once it is
    // forgotten), so that reading a listed lobby's data needs no search.
    struct ListedLobby_s
    {
        CSteamID m_ID;
        const SteamWire::LobbySnapshot_s* m_pLobby;
    };
    std::vector<ListedLobby_s> m_LobbyList;
    // The last list answer's bytes (but for its call). While m_bHeldAsListed (cleared by any change
    // to what is held), every lobby it lists is held as it says: the same answer again then changes
    // nothing here.
    std::vector<uint8_t> m_LastList;
    // The call the answer above came for (0: none yet), named in the next list request: the service
    // then answers LIST_SAME while that answer stands, and the client takes it from these bytes.
    SteamAPICall_t m_iListCall = 0;
    bool m_bHeldAsListed = false;
    uint32_t m_iLobbyListTotal = 0;
    std::string m_sListKey, m_sListValue; // the next list request's filter
    uint32_t m_iListStart = 0;
    uint32_t m_iListMax = SteamWire::MAX_LIST;
    std::string m_sLastRefusal;
    std::map<int, ChatEntry_s> m_Chat; // recent chat entries by ID
    int m_iNextChatID = 1;
    std::deque<Packet_s> m_Packets;
    size_t m_iPacketBytes = 0;
    SteamAPICall_t m_iNextCall = 1;
    bool m_bInRunCallbacks = false;
    std::string m_sLastOverlayPage;
    std::map<HAuthTicket, std::vector<uint8_t>> m_ActiveTickets;
    HAuthTicket m_iNextTicket = 1;
    bool m_bFailAuthTickets = false;
    int m_iScreenshotRequests = 0;
};
