// The lobby browser: the list as the service gives it, filtered and sorted (stably), one
// request at a time.

#include "LobbyFixture.h"

#include "vision/VScriptResourceManager.h"
#include "vision/VisionEngine.h"

#include <lua.hpp>

#include <algorithm>

using namespace TorvaneBase;

namespace
{
struct Listed
{
    const char* m_szName; // null: no name published
    int m_iMembers;
    const char* m_szMap;
    const char* m_szGameType;
};

class LobbyBrowserTest : public LobbyFixture
{
protected:
    // Lobbies made straight on the service, in this order, with extra members joining.
    void MakeLobbies(const std::vector<Listed>& lobbies)
    {
        for (const Listed& l : lobbies)
        {
            const RawLobby_s made = MakeListedLobby(l.m_szName, l.m_szMap, l.m_szGameType, l.m_iMembers);
            ASSERT_NE(made.m_ID, 0u);
            m_Lobbies.push_back(made.m_ID);
            m_Hosts.push_back(made.m_pHost);
        }
        m_Net.Settle();
    }
    // The places in m_Lobbies of the lobbies shown, in display order.
    std::vector<size_t> Shown(SteamLobbyBrowser& browser)
    {
        std::vector<size_t> shown;
        for (const auto& e : browser.GetEntries())
            shown.push_back(static_cast<size_t>(std::find(m_Lobbies.begin(), m_Lobbies.end(), e.m_iLobbyID) -
                                                m_Lobbies.begin()));
        return shown;
    }
    std::vector<std::string> Names(SteamLobbyBrowser& browser)
    {
        std::vector<std::string> names;
        for (const auto& e : browser.GetEntries())
            names.push_back(e.m_sName);
        return names;
    }
    std::vector<CSteamID> m_Lobbies;
    std::vector<SteamClient*> m_Hosts; // of m_Lobbies
};

TEST_F(LobbyBrowserTest, FourSortOrdersStableForEqualKeys)
{
    MakeLobbies({{"Alpha", 3, "maps\\b.trmap", "CTF"},
                 {"beta", 1, "a.trmap", "Deathmatch"},
                 {"Gamma", 2, "c.trmap", "KotH"},
                 {"Delta", 1, "a.trmap", "CTF"}});
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const struct
    {
        int m_iMethod;
        std::vector<std::string> m_Expected;
    } CASES[] = {
        {SteamLobbyBrowser::NUM_PLAYERS, {"beta", "Delta", "Gamma", "Alpha"}}, // 1, 1 (service order), 2, 3
        {SteamLobbyBrowser::GAME_NAME,
         {"beta", "Gamma", "Delta", "Alpha"}},                              // lower case sorts above capitals
        {SteamLobbyBrowser::MAP_NAME, {"Gamma", "Alpha", "beta", "Delta"}}, // c, b, a, a (file-name part)
        {SteamLobbyBrowser::GAME_TYPE, {"Gamma", "beta", "Alpha", "Delta"}}, // KotH, Deathmatch, CTF, CTF
        {7, {"Gamma", "beta", "Alpha", "Delta"}},                            // unknown: the order stays
    };
    Run();
    EXPECT_EQ(Names(browser), CASES[0].m_Expected); // a new browser sorts by players
    for (const auto& c : CASES)
    {
        browser.SetSortMethod(c.m_iMethod);
        Run();
        EXPECT_EQ(Names(browser), c.m_Expected) << c.m_iMethod;
    }
    EXPECT_EQ(browser.GetEntries()[2].m_sMapFileName, "b.trmap");
    EXPECT_EQ(browser.GetEntries()[2].m_iMembers, 3);
    EXPECT_EQ(browser.GetEntries()[2].m_iMaxPlayers, 8); // none published
    EXPECT_GT(
        CountLines("HUD.Lobby.AddGameListItem(0, \"Gamma\", 0, \"c.trmap\", \"KotH\", 2, 8, \"UK\", 0.5)"),
        0u);
    EXPECT_GT(CountLines("HUD.Lobby.UpdateGameList()"), 0u);
}

// Texts that agree in their first 16 bytes, or where one ends: the order is the texts' own.
TEST_F(LobbyBrowserTest, TextOrdersHoldPastTheSixteenthByte)
{
    MakeLobbies({{"Castle of the Nor", 1, "x", "CTF"},
                 {"Castle of the North", 1, "x", "CTF"},
                 {"Castle of the Nort", 1, "x", "CTF"},
                 {"Castle of the North", 1, "x", "CTF"},
                 {"Castle of the Nos", 1, "x", "CTF"},
                 {"Castle of the No", 1, "x", "CTF"},
                 {"Castle of the N", 1, "x", "CTF"}});
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    browser.SetSortMethod(SteamLobbyBrowser::GAME_NAME);
    Run();
    const auto& entries = browser.GetEntries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(Names(browser),
              (std::vector<std::string>{"Castle of the Nos", "Castle of the North", "Castle of the North",
                                        "Castle of the Nort", "Castle of the Nor", "Castle of the No",
                                        "Castle of the N"}));
    EXPECT_EQ(entries[1].m_iLobbyID, m_Lobbies[1]); // equal names keep the service's order
    EXPECT_EQ(entries[2].m_iLobbyID, m_Lobbies[3]);
}

// A list sorted again by a method it was sorted by before mostly comes out in the same order,
// but only the list as it is now decides: a changed text or count, texts that became equal (the
// service's order settles them), a lobby no longer shown or no longer listed.
TEST_F(LobbyBrowserTest, TheOrderOfLastTimeIsKeptOnlyWhereItStillHolds)
{
    MakeLobbies(
        {{"Castle", 2, "a.trmap", "CTF"}, {"Abbey", 1, "a.trmap", "CTF"}, {"Bastion", 3, "a.trmap", "CTF"}});
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    Run();
    const struct
    {
        size_t m_iRenamed; // a lobby given a new name first, or none (3)
        const char* m_szName;
        int m_iMethod;
        std::vector<size_t> m_Expected;
    } CASES[] = {
        {3, "", SteamLobbyBrowser::GAME_NAME, {0, 2, 1}},
        {3, "", SteamLobbyBrowser::GAME_NAME, {0, 2, 1}},       // as before
        {1, "Donjon", SteamLobbyBrowser::GAME_NAME, {1, 0, 2}}, // Donjon above Castle now
        {1, "Castle", SteamLobbyBrowser::GAME_NAME, {0, 1, 2}}, // equal names: the service's order
        {3, "", SteamLobbyBrowser::GAME_NAME, {0, 1, 2}},
        {3, "", SteamLobbyBrowser::NUM_PLAYERS, {1, 0, 2}},
        {0, "Keep", SteamLobbyBrowser::NUM_PLAYERS, {1, 0, 2}}, // names do not count here
        {3, "", SteamLobbyBrowser::GAME_NAME, {0, 1, 2}},       // Keep, Castle, Bastion
    };
    for (const auto& c : CASES)
    {
        if (c.m_iRenamed < m_Hosts.size())
            m_Hosts[c.m_iRenamed]->SetLobbyData(m_Lobbies[c.m_iRenamed], "Name", c.m_szName);
        Run();
        browser.SetSortMethod(c.m_iMethod);
        Run();
        EXPECT_EQ(Shown(browser), c.m_Expected) << c.m_szName << " " << c.m_iMethod;
    }
    // Lists the client holds answered with another search text each time: the lobbies shown
    // are not those of last time, in count or in places.
    browser.SetSortMethod(SteamLobbyBrowser::NUM_PLAYERS);
    Run();
    const struct
    {
        const char* m_szSearch;
        uint32_t m_iListed; // of the three the client holds
        std::vector<size_t> m_Expected;
    } SEARCHES[] = {
        {"Bas", 3, {2}}, {"", 1, {0}}, // last time's place is listed no more
        {"Cas", 3, {1}},               // last time's place is listed, not shown
        {"Kee", 3, {0}}, {"", 3, {1, 0, 2}},
    };
    for (const auto& c : SEARCHES)
    {
        browser.SearchText(c.m_szSearch);
        LobbyMatchList_t list{};
        list.m_nLobbiesMatching = c.m_iListed;
        browser.OnLobbyMatchList(list, false);
        EXPECT_EQ(Shown(browser), c.m_Expected) << c.m_szSearch << " " << c.m_iListed;
    }
}

TEST_F(LobbyBrowserTest, SearchTextIsACaseSensitiveSubstring)
{
    MakeLobbies({{"Castle", 1, "a.trmap", "CTF"}, {"Keep", 1, "a.trmap", "CTF"}});
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const struct
    {
        const char* m_szText;
        std::vector<std::string> m_Expected;
    } CASES[] = {
        {"ca", {}}, {"Cas", {"Castle"}}, {"tle", {"Castle"}}, {"Castles", {}}, {"", {"Castle", "Keep"}},
    };
    for (const auto& c : CASES)
    {
        browser.SearchText(c.m_szText);
        Run();
        EXPECT_EQ(Names(browser), c.m_Expected) << c.m_szText;
    }
}

TEST_F(LobbyBrowserTest, OneRequestAtATime)
{
    MakeLobbies({{"One", 1, "a.trmap", "CTF"}});
    User& u = AddUser("U"); // asks at once
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    EXPECT_TRUE(browser.IsRequestPending());
    EXPECT_EQ(CountLines("Requesting lobby list..."), 1u);
    browser.RequestLobbyList();
    browser.SetSortMethod(1);
    EXPECT_EQ(CountLines("Requesting lobby list..."), 1u);
    Run();
    EXPECT_FALSE(browser.IsRequestPending());
    EXPECT_EQ(Names(browser), std::vector<std::string>{"One"});
    // Without a call handle the request is not left pending for ever.
    m_Net.CutOff(u.m_pClient);
    browser.RequestLobbyList();
    EXPECT_FALSE(browser.IsRequestPending());
    EXPECT_EQ(CountLines("The lobby list could not be requested"), 1u);
}

TEST_F(LobbyBrowserTest, UnnamedLobbiesAreShownByTheirIDAndAskedForData)
{
    MakeLobbies({{nullptr, 1, "a.trmap", "CTF"}});
    User& u = AddUser("U");
    Run();
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    ASSERT_EQ(browser.GetEntries().size(), 1u);
    EXPECT_EQ(browser.GetEntries()[0].m_sName,
              "Lobby " + std::to_string(static_cast<uint32_t>(m_Lobbies[0])));
    EXPECT_GT(CountLines("Lobby data received"), 0u);
    // The entry is read again when its data arrives: the map's full text this time.
    EXPECT_EQ(browser.GetEntries()[0].m_sMapFileName, "a.trmap");
}
} // namespace

