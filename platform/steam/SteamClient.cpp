/*
 * Keeps one client's copy of its lobbies, chat and incoming packets, and turns calls into frames
 * for the service. Pump sorts what the transport delivers: peer packets go straight to their read
 * queue, service frames wait until RunCallbacks applies them to the copy and dispatches the
 * records they give rise to. Calls that have a result return a handle at once, and the answering
 * frame carries that handle back. Lobby queries read only the local copy. Data setters change that
 * copy at once, while limit, type and the other owner settings show in it only after the service
 * reports them.
 */
#include "steam/SteamClient.h"

#include "vision/VisError.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace SteamWire;

namespace
{
// Chat entries are read right after their callback; a few hundred cover any frame's burst.
constexpr size_t KEPT_CHAT_ENTRIES = 256;
// Packets waiting to be read; a peer that floods beyond this loses its newest packets rather
// than the process its memory.
constexpr size_t MAX_QUEUED_PACKET_BYTES = 64u * 1024u * 1024u;
// The fewest bytes a listed lobby takes: lobby and owner IDs, limit, type, the two flags, and
// the counts of its data and members.
constexpr size_t MIN_SNAPSHOT_BYTES = 8 + 8 + 4 + 4 + 1 + 1 + 4 + 4;
} // namespace

SteamClient::SteamClient(std::unique_ptr<SteamTransport> pTransport, std::string sName)
    : m_pTransport(std::move(pTransport)), m_sName(std::move(sName))
{
}

SteamClient::~SteamClient() = default;

// Takes the bytes out of the writer, so a writer can be sent only once. With the link down the
// frame is dropped without a word, so a caller's success result means only that its own checks
// passed.
void SteamClient::Send(Writer& w, bool bReliable)
{
    if (m_pTransport->IsConnected())
        m_pTransport->Send(std::move(w.Bytes()), bReliable);
}

// Remembers the last lobby found. The remembered pointer leads into m_Lobbies, so whatever erases
// an entry there must clear it, as Forget does; a search that finds nothing leaves it alone.
const LobbySnapshot_s* SteamClient::Search(CSteamID lobby) const
{
    auto it = m_Lobbies.find(lobby);
    if (it == m_Lobbies.end())
        return nullptr;
    m_FoundID = lobby;
    m_pFound = &it->second;
    return m_pFound;
}

// Stores a lobby together with the exact bytes it was read from, which lets ReadListedLobbies
// recognise it later without reading it again. The entry is overwritten in place, so pointers to
// it in m_LobbyList and m_pFound go on to show the new contents. The flag falls because the copy
// may now differ from the last list.
void SteamClient::Keep(LobbySnapshot_s&& lobby, const uint8_t* pBytes, size_t iSize)
{
    m_bHeldAsListed = false;
    m_LobbyBytes[lobby.m_ID].assign(pBytes, pBytes + iSize);
    m_Lobbies[lobby.m_ID] = std::move(lobby);
}

// Drops the lobby and each pointer to it. Entries of the last list keep their ID and place with a
// null lobby, so indices a caller is walking do not shift.
void SteamClient::Forget(CSteamID lobby)
{
    m_bHeldAsListed = false;
    m_Lobbies.erase(lobby);
    m_LobbyBytes.erase(lobby);
    m_pFound = nullptr;
    for (ListedLobby_s& listed : m_LobbyList)
        if (listed.m_ID == lobby)
            listed.m_pLobby = nullptr;
}

// Judged by the local copy alone: false for a lobby that is not held, even if the service has this
// user as its owner.
bool SteamClient::IsOwner(CSteamID lobby) const
{
    const LobbySnapshot_s* p = Find(lobby);
    return p && p->m_Owner == GetSteamID();
}

// Peer packets can be read without running callbacks, so they are unpacked here. Service frames
// are only set aside in order, because applying them changes the lobbies a caller may be looking
// at.
void SteamClient::Pump()
{
    std::vector<std::vector<uint8_t>> frames;
    m_pTransport->Poll(frames);
    for (std::vector<uint8_t>& frame : frames)
    {
        if (frame.empty() || frame[0] != S_P2P)
        {
            m_Arrived.push_back(std::move(frame));
            continue;
        }
        Reader r(frame.data(), frame.size());
        uint8_t kind = 0, send = 0;
        CSteamID sender = 0;
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        if (!r.U8(kind) || !r.U64(sender) || !r.U8(send) || !r.Blob(p, n, STEAM_MAX_P2P_PACKET) || !r.AtEnd())
        {
            Vision::Error.Warning("SteamClient: dropped a malformed or oversized packet of %zu bytes",
                                  frame.size());
            continue;
        }
        // The limit is 67,108,864 bytes of payload. A packet that brings the total to exactly that
        // is kept; one byte more and it is dropped, while those already queued stay.
        if (m_iPacketBytes + n > MAX_QUEUED_PACKET_BYTES)
        {
            Vision::Error.Warning("SteamClient: packet queue full; dropped a packet of %u bytes", n);
            continue;
        }
        m_iPacketBytes += n;
        m_Packets.push_back(Packet_s{sender, std::vector<uint8_t>(p, p + n)});
    }
}

