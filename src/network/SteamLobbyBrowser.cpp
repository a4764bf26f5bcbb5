#include "network/SteamLobbyBrowser.h"

#include "framework/LibraryStartup.h"
#include "network/SteamManager.h"
#include "nimbral/ScriptTools.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(SteamLobbyBrowser, VisTypedEngineObject_cl, &g_TorvaneModule)

SteamLobbyBrowser::SteamLobbyBrowser(SteamManager* pManager) : m_pManager(pManager)
{
    if (SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr)
        m_DataUpdate.Register(pClient, [this](LobbyDataUpdate_t* p) { OnLobbyDataUpdate(*p); });
    RequestLobbyList();
}

SteamLobbyBrowser::~SteamLobbyBrowser()
{
    // The service registrations end with their members.
    ReleaseScreenChunk(m_ClearList);
    ReleaseScreenChunk(m_UpdateList);
    ReleaseScreenChunk(m_Texts);
}

bool SteamLobbyBrowser::IsRequestPending() const
{
    return m_bRequestPending && Vision::Timer.GetTime() - m_dRequestAt <= LIST_WAIT_SECONDS;
}

void SteamLobbyBrowser::RequestLobbyList()
{
    if (IsRequestPending())
        return;
    SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr;
    if (!pClient)
        return;
    if (m_bRequestPending)
    {
        // The answer was lost or never sent: a late one is not waited for any more.
        Vision::Error.Warning("SteamLobbyBrowser : No lobby list came within %d seconds; asking again",
                              static_cast<int>(LIST_WAIT_SECONDS));
        m_ListResult.Cancel();
    }
    m_bRequestPending = true;
    m_dRequestAt = Vision::Timer.GetTime();
    m_sRequestedFilter = m_sFilterText;
    if (!m_sFilterText.empty())
        pClient->AddRequestLobbyListStringFilter("Name", m_sFilterText.c_str());
    const SteamAPICall_t hCall = pClient->RequestLobbyList();
    m_ListResult.Set(pClient, hCall,
                     [this](LobbyMatchList_t* p, bool bIOFailure) { OnLobbyMatchList(*p, bIOFailure); });
    Vision::Error.SystemMessage("Requesting lobby list...");
    if (hCall == k_uAPICallInvalid)
    {
        // No answer will ever come for it: leave the way open for the next request.
        Vision::Error.Warning("SteamLobbyBrowser : The lobby list could not be requested");
        m_bRequestPending = false;
    }
}

void SteamLobbyBrowser::SearchText(const std::string& sText)
{
    m_sFilterText = sText;
    RequestLobbyList();
}

void SteamLobbyBrowser::SetSortMethod(int iMethod)
{
    if (iMethod >= NUM_PLAYERS && iMethod <= GAME_TYPE)
        m_eSortMethod = static_cast<LobbySortMethod>(iMethod);
    RequestLobbyList();
}

namespace
{
const char* AfterLastSeparator(const char* szPath, size_t iLength)
{
    for (size_t i = iLength; i > 0; --i)
        if (szPath[i - 1] == '/' || szPath[i - 1] == '\\')
            return szPath + i;
    return szPath;
}

// Byte order of two texts, bytes as unsigned characters, a prefix before the longer text.
int CompareTexts(const char* a, size_t iA, const char* b, size_t iB)
{
    const int iOrder = std::memcmp(a, b, std::min(iA, iB));
    return iOrder != 0 ? iOrder : (iA < iB ? -1 : iA > iB ? 1 : 0);
}
} // namespace

std::string SteamLobbyBrowser::GetFilename(const std::string& sPath)
{
    const char* szFile = AfterLastSeparator(sPath.data(), sPath.size());
    return std::string(szFile, sPath.data() + sPath.size());
}

