#include "steam/LobbyService.h"

#include "vision/VisError.h"

#include <cstdio>

using namespace SteamWire;

CSteamID LobbyService::Introduce(uint32_t iConnection, const std::string& sName)
{
    auto it = m_Clients.find(iConnection);
    if (it == m_Clients.end())
    {
        Client_s client;
        client.m_ID = STEAM_ACCOUNT_ID_BASE + m_iNextUser++;
        client.m_sName = sName.substr(0, MAX_NAME);
        it = m_Clients.emplace(iConnection, client).first;
        m_Connections[client.m_ID] = iConnection;
    }
    Writer w;
    w.U8(S_WELCOME).U64(it->second.m_ID);
    m_fnSend(iConnection, std::move(w.Bytes()), true);
    return it->second.m_ID;
}

void LobbyService::Disconnect(uint32_t iConnection)
{
    auto it = m_Clients.find(iConnection);
    if (it == m_Clients.end())
        return;
    const CSteamID user = it->second.m_ID;
    m_Clients.erase(it);
    m_Connections.erase(user);
    std::vector<CSteamID> lobbies;
    for (const auto& [id, lobby] : m_Lobbies)
        if (lobby.FindMember(user))
            lobbies.push_back(id);
    for (CSteamID id : lobbies)
        Leave(id, user, k_EChatMemberStateChangeDisconnected);
}