void SteamClient::RunCallbacks()
{
    if (m_bInRunCallbacks)
        return; // a handler calling back in would reorder what it is being told
    // The in-process network runs every client's round on every step, most with nothing to do.
    if (!HasWork())
        return;
    m_bInRunCallbacks = true;
    Pump();
    std::vector<std::vector<uint8_t>> frames;
    // The frames are taken out first because a handler may reach Pump, through
    // IsP2PPacketAvailable or GetAuthSessionTicket, and that appends to m_Arrived while this loop
    // runs. What arrives that way waits for the next round.
    frames.swap(m_Arrived);
    for (const std::vector<uint8_t>& frame : frames)
    {
        // Records go out right after the frame that caused them, so a handler sees the lobby as it
        // stood then and not as later frames of the same batch leave it.
        Apply(frame);
        while (!m_Pending.empty())
        {
            // The record is moved out and removed before its handler runs, so one posted meanwhile
            // joins the end of the queue and is still dispatched by this loop.
            Pending_s pending = std::move(m_Pending.front());
            m_Pending.pop_front();
            Dispatch(pending);
        }
    }
    // Records queued before this round still go out when no frame came to start the loop above.
    while (!m_Pending.empty())
    {
        Pending_s pending = std::move(m_Pending.front());
        m_Pending.pop_front();
        Dispatch(pending);
    }
    m_bInRunCallbacks = false;
}

// Routes a frame by its first byte. The handlers check the whole frame before they change what is
// held, so one that turns out malformed is logged and leaves the copy as it was.
void SteamClient::Apply(const std::vector<uint8_t>& frame)
{
    Reader r(frame.data(), frame.size());
    uint8_t kind = 0;
    r.U8(kind);
    bool ok = true;
    switch (kind)
    {
    case S_WELCOME:
        break; // read by the transport
    case S_CREATED:
        ok = ApplyCreated(r);
        break;
    case S_ENTERED:
        ok = ApplyEntered(r);
        break;
    case S_STATE:
        ok = ApplyState(r, frame);
        break;
    case S_DATA_UPDATE:
    case S_CHAT_UPDATE:
        ok = ApplyUpdate(kind, r);
        break;
    case S_CHAT:
        ok = ApplyChat(r);
        break;
    case S_LIST:
        ok = ApplyList(r, frame);
        break;
    case S_LIST_SAME:
        ok = ApplyListSame(r);
        break;
    case S_REFUSED:
        ok = ApplyRefused(r);
        break;
    case S_TICKET:
    case S_TICKET_USER:
        ok = ApplyTicketAnswer(kind, r);
        break;
    case S_GONE:
    {
        // The lobby is dropped without posting a record; callers notice because their queries no
        // longer find it.
        uint64_t lobbyID = 0;
        ok = r.U64(lobbyID) && r.AtEnd();
        if (ok)
            Forget(lobbyID);
        break;
    }
    default:
        ok = false;
    }
    if (!ok)
        Vision::Error.Warning("SteamClient: dropped a malformed service frame (kind %u, %zu bytes)", kind,
                              frame.size());
}

bool SteamClient::ApplyCreated(Reader& r)
{
    uint64_t call = 0, lobbyID = 0;
    int32_t result = 0;
    if (!r.U64(call) || !r.I32(result) || !r.U64(lobbyID) || !r.AtEnd())
        return false;
    // Posted under the call's handle, so the registry gives it to the one call result waiting on
    // that handle instead of to the callbacks of its kind.
    Post(LobbyCreated_t{static_cast<EResult>(result), lobbyID}, call);
    return true;
}

bool SteamClient::ApplyEntered(Reader& r)
{
    uint64_t call = 0, lobbyID = 0;
    uint32_t response = 0;
    if (!r.U64(call) || !r.U64(lobbyID) || !r.U32(response) || !r.AtEnd())
        return false;
    // Tells only how the attempt to enter went. What the lobby holds comes separately, in a state
    // frame.
    LobbyEnter_t enter;
    enter.m_ulSteamIDLobby = lobbyID;
    enter.m_EChatRoomEnterResponse = response;
    Post(enter, call);
    return true;
}

bool SteamClient::ApplyState(Reader& r, const std::vector<uint8_t>& frame)
{
    LobbySnapshot_s lobby;
    if (!ReadSnapshot(r, lobby) || !r.AtEnd())
        return false;
    // Names stay known once met: a game goes on after its lobby is left, and a vanished player is
    // still named in what is said about him.
    for (const Member_s& member : lobby.m_Members)
        m_KnownNames[member.m_ID] = member.m_sName;
    // The kind byte is skipped because a lobby inside a list has none. Bytes kept from a state
    // frame can then be compared directly with those in a list.
    Keep(std::move(lobby), frame.data() + 1, frame.size() - 1);
    return true;
}