bool SteamLobbyBrowser::FillEntry(LobbyListEntry_s& entry, bool bFullMapName) const
{
    SteamClient* pClient = m_pManager->GetClient();
    entry.m_sName = pClient->GetLobbyData(entry.m_iLobbyID, "Name");
    const bool bNamed = !entry.m_sName.empty();
    if (!bNamed)
        entry.m_sName = "Lobby " + std::to_string(static_cast<uint32_t>(entry.m_iLobbyID));
    entry.m_sGameType = pClient->GetLobbyData(entry.m_iLobbyID, "GameType");
    const char* szMap = pClient->GetLobbyData(entry.m_iLobbyID, "MapFilename");
    entry.m_sMapFileName = bFullMapName ? szMap : AfterLastSeparator(szMap, std::strlen(szMap));
    entry.m_iMembers = pClient->GetNumLobbyMembers(entry.m_iLobbyID);
    const char* szMax = pClient->GetLobbyData(entry.m_iLobbyID, "MaxPlayers");
    entry.m_iMaxPlayers = *szMax ? std::atoi(szMax) : 8;
    return bNamed;
}

void SteamLobbyBrowser::OnLobbyMatchList(const LobbyMatchList_t& result, bool bIOFailure)
{
    m_bRequestPending = false;
    if (bIOFailure)
        Vision::Error.Warning("Steam IO failure! No lobbies received...");
    SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr;
    if (!pClient)
    {
        m_Entries.clear();
        return;
    }
    // Read, filtered and sorted before any of it is kept: the kept entries are then written once,
    // in display order, into the strings the last list left (whose room they mostly fit).
    m_Listed.clear();
    m_DefaultNames.clear();
    m_DefaultNames.reserve(result.m_nLobbiesMatching); // the listed names point into it
    for (uint32_t i = 0; i < result.m_nLobbiesMatching; ++i)
    {
        Listed_s l;
        l.m_iLobbyID = pClient->GetLobbyByIndex(static_cast<int>(i));
        if (!l.m_iLobbyID)
            continue;
        l.m_iListed = i;
        l.m_szName = pClient->GetLobbyData(l.m_iLobbyID, "Name");
        size_t iName = std::strlen(l.m_szName);
        if (iName == 0)
        {
            m_DefaultNames.push_back("Lobby " + std::to_string(static_cast<uint32_t>(l.m_iLobbyID)));
            l.m_szName = m_DefaultNames.back().c_str();
            iName = m_DefaultNames.back().size();
            pClient->RequestLobbyData(l.m_iLobbyID);
        }
        l.m_szGameType = pClient->GetLobbyData(l.m_iLobbyID, "GameType");
        const char* szMap = pClient->GetLobbyData(l.m_iLobbyID, "MapFilename");
        const size_t iMap = std::strlen(szMap);
        l.m_szMapFileName = AfterLastSeparator(szMap, iMap);
        l.m_iMembers = pClient->GetNumLobbyMembers(l.m_iLobbyID);
        const char* szMax = pClient->GetLobbyData(l.m_iLobbyID, "MaxPlayers");
        l.m_iMaxPlayers = *szMax ? std::atoi(szMax) : 8;
        if (!m_sFilterText.empty() &&
            std::string_view(l.m_szName, iName).find(m_sFilterText) == std::string_view::npos)
            continue;
        l.m_iNameLength = static_cast<uint32_t>(iName);
        l.m_iGameTypeLength = static_cast<uint32_t>(std::strlen(l.m_szGameType));
        l.m_iMapLength = static_cast<uint32_t>(szMap + iMap - l.m_szMapFileName);
        m_Listed.push_back(l);
    }
    SortListed();
    m_Entries.resize(m_SortKeys.size());
    for (size_t i = 0; i < m_SortKeys.size(); ++i)
    {
        const Listed_s& l = m_Listed[m_SortKeys[i].m_iAt];
        LobbyListEntry_s& e = m_Entries[i];
        e.m_iLobbyID = l.m_iLobbyID;
        e.m_sName.assign(l.m_szName, l.m_iNameLength);
        e.m_sGameType.assign(l.m_szGameType, l.m_iGameTypeLength);
        e.m_sMapFileName.assign(l.m_szMapFileName, l.m_iMapLength);
        e.m_iMembers = l.m_iMembers;
        e.m_iMaxPlayers = l.m_iMaxPlayers;
        e.m_iListed = l.m_iListed;
    }
    RunScreenChunk(m_ClearList);
    Vision::Error.SystemMessage("Lobbies:");
    // The names every item is called by and with, and the table of its texts, made ready once
    // for the whole list, with the stack room every item's call takes.
    static constexpr const char* const NAMES[] = {"HUD", "Lobby", "AddGameListItem", "UK"};
    static constexpr int ITEM_ROOM = 16; // the function found by its three names, and its nine arguments
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    lua_State* L = m_Entries.empty() ? nullptr : scripts.GetMasterState();
    const int iBase = L ? lua_gettop(L) : 0;
    int iNames = 0, iTexts = 0;
    if (L && lua_checkstack(L, static_cast<int>(std::size(NAMES)) + 1 + ITEM_ROOM))
    {
        iNames = iBase + 1;
        for (const char* szName : NAMES)
            lua_pushstring(L, szName);
        if (m_Texts.m_iRef == LUA_NOREF || m_Texts.m_iGeneration != scripts.GetStateGeneration())
        {
            lua_newtable(L);
            m_Texts.m_iRef = luaL_ref(L, LUA_REGISTRYINDEX);
            m_Texts.m_iGeneration = scripts.GetStateGeneration();
            m_HeldTexts.clear();
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Texts.m_iRef);
        iTexts = lua_gettop(L);
    }
    // By place, not by reference: a script the items call may have the list answered again.
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        Vision::Error.SystemMessage("%d: %s", static_cast<int>(i), m_Entries[i].m_sName.c_str());
        AddGameListItem(L, static_cast<int>(i), m_Entries[i], iNames, iTexts);
    }
    if (L)
        lua_settop(L, iBase);
    RunScreenChunk(m_UpdateList);
    // The service filtered this list by the text asked with: a search made meanwhile may find
    // lobbies this one left out, so it is asked for now.
    if (m_sRequestedFilter != m_sFilterText)
        RequestLobbyList();
}

