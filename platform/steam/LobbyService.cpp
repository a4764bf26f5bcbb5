#include "steam/LobbyService.h"

#include "vision/VisError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace SteamWire;

LobbyService::LobbyService(SendFn fnSend)
    : m_fnSend(std::move(fnSend)),
      m_fnClock(
          []
          {
              return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
          })
{
}

void LobbyService::SetAddress(uint32_t iConnection, const std::string& sAddress)
{
    m_Addresses[iConnection] = sAddress;
}

void LobbyService::RequireIdentity(bool bRequire)
{
    m_bRequireIdentity = bRequire;
    if (bRequire)
        PlayerIdentity::Random(m_HubKey.data(), m_HubKey.size());
}

CSteamID LobbyService::Introduce(uint32_t iConnection, const std::string& sName)
{
    auto it = m_Clients.find(iConnection);
    return Welcome(iConnection, sName, it == m_Clients.end() ? STEAM_ACCOUNT_ID_BASE + m_iNextUser++ : it->second.m_ID);
}

CSteamID LobbyService::Welcome(uint32_t iConnection, const std::string& sName, CSteamID id)
{
    auto it = m_Clients.find(iConnection);
    if (it == m_Clients.end())
    {
        Client_s client;
        client.m_ID = id;
        client.m_sName = sName.substr(0, MAX_NAME);
        it = m_Clients.emplace(iConnection, client).first;
        m_Connections[client.m_ID] = iConnection;
    }
    Writer w;
    w.U8(S_WELCOME).U64(it->second.m_ID);
    m_fnSend(iConnection, std::move(w.Bytes()), true);
    return it->second.m_ID;
}

void LobbyService::Challenge(uint32_t iConnection, const std::string& sName)
{
    Challenged_s& challenged = m_Challenged[iConnection];
    challenged.m_sName = sName.substr(0, MAX_NAME);
    PlayerIdentity::Random(challenged.m_Nonce.data(), challenged.m_Nonce.size());
    Writer w;
    w.U8(S_CHALLENGE);
    w.Bytes().insert(w.Bytes().end(), m_HubKey.begin(), m_HubKey.end());
    w.Bytes().insert(w.Bytes().end(), challenged.m_Nonce.begin(), challenged.m_Nonce.end());
    m_fnSend(iConnection, std::move(w.Bytes()), true);
}

bool LobbyService::HandleIdentify(uint32_t iConnection, Reader& r)
{
    const auto it = m_Challenged.find(iConnection);
    const uint8_t* pKey = nullptr;
    const uint8_t* pSignature = nullptr;
    if (it == m_Challenged.end() || !r.Raw(pKey, PlayerIdentity::PUBLIC_KEY_BYTES) ||
        !r.Raw(pSignature, PlayerIdentity::SIGNATURE_BYTES) || !r.AtEnd())
        return false;
    PlayerIdentity::PublicKey key;
    std::copy(pKey, pKey + key.size(), key.begin());
    if (!PlayerIdentity::VerifyLogin(m_HubKey, it->second.m_Nonce, key, pSignature))
    {
        // The challenge is spent: a client that cannot sign gets no second try on this connection.
        m_Challenged.erase(it);
        return false;
    }
    const std::string sName = it->second.m_sName;
    m_Challenged.erase(it);
    const CSteamID id = PlayerIdentity::DeriveID(key);
    const auto previous = m_Connections.find(id);
    if (previous != m_Connections.end())
    {
        // The same key again: the player came back before its old link was found dead.
        const uint32_t iOld = previous->second;
        Warn("LobbyService: user " + std::to_string(static_cast<uint32_t>(id)) +
             " proved its key on a new connection; the old one is closed");
        Disconnect(iOld);
        if (m_fnClose)
            m_fnClose(iOld);
    }
    Welcome(iConnection, sName, id);
    return true;
}