// Only announces a change: the copy itself is altered by state frames. The records carry no call
// handle, so every callback registered for their kind receives them.
bool SteamClient::ApplyUpdate(uint8_t kind, Reader& r)
{
    uint64_t lobbyID = 0, member = 0;
    if (kind == S_DATA_UPDATE)
    {
        if (!r.U64(lobbyID) || !r.U64(member) || !r.AtEnd())
            return false;
        Post(LobbyDataUpdate_t{lobbyID, member, 1});
        return true;
    }
    uint64_t by = 0;
    uint32_t change = 0;
    if (!r.U64(lobbyID) || !r.U64(member) || !r.U64(by) || !r.U32(change) || !r.AtEnd())
        return false;
    Post(LobbyChatUpdate_t{lobbyID, member, by, change});
    return true;
}

bool SteamClient::ApplyChat(Reader& r)
{
    uint64_t lobbyID = 0, sender = 0;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!r.U64(lobbyID) || !r.U64(sender) || !r.Blob(p, n, STEAM_MAX_CHAT_MESSAGE) || !r.AtEnd())
        return false;
    // One counter numbers the messages of all lobbies, so an ID alone finds its entry.
    const int id = m_iNextChatID++;
    m_Chat[id] = ChatEntry_s{sender, std::vector<uint8_t>(p, p + n)};
    // IDs rise, so the first entry is the oldest: the 257th message pushes out the first. Each
    // message is dispatched before the next frame is applied, so its handler still finds it, even
    // in a long burst.
    while (m_Chat.size() > KEPT_CHAT_ENTRIES)
        m_Chat.erase(m_Chat.begin());
    LobbyChatMsg_t msg;
    msg.m_ulSteamIDLobby = lobbyID;
    msg.m_ulSteamIDUser = sender;
    msg.m_iChatID = static_cast<uint32_t>(id);
    Post(msg);
    return true;
}

bool SteamClient::ApplyList(Reader& r, const std::vector<uint8_t>& frame)
{
    uint64_t call = 0;
    if (!r.U64(call))
        return false;
    // The answer is the last one again, and nothing held has changed since: it is all taken.
    const uint8_t* pBody = frame.data() + r.GetPos();
    // The body starts after the call handle, which differs from one answer to the next and would
    // make equal lists look different.
    const size_t iBody = frame.size() - r.GetPos();
    if (m_bHeldAsListed && iBody == m_LastList.size() && std::memcmp(pBody, m_LastList.data(), iBody) == 0)
    {
        // The newest call now names the list held here; the next RequestLobbyList sends this
        // handle to the service.
        m_iListCall = call;
        Post(LobbyMatchList_t{static_cast<uint32_t>(m_LobbyList.size())}, call);
        return true;
    }
    uint32_t total = 0;
    ListRead_s list;
    if (!ReadListedLobbies(r, frame, list, total))
        return false;
    // KeepListedLobbies may call Keep, which clears m_bHeldAsListed, so the flag can be set only
    // afterwards.
    KeepListedLobbies(list, frame);
    m_iLobbyListTotal = total;
    m_LastList.assign(pBody, pBody + iBody);
    m_iListCall = call;
    m_bHeldAsListed = true;
    Post(LobbyMatchList_t{static_cast<uint32_t>(m_LobbyList.size())}, call);
    return true;
}

// Reads a list without changing what is held; KeepListedLobbies does that once the whole list has
// proved sound. The smallest lobby takes 34 bytes, so with 340 bytes left a claimed count of 50
// reserves room for 10 only.
bool SteamClient::ReadListedLobbies(Reader& r, const std::vector<uint8_t>& frame, ListRead_s& list,
                                    uint32_t& total)
{
    uint32_t n = 0;
    if (!r.U32(total) || !r.U32(n) || n > MAX_LIST)
        return false;
    // The whole list is read before any of it is kept: a list that turns out malformed halfway
    // leaves every lobby as the client knew it. A lobby listed in the very bytes the client last
    // read it from is not read again: it would read as what the client holds.
    // Room only for what the checked count and the bytes left can hold: a count is the sender's
    // word until the lobbies it counts have been read.
    list.m_Listed.reserve(std::min<size_t>(n, (frame.size() - r.GetPos()) / MIN_SNAPSHOT_BYTES));
    // The service lists lobbies in the order of their IDs, the order they are held in here.
    auto next = m_LobbyBytes.end();
    for (uint32_t i = 0; i < n; ++i)
    {
        const size_t iFrom = r.GetPos();
        // A copy of the reader looks ahead at the ID, so r still stands at the lobby's start for
        // the comparison or the full read below.
        Reader peek = r;
        CSteamID id = 0;
        const bool bHasID = peek.U64(id);
        // In a list sorted by ID the entry after the last match is usually the right one, which
        // saves a search. Any other order still works through find, only slower.
        auto held = next != m_LobbyBytes.end() && next->first == id ? next : m_LobbyBytes.find(id);
        if (!bHasID)
            held = m_LobbyBytes.end();
        next = held == m_LobbyBytes.end() ? held : std::next(held);
        // A match also moves r past the lobby, so its end can be recorded without decoding it. The
        // stored iterator must stay valid until KeepListedLobbies has used it, so nothing may be
        // erased from m_LobbyBytes in between.
        if (held != m_LobbyBytes.end() && r.Match(held->second.data(), held->second.size()))
        {
            list.m_Listed.push_back(Listed_s{id, iFrom, r.GetPos(), false, held});
            continue;
        }
        LobbySnapshot_s lobby;
        if (!bHasID || !ReadSnapshot(r, lobby))
            return false;
        // Only lobbies decoded here go into m_Read, in list order. KeepListedLobbies relies on
        // that order to pair them with the entries marked true.
        list.m_Listed.push_back(Listed_s{id, iFrom, r.GetPos(), true, held});
        list.m_Read.push_back(std::move(lobby));
    }
    // Bytes left over after the last lobby make the whole list malformed.
    return r.AtEnd();
}

