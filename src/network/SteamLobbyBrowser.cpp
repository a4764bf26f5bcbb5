#include "network/SteamLobbyBrowser.h"

#include "framework/LibraryStartup.h"
#include "network/SteamManager.h"
#include "nimbral/ScriptTools.h"
#include "steam/SteamClient.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <charconv>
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
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

const char* AfterLastSeparator(const char* szPath, size_t iLength)
{
    for (size_t i = iLength; i > 0; --i)
        if (IsSeparator(szPath[i - 1]))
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

std::vector<SteamLobbyBrowser::LobbyListEntry_s> SteamLobbyBrowser::GetEntries() const
{
    std::vector<LobbyListEntry_s> entries;
    entries.reserve(m_Shown.size());
    for (uint32_t iPlace : m_Shown)
        entries.push_back(m_Listed[iPlace].m_Entry);
    return entries;
}

inline bool SteamLobbyBrowser::EndsInFilePart(const Listed_s& listed, const char* szMap, size_t iMap)
{
    // The file part held has no separator: when the text ends in it just after one, that is the
    // text's last separator, and the file part is the same.
    const std::string& sHeld = listed.m_Entry.m_sMapFileName;
    const size_t iHeld = sHeld.size();
    return !listed.m_bWholeMap && iHeld < iMap && IsSeparator(szMap[iMap - iHeld - 1]) &&
           std::memcmp(szMap + iMap - iHeld, sHeld.data(), iHeld) == 0;
}

// Inline: three texts of every listed lobby on every refresh, nearly always unchanged.
inline void SteamLobbyBrowser::KeepText(Listed_s& listed, Text_e eText, std::string& sText, const char* pRead,
                                        size_t iLength)
{
    if (sText.size() != iLength || (iLength != 0 && std::memcmp(sText.data(), pRead, iLength) != 0))
        WriteText(listed, eText, sText, pRead, iLength);
}

void SteamLobbyBrowser::WriteText(Listed_s& listed, Text_e eText, std::string& sText, const char* pRead,
                                  size_t iLength)
{
    sText.assign(pRead, iLength);
    listed.m_Keys[eText] = MakeKey(sText);
    listed.m_iHeld &= static_cast<uint8_t>(~(1u << eText));
}

SteamLobbyBrowser::TextKey_s SteamLobbyBrowser::MakeKey(const std::string& sText)
{
    TextKey_s key;
    const char* p = sText.data();
    const size_t n = sText.size();
    key.m_iLength = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    for (size_t b = 0; b < 8 && b < n; ++b)
        key.m_iHigh |= uint64_t{static_cast<unsigned char>(p[b])} << (56 - 8 * b);
    for (size_t b = 8; b < 16 && b < n; ++b)
        key.m_iLow |= uint64_t{static_cast<unsigned char>(p[b])} << (120 - 8 * b);
    return key;
}

void SteamLobbyBrowser::MakeKeys(Listed_s& listed)
{
    listed.m_Keys[TEXT_NAME] = MakeKey(listed.m_Entry.m_sName);
    listed.m_Keys[TEXT_MAP] = MakeKey(listed.m_Entry.m_sMapFileName);
    listed.m_Keys[TEXT_TYPE] = MakeKey(listed.m_Entry.m_sGameType);
}

void SteamLobbyBrowser::OnLobbyMatchList(const LobbyMatchList_t& result, bool bIOFailure)
{
    m_bRequestPending = false;
    if (bIOFailure)
        Vision::Error.Warning("Steam IO failure! No lobbies received...");
    SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr;
    m_Shown.clear();
    if (!pClient)
    {
        m_Listed.clear();
        return;
    }
    if (++m_iListNumber == 0)
    {
        // Numbers came round: none left from long ago may pass for this list's.
        for (Listed_s& l : m_Listed)
            l.m_iShownIn = 0;
        m_iListNumber = 1;
    }
    // Each lobby read into the entry its place kept from the last list, filtered as it is read.
    size_t iListed = 0;
    for (uint32_t i = 0; i < result.m_nLobbiesMatching; ++i)
    {
        const CSteamID id = pClient->GetLobbyByIndex(static_cast<int>(i));
        if (!id)
            continue;
        if (iListed == m_Listed.size())
            m_Listed.emplace_back();
        Listed_s& l = m_Listed[iListed];
        LobbyListEntry_s& e = l.m_Entry;
        e.m_iLobbyID = id;
        const char* szName = pClient->GetLobbyData(id, "Name");
        size_t iName = std::strlen(szName);
        char szUnnamed[24];
        if (iName == 0)
        {
            static constexpr char PREFIX[] = "Lobby ";
            std::memcpy(szUnnamed, PREFIX, sizeof(PREFIX) - 1);
            const auto end = std::to_chars(szUnnamed + sizeof(PREFIX) - 1, szUnnamed + sizeof(szUnnamed),
                                           static_cast<uint32_t>(id))
                                 .ptr;
            szName = szUnnamed;
            iName = static_cast<size_t>(end - szUnnamed);
            pClient->RequestLobbyData(id);
        }
        KeepText(l, TEXT_NAME, e.m_sName, szName, iName);
        const char* szType = pClient->GetLobbyData(id, "GameType");
        KeepText(l, TEXT_TYPE, e.m_sGameType, szType, std::strlen(szType));
        const char* szMap = pClient->GetLobbyData(id, "MapFilename");
        const size_t iMap = std::strlen(szMap);
        if (!EndsInFilePart(l, szMap, iMap))
        {
            const char* szFile = AfterLastSeparator(szMap, iMap);
            KeepText(l, TEXT_MAP, e.m_sMapFileName, szFile, static_cast<size_t>(szMap + iMap - szFile));
            l.m_bWholeMap = false;
        }
        e.m_iMembers = pClient->GetNumLobbyMembers(id);
        const char* szMax = pClient->GetLobbyData(id, "MaxPlayers");
        e.m_iMaxPlayers = *szMax ? std::atoi(szMax) : 8;
        if (m_sFilterText.empty() || e.m_sName.find(m_sFilterText) != std::string::npos)
        {
            m_Shown.push_back(static_cast<uint32_t>(iListed));
            l.m_iShownIn = m_iListNumber;
        }
        ++iListed;
    }
    m_Listed.resize(iListed);
    SortShown();
    RunScreenChunk(m_ClearList);
    Vision::Error.SystemMessage("Lobbies:");
    ShowItems();
    RunScreenChunk(m_UpdateList);
    // The service filtered this list by the text asked with: a search made meanwhile may find
    // lobbies this one left out, so it is asked for now.
    if (m_sRequestedFilter != m_sFilterText)
        RequestLobbyList();
}

int SteamLobbyBrowser::CompareTextsAt(uint32_t a, uint32_t b) const
{
    const Text_e eText = m_eSortMethod == GAME_NAME  ? TEXT_NAME
                         : m_eSortMethod == MAP_NAME ? TEXT_MAP
                                                     : TEXT_TYPE;
    const TextKey_s& kA = m_Listed[a].m_Keys[eText];
    const TextKey_s& kB = m_Listed[b].m_Keys[eText];
    if (kA.m_iHigh != kB.m_iHigh)
        return kA.m_iHigh > kB.m_iHigh ? 1 : -1;
    if (kA.m_iLow != kB.m_iLow)
        return kA.m_iLow > kB.m_iLow ? 1 : -1;
    // The texts agree in their first 16 bytes (a short one padded with zeros): two no longer than
    // that are the same but for zero bytes past the end of one, and the longer is the greater.
    if (kA.m_iLength <= 16 && kB.m_iLength <= 16)
        return kA.m_iLength == kB.m_iLength ? 0 : kA.m_iLength > kB.m_iLength ? 1 : -1;
    const LobbyListEntry_s& eA = m_Listed[a].m_Entry;
    const LobbyListEntry_s& eB = m_Listed[b].m_Entry;
    const std::string& sA = eText == TEXT_NAME  ? eA.m_sName
                            : eText == TEXT_MAP ? eA.m_sMapFileName
                                                : eA.m_sGameType;
    const std::string& sB = eText == TEXT_NAME  ? eB.m_sName
                            : eText == TEXT_MAP ? eB.m_sMapFileName
                                                : eB.m_sGameType;
    const int iOrder = CompareTexts(sA.data(), sA.size(), sB.data(), sB.size());
    return iOrder == 0 ? 0 : iOrder > 0 ? 1 : -1;
}

bool SteamLobbyBrowser::TakeLastOrder()
{
    // The stable sort's order is the one where each lobby goes before the next, or compares
    // equal to it and was listed before it: a strict order, so a list of the lobbies shown now
    // that holds it pair by pair, as many as they are, is that order.
    const std::vector<uint32_t>& order = m_LastOrder[m_eSortMethod];
    if (order.size() != m_Shown.size())
        return false;
    for (size_t i = 0; i < order.size(); ++i)
    {
        const uint32_t iAt = order[i];
        if (iAt >= m_Listed.size() || m_Listed[iAt].m_iShownIn != m_iListNumber)
            return false;
        if (i == 0)
            continue;
        const uint32_t iBefore = order[i - 1];
        int iOrder; // > 0: the one before goes first
        if (m_eSortMethod == NUM_PLAYERS)
        {
            const int32_t iA = m_Listed[iBefore].m_Entry.m_iMembers, iB = m_Listed[iAt].m_Entry.m_iMembers;
            iOrder = iA < iB ? 1 : iA == iB ? 0 : -1;
        }
        else
            iOrder = CompareTextsAt(iBefore, iAt);
        if (iOrder < 0 || (iOrder == 0 && iBefore >= iAt))
            return false;
    }
    m_Shown = order;
    return true;
}

void SteamLobbyBrowser::SortShown()
{
    if (TakeLastOrder())
        return;
    // Sorted by keys that settle nearly every comparison in two integer compares: only texts
    // longer than 16 bytes that agree in their first 16 are compared whole.
    m_SortKeys.clear();
    const LobbySortMethod eMethod = m_eSortMethod;
    const Text_e eText = eMethod == GAME_NAME ? TEXT_NAME : eMethod == MAP_NAME ? TEXT_MAP : TEXT_TYPE;
    for (uint32_t iPlace : m_Shown)
    {
        const Listed_s& l = m_Listed[iPlace];
        SortKey_s key{0, 0, 0, iPlace};
        if (eMethod == NUM_PLAYERS)
            key.m_iHigh = static_cast<uint32_t>(l.m_Entry.m_iMembers) ^ 0x80000000u; // signed order
        else
        {
            const TextKey_s& text = l.m_Keys[eText];
            key.m_iHigh = text.m_iHigh;
            key.m_iLow = text.m_iLow;
            key.m_iLength = text.m_iLength;
        }
        m_SortKeys.push_back(key);
    }
    if (eMethod == NUM_PLAYERS)
        std::stable_sort(m_SortKeys.begin(), m_SortKeys.end(),
                         [](const SortKey_s& a, const SortKey_s& b) { return a.m_iHigh < b.m_iHigh; });
    else
        std::stable_sort(m_SortKeys.begin(), m_SortKeys.end(),
                         [this](const SortKey_s& a, const SortKey_s& b)
                         {
                             if (a.m_iHigh != b.m_iHigh)
                                 return a.m_iHigh > b.m_iHigh;
                             if (a.m_iLow != b.m_iLow)
                                 return a.m_iLow > b.m_iLow;
                             if (a.m_iLength <= 16 && b.m_iLength <= 16)
                                 return a.m_iLength > b.m_iLength;
                             return CompareTextsAt(a.m_iAt, b.m_iAt) > 0;
                         });
    for (size_t i = 0; i < m_SortKeys.size(); ++i)
        m_Shown[i] = m_SortKeys[i].m_iAt;
    m_LastOrder[eMethod] = m_Shown;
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

namespace
{
constexpr const char* ITEM_FUNCTION = "HUD.Lobby.AddGameListItem";
// The names the screen's function is found by, and the text it is given with each item.
constexpr const char* const ITEM_NAMES[] = {"HUD", "Lobby", "AddGameListItem", "UK"};
// Stack room an item takes: the function found by its three names, and its nine arguments.
constexpr int ITEM_ROOM = 16;

// What one protected run of the list items works with.
struct ShowRun_s
{
    SteamLobbyBrowser* m_pBrowser;
    VScriptResourceManager::ScopedGuardedCall* m_pGuard;
};
} // namespace

void SteamLobbyBrowser::LogItem(size_t iItem) const
{
    // One line per lobby of every list: not even written when nobody reads the log.
    if (Vision::Error.IsRead())
        Vision::Error.SystemMessage("%d: %s", static_cast<int>(iItem), GetEntry(iItem).m_sName.c_str());
}

void SteamLobbyBrowser::ShowItems()
{
    m_iNextItem = 0;
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    lua_State* L = m_Shown.empty() ? nullptr : scripts.GetMasterState();
    if (!L)
    {
        for (; m_iNextItem < m_Shown.size(); ++m_iNextItem)
            LogItem(m_iNextItem);
        return;
    }
    if (m_Texts.m_iRef == LUA_NOREF || m_Texts.m_iGeneration != scripts.GetStateGeneration())
    {
        lua_newtable(L);
        m_Texts.m_iRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_Texts.m_iGeneration = scripts.GetStateGeneration();
        for (Listed_s& l : m_Listed)
            l.m_iHeld = 0;
    }
    // Each item is its own call of the screen's function, as the script host calls a global
    // function by name (ScriptTools::RunLuaScript with "isissiisf"), with the budget a call of
    // its own would have; they are made in turn inside one protected call, which a failed item
    // ends: it is reported as the host reports a failed call, and the items after it go on in
    // the next.
    const int iBase = lua_gettop(L);
    while (m_iNextItem < m_Shown.size())
    {
        const size_t iTried = m_iNextItem;
        int iStatus;
        {
            VScriptResourceManager::ScopedGuardedCall guard;
            ShowRun_s run{this, &guard};
            iStatus = lua_cpcall(L, &ShowItemsProtected, &run);
        }
        if (iStatus == 0)
            continue;
        if (m_iNextItem == iTried)
        {
            // It failed before the item's turn came (the room to run it could not be had): that
            // is the item's failure.
            LogItem(m_iNextItem++);
        }
        Vision::Error.Warning("VScriptInstance : Error calling '%s' in '%s': %s", ITEM_FUNCTION, "(global)",
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
        lua_settop(L, iBase);
    }
}

// Raw look-ups only, as the host's: a missing table or function is skipped without a word. The
// list is read by place after every call, never held by reference across one: a script the items
// call may have the list answered again (and shown whole), which ends this run.
int SteamLobbyBrowser::ShowItemsProtected(lua_State* L)
{
    const ShowRun_s& run = *static_cast<const ShowRun_s*>(lua_touserdata(L, 1));
    SteamLobbyBrowser& self = *run.m_pBrowser;
    int iNames = 0, iTexts = 0;
    while (self.m_iNextItem < self.m_Shown.size())
    {
        const size_t iItem = self.m_iNextItem++;
        self.LogItem(iItem);
        if (!iNames)
        {
            if (!lua_checkstack(L, static_cast<int>(std::size(ITEM_NAMES)) + 1 + ITEM_ROOM))
            {
                Vision::Error.Warning("VScriptInstance : No room on the script stack to call '%s' in '%s'",
                                      ITEM_FUNCTION, "(global)");
                continue;
            }
            iNames = lua_gettop(L) + 1;
            for (const char* szName : ITEM_NAMES)
                lua_pushstring(L, szName);
            lua_rawgeti(L, LUA_REGISTRYINDEX, self.m_Texts.m_iRef);
            iTexts = lua_gettop(L);
        }
        lua_pushvalue(L, iNames);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_settop(L, iTexts);
            continue;
        }
        lua_pushvalue(L, iNames + 1);
        lua_rawget(L, -2);
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_settop(L, iTexts);
            continue;
        }
        lua_pushvalue(L, iNames + 2);
        lua_rawget(L, -2);
        if (lua_type(L, -1) != LUA_TFUNCTION)
        {
            lua_settop(L, iTexts);
            continue;
        }
        // Integers and the float cross as float-precision numbers, the texts as string values,
        // never as source.
        const uint32_t iPlace = self.m_Shown[iItem];
        lua_pushnumber(L, static_cast<float>(iItem));
        self.PushText(L, iTexts, iPlace, TEXT_NAME);
        lua_pushnumber(L, 0.0f);
        self.PushText(L, iTexts, iPlace, TEXT_MAP);
        self.PushText(L, iTexts, iPlace, TEXT_TYPE);
        const LobbyListEntry_s& e = self.m_Listed[iPlace].m_Entry;
        lua_pushnumber(L, static_cast<float>(e.m_iMembers));
        lua_pushnumber(L, static_cast<float>(e.m_iMaxPlayers));
        lua_pushvalue(L, iNames + 3);
        lua_pushnumber(L, 0.5f);
        run.m_pGuard->StartNextCall();
        lua_call(L, 9, 0);
        lua_settop(L, iTexts);
    }
    return 0;
}

void SteamLobbyBrowser::PushText(lua_State* L, int iTexts, uint32_t iPlace, Text_e eText)
{
    const int iAt = static_cast<int>(iPlace * TEXT_COUNT + eText + 1);
    const uint8_t iBit = static_cast<uint8_t>(1u << eText);
    if (m_Listed[iPlace].m_iHeld & iBit)
    {
        lua_rawgeti(L, iTexts, iAt);
        return;
    }
    const LobbyListEntry_s& e = m_Listed[iPlace].m_Entry;
    const std::string& sText = eText == TEXT_NAME  ? e.m_sName
                               : eText == TEXT_MAP ? e.m_sMapFileName
                                                   : e.m_sGameType;
    lua_pushlstring(L, sText.data(), sText.size());
    lua_pushvalue(L, -1);
    lua_rawseti(L, iTexts, iAt);
    m_Listed[iPlace].m_iHeld |= iBit;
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
    for (uint32_t iPlace : m_Shown)
    {
        Listed_s& l = m_Listed[iPlace];
        if (l.m_Entry.m_iLobbyID != update.m_ulSteamIDLobby)
            continue;
        FillEntry(l.m_Entry, true);
        MakeKeys(l);
        l.m_iHeld = 0;
        l.m_bWholeMap = true;
    }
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