namespace
{
TEST_F(LobbyBrowserTest, TheServiceFiltersSoACrowdCannotHideTheLobby)
{
    // More lobbies than a list holds, all made before the one looked for.
    std::vector<Listed> crowd(SteamWire::MAX_LIST + 44, Listed{"Junk", 1, "j.trmap", "CTF"});
    crowd.push_back(Listed{"Field", 1, "f.trmap", "CTF"});
    MakeLobbies(crowd);
    User& u = AddUser("U"); // asks at once, unfiltered
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    // Searched while that request is under way: asked again, filtered, once its answer is in.
    browser.SearchText("Field");
    Run();
    EXPECT_EQ(Names(browser), std::vector<std::string>{"Field"});
    EXPECT_EQ(CountLines("Requesting lobby list..."), 2u);
    browser.SearchText("");
    Run();
    EXPECT_EQ(browser.GetEntries().size(), SteamWire::MAX_LIST); // unfiltered: the first page
}

TEST_F(LobbyBrowserTest, AnUnansweredRequestIsAskedAgainAfterItsWait)
{
    MakeLobbies({{"One", 1, "a.trmap", "CTF"}});
    User& u = AddUser("U"); // asks at once; the answer is never let through
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    ASSERT_TRUE(browser.IsRequestPending());
    Vision::Timer.AdvanceTime(static_cast<float>(SteamLobbyBrowser::LIST_WAIT_SECONDS) - 0.25f);
    Vision::Timer.Update();
    EXPECT_TRUE(browser.IsRequestPending());
    browser.RequestLobbyList();
    EXPECT_EQ(CountLines("Requesting lobby list..."), 1u);
    Vision::Timer.AdvanceTime(0.5f);
    Vision::Timer.Update();
    EXPECT_FALSE(browser.IsRequestPending());
    browser.RequestLobbyList();
    EXPECT_EQ(CountLines("No lobby list came within 5 seconds; asking again"), 1u);
    EXPECT_EQ(CountLines("Requesting lobby list..."), 2u);
    Run(); // both answers come; only the one asked for last is taken
    EXPECT_FALSE(browser.IsRequestPending());
    EXPECT_EQ(Names(browser), std::vector<std::string>{"One"});
}
} // namespace