// Takes over a list that was read without error, then rebuilds m_LobbyList. Held lobbies that are
// not listed stay held.
void SteamClient::KeepListedLobbies(ListRead_s& list, const std::vector<uint8_t>& frame)
{
    std::vector<CSteamID> ids;
    ids.reserve(list.m_Listed.size());
    size_t iRead = 0;
    for (const Listed_s& one : list.m_Listed)
    {
        ids.push_back(one.m_ID);
        const uint8_t* pBytes = frame.data() + one.m_iFrom;
        const size_t iSize = one.m_iTo - one.m_iFrom;
        if (one.m_bRead)
        {
            // iRead advances only for decoded lobbies, which keeps it in step with m_Read.
            Keep(std::move(list.m_Read[iRead++]), pBytes, iSize);
            continue;
        }
        // Unless the same lobby came earlier in this list in other bytes, it is held as is.
        const std::vector<uint8_t>& held = one.m_Held->second;
        // With nothing decoded, nothing was replaced, so each match still stands. Otherwise take a
        // lobby listed twice, first in new bytes and then in the old ones: the first entry has
        // replaced the held bytes, this comparison fails, and the second is decoded so that the
        // later entry wins.
        if (list.m_Read.empty() || (held.size() == iSize && std::memcmp(held.data(), pBytes, iSize) == 0))
            continue;
        Reader again(pBytes, iSize);
        LobbySnapshot_s lobby;
        ReadSnapshot(again, lobby); // the bytes once read whole
        Keep(std::move(lobby), pBytes, iSize);
    }
    // Each listed lobby with what the client now holds of it, found in one pass in the order both
    // are in (by ID).
    m_LobbyList.clear();
    m_LobbyList.reserve(ids.size());
    // Pointers are collected only after the last Keep. With 3, 5 and 9 held and 5 and 9 listed,
    // the walk starts at 3, searches for 5, steps to 9 and finds it without another search.
    auto held = m_Lobbies.begin();
    for (CSteamID id : ids)
    {
        if (held == m_Lobbies.end() || held->first != id)
            held = m_Lobbies.find(id);
        m_LobbyList.push_back(ListedLobby_s{id, held == m_Lobbies.end() ? nullptr : &held->second});
        if (held != m_Lobbies.end())
            ++held;
    }
}

bool SteamClient::ApplyListSame(Reader& r)
{
    // The answer is the one the client holds, the answer to the call its request named.
    uint64_t call = 0;
    // Without an earlier answer there is nothing this frame could refer to, so it counts as
    // malformed.
    if (!r.U64(call) || !r.AtEnd() || m_iListCall == 0)
        return false;
    if (m_bHeldAsListed)
    {
        m_iListCall = call;
        Post(LobbyMatchList_t{static_cast<uint32_t>(m_LobbyList.size())}, call);
        return true;
    }
    // Something held changed since that answer came: it is taken as if it came once more.
    Writer again;
    // Nine bytes for the kind (1) and the call handle (8), then the old body. Building a separate
    // frame also matters because ApplyList assigns to m_LastList while reading from the frame, so
    // the two must not share memory.
    again.Bytes().reserve(9 + m_LastList.size());
    again.U8(S_LIST).U64(call);
    again.Bytes().insert(again.Bytes().end(), m_LastList.begin(), m_LastList.end());
    Apply(again.Bytes());
    return true;
}

bool SteamClient::ApplyRefused(Reader& r)
{
    uint8_t refused = 0;
    std::string sWhy;
    if (!r.U8(refused) || !r.Str(sWhy, 0xFFFF) || !r.AtEnd())
        return false;
    // The reason is kept for the caller to look up; no record is posted, so no handler runs for
    // it.
    m_sLastRefusal = sWhy;
    Vision::Error.Warning("SteamClient: the service refused: %s", sWhy.c_str());
    return true;
}