void LobbyService::Disconnect(uint32_t iConnection)
{
    auto it = m_Clients.find(iConnection);
    m_Challenged.erase(iConnection);
    if (it == m_Clients.end())
    {
        m_Addresses.erase(iConnection);
        return;
    }
    const CSteamID user = it->second.m_ID;
    m_Clients.erase(it);
    m_Connections.erase(user);
    m_ListsHeld.erase(user);
    m_Tickets.Forget(user);
    std::vector<CSteamID> lobbies;
    for (const auto& [id, lobby] : m_Lobbies)
        if (lobby.FindMember(user))
            lobbies.push_back(id);
    for (CSteamID id : lobbies)
        Leave(id, user, k_EChatMemberStateChangeDisconnected);
    // After the lobbies: a stay at a gate that ends with the connection still paces its address.
    m_Addresses.erase(iConnection);
}

void LobbyService::Warn(const std::string& sLine)
{
    if (m_fnWarn)
        m_fnWarn(sLine);
    else
        Vision::Error.Warning("%s", sLine.c_str());
}

bool LobbyService::Drop(uint32_t iConnection, const char* szWhy, size_t iSize)
{
    ++m_iDropped;
    char szLine[160];
    std::snprintf(szLine, sizeof(szLine), "LobbyService: dropped a frame of %zu bytes from connection %u: %s",
                  iSize, iConnection, szWhy);
    Warn(szLine);
    return false;
}

bool LobbyService::Refuse(CSteamID user, uint8_t iKind, const std::string& sWhy)
{
    Warn("LobbyService: refused user " + std::to_string(static_cast<uint32_t>(user)) + ": " + sWhy);
    Writer w;
    w.U8(S_REFUSED).U8(iKind).Str(sWhy.substr(0, 200));
    SendTo(user, w);
    return true; // well formed: not a dropped frame
}

bool LobbyService::HandleFrame(uint32_t iConnection, const uint8_t* pData, size_t iSize)
{
    if (iSize > MAX_FRAME)
        return Drop(iConnection, "too large", iSize);
    Reader r(pData, iSize);
    uint8_t iKind = 0;
    if (!r.U8(iKind))
        return Drop(iConnection, "empty", iSize);
    if (iKind == C_HELLO)
    {
        std::string sName;
        if (!r.Str(sName, MAX_NAME) || !r.AtEnd())
            return Drop(iConnection, "malformed greeting", iSize);
        if (m_bRequireIdentity && !m_Clients.count(iConnection))
            Challenge(iConnection, sName);
        else
            Introduce(iConnection, sName);
        return true;
    }
    if (iKind == C_IDENTIFY)
    {
        if (m_Clients.count(iConnection) || !HandleIdentify(iConnection, r))
            return Drop(iConnection, "an identity not proved", iSize);
        return true;
    }
    auto it = m_Clients.find(iConnection);
    if (it == m_Clients.end())
        return Drop(iConnection, "client not introduced", iSize);
    const Client_s client = it->second;
    if (!Handle(iConnection, client, iKind, r))
        return Drop(iConnection, "malformed or refused", iSize);
    return true;
}

LobbyService::Lobby_s* LobbyService::FindLobby(CSteamID id)
{
    auto it = m_Lobbies.find(id);
    return it == m_Lobbies.end() ? nullptr : &it->second;
}

void LobbyService::SendTo(CSteamID user, Writer& w, bool bReliable)
{
    auto it = m_Connections.find(user);
    if (it != m_Connections.end())
        m_fnSend(it->second, std::vector<uint8_t>(w.Bytes()), bReliable);
}

void LobbyService::SendTo(CSteamID user, Writer&& w)
{
    auto it = m_Connections.find(user);
    if (it != m_Connections.end())
        m_fnSend(it->second, std::move(w.Bytes()), true);
}

void LobbyService::SendToMembers(const LobbySnapshot_s& lobby, Writer& w, CSteamID except)
{
    for (const Member_s& m : lobby.m_Members)
        if (m.m_ID != except)
            SendTo(m.m_ID, w);
}

void LobbyService::SendState(Lobby_s& lobby)
{
    ListsChanged();
    Writer snapshot;
    WriteSnapshot(snapshot, lobby);
    lobby.m_Written = std::move(snapshot.Bytes());
    Writer w;
    w.Bytes().reserve(1 + lobby.m_Written.size());
    w.U8(S_STATE);
    w.Bytes().insert(w.Bytes().end(), lobby.m_Written.begin(), lobby.m_Written.end());
    SendToMembers(lobby, w);
}