namespace
{
// A lobby's texts change between two lists, each to another of the same length or to its own
// start: the screen is given the new ones; unchanged, they are given again as they were.
TEST_F(LobbyBrowserTest, ChangedTextsReachTheScreen)
{
    SteamClient* host = m_Net.AddClient("host");
    const CSteamID lobby = HostLobby(host);
    ASSERT_NE(lobby, 0u);
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const struct
    {
        const char* m_szName;
        const char* m_szMap;
        const char* m_szType;
        size_t m_iShown; // times the item was shown so far
    } CASES[] = {
        {"Alpha", "a.trmap", "CTF", 1}, {"Bravo", "a.trmap", "CTF", 1},
        {"Bravo", "b.trmap", "CTF", 1}, {"Bravo", "b.trmap", "KTF", 1},
        {"Bravo", "b.trmap", "KTF", 2}, {"Brav", "b.trmap", "KTF", 1}, // the start of the text held
    };
    for (const auto& c : CASES)
    {
        host->SetLobbyData(lobby, "Name", c.m_szName);
        host->SetLobbyData(lobby, "MapFilename", c.m_szMap);
        host->SetLobbyData(lobby, "GameType", c.m_szType);
        Run();
        browser.RequestLobbyList();
        Run();
        const std::string sItem = std::string("HUD.Lobby.AddGameListItem(0, \"") + c.m_szName + "\", 0, \"" +
                                  c.m_szMap + "\", \"" + c.m_szType + "\", 1, 8, \"UK\", 0.5)";
        EXPECT_EQ(CountLines(sItem), c.m_iShown) << sItem;
    }
}

// A lobby's map text changes from list to list, keeping or changing its file part, also when a
// data update left the whole text in the entry: the entry and the screen show the file part after
// the last separator every time.
TEST_F(LobbyBrowserTest, MapFileNamesFollowTheirTexts)
{
    SteamClient* host = m_Net.AddClient("host");
    const CSteamID lobby = HostLobby(host);
    ASSERT_NE(lobby, 0u);
    host->SetLobbyData(lobby, "Name", "Keep");
    host->SetLobbyData(lobby, "GameType", "CTF");
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const struct
    {
        const char* m_szUpdated; // the lobby's data arrives with this map text first (null: none)
        const char* m_szMap;     // the map text when the list is given
        const char* m_szFile;
    } CASES[] = {
        {nullptr, "maps\\a.trmap", "a.trmap"},
        {nullptr, "other/maps\\a.trmap", "a.trmap"}, // the same file part under another folder
        {nullptr, "maps\\c.trmap", "c.trmap"},       // another file part as long, after a separator
        {nullptr, "maps\\xa.trmap", "xa.trmap"},     // ends in the file part held, not after a separator
        {nullptr, "xa.trmap", "xa.trmap"},           // no folder at all
        {nullptr, "maps/", ""},
        {nullptr, "a/maps/", ""},
        {nullptr, "b.trmap", "b.trmap"},
        {"d/b.trmap", "c/d/b.trmap", "b.trmap"}, // ends, after a separator, in the whole text the update left
        {"d/b.trmap", "d/b.trmap", "b.trmap"},
        {"e.trmap", "f/e.trmap", "e.trmap"},
    };
    for (const auto& c : CASES)
    {
        if (c.m_szUpdated)
        {
            host->SetLobbyData(lobby, "MapFilename", c.m_szUpdated);
            Run();
            u.m_pClient->RequestLobbyData(lobby);
            Run();
            ASSERT_EQ(browser.GetEntry(0).m_sMapFileName, c.m_szUpdated);
        }
        host->SetLobbyData(lobby, "MapFilename", c.m_szMap);
        Run();
        m_Log.Clear();
        browser.RequestLobbyList();
        Run();
        ASSERT_EQ(browser.GetEntryCount(), 1u);
        EXPECT_EQ(browser.GetEntry(0).m_sMapFileName, c.m_szFile) << c.m_szMap;
        const std::string sItem =
            std::string("HUD.Lobby.AddGameListItem(0, \"Keep\", 0, \"") + c.m_szFile + "\", \"CTF\", 1, 8";
        EXPECT_EQ(CountLines(sItem), 1u) << c.m_szMap;
    }
}
} // namespace