void SteamLobbyBrowser::SortListed()
{
    // Sorted by keys that settle nearly every comparison in two integer compares: only texts
    // longer than 16 bytes that agree in their first 16 are compared whole.
    m_SortKeys.clear();
    const LobbySortMethod eMethod = m_eSortMethod;
    for (size_t i = 0; i < m_Listed.size(); ++i)
    {
        const Listed_s& l = m_Listed[i];
        SortKey_s key{0, 0, 0, static_cast<uint32_t>(i)};
        if (eMethod == NUM_PLAYERS)
            key.m_iHigh = static_cast<uint32_t>(l.m_iMembers) ^ 0x80000000u; // signed order
        else
        {
            // The first 16 bytes, big-endian, a short text padded with zeros: the keys order as
            // the texts do wherever they differ.
            const char* p = eMethod == GAME_NAME  ? l.m_szName
                            : eMethod == MAP_NAME ? l.m_szMapFileName
                                                  : l.m_szGameType;
            const size_t n = eMethod == GAME_NAME  ? l.m_iNameLength
                             : eMethod == MAP_NAME ? l.m_iMapLength
                                                   : l.m_iGameTypeLength;
            key.m_iLength = static_cast<uint32_t>(n);
            for (size_t b = 0; b < 8 && b < n; ++b)
                key.m_iHigh |= uint64_t{static_cast<unsigned char>(p[b])} << (56 - 8 * b);
            for (size_t b = 8; b < 16 && b < n; ++b)
                key.m_iLow |= uint64_t{static_cast<unsigned char>(p[b])} << (120 - 8 * b);
        }
        m_SortKeys.push_back(key);
    }
    if (eMethod == NUM_PLAYERS)
    {
        std::stable_sort(m_SortKeys.begin(), m_SortKeys.end(),
                         [](const SortKey_s& a, const SortKey_s& b) { return a.m_iHigh < b.m_iHigh; });
        return;
    }
    std::stable_sort(m_SortKeys.begin(), m_SortKeys.end(),
                     [this, eMethod](const SortKey_s& a, const SortKey_s& b)
                     {
                         if (a.m_iHigh != b.m_iHigh)
                             return a.m_iHigh > b.m_iHigh;
                         if (a.m_iLow != b.m_iLow)
                             return a.m_iLow > b.m_iLow;
                         // The texts agree in their first 16 bytes (a short one padded with zeros):
                         // two no longer than that are the same but for zero bytes past the end
                         // of one, and the longer is the greater.
                         if (a.m_iLength <= 16 && b.m_iLength <= 16)
                             return a.m_iLength > b.m_iLength;
                         const Listed_s& la = m_Listed[a.m_iAt];
                         const Listed_s& lb = m_Listed[b.m_iAt];
                         const char* pA = eMethod == GAME_NAME  ? la.m_szName
                                          : eMethod == MAP_NAME ? la.m_szMapFileName
                                                                : la.m_szGameType;
                         const char* pB = eMethod == GAME_NAME  ? lb.m_szName
                                          : eMethod == MAP_NAME ? lb.m_szMapFileName
                                                                : lb.m_szGameType;
                         return CompareTexts(pA, a.m_iLength, pB, b.m_iLength) > 0;
                     });
}

