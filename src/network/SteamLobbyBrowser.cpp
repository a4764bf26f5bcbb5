#include "network/SteamLobbyBrowser.h"

#include "framework/LibraryStartup.h"
#include "network/SteamManager.h"
#include "nimbral/ScriptTools.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cstdlib>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(SteamLobbyBrowser, VisTypedEngineObject_cl, &g_TorvaneModule)

SteamLobbyBrowser::SteamLobbyBrowser(SteamManager* pManager) : m_pManager(pManager)
{
    if (SteamClient* pClient = m_pManager ? m_pManager->GetClient() : nullptr)
        m_DataUpdate.Register(pClient, [this](LobbyDataUpdate_t* p) { OnLobbyDataUpdate(*p); });
    RequestLobbyList();
}

SteamLobbyBrowser::~SteamLobbyBrowser() = default; // the registrations end with their members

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

void SteamLobbyBrowser::FillEntry(LobbyListEntry_s& entry, bool bFullMapName) const
{
    SteamClient* pClient = m_pManager->GetClient();
    entry.m_sName = pClient->GetLobbyData(entry.m_iLobbyID, "Name");
    if (entry.m_sName.empty())
        entry.m_sName = "Lobby " + std::to_string(static_cast<uint32_t>(entry.m_iLobbyID));
    entry.m_sGameType = pClient->GetLobbyData(entry.m_iLobbyID, "GameType");
    const std::string sMap = pClient->GetLobbyData(entry.m_iLobbyID, "MapFilename");
    entry.m_sMapFileName = bFullMapName ? sMap : GetFilename(sMap);
    entry.m_iMembers = pClient->GetNumLobbyMembers(entry.m_iLobbyID);
    const char* szMax = pClient->GetLobbyData(entry.m_iLobbyID, "MaxPlayers");
    entry.m_iMaxPlayers = *szMax ? std::atoi(szMax) : 8;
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
        FillEntry(entry, false);
        if (!*pClient->GetLobbyData(entry.m_iLobbyID, "Name"))
            pClient->RequestLobbyData(entry.m_iLobbyID);
        m_Entries.push_back(entry);
    }
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [this](const LobbyListEntry_s& e) { return FilterOut(e, m_sFilterText); }),
                    m_Entries.end());
    std::stable_sort(m_Entries.begin(), m_Entries.end(), m_Comparator);
    Nimbral::ScriptTools::DoGlobalLuaString("HUD.Lobby.ClearGameList()");
    Vision::Error.SystemMessage("Lobbies:");
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const LobbyListEntry_s& e = m_Entries[i];
        Vision::Error.SystemMessage("%d: %s", static_cast<int>(i), e.m_sName.c_str());
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.AddGameListItem", false, "isissiisf",
                                           static_cast<int>(i), e.m_sName, 0, e.m_sMapFileName, e.m_sGameType,
                                           e.m_iMembers, e.m_iMaxPlayers, "UK", 0.5f);
    }
    Nimbral::ScriptTools::DoGlobalLuaString("HUD.Lobby.UpdateGameList()");
    // The service filtered this list by the text asked with: a search made meanwhile may find
    // lobbies this one left out, so it is asked for now.
    if (m_sRequestedFilter != m_sFilterText)
        RequestLobbyList();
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