void LobbyService::Leave(CSteamID lobbyID, CSteamID user, uint32_t iChange)
{
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby)
        return;
    auto& members = lobby->m_Members;
    auto m = members.begin();
    while (m != members.end() && m->m_ID != user)
        ++m;
    Writer gone;
    gone.U8(S_GONE).U64(lobbyID);
    SendTo(user, gone);
    // A leave from someone not in the lobby (never let in, or gone already) changes nothing: were
    // it told to the members, anyone could make the service send each of them the whole lobby
    // and a departure that never was, as often as it liked.
    if (m == members.end())
        return;
    if (!m->m_bAdmitted)
        EndGateStay(lobbyID, user, false);
    members.erase(m);
    if (members.empty())
    {
        m_Lobbies.erase(lobbyID);
        m_Banned.erase(lobbyID);
        m_Gates.erase(m_Gates.lower_bound({lobbyID, std::string()}), m_Gates.lower_bound({lobbyID + 1, std::string()}));
        ListsChanged();
        return;
    }
    if (lobby->m_Owner == user)
        lobby->m_Owner = members.front().m_ID;
    SendState(*lobby);
    Writer w;
    w.U8(S_CHAT_UPDATE).U64(lobbyID).U64(user).U64(user).U32(iChange);
    SendToMembers(*lobby, w);
}

bool LobbyService::Handle(uint32_t iConnection, const Client_s& client, uint8_t iKind, Reader& r)
{
    (void)iConnection;
    const CSteamID me = client.m_ID;
    switch (iKind)
    {
    case C_CREATE:
        return HandleCreate(client, r);
    case C_JOIN:
        return HandleJoin(client, r);
    case C_LEAVE:
    {
        uint64_t lobbyID = 0;
        if (!r.U64(lobbyID) || !r.AtEnd())
            return false;
        Leave(lobbyID, me, k_EChatMemberStateChangeLeft);
        return true;
    }
    case C_LOBBY_DATA:
    case C_MEMBER_DATA:
        return HandleData(me, iKind, r);
    case C_TICKET:
    case C_CANCEL_TICKET:
    case C_CHECK_TICKET:
        return HandleTicket(me, iKind, r);
    case C_CHAT:
        return HandleChat(me, r);
    case C_LIMIT:
    case C_TYPE:
    case C_JOINABLE:
        return HandleOwnerSetting(me, iKind, r);
    case C_KICK:
    case C_ADMIT:
        return HandleKickOrAdmit(me, iKind, r);
    case C_GATE:
        return HandleGate(me, r);
    case C_LIST:
        return HandleList(me, r);
    case C_LOBBY_INFO:
        return HandleLobbyInfo(me, r);
    case C_P2P:
        return HandleP2P(me, r);
    default:
        return false;
    }
}

bool LobbyService::HandleCreate(const Client_s& client, Reader& r)
{
    uint64_t call = 0;
    int32_t iType = 0, iMax = 0;
    if (!r.U64(call) || !r.I32(iType) || !r.I32(iMax) || !r.AtEnd())
        return false;
    Lobby_s lobby;
    lobby.m_ID = STEAM_LOBBY_ID_BASE + m_iNextLobby++;
    lobby.m_Owner = client.m_ID;
    lobby.m_iType = iType;
    lobby.m_iLimit = iMax < 1 ? 1 : (iMax > STEAM_MAX_LOBBY_MEMBERS ? STEAM_MAX_LOBBY_MEMBERS : iMax);
    lobby.m_Members.push_back(Member_s{client.m_ID, client.m_sName, {}});
    Lobby_s& stored = m_Lobbies.emplace(lobby.m_ID, std::move(lobby)).first->second;
    SendState(stored);
    Writer w;
    w.U8(S_CREATED).U64(call).I32(k_EResultOK).U64(stored.m_ID);
    SendTo(client.m_ID, w);
    return true;
}

