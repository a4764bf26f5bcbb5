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
    // The entries of the last list received, filtered, in display order: entry n is the lobby
    // the screen showed at place n.
    size_t GetEntryCount() const { return m_Shown.size(); }
    const LobbyListEntry_s& GetEntry(size_t iEntry) const { return m_Listed[m_Shown[iEntry]].m_Entry; }
    std::vector<LobbyListEntry_s> GetEntries() const;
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
    static void RunScreenChunk(ScreenChunk_s& chunk);
    static void ReleaseScreenChunk(ScreenChunk_s& chunk);

    // The texts of an entry, as they are counted in Listed_s::m_iHeld and the table of texts.
    enum Text_e
    {
        TEXT_NAME = 0,
        TEXT_MAP = 1,
        TEXT_TYPE = 2,
        TEXT_COUNT = 3,
    };
    // One lobby of the last list received, at its place in the order the service listed it.
    // The same lobbies come back on every refresh, mostly unchanged: each place keeps its entry
    // from list to list (the texts read are compared with it, and only a changed one written),
    // and the script strings the screen was last given its texts as.
    // The first 16 bytes of a text, big-endian, a short text padded with zeros, and its length:
    // keys order as their texts do wherever they differ in those bytes.
    struct TextKey_s
    {
        uint64_t m_iHigh = 0, m_iLow = 0;
        uint32_t m_iLength = 0;
    };
    struct Listed_s
    {
        LobbyListEntry_s m_Entry;
        // The sort key of each text of the entry, made when the text is written.
        TextKey_s m_Keys[3];
        // Bit k: the table of texts holds text k of the entry, as it is now, at place
        // TEXT_COUNT * (place in the list) + k + 1.
        uint8_t m_iHeld = 0;
        // The number of the list that last showed this place (m_iListNumber).
        uint32_t m_iShownIn = 0;
        // The entry's map text is the whole value of the lobby's data, as a data update reads it,
        // not its file part.
        bool m_bWholeMap = false;
    };
    static TextKey_s MakeKey(const std::string& sText);
    // The lobby's map text (of that length) has the file part the entry holds, as far as a look at
    // its end shows; false may still mean the same file part.
    static bool EndsInFilePart(const Listed_s& listed, const char* szMap, size_t iMap);
    // Writes the entry's texts' keys.
    static void MakeKeys(Listed_s& listed);
    // Writes a text read into the entry when it differs, which the script string held for it
    // then no longer is.
    static void KeepText(Listed_s& listed, Text_e eText, std::string& sText, const char* pRead,
                         size_t iLength);
    static void WriteText(Listed_s& listed, Text_e eText, std::string& sText, const char* pRead,
                          size_t iLength);
    // Puts m_Shown in display order (stable).
    void SortShown();
    // The order this sort method put the list in last is the display order of m_Shown now
    // (in which case m_Shown takes it).
    bool TakeLastOrder();
    // -1, 0 or 1 as the text of the entry at place a is below, equal to or above that at b, for a
    // sort method by a text.
    int CompareTextsAt(uint32_t a, uint32_t b) const;
    // Gives the screen the shown lobbies from m_iNextItem on, one call of its function each, in
    // one protected call (a lua_CFunction; its argument a ShowRun_s). A failed call ends it,
    // and the next one goes on after the failed item.
    void ShowItems();
    static int ShowItemsProtected(lua_State* L);
    // The system message that goes before the screen is given the item.
    void LogItem(size_t iItem) const;
    // iTexts: the stack place of the table of texts.
    void PushText(lua_State* L, int iTexts, uint32_t iPlace, Text_e eText);
    // False when the lobby has published no name.
    bool FillEntry(LobbyListEntry_s& entry, bool bFullMapName) const;

    SteamManager* m_pManager = nullptr;
    bool m_bRequestPending = false;
    double m_dRequestAt = 0.0; // engine time the pending request went out
    CCallResult<LobbyMatchList_t> m_ListResult;
    CCallback<LobbyDataUpdate_t> m_DataUpdate;
    // The entries are m_Listed[m_Shown[0]], m_Listed[m_Shown[1]], ...: the last list received
    // in the service's order, and the places of those kept by the filter in display order.
    std::vector<Listed_s> m_Listed;
    std::vector<uint32_t> m_Shown;
    size_t m_iNextItem = 0; // the next shown lobby the screen is given
    std::string m_sFilterText;
    std::string m_sRequestedFilter; // the filter the pending (or last) request went out with
    LobbySortMethod m_eSortMethod = NUM_PLAYERS;
    // Kept for its storage: the list is sorted on every refresh.
    struct SortKey_s
    {
        uint64_t m_iHigh, m_iLow; // the first 16 bytes of the text sorted by, or the member count
        uint32_t m_iLength;       // of the text sorted by
        uint32_t m_iAt;           // its place in m_Listed
    };
    std::vector<SortKey_s> m_SortKeys;
    // Each sort method's last display order. Lists come back mostly unchanged, sorted again by
    // the same few methods: one pass tells whether the order of last time still holds.
    std::vector<uint32_t> m_LastOrder[GAME_TYPE + 1];
    uint32_t m_iListNumber = 0; // of the lists received
    ScreenChunk_s m_ClearList{"HUD.Lobby.ClearGameList()"};
    ScreenChunk_s m_UpdateList{"HUD.Lobby.UpdateGameList()"};
    // The texts the list items were last passed, as script strings, TEXT_COUNT places per lobby
    // in the order the service lists them: a text already held is passed as it is, not looked
    // up again in the interpreter's string table.
    ScreenChunk_s m_Texts{nullptr};
};
} // namespace TorvaneBase