bool SteamClient::ApplyTicketAnswer(uint8_t kind, Reader& r)
{
    uint64_t call = 0;
    // Read only to check its form; nothing is kept of it.
    if (kind == S_TICKET_USER)
    {
        uint64_t user = 0; // the answer to a web service's question; a game asks none
        return r.U64(call) && r.U64(user) && r.AtEnd();
    }
    // An answer that came after its caller stopped waiting: the ticket is handed to nobody, so it
    // is ended at once rather than left live.
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!r.U64(call) || !r.Blob(p, n, MAX_TICKET) || !r.AtEnd())
        return false;
    // AwaitTicket removes the answer it waits for from m_Arrived, so only unclaimed ones get here.
    // An empty one holds no ticket to cancel.
    if (n)
    {
        Writer cancel;
        cancel.U8(C_CANCEL_TICKET).Blob(p, n);
        Send(cancel);
    }
    return true;
}

// The record belongs to the pending entry and is gone soon after the handlers return, so a handler
// must copy what it wants to keep.
void SteamClient::Dispatch(const Pending_s& pending)
{
    m_Callbacks.Dispatch(pending.m_iCallback, pending.m_hCall, pending.m_bIOFailure, pending.m_pData.get());
}

SteamCallbackRegistry& CallbackRegistryOf(SteamClient& client)
{
    return client.GetCallbackRegistry();
}

// The handle is chosen here and sent along, so it can be returned without waiting. Results are
// handed out only by RunCallbacks, which leaves the caller time to set a CCallResult on the handle
// first. An invalid handle means not logged on, and nothing was sent.
SteamAPICall_t SteamClient::CreateLobby(ELobbyType eType, int iMaxMembers)
{
    if (!BLoggedOn())
        return k_uAPICallInvalid;
    const SteamAPICall_t call = m_iNextCall++;
    Writer w;
    w.U8(C_CREATE).U64(call).I32(eType).I32(iMaxMembers);
    Send(w);
    return call;
}

// Works like CreateLobby; the outcome comes back through ApplyEntered as a LobbyEnter_t under the
// returned handle.
SteamAPICall_t SteamClient::JoinLobby(CSteamID lobby)
{
    if (!BLoggedOn())
        return k_uAPICallInvalid;
    const SteamAPICall_t call = m_iNextCall++;
    Writer w;
    w.U8(C_JOIN).U64(call).U64(lobby);
    Send(w);
    return call;
}

void SteamClient::LeaveLobby(CSteamID lobby)
{
    Writer w;
    w.U8(C_LEAVE).U64(lobby);
    Send(w);
    // The lobby is dropped at once without waiting for the service, so queries made right after
    // this call no longer find it.
    Forget(lobby);
}

// An index is good only until the next state of the lobby is applied, so a walk over the members
// must not run callbacks in between.
CSteamID SteamClient::GetLobbyMemberByIndex(CSteamID lobby, int iMember) const
{
    const LobbySnapshot_s* p = Find(lobby);
    if (!p || iMember < 0 || iMember >= static_cast<int>(p->m_Members.size()))
        return k_steamIDNil;
    return p->m_Members[static_cast<size_t>(iMember)].m_ID;
}

CSteamID SteamClient::GetLobbyOwner(CSteamID lobby) const
{
    const LobbySnapshot_s* p = Find(lobby);
    return p ? p->m_Owner : k_steamIDNil;
}

// The owner's change is made in the local copy first, so a read right after it gives the new
// value. An empty value removes the key here and is sent as an empty string. Key and value may be
// exactly as long as their limits.
bool SteamClient::SetLobbyData(CSteamID lobby, const char* szKey, const char* szValue)
{
    if (!szKey || !szValue || !*szKey || !IsOwner(lobby) || std::strlen(szKey) > STEAM_MAX_DATA_KEY ||
        std::strlen(szValue) > STEAM_MAX_DATA_VALUE)
        return false;
    // IsOwner has already found the lobby, so this lookup cannot create an empty one.
    LobbySnapshot_s& cached = m_Lobbies[lobby];
    m_LobbyBytes.erase(lobby); // no longer what the service last said of it
    m_bHeldAsListed = false;
    if (*szValue)
        cached.m_Data[szKey] = szValue;
    else
        cached.m_Data.erase(szKey);
    Writer w;
    w.U8(C_LOBBY_DATA).U64(lobby).Str(szKey).Str(szValue);
    Send(w);
    return true;
}

// Never returns null: an unknown lobby, member or key gives an empty string. A found value points
// into the local copy, so it should be copied before callbacks run or the data is set again.
const char* SteamClient::GetLobbyMemberData(CSteamID lobby, CSteamID member, const char* szKey) const
{
    const LobbySnapshot_s* p = Find(lobby);
    const Member_s* m = p && szKey ? p->FindMember(member) : nullptr;
    if (!m)
        return "";
    const std::string* pValue = m->m_Data.Find(std::string_view(szKey));
    return pValue ? pValue->c_str() : "";
}