uint32_t LobbyService::EnterResponse(const Client_s& client, CSteamID lobbyID)
{
    const CSteamID me = client.m_ID;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby)
        return k_EChatRoomEnterResponseDoesntExist;
    if (lobby->FindMember(me))
        return k_EChatRoomEnterResponseSuccess;
    if (m_Banned[lobbyID].count(me))
        return k_EChatRoomEnterResponseBanned;
    if (!lobby->m_bJoinable)
        return k_EChatRoomEnterResponseNotAllowed;
    if (lobby->CountSeated() >= lobby->m_iLimit ||
        static_cast<int32_t>(lobby->m_Members.size()) >= STEAM_MAX_LOBBY_MEMBERS)
        return k_EChatRoomEnterResponseFull;
    if (lobby->m_bGated && !MayComeToGate(lobbyID, me, AddressOf(me)))
        return k_EChatRoomEnterResponseLimited;
    lobby->m_Members.push_back(Member_s{me, client.m_sName, {}, !lobby->m_bGated});
    SendState(*lobby);
    Writer update;
    update.U8(S_CHAT_UPDATE).U64(lobbyID).U64(me).U64(me).U32(k_EChatMemberStateChangeEntered);
    SendToMembers(*lobby, update, me);
    return k_EChatRoomEnterResponseSuccess;
}

bool LobbyService::HandleJoin(const Client_s& client, Reader& r)
{
    uint64_t call = 0, lobbyID = 0;
    if (!r.U64(call) || !r.U64(lobbyID) || !r.AtEnd())
        return false;
    const uint32_t iResponse = EnterResponse(client, lobbyID);
    Writer w;
    w.U8(S_ENTERED).U64(call).U64(lobbyID).U32(iResponse);
    SendTo(client.m_ID, w);
    return true;
}

bool LobbyService::HandleChat(CSteamID me, Reader& r)
{
    uint64_t lobbyID = 0;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!r.U64(lobbyID) || !r.Blob(p, n, STEAM_MAX_CHAT_MESSAGE) || !r.AtEnd())
        return false;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby || !lobby->FindMember(me))
        return false;
    Writer w;
    w.U8(S_CHAT).U64(lobbyID).U64(me).Blob(p, n);
    SendToMembers(*lobby, w);
    return true;
}

bool LobbyService::HandleOwnerSetting(CSteamID me, uint8_t iKind, Reader& r)
{
    uint64_t lobbyID = 0;
    int32_t iValue = 0;
    uint8_t iFlag = 0;
    if (!r.U64(lobbyID) || (iKind == C_JOINABLE ? !r.U8(iFlag) : !r.I32(iValue)) || !r.AtEnd())
        return false;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby || lobby->m_Owner != me)
        return false;
    if (iKind == C_LIMIT)
    {
        if (iValue < 1 || iValue > STEAM_MAX_LOBBY_MEMBERS)
            return false;
        lobby->m_iLimit = iValue;
    }
    else if (iKind == C_TYPE)
        lobby->m_iType = iValue;
    else
        lobby->m_bJoinable = iFlag != 0;
    SendState(*lobby);
    if (iKind == C_JOINABLE && !lobby->m_bJoinable && lobby->m_bGated)
        RemoveWaiting(lobbyID);
    return true;
}

void LobbyService::RemoveWaiting(CSteamID lobbyID)
{
    // Closed for the start: whoever still waits to be admitted is not in the game.
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby)
        return;
    std::vector<CSteamID> waiting;
    for (const Member_s& m : lobby->m_Members)
        if (!m.m_bAdmitted)
            waiting.push_back(m.m_ID);
    for (CSteamID user : waiting)
        Leave(lobbyID, user, k_EChatMemberStateChangeKicked);
}

