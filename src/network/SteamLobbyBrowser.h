#pragma once
// The list of open lobbies for the multiplayer screen: asks the service for the lobby list,
// reads each lobby's published data, keeps those whose name contains the search text (case
// counts), sorts them by one of four orders and hands the list to the interface scripts. One
// request is under way at a time; requests made meanwhile only change the filter or the order,
// which the next list received uses. The sort is stable: lobbies that compare equal keep the
// order the service listed them in. The service itself filters by the search text (lobbies whose
// name holds it), so a crowd of other lobbies cannot push the one looked for out of the list; a
// request unanswered for LIST_WAIT_SECONDS is given up, and the next one goes out.

#include "steam/SteamCallbacks.h"
#include "vision/VisTypedEngineObject.h"

struct lua_State;

#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class SteamManager;

class SteamLobbyBrowser : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(SteamLobbyBrowser)

public:
    enum LobbySortMethod
    {
        NUM_PLAYERS = 0,
        GAME_NAME = 1,
        MAP_NAME = 2,
        GAME_TYPE = 3,
    };

    struct LobbyListEntry_s
    {
        uint64_t m_iLobbyID = 0;
        std::string m_sName;
        std::string m_sGameType;
        std::string m_sMapFileName;
        int32_t m_iMembers = 0;
        int32_t m_iMaxPlayers = 8;
        uint32_t m_iListed = 0; // its place in the list the service gave
    };

    SteamLobbyBrowser() = default; // created by class name: attached to nothing
    // Registers for lobby data updates and asks for the list at once.
    explicit SteamLobbyBrowser(SteamManager* pManager);
    ~SteamLobbyBrowser() override;

    static constexpr double LIST_WAIT_SECONDS = 5.0;

    void RequestLobbyList();
    // The script's SearchText: the filter, then a request.
    void SearchText(const std::string& sText);
    // 0..3 pick the order; any other value keeps it. Then a request.
    void SetSortMethod(int iMethod);

    void OnLobbyMatchList(const LobbyMatchList_t& result, bool bIOFailure);
    void OnLobbyDataUpdate(const LobbyDataUpdate_t& update);

    static bool CompareByPlayers(const LobbyListEntry_s& a, const LobbyListEntry_s& b);
    static bool CompareByName(const LobbyListEntry_s& a, const LobbyListEntry_s& b);
    static bool CompareByMap(const LobbyListEntry_s& a, const LobbyListEntry_s& b);
    static bool CompareByGameType(const LobbyListEntry_s& a, const LobbyListEntry_s& b);
    static bool FilterOut(const LobbyListEntry_s& entry, const std::string& sFilter);
    // The part of a path after its last separator ("/" or "\").
    static std::string GetFilename(const std::string& sPath);

    // A request is under way and has not waited past LIST_WAIT_SECONDS.
    bool IsRequestPending() const;
    const std::vector<LobbyListEntry_s>& GetEntries() const { return m_Entries; }
    const std::string& GetFilterText() const { return m_sFilterText; }

private:
    // A fixed line of the lobby screen's script, compiled once for the script state it runs on
    // (the screen is redrawn on every list received), or the table of texts the list items are
    // passed with.
    struct ScreenChunk_s
    {
        const char* m_szCode;
        int m_iRef = -2; // LUA_NOREF
        uint32_t m_iGeneration = 0;
    };
    // A text of the list as a script string: what the table of texts holds at one place.
    struct HeldText_s
    {
        std::string m_sText;
        bool m_bHeld = false;
    };
    static void RunScreenChunk(ScreenChunk_s& chunk);
    static void ReleaseScreenChunk(ScreenChunk_s& chunk);

    // One listed lobby as the service's data gives it, before it is kept: its texts point into
    // the client's copy of the lobby, which nothing changes until the list is shown.
    struct Listed_s
    {
        uint64_t m_iLobbyID;
        const char* m_szName;
        const char* m_szGameType;
        const char* m_szMapFileName;
        uint32_t m_iNameLength, m_iGameTypeLength, m_iMapLength;
        int32_t m_iMembers, m_iMaxPlayers;
        uint32_t m_iListed;
    };
    // Puts m_SortKeys in the display order of m_Listed (stable).
    void SortListed();
    // iNames: the stack place of the four names the call is made by and with; iTexts: the table
    // of texts.
    void AddGameListItem(lua_State* L, int iPlace, const LobbyListEntry_s& entry, int iNames, int iTexts);
    void PushText(lua_State* L, int iTexts, size_t iPlace, const std::string& sText);
    // False when the lobby has published no name.
    bool FillEntry(LobbyListEntry_s& entry, bool bFullMapName) const;

    SteamManager* m_pManager = nullptr;
    bool m_bRequestPending = false;
    double m_dRequestAt = 0.0; // engine time the pending request went out
    CCallResult<LobbyMatchList_t> m_ListResult;
    CCallback<LobbyDataUpdate_t> m_DataUpdate;
    std::vector<LobbyListEntry_s> m_Entries;
    std::string m_sFilterText;
    std::string m_sRequestedFilter; // the filter the pending (or last) request went out with
    LobbySortMethod m_eSortMethod = NUM_PLAYERS;
    // Kept for their storage: the list is read and sorted on every refresh.
    struct SortKey_s
    {
        uint64_t m_iHigh, m_iLow; // the first 16 bytes of the text sorted by, or the member count
        uint32_t m_iLength;       // of the text sorted by
        uint32_t m_iAt;           // its place in m_Listed
    };
    std::vector<Listed_s> m_Listed;
    std::vector<std::string> m_DefaultNames; // the names made for lobbies that published none
    std::vector<SortKey_s> m_SortKeys;
    ScreenChunk_s m_ClearList{"HUD.Lobby.ClearGameList()"};
    ScreenChunk_s m_UpdateList{"HUD.Lobby.UpdateGameList()"};
    // The texts the list items were last passed, as script strings, three places per lobby in
    // the order the service lists them: the same lobbies come back on every refresh, and a text
    // already held is passed as it is, not looked up again in the interpreter's string table.
    ScreenChunk_s m_Texts{nullptr};
    std::vector<HeldText_s> m_HeldTexts;
};
} // namespace TorvaneBase