void SteamLobbyBrowser::RunScreenChunk(ScreenChunk_s& chunk)
{
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    lua_State* L = scripts.GetMasterState();
    if (!L)
        return;
    if (chunk.m_iRef == LUA_NOREF || chunk.m_iGeneration != scripts.GetStateGeneration())
    {
        if (VScriptResourceManager::LoadText(L, chunk.m_szCode, std::strlen(chunk.m_szCode),
                                             "=DoGlobalLuaString") != 0)
        {
            // Reported by the script host as any text that does not compile.
            lua_pop(L, 1);
            Nimbral::ScriptTools::DoGlobalLuaString(chunk.m_szCode);
            return;
        }
        chunk.m_iRef = luaL_ref(L, LUA_REGISTRYINDEX);
        chunk.m_iGeneration = scripts.GetStateGeneration();
    }
    const int iBase = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk.m_iRef);
    int iStatus;
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        iStatus = lua_pcall(L, 0, 0, 0);
    }
    if (iStatus != 0)
        Vision::Error.Warning("ScriptTools::DoGlobalLuaString : %s",
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
    lua_settop(L, iBase);
}

// Each item is its own call of the screen's function, found anew by name each time, as the
// script host calls global functions (ScriptTools::RunLuaScript with "isissiisf": integers and
// the float cross as float-precision numbers, the texts as string values, never as source).
void SteamLobbyBrowser::AddGameListItem(lua_State* L, int iPlace, const LobbyListEntry_s& e, int iNames,
                                        int iTexts)
{
    static constexpr const char* FUNCTION = "HUD.Lobby.AddGameListItem";
    if (!L)
        return;
    const int iBase = lua_gettop(L);
    if (!iNames)
    {
        Vision::Error.Warning("VScriptInstance : No room on the script stack to call '%s' in '%s'", FUNCTION,
                              "(global)");
        return;
    }
    // Raw look-ups only, as the host's: a missing table or function is skipped without a word.
    lua_pushvalue(L, iNames);
    lua_rawget(L, LUA_GLOBALSINDEX);
    for (int iPart = 1; iPart <= 2; ++iPart)
    {
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_settop(L, iBase);
            return;
        }
        lua_pushvalue(L, iNames + iPart);
        lua_rawget(L, -2);
    }
    if (lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_settop(L, iBase);
        return;
    }
    const size_t iText = size_t{e.m_iListed} * 3;
    lua_pushnumber(L, static_cast<float>(iPlace));
    PushText(L, iTexts, iText, e.m_sName);
    lua_pushnumber(L, 0.0f);
    PushText(L, iTexts, iText + 1, e.m_sMapFileName);
    PushText(L, iTexts, iText + 2, e.m_sGameType);
    lua_pushnumber(L, static_cast<float>(e.m_iMembers));
    lua_pushnumber(L, static_cast<float>(e.m_iMaxPlayers));
    lua_pushvalue(L, iNames + 3);
    lua_pushnumber(L, 0.5f);
    int iStatus;
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        iStatus = lua_pcall(L, 9, 0, 0);
    }
    if (iStatus != 0)
        Vision::Error.Warning("VScriptInstance : Error calling '%s' in '%s': %s", FUNCTION, "(global)",
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
    lua_settop(L, iBase);
}