void SteamClient::SetLobbyMemberData(CSteamID lobby, const char* szKey, const char* szValue)
{
    if (!szKey || !szValue || !*szKey || std::strlen(szKey) > STEAM_MAX_DATA_KEY ||
        std::strlen(szValue) > STEAM_MAX_DATA_VALUE)
        return;
    auto it = m_Lobbies.find(lobby);
    if (it == m_Lobbies.end())
        return;
    // Without this, a later list with the old bytes would match them and be taken as what is held,
    // although the data below has changed.
    m_LobbyBytes.erase(lobby);
    m_bHeldAsListed = false;
    // Only this user's own entry is touched; a member has no way here to write another's data.
    for (Member_s& m : it->second.m_Members)
        if (m.m_ID == GetSteamID())
        {
            if (*szValue)
                m.m_Data[szKey] = szValue;
            else
                m.m_Data.erase(szKey);
        }
    Writer w;
    w.U8(C_MEMBER_DATA).U64(lobby).Str(szKey).Str(szValue);
    Send(w);
}

// Nothing is added to m_Chat here: a message gets an entry and an ID only when a chat frame comes
// from the service. An empty message is allowed, but its pointer must still not be null.
bool SteamClient::SendLobbyChatMsg(CSteamID lobby, const void* pvMsgBody, int cubMsgBody)
{
    if (!pvMsgBody || cubMsgBody < 0 || static_cast<uint32_t>(cubMsgBody) > STEAM_MAX_CHAT_MESSAGE ||
        !Find(lobby))
        return false;
    Writer w;
    w.U8(C_CHAT).U64(lobby).Blob(static_cast<const uint8_t*>(pvMsgBody), static_cast<size_t>(cubMsgBody));
    Send(w);
    return true;
}

int SteamClient::GetLobbyChatEntry(CSteamID lobby, int iChatID, CSteamID* pSteamIDUser, void* pvData,
                                   int cubData, EChatEntryType* peChatEntryType) const
{
    (void)lobby;
    auto it = m_Chat.find(iChatID);
    if (it == m_Chat.end() || !pvData || cubData <= 0)
        return 0;
    // A message longer than the buffer is cut without notice: 100 bytes read into 64 give 64. The
    // entry stays, so it can be read again with a larger buffer.
    const size_t n = std::min(it->second.m_Data.size(), static_cast<size_t>(cubData));
    if (n)
        std::memcpy(pvData, it->second.m_Data.data(), n);
    if (pSteamIDUser)
        *pSteamIDUser = it->second.m_Sender;
    if (peChatEntryType)
        *peChatEntryType = k_EChatEntryTypeChatMsg;
    return static_cast<int>(n);
}

// The new limit is not written to the local copy; it shows once a state frame brings it. True
// means the request passed the checks here, not that the service has accepted it.
bool SteamClient::SetLobbyMemberLimit(CSteamID lobby, int iMaxMembers)
{
    if (!IsOwner(lobby) || iMaxMembers < 1 || iMaxMembers > STEAM_MAX_LOBBY_MEMBERS)
        return false;
    Writer w;
    w.U8(C_LIMIT).U64(lobby).I32(iMaxMembers);
    Send(w);
    return true;
}

bool SteamClient::SetLobbyType(CSteamID lobby, ELobbyType eType)
{
    if (!IsOwner(lobby))
        return false;
    Writer w;
    w.U8(C_TYPE).U64(lobby).I32(eType);
    Send(w);
    return true;
}

bool SteamClient::SetLobbyJoinable(CSteamID lobby, bool bJoinable)
{
    if (!IsOwner(lobby))
        return false;
    Writer w;
    w.U8(C_JOINABLE).U64(lobby).U8(bJoinable ? 1 : 0);
    Send(w);
    return true;
}

// There is one filter, so a second call replaces the first. Overlong text is cut to the limit,
// unlike in SetLobbyData, which refuses it.
void SteamClient::AddRequestLobbyListStringFilter(const char* szKey, const char* szValue)
{
    m_sListKey = szKey ? std::string(szKey).substr(0, STEAM_MAX_DATA_KEY) : std::string();
    m_sListValue = szValue ? std::string(szValue).substr(0, STEAM_MAX_DATA_VALUE) : std::string();
}

void SteamClient::AddRequestLobbyListResultCountFilter(int iMax)
{
    // Zero and negative counts become 1, and anything above MAX_LIST becomes MAX_LIST.
    m_iListMax = iMax < 1 ? 1 : std::min(static_cast<uint32_t>(iMax), MAX_LIST);
}

void SteamClient::SetRequestLobbyListStart(uint32_t iStart)
{
    m_iListStart = iStart;
}

SteamAPICall_t SteamClient::RequestLobbyList()
{
    if (!BLoggedOn())
        return k_uAPICallInvalid;
    const SteamAPICall_t call = m_iNextCall++;
    Writer w;
    w.U8(C_LIST).U64(call).Str(m_sListKey).Str(m_sListValue).U32(m_iListStart).U32(m_iListMax);
    // Names the answer held here, so that the service can reply that the list is the same instead
    // of sending it again. Zero means none is held, and the field is then left out.
    if (m_iListCall != 0)
        w.U64(m_iListCall);
    Send(w);
    // Filters apply to one request and go back to their defaults here. A call refused above for
    // want of a login leaves them set for the next try.
    m_sListKey.clear();
    m_sListValue.clear();
    m_iListStart = 0;
    m_iListMax = MAX_LIST;
    return call;
}