namespace
{
// Map file names and game types that agree in their first bytes, some past the sixteenth: each
// order compares its own text to its end.
TEST_F(LobbyBrowserTest, MapAndTypeOrdersReadTheirOwnTextsWhole)
{
    // The long maps and the long types of C and D order opposite ways.
    MakeLobbies({{"A", 1, "maps\\castle_a.trmap", "Conquest"},
                 {"B", 1, "maps\\castle_b.trmap", "Control"},
                 {"C", 1, "very_long_map_name_a.trmap", "King of the hill B"},
                 {"D", 1, "very_long_map_name_b.trmap", "King of the hill A"}});
    User& u = AddUser("U");
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    Run();
    const struct
    {
        int m_iMethod;
        std::vector<std::string> m_Expected;
    } CASES[] = {
        {SteamLobbyBrowser::MAP_NAME, {"D", "C", "B", "A"}},
        {SteamLobbyBrowser::GAME_TYPE, {"C", "D", "B", "A"}},
    };
    for (const auto& c : CASES)
    {
        browser.SetSortMethod(c.m_iMethod);
        Run();
        EXPECT_EQ(Names(browser), c.m_Expected) << c.m_iMethod;
    }
}
} // namespace

namespace
{
// The screen's function as the script sets it; the log lines from "Lobbies:" on, in order.
class LobbyBrowserItemsTest : public LobbyBrowserTest
{
protected:
    std::vector<std::string> ListShown(SteamLobbyBrowser& browser, const char* szItemFunction)
    {
        EXPECT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(
            (std::string("HUD.Lobby.AddGameListItem = ") + szItemFunction).c_str()));
        m_Log.Clear();
        browser.RequestLobbyList();
        Run();
        std::vector<std::string> lines;
        bool bListed = false;
        for (const std::string& line : m_Log.GetAllTexts())
        {
            bListed = bListed || line == "Lobbies:";
            if (bListed && line.find("Requesting lobby list") == std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
};

// Each item is its own call: a failing one is reported as the host reports a failed call, in its
// place, and the items after it are still given.
TEST_F(LobbyBrowserItemsTest, AFailedItemIsReportedAndTheRestAreGiven)
{
    MakeLobbies(
        {{"Alpha", 1, "a.trmap", "CTF"}, {"Beta", 2, "b.trmap", "CTF"}, {"Gamma", 3, "c.trmap", "CTF"}});
    User& u = AddUser("U");
    Run();
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const std::vector<std::string> lines = ListShown(browser, R"(function(i, name, zero, map, kind, members)
        if name ~= "Gamma" then error("no " .. name, 0) end
        print("item " .. i .. " " .. name .. " " .. map .. " " .. kind .. " " .. members)
    end)");
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Lobbies:", "0: Alpha",
            "VScriptInstance : Error calling 'HUD.Lobby.AddGameListItem' in '(global)': no Alpha", "1: Beta",
            "VScriptInstance : Error calling 'HUD.Lobby.AddGameListItem' in '(global)': no Beta", "2: Gamma",
            "item 2 Gamma c.trmap CTF 3", "HUD.Lobby.UpdateGameList()"}));
}