bool LobbyService::Drop(uint32_t iConnection, const char* szWhy, size_t iSize)
{
    ++m_iDropped;
    char szLine[160];
    std::snprintf(szLine, sizeof(szLine), "LobbyService: dropped a frame of %zu bytes from connection %u: %s",
                  iSize, iConnection, szWhy);
    if (m_fnWarn)
        m_fnWarn(szLine);
    else
        Vision::Error.Warning("%s", szLine);
    return false;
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
        Introduce(iConnection, sName);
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

SteamWire::LobbySnapshot_s* LobbyService::FindLobby(CSteamID id)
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

void LobbyService::SendToMembers(const LobbySnapshot_s& lobby, Writer& w, CSteamID except)
{
    for (const Member_s& m : lobby.m_Members)
        if (m.m_ID != except)
            SendTo(m.m_ID, w);
}

void LobbyService::SendState(const LobbySnapshot_s& lobby)
{
    Writer w;
    w.U8(S_STATE);
    WriteSnapshot(w, lobby);
    SendToMembers(lobby, w);
}

void LobbyService::Leave(CSteamID lobbyID, CSteamID user, uint32_t iChange)
{
    LobbySnapshot_s* lobby = FindLobby(lobbyID);
    if (!lobby)
        return;
    auto& members = lobby->m_Members;
    for (auto m = members.begin(); m != members.end(); ++m)
        if (m->m_ID == user)
        {
            members.erase(m);
            break;
        }
    Writer gone;
    gone.U8(S_GONE).U64(lobbyID);
    SendTo(user, gone);
    if (members.empty())
    {
        m_Lobbies.erase(lobbyID);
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
    const CSteamID me = client.m_ID;
    uint64_t call = 0, lobbyID = 0;
    switch (iKind)
    {
    case C_CREATE:
    {
        int32_t iType = 0, iMax = 0;
        if (!r.U64(call) || !r.I32(iType) || !r.I32(iMax) || !r.AtEnd())
            return false;
        LobbySnapshot_s lobby;
        lobby.m_ID = STEAM_LOBBY_ID_BASE + m_iNextLobby++;
        lobby.m_Owner = me;
        lobby.m_iType = iType;
        lobby.m_iLimit = iMax < 1 ? 1 : (iMax > STEAM_MAX_LOBBY_MEMBERS ? STEAM_MAX_LOBBY_MEMBERS : iMax);
        lobby.m_Members.push_back(Member_s{me, client.m_sName, {}});
        const LobbySnapshot_s& stored = m_Lobbies.emplace(lobby.m_ID, lobby).first->second;
        SendState(stored);
        Writer w;
        w.U8(S_CREATED).U64(call).I32(k_EResultOK).U64(stored.m_ID);
        SendTo(me, w);
        return true;
    }
    case C_JOIN:
    {
        if (!r.U64(call) || !r.U64(lobbyID) || !r.AtEnd())
            return false;
        LobbySnapshot_s* lobby = FindLobby(lobbyID);
        uint32_t iResponse = k_EChatRoomEnterResponseSuccess;
        if (!lobby)
            iResponse = k_EChatRoomEnterResponseDoesntExist;
        else if (lobby->FindMember(me))
            iResponse = k_EChatRoomEnterResponseSuccess;
        else if (!lobby->m_bJoinable)
            iResponse = k_EChatRoomEnterResponseNotAllowed;
        else if (static_cast<int32_t>(lobby->m_Members.size()) >= lobby->m_iLimit)
            iResponse = k_EChatRoomEnterResponseFull;
        else
        {
            lobby->m_Members.push_back(Member_s{me, client.m_sName, {}});
            SendState(*lobby);
            Writer update;
            update.U8(S_CHAT_UPDATE).U64(lobbyID).U64(me).U64(me).U32(k_EChatMemberStateChangeEntered);
            SendToMembers(*lobby, update, me);
        }
        Writer w;
        w.U8(S_ENTERED).U64(call).U64(lobbyID).U32(iResponse);
        SendTo(me, w);
        return true;
    }
    case C_LEAVE:
        if (!r.U64(lobbyID) || !r.AtEnd())
            return false;
        Leave(lobbyID, me, k_EChatMemberStateChangeLeft);
        return true;
    case C_LOBBY_DATA:
    case C_MEMBER_DATA:
    {
        std::string sKey, sValue;
        if (!r.U64(lobbyID) || !r.Str(sKey, STEAM_MAX_DATA_KEY) || !r.Str(sValue, STEAM_MAX_DATA_VALUE) ||
            !r.AtEnd())
            return false;
        LobbySnapshot_s* lobby = FindLobby(lobbyID);
        if (!lobby || !lobby->FindMember(me) || (iKind == C_LOBBY_DATA && lobby->m_Owner != me) ||
            sKey.empty())
            return false;
        Member_s* member = nullptr;
        for (Member_s& m : lobby->m_Members)
            if (m.m_ID == me)
                member = &m;
        std::map<std::string, std::string>& data = iKind == C_LOBBY_DATA ? lobby->m_Data : member->m_Data;
        if (sValue.empty())
            data.erase(sKey);
        else if (data.size() < MAX_LIST || data.count(sKey))
            data[sKey] = sValue;
        else
            return false;
        SendState(*lobby);
        Writer w;
        w.U8(S_DATA_UPDATE).U64(lobbyID).U64(iKind == C_LOBBY_DATA ? lobbyID : me);
        SendToMembers(*lobby, w);
        return true;
    }
    case C_CHAT:
    {
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        if (!r.U64(lobbyID) || !r.Blob(p, n, STEAM_MAX_CHAT_MESSAGE) || !r.AtEnd())
            return false;
        LobbySnapshot_s* lobby = FindLobby(lobbyID);
        if (!lobby || !lobby->FindMember(me))
            return false;
        Writer w;
        w.U8(S_CHAT).U64(lobbyID).U64(me).Blob(p, n);
        SendToMembers(*lobby, w);
        return true;
    }
    case C_LIMIT:
    case C_TYPE:
    case C_JOINABLE:
    {
        int32_t iValue = 0;
        uint8_t iFlag = 0;
        if (!r.U64(lobbyID) || (iKind == C_JOINABLE ? !r.U8(iFlag) : !r.I32(iValue)) || !r.AtEnd())
            return false;
        LobbySnapshot_s* lobby = FindLobby(lobbyID);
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
        return true;
    }
    case C_LIST:
    {
        if (!r.U64(call) || !r.AtEnd())
            return false;
        std::vector<const LobbySnapshot_s*> listed;
        for (const auto& [id, lobby] : m_Lobbies)
            if (lobby.m_iType == k_ELobbyTypePublic && lobby.m_bJoinable && listed.size() < MAX_LIST)
                listed.push_back(&lobby);
        Writer w;
        w.U8(S_LIST).U64(call).U32(static_cast<uint32_t>(listed.size()));
        for (const LobbySnapshot_s* lobby : listed)
            WriteSnapshot(w, *lobby);
        SendTo(me, w);
        return true;
    }
    case C_LOBBY_INFO:
    {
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
    case C_P2P:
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
        (void)iConnection;
        return true;
    }
    default:
        return false;
    }
}