void SteamLobbyBrowser::PushText(lua_State* L, int iTexts, size_t iPlace, const std::string& sText)
{
    if (iPlace < m_HeldTexts.size())
    {
        const HeldText_s& held = m_HeldTexts[iPlace];
        if (held.m_bHeld && held.m_sText.size() == sText.size() &&
            (sText.empty() || std::memcmp(held.m_sText.data(), sText.data(), sText.size()) == 0))
        {
            lua_rawgeti(L, iTexts, static_cast<int>(iPlace) + 1);
            return;
        }
    }
    lua_pushlstring(L, sText.data(), sText.size());
    lua_pushvalue(L, -1);
    lua_rawseti(L, iTexts, static_cast<int>(iPlace) + 1);
    if (iPlace >= m_HeldTexts.size())
        m_HeldTexts.resize(iPlace + 1);
    m_HeldTexts[iPlace].m_sText = sText;
    m_HeldTexts[iPlace].m_bHeld = true;
}

void SteamLobbyBrowser::ReleaseScreenChunk(ScreenChunk_s& chunk)
{
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    if (chunk.m_iRef != LUA_NOREF && scripts.HasMasterState() &&
        chunk.m_iGeneration == scripts.GetStateGeneration())
        luaL_unref(scripts.GetMasterState(), LUA_REGISTRYINDEX, chunk.m_iRef);
    chunk.m_iRef = LUA_NOREF;
}

void SteamLobbyBrowser::OnLobbyDataUpdate(const LobbyDataUpdate_t& update)
{
    Vision::Error.SystemMessage("Lobby data received");
    for (LobbyListEntry_s& entry : m_Entries)
        if (entry.m_iLobbyID == update.m_ulSteamIDLobby)
            FillEntry(entry, true);
}

bool SteamLobbyBrowser::CompareByPlayers(const LobbyListEntry_s& a, const LobbyListEntry_s& b)
{
    return a.m_iMembers < b.m_iMembers;
}

bool SteamLobbyBrowser::CompareByName(const LobbyListEntry_s& a, const LobbyListEntry_s& b)
{
    return a.m_sName > b.m_sName;
}

bool SteamLobbyBrowser::CompareByMap(const LobbyListEntry_s& a, const LobbyListEntry_s& b)
{
    return a.m_sMapFileName > b.m_sMapFileName;
}

bool SteamLobbyBrowser::CompareByGameType(const LobbyListEntry_s& a, const LobbyListEntry_s& b)
{
    return a.m_sGameType > b.m_sGameType;
}

bool SteamLobbyBrowser::FilterOut(const LobbyListEntry_s& entry, const std::string& sFilter)
{
    return !sFilter.empty() && entry.m_sName.find(sFilter) == std::string::npos;
}
} // namespace TorvaneBase