// Each item has the instruction budget a call of its own has: a screen function that takes most
// of it runs for every lobby; one that takes all of it fails for each, alone.
TEST_F(LobbyBrowserItemsTest, EachItemHasABudgetOfItsOwn)
{
    MakeLobbies(
        {{"Alpha", 1, "a.trmap", "CTF"}, {"Beta", 1, "b.trmap", "CTF"}, {"Gamma", 1, "c.trmap", "CTF"}});
    User& u = AddUser("U");
    Run();
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    const uint64_t iBudget = scripts.GetInstructionBudget();
    scripts.SetInstructionBudget(20000);
    const struct
    {
        int m_iLoops;
        size_t m_iFailed;
    } CASES[] = {{8000, 0}, {20000, 3}};
    for (const auto& c : CASES)
    {
        const std::vector<std::string> lines = ListShown(
            browser, ("function(i, name) for n = 1, " + std::to_string(c.m_iLoops) + " do end end").c_str());
        size_t iFailed = 0;
        for (const std::string& line : lines)
            iFailed += line.find("ran past its budget") != std::string::npos ? 1 : 0;
        EXPECT_EQ(iFailed, c.m_iFailed) << c.m_iLoops << ::testing::PrintToString(lines);
    }
    scripts.SetInstructionBudget(iBudget);
}