bool LobbyService::HandleKickOrAdmit(CSteamID me, uint8_t iKind, Reader& r)
{
    uint64_t lobbyID = 0;
    CSteamID target = 0;
    if (!r.U64(lobbyID) || !r.U64(target) || !r.AtEnd())
        return false;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby || lobby->m_Owner != me)
        return Refuse(me, iKind, "only the lobby's owner may kick or admit its members");
    Member_s* member = lobby->FindMember(target);
    if (!member || target == me)
        return Refuse(me, iKind, "that user is not another member of the lobby");
    if (iKind == C_KICK)
    {
        m_Banned[lobbyID].insert(target);
        Leave(lobbyID, target, k_EChatMemberStateChangeKicked);
        return true;
    }
    if (member->m_bAdmitted)
        return true;
    if (lobby->CountSeated() >= lobby->m_iLimit)
    {
        // No seat left for it: it leaves rather than waits for one that may never come.
        Leave(lobbyID, target, k_EChatMemberStateChangeLeft);
        return Refuse(me, iKind, "the lobby is full; the member could not be admitted");
    }
    member->m_bAdmitted = true;
    EndGateStay(lobbyID, target, true);
    SendState(*lobby);
    return true;
}

std::string LobbyService::AddressOf(CSteamID user) const
{
    const auto connection = m_Connections.find(user);
    if (connection == m_Connections.end())
        return std::string();
    const auto address = m_Addresses.find(connection->second);
    return address == m_Addresses.end() ? std::string() : address->second;
}

bool LobbyService::MayComeToGate(CSteamID lobbyID, CSteamID user, const std::string& sAddress)
{
    if (sAddress.empty())
        return true;
    Gate_s& gate = m_Gates[{lobbyID, sAddress}];
    const double dNow = m_fnClock();
    const bool bCrowded = gate.m_iWaiting >= (gate.m_iFailures ? 1 : GATE_STAYS_AT_ONCE);
    if (bCrowded || dNow < gate.m_dOpenAt)
    {
        char szWhy[160];
        if (bCrowded)
            std::snprintf(szWhy, sizeof(szWhy), "%u users from its address wait at the gate of lobby %llu already",
                          gate.m_iWaiting, static_cast<unsigned long long>(lobbyID));
        else
            std::snprintf(szWhy, sizeof(szWhy),
                          "its address must wait %.0f s more before it comes to the gate of lobby %llu again",
                          std::ceil(gate.m_dOpenAt - dNow), static_cast<unsigned long long>(lobbyID));
        Warn("LobbyService: refused user " + std::to_string(static_cast<uint32_t>(user)) + " from " + sAddress +
             ": " + szWhy);
        return false;
    }
    ++gate.m_iWaiting;
    m_AtGate[{lobbyID, user}] = sAddress;
    return true;
}

void LobbyService::EndGateStay(CSteamID lobbyID, CSteamID user, bool bAdmitted)
{
    const auto stay = m_AtGate.find({lobbyID, user});
    if (stay == m_AtGate.end())
        return;
    Gate_s& gate = m_Gates[{lobbyID, stay->second}];
    m_AtGate.erase(stay);
    --gate.m_iWaiting;
    if (bAdmitted)
    {
        gate.m_iFailures = 0;
        gate.m_dOpenAt = 0.0;
        return;
    }
    ++gate.m_iFailures;
    const double dWait = std::min(GATE_MAX_WAIT_SECONDS,
                                  GATE_FIRST_WAIT_SECONDS * std::ldexp(1.0, static_cast<int>(std::min(gate.m_iFailures, 30u)) - 1));
    gate.m_dOpenAt = m_fnClock() + dWait;
}

bool LobbyService::HandleGate(CSteamID me, Reader& r)
{
    uint64_t lobbyID = 0;
    uint8_t iGated = 0;
    if (!r.U64(lobbyID) || !r.U8(iGated) || !r.AtEnd())
        return false;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby || lobby->m_Owner != me)
        return Refuse(me, C_GATE, "only the lobby's owner may gate it");
    lobby->m_bGated = iGated != 0;
    if (!lobby->m_bGated)
        for (Member_s& m : lobby->m_Members)
            if (!m.m_bAdmitted)
            {
                m.m_bAdmitted = true;
                EndGateStay(lobbyID, m.m_ID, true);
            }
    SendState(*lobby);
    return true;
}