// Carries no call handle, so no CCallResult can wait for the answer.
bool SteamClient::RequestLobbyData(CSteamID lobby)
{
    if (!BLoggedOn())
        return false;
    Writer w;
    w.U8(C_LOBBY_INFO).U64(lobby);
    Send(w);
    return true;
}

bool SteamClient::KickLobbyMember(CSteamID lobby, CSteamID member)
{
    // The owner cannot remove himself this way; LeaveLobby is the way out.
    if (!IsOwner(lobby) || member == k_steamIDNil || member == GetSteamID())
        return false;
    Writer w;
    w.U8(C_KICK).U64(lobby).U64(member);
    Send(w);
    return true;
}

bool SteamClient::AdmitLobbyMember(CSteamID lobby, CSteamID member)
{
    if (!IsOwner(lobby) || member == k_steamIDNil)
        return false;
    Writer w;
    w.U8(C_ADMIT).U64(lobby).U64(member);
    Send(w);
    return true;
}

bool SteamClient::SetLobbyGated(CSteamID lobby, bool bGated)
{
    if (!IsOwner(lobby))
        return false;
    Writer w;
    w.U8(C_GATE).U64(lobby).U8(bGated ? 1 : 0);
    Send(w);
    return true;
}

// False also when the lobby is not held or the user is not in it, so it cannot tell a waiting
// member from a stranger.
bool SteamClient::IsLobbyMemberAdmitted(CSteamID lobby, CSteamID member) const
{
    const LobbySnapshot_s* p = Find(lobby);
    const Member_s* m = p ? p->FindMember(member) : nullptr;
    return m && m->m_bAdmitted;
}

bool SteamClient::SendP2PPacket(CSteamID target, const void* pubData, uint32_t cubData, EP2PSend eSendType,
                                int nChannel)
{
    // Only channel 0 exists. A null pointer is accepted for an empty packet, and a payload of
    // exactly the maximum size is allowed.
    if (nChannel != 0 || (!pubData && cubData) || cubData > STEAM_MAX_P2P_PACKET || target == k_steamIDNil ||
        eSendType < k_EP2PSendUnreliable || eSendType > k_EP2PSendReliableWithBuffering || !BLoggedOn())
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(pubData);
    if (target == GetSteamID())
    {
        // A packet to oneself never touches the link and can be read at once, with the own ID as
        // its sender. It is counted because ReadP2PPacket subtracts the size of every packet it
        // removes.
        m_iPacketBytes += cubData;
        m_Packets.push_back(Packet_s{target, std::vector<uint8_t>(p, p + cubData)});
        return true;
    }
    Writer w;
    w.U8(C_P2P).U64(target).U8(static_cast<uint8_t>(eSendType)).Blob(p, cubData);
    // Relies on the order of the enum: k_EP2PSendReliable and whatever follows it go reliably,
    // lower values do not.
    Send(w, eSendType >= k_EP2PSendReliable);
    return true;
}

bool SteamClient::IsP2PPacketAvailable(uint32_t* pcubMsgSize, int nChannel)
{
    if (nChannel != 0)
        return false;
    // The transport is polled only when the queue has run dry, so a loop that reads packets gets
    // new ones without RunCallbacks. Service frames picked up on the way wait in m_Arrived.
    if (m_Packets.empty())
        Pump();
    if (m_Packets.empty())
        return false;
    if (pcubMsgSize)
        *pcubMsgSize = static_cast<uint32_t>(m_Packets.front().m_Data.size());
    return true;
}

// Reads only what is already queued; IsP2PPacketAvailable is what fetches more. On failure the
// packet stays at the front and no output is written.
bool SteamClient::ReadP2PPacket(void* pubDest, uint32_t cubDest, uint32_t* pcubMsgSize,
                                CSteamID* pSteamIDRemote, int nChannel)
{
    if (nChannel != 0 || m_Packets.empty())
        return false;
    const Packet_s& packet = m_Packets.front();
    if (packet.m_Data.size() > cubDest || (!pubDest && !packet.m_Data.empty()))
        return false; // the caller asks again with a buffer of the size IsP2PPacketAvailable gave
    if (!packet.m_Data.empty())
        std::memcpy(pubDest, packet.m_Data.data(), packet.m_Data.size());
    if (pcubMsgSize)
        *pcubMsgSize = static_cast<uint32_t>(packet.m_Data.size());
    if (pSteamIDRemote)
        *pSteamIDRemote = packet.m_Sender;
    // The size is subtracted before the pop because packet refers to the entry that the pop
    // destroys.
    m_iPacketBytes -= packet.m_Data.size();
    m_Packets.pop_front();
    return true;
}

