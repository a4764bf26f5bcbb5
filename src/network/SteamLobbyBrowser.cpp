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
    ReleaseScreenChunk(m_Names);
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
    static const Comparator COMPARATORS[] = {&CompareByPlayers, &CompareByName, &CompareByMap,
                                             &CompareByGameType};
    if (iMethod >= 0 && iMethod <= 3)
        m_Comparator = COMPARATORS[iMethod];
    RequestLobbyList();
}

std::string SteamLobbyBrowser::GetFilename(const std::string& sPath)
{
    const size_t slash = sPath.find_last_of("/\\");
    return slash == std::string::npos ? sPath : sPath.substr(slash + 1);
}

bool SteamLobbyBrowser::FillEntry(LobbyListEntry_s& entry, bool bFullMapName) const
{
    SteamClient* pClient = m_pManager->GetClient();
    entry.m_sName = pClient->GetLobbyData(entry.m_iLobbyID, "Name");
    const bool bNamed = !entry.m_sName.empty();
    if (!bNamed)
        entry.m_sName = "Lobby " + std::to_string(static_cast<uint32_t>(entry.m_iLobbyID));
    entry.m_sGameType = pClient->GetLobbyData(entry.m_iLobbyID, "GameType");
    const std::string sMap = pClient->GetLobbyData(entry.m_iLobbyID, "MapFilename");
    entry.m_sMapFileName = bFullMapName ? sMap : GetFilename(sMap);
    entry.m_iMembers = pClient->GetNumLobbyMembers(entry.m_iLobbyID);
    const char* szMax = pClient->GetLobbyData(entry.m_iLobbyID, "MaxPlayers");
    entry.m_iMaxPlayers = *szMax ? std::atoi(szMax) : 8;
    return bNamed;
}

void SteamLobbyBrowser::OnLobbyMatchList(const LobbyMatchList_t& result, bool bIOFailure)
{
    m_Entries.clear();
    m_bRequestPending = false;
    if (bIOFailure)
        Vision::Error.Warning("Steam IO failure! No lobbies received...");
    SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr;
    if (!pClient)
        return;
    for (uint32_t i = 0; i < result.m_nLobbiesMatching; ++i)
    {
        LobbyListEntry_s entry;
        entry.m_iLobbyID = pClient->GetLobbyByIndex(static_cast<int>(i));
        if (!entry.m_iLobbyID)
            continue;
        if (!FillEntry(entry, false))
            pClient->RequestLobbyData(entry.m_iLobbyID);
        m_Entries.push_back(std::move(entry));
    }
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [this](const LobbyListEntry_s& e) { return FilterOut(e, m_sFilterText); }),
                    m_Entries.end());
    SortEntries();
    RunScreenChunk(m_ClearList);
    Vision::Error.SystemMessage("Lobbies:");
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const LobbyListEntry_s& e = m_Entries[i];
        Vision::Error.SystemMessage("%d: %s", static_cast<int>(i), e.m_sName.c_str());
        AddGameListItem(static_cast<int>(i), e);
    }
    RunScreenChunk(m_UpdateList);
    // The service filtered this list by the text asked with: a search made meanwhile may find
    // lobbies this one left out, so it is asked for now.
    if (m_sRequestedFilter != m_sFilterText)
        RequestLobbyList();
}

void SteamLobbyBrowser::SortEntries()
{
    // Sorted by place, then moved into that order once: entries with their three texts are dear
    // to move about in a merge sort.
    m_SortOrder.clear();
    for (LobbyListEntry_s& entry : m_Entries)
        m_SortOrder.push_back(&entry);
    const Comparator comparator = m_Comparator;
    std::stable_sort(m_SortOrder.begin(), m_SortOrder.end(),
                     [comparator](const LobbyListEntry_s* a, const LobbyListEntry_s* b)
                     { return comparator(*a, *b); });
    m_Sorted.clear();
    for (LobbyListEntry_s* pEntry : m_SortOrder)
        m_Sorted.push_back(std::move(*pEntry));
    m_Entries.swap(m_Sorted);
    m_Sorted.clear();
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
// the float cross as float-precision numbers, the texts as string values, never as source). The
// names on the way are kept as script strings, so a list of many lobbies does not look each name
// up again in the interpreter's string table for every item.
void SteamLobbyBrowser::AddGameListItem(int iPlace, const LobbyListEntry_s& e)
{
    static constexpr const char* FUNCTION = "HUD.Lobby.AddGameListItem";
    static constexpr const char* const NAMES[] = {"HUD", "Lobby", "AddGameListItem", "UK"};
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    lua_State* L = scripts.GetMasterState();
    if (!L)
        return;
    const int iBase = lua_gettop(L);
    if (!lua_checkstack(L, 16))
    {
        Vision::Error.Warning("VScriptInstance : No room on the script stack to call '%s' in '%s'", FUNCTION,
                              "(global)");
        return;
    }
    if (m_Names.m_iRef == LUA_NOREF || m_Names.m_iGeneration != scripts.GetStateGeneration())
    {
        lua_createtable(L, static_cast<int>(std::size(NAMES)), 0);
        for (size_t i = 0; i < std::size(NAMES); ++i)
        {
            lua_pushstring(L, NAMES[i]);
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
        m_Names.m_iRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_Names.m_iGeneration = scripts.GetStateGeneration();
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Names.m_iRef);
    const int iNames = lua_gettop(L);
    // Raw look-ups only, as the host's: a missing table or function is skipped without a word.
    lua_rawgeti(L, iNames, 1);
    lua_rawget(L, LUA_GLOBALSINDEX);
    for (int iPart = 2; iPart <= 3; ++iPart)
    {
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_settop(L, iBase);
            return;
        }
        lua_rawgeti(L, iNames, iPart);
        lua_rawget(L, -2);
    }
    if (lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_settop(L, iBase);
        return;
    }
    lua_pushnumber(L, static_cast<float>(iPlace));
    lua_pushstring(L, e.m_sName.c_str());
    lua_pushnumber(L, 0.0f);
    lua_pushstring(L, e.m_sMapFileName.c_str());
    lua_pushstring(L, e.m_sGameType.c_str());
    lua_pushnumber(L, static_cast<float>(e.m_iMembers));
    lua_pushnumber(L, static_cast<float>(e.m_iMaxPlayers));
    lua_rawgeti(L, iNames, 4);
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