bool LobbyService::HandleLobbyInfo(CSteamID me, Reader& r)
{
    uint64_t lobbyID = 0;
    if (!r.U64(lobbyID) || !r.AtEnd())
        return false;
    const LobbySnapshot_s* lobby = FindLobby(lobbyID);
    if (!lobby || (lobby->m_iType != k_ELobbyTypePublic && !lobby->FindMember(me)))
        return true; // nothing to tell; not a fault of the frame
    Writer state;
    state.U8(S_STATE);
    WriteSnapshot(state, *lobby);
    SendTo(me, state);
    Writer w;
    w.U8(S_DATA_UPDATE).U64(lobbyID).U64(lobbyID);
    SendTo(me, w);
    return true;
}

bool LobbyService::HandleP2P(CSteamID me, Reader& r)
{
    CSteamID target = 0;
    uint8_t iSend = 0;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!r.U64(target) || !r.U8(iSend) || !r.Blob(p, n, MAX_BLOB) || !r.AtEnd() || iSend > 3)
        return false;
    Writer w;
    w.U8(S_P2P).U64(me).U8(iSend).Blob(p, n);
    const bool bReliable = iSend >= k_EP2PSendReliable;
    SendTo(target, w, bReliable);
    return true;
}

bool LobbyService::HandleData(CSteamID me, uint8_t iKind, Reader& r)
{
    uint64_t lobbyID = 0;
    std::string sKey, sValue;
    if (!r.U64(lobbyID) || !r.Str(sKey, STEAM_MAX_DATA_KEY) || !r.Str(sValue, STEAM_MAX_DATA_VALUE) ||
        !r.AtEnd())
        return false;
    Lobby_s* lobby = FindLobby(lobbyID);
    if (!lobby || !lobby->FindMember(me) || (iKind == C_LOBBY_DATA && lobby->m_Owner != me) || sKey.empty())
        return false;
    Member_s* member = lobby->FindMember(me);
    Data& data = iKind == C_LOBBY_DATA ? lobby->m_Data : member->m_Data;
    if (sValue.empty())
        data.erase(sKey);
    else
    {
        const uint32_t iMaxKeys = iKind == C_LOBBY_DATA ? MAX_LOBBY_DATA_KEYS : MAX_MEMBER_DATA_KEYS;
        const uint32_t iMaxBytes = iKind == C_LOBBY_DATA ? MAX_LOBBY_DATA_BYTES : MAX_MEMBER_DATA_BYTES;
        auto it = data.find(sKey);
        const size_t iKeys = data.size() + (it == data.end() ? 1 : 0);
        const size_t iBytes = DataBytes(data) - (it == data.end() ? 0 : sKey.size() + it->second.size()) +
                              sKey.size() + sValue.size();
        if (iKeys > iMaxKeys || iBytes > iMaxBytes)
        {
            char szWhy[200];
            std::snprintf(szWhy, sizeof(szWhy),
                          "%s data '%.40s' refused: it would hold %zu keys and %zu bytes, beyond the %u keys "
                          "and %u bytes allowed",
                          iKind == C_LOBBY_DATA ? "lobby" : "member", sKey.c_str(), iKeys, iBytes, iMaxKeys,
                          iMaxBytes);
            Refuse(me, iKind, szWhy);
            // The client has already written it into its own view: the service's state puts it back.
            Writer state;
            state.U8(S_STATE);
            WriteSnapshot(state, *lobby);
            SendTo(me, state);
            return true;
        }
        data[sKey] = sValue;
    }
    SendState(*lobby);
    Writer w;
    w.U8(S_DATA_UPDATE).U64(lobbyID).U64(iKind == C_LOBBY_DATA ? lobbyID : me);
    SendToMembers(*lobby, w);
    return true;
}