bool SteamClient::AcceptP2PSessionWithUser(CSteamID remote)
{
    // No session is recorded: Pump queues packets whether or not this was called.
    return remote != k_steamIDNil;
}

const char* SteamClient::GetFriendPersonaName(CSteamID user) const
{
    if (user == GetSteamID())
        return m_sName.c_str();
    // Held lobbies come first because they have the current name. Lobbies known only from a list
    // are found here alone, since ApplyState is what fills m_KnownNames.
    for (const auto& [id, lobby] : m_Lobbies)
        if (const Member_s* m = lobby.FindMember(user))
            return m->m_sName.c_str();
    const auto known = m_KnownNames.find(user);
    return known == m_KnownNames.end() ? "" : known->second.c_str();
}

bool SteamClient::IsUserInSource(CSteamID user, CSteamID source) const
{
    const LobbySnapshot_s* p = Find(source);
    return p && p->FindMember(user);
}

void SteamClient::ActivateGameOverlay(const char* szDialog)
{
    Vision::Error.SystemMessage("SteamClient: overlay '%s' (nothing to show headless)",
                                szDialog ? szDialog : "");
}

// Blocks until the answer to hCall is in, the link is down or TICKET_WAIT_MS has passed. It
// searches the waiting frames without applying them, so no handler runs and the others keep their
// order for RunCallbacks.
bool SteamClient::AwaitTicket(SteamAPICall_t hCall, std::vector<uint8_t>& ticket)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TICKET_WAIT_MS);
    for (;;)
    {
        Pump();
        for (auto it = m_Arrived.begin(); it != m_Arrived.end(); ++it)
        {
            Reader r(it->data(), it->size());
            uint8_t kind = 0;
            uint64_t call = 0;
            const uint8_t* p = nullptr;
            uint32_t n = 0;
            if (!r.U8(kind) || kind != S_TICKET || !r.U64(call) || call != hCall)
                continue;
            const bool ok = r.Blob(p, n, MAX_TICKET) && r.AtEnd();
            // Copied before the erase below, since p points into the frame. The frame must go, or
            // ApplyTicketAnswer would later take the ticket for an unclaimed one and cancel it.
            if (ok)
                ticket.assign(p, p + n);
            m_Arrived.erase(it);
            return ok;
        }
        // Tested after the search, so an answer that came in just before the link dropped or the
        // time ran out is still used.
        if (!m_pTransport->IsConnected() || std::chrono::steady_clock::now() >= deadline)
            return false;
        m_pTransport->Wait(1);
    }
}

HAuthTicket SteamClient::GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32_t* pcbTicket)
{
    // Set first, so every failure below leaves a size of zero beside the zero handle.
    if (pcbTicket)
        *pcbTicket = 0;
    if (m_bFailAuthTickets || !pTicket || cbMaxTicket <= 0 || !BLoggedOn())
        return 0;
    const SteamAPICall_t hCall = m_iNextCall++;
    Writer w;
    w.U8(C_TICKET).U64(hCall);
    Send(w);
    std::vector<uint8_t> ticket;
    if (!AwaitTicket(hCall, ticket) || ticket.empty())
        return 0;
    // The caller gets no handle for a ticket that does not fit and could never cancel it, so it is
    // ended here.
    if (ticket.size() > static_cast<size_t>(cbMaxTicket))
    {
        Writer cancel;
        cancel.U8(C_CANCEL_TICKET).Blob(ticket.data(), ticket.size());
        Send(cancel);
        return 0;
    }
    std::memcpy(pTicket, ticket.data(), ticket.size());
    if (pcbTicket)
        *pcbTicket = static_cast<uint32_t>(ticket.size());
    const HAuthTicket hTicket = m_iNextTicket++;
    // The bytes are kept because the service knows a ticket by its contents, not by this local
    // handle; CancelAuthTicket sends them back.
    m_ActiveTickets.emplace(hTicket, std::move(ticket));
    return hTicket;
}

// An unknown handle is ignored, and so is one already cancelled, because its entry is erased: a
// second call sends nothing.
void SteamClient::CancelAuthTicket(HAuthTicket hTicket)
{
    const auto it = m_ActiveTickets.find(hTicket);
    if (it == m_ActiveTickets.end())
        return;
    Writer w;
    w.U8(C_CANCEL_TICKET).Blob(it->second.data(), it->second.size());
    Send(w);
    m_ActiveTickets.erase(it);
}

void SteamClient::ActivateGameOverlayToWebPage(const char* szURL)
{
    // The full text is kept while the log gets a shortened one: "page?id=7" is logged as "page",
    // and text without a question mark is logged whole.
    m_sLastOverlayPage = szURL ? szURL : "";
    // The query may carry a session id: only the page itself is logged.
    const std::string sPage = m_sLastOverlayPage.substr(0, m_sLastOverlayPage.find('?'));
    Vision::Error.SystemMessage("SteamClient: overlay web page '%s' (nothing to show headless)",
                                sPage.c_str());
}