// The screen's function finds the list answered again while it is given: the list received then is
// shown whole, and the one it interrupted is not taken up again.
TEST_F(LobbyBrowserItemsTest, AListAnsweredAgainFromAnItemIsShownWhole)
{
    MakeLobbies({{"Alpha", 1, "a.trmap", "CTF"}, {"Beta", 1, "b.trmap", "CTF"}});
    User& u = AddUser("U");
    Run();
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    static SteamLobbyBrowser* s_pBrowser = nullptr;
    s_pBrowser = &browser;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_register(L, "AnswerAgain",
                 [](lua_State*) -> int
                 {
                     LobbyMatchList_t list{};
                     list.m_nLobbiesMatching = 1; // only the first lobby this time
                     s_pBrowser->OnLobbyMatchList(list, false);
                     return 0;
                 });
    const std::vector<std::string> lines = ListShown(browser, R"(function(i, name)
        print("item " .. i .. " " .. name)
        if not answered then answered = true; AnswerAgain() end
    end)");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Lobbies:", "0: Alpha", "item 0 Alpha", "HUD.Lobby.ClearGameList()",
                                        "Lobbies:", "0: Alpha", "item 0 Alpha", "HUD.Lobby.UpdateGameList()",
                                        "HUD.Lobby.UpdateGameList()"}));
    EXPECT_EQ(Names(browser), std::vector<std::string>{"Alpha"});
}

// A lobby's data arriving changes its entry; the screen is given the new texts with the next list,
// also after the script state was made anew.
TEST_F(LobbyBrowserItemsTest, TextsReachTheScreenAfterADataUpdateAndANewScriptState)
{
    SteamClient* pHost = m_Net.AddClient("host");
    const CSteamID lobby = HostLobby(pHost);
    ASSERT_NE(lobby, 0u);
    pHost->SetLobbyData(lobby, "Name", "Old");
    pHost->SetLobbyData(lobby, "MapFilename", "maps\\a.trmap");
    pHost->SetLobbyData(lobby, "GameType", "CTF");
    m_Net.Settle();
    User& u = AddUser("U");
    Run();
    SteamLobbyBrowser& browser = *u.m_pManager->GetLobbyBrowser();
    const char* ITEM =
        R"(function(i, name, zero, map, kind) print("item " .. name .. " " .. map .. " " .. kind) end)";
    const auto item = [&](const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            if (line.rfind("item ", 0) == 0 || line.find("Error calling") != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_EQ(item(ListShown(browser, ITEM)), "item Old a.trmap CTF");
    // The owner renames it; the data reaches the browser first, then the next list.
    ASSERT_TRUE(pHost->SetLobbyData(lobby, "Name", "New"));
    Run();
    u.m_pClient->RequestLobbyData(lobby);
    m_Log.Clear();
    Run();
    EXPECT_EQ(CountLines("Lobby data received"), 1u);
    EXPECT_EQ(browser.GetEntry(0).m_sName, "New");
    EXPECT_EQ(browser.GetEntry(0).m_sMapFileName, "maps\\a.trmap"); // the whole text, as updated
    EXPECT_EQ(item(ListShown(browser, ITEM)), "item New a.trmap CTF");
    Nimbral::ScriptTools::Reset();
    ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(
        "HUD = { Lobby = { ClearGameList = function() end, UpdateGameList = function() end } }"));
    EXPECT_EQ(item(ListShown(browser, ITEM)), "item New a.trmap CTF");
}
} // namespace