bool LobbyService::HandleList(CSteamID me, Reader& r)
{
    uint64_t call = 0, held = 0;
    std::string sKey, sValue;
    uint32_t iStart = 0, iMax = MAX_LIST;
    if (!r.U64(call))
        return false;
    // The filter and the page are optional: a bare request lists from the first lobby on. So is
    // the call whose answer the client still holds, after them.
    if (!r.AtEnd() && (!r.Str(sKey, STEAM_MAX_DATA_KEY) || !r.Str(sValue, STEAM_MAX_DATA_VALUE) ||
                       !r.U32(iStart) || !r.U32(iMax)))
        return false;
    if (!r.AtEnd() && (!r.U64(held) || held == 0))
        return false;
    if (!r.AtEnd())
        return false;
    iMax = std::min(iMax, MAX_LIST);
    ListAnswer_s& last = m_LastList;
    ListHeld_s& client = m_ListsHeld[me];
    if (last.m_bValid && last.m_iStart == iStart && last.m_iMax == iMax && last.m_sKey == sKey &&
        last.m_sValue == sValue)
    {
        if (held != 0 && held == client.m_iCall && client.m_iVersion == last.m_iVersion)
        {
            // The client holds this very answer, as the answer to the call it names: it is told so.
            Writer w;
            w.U8(S_LIST_SAME).U64(call);
            client.m_iCall = call;
            SendTo(me, std::move(w));
            return true;
        }
        client = ListHeld_s{call, last.m_iVersion};
        Writer w;
        w.Bytes().reserve(9 + last.m_Body.size());
        w.U8(S_LIST).U64(call);
        w.Bytes().insert(w.Bytes().end(), last.m_Body.begin(), last.m_Body.end());
        SendTo(me, std::move(w));
        return true;
    }
    std::vector<const Lobby_s*> matching;
    for (const auto& [id, lobby] : m_Lobbies)
    {
        if (lobby.m_iType != k_ELobbyTypePublic || !lobby.m_bJoinable)
            continue;
        if (!sKey.empty())
        {
            auto it = lobby.m_Data.find(sKey);
            if (it == lobby.m_Data.end() || it->second.find(sValue) == std::string::npos)
                continue;
        }
        matching.push_back(&lobby);
    }
    size_t iBytes = 0;
    uint32_t n = 0;
    for (size_t i = iStart; i < matching.size() && n < iMax; ++i)
    {
        if (iBytes + matching[i]->m_Written.size() > MAX_LIST_BYTES)
            break; // the rest on a later page
        iBytes += matching[i]->m_Written.size();
        ++n;
    }
    Writer w;
    w.Bytes().reserve(17 + iBytes); // kind, call, total and count first
    w.U8(S_LIST).U64(call).U32(static_cast<uint32_t>(matching.size())).U32(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const std::vector<uint8_t>& written = matching[size_t{iStart} + i]->m_Written;
        w.Bytes().insert(w.Bytes().end(), written.begin(), written.end());
    }
    last.m_Body.assign(w.Bytes().begin() + 9, w.Bytes().end());
    last.m_sKey = std::move(sKey);
    last.m_sValue = std::move(sValue);
    last.m_iStart = iStart;
    last.m_iMax = iMax;
    last.m_bValid = true;
    last.m_iVersion = ++m_iListVersions;
    client = ListHeld_s{call, last.m_iVersion};
    SendTo(me, std::move(w));
    return true;
}

bool LobbyService::HandleTicket(CSteamID me, uint8_t iKind, Reader& r)
{
    uint64_t call = 0;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (iKind == C_TICKET)
    {
        if (!r.U64(call) || !r.AtEnd())
            return false;
        const std::vector<uint8_t> ticket = m_Tickets.Issue(me);
        if (ticket.empty())
            Warn("LobbyService: refused user " + std::to_string(static_cast<uint32_t>(me)) +
                 " a ticket: it holds " + std::to_string(AuthTickets::MAX_LIVE_PER_USER) + " not cancelled");
        Writer w;
        w.U8(S_TICKET).U64(call).Blob(ticket.data(), ticket.size());
        SendTo(me, std::move(w));
        return true;
    }
    if (iKind == C_CANCEL_TICKET)
    {
        if (!r.Blob(p, n, MAX_TICKET) || !r.AtEnd())
            return false;
        // Another user's ticket, or one already ended, stays as it is.
        m_Tickets.Cancel(me, p, n);
        return true;
    }
    if (!r.U64(call) || !r.Blob(p, n, MAX_TICKET) || !r.AtEnd())
        return false;
    Writer w;
    w.U8(S_TICKET_USER).U64(call).U64(m_Tickets.Check(p, n));
    SendTo(me, std::move(w));
    return true;
}
