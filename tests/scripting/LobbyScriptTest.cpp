// The lobby, lobby browser and MultiplayerLib entries, called from Lua as the multiplayer screens
// call them, on the in-process network: the script's user is the process's own manager; the
// other users (and the listed lobbies' hosts) are clients of their own.

#include "../network/LobbyFixture.h"
#include "ScriptTestSupport.h"

#include "grid/Location.h"
#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "scenario/EstateMapInfo.h"
#include "scripting/LuaFuncs.h"
#include "vision/VArchive.h"

using namespace TorvaneBase;

namespace
{
// The script's user, m_Local, acts through the SteamManager singleton, while the other users have
// managers of their own in m_Users. They all share one process, so Use must pick the current user
// before a manager is driven. A typical test runs a chunk with Lua, lets RunAll carry the traffic,
// then compares what the lobby object holds, what the client sees and what the other side
// received.
class LobbyScriptTest : public LobbyFixture
{
protected:
    // The order matters: the script resources are reset first, LuaFuncs::Init runs before the
    // master state is fetched, and the prelude runs in that state before any test chunk. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        VScriptResourceManager::Instance().Reset();
        LobbyFixture::SetUp();
        // Cells of 100 units on a map of 6400 give 64 cells a side.
        ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
        ASSERT_TRUE(LuaFuncs::Init());
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Lua(ScriptTest::PRELUDE));
        m_Local.m_sName = "Local";
        m_Local.m_pClient = m_Net.AddClient("Local");
        m_Local.m_UserDir = m_Dir.Path() / "user-Local";
        m_Local.m_DataDir = m_Dir.Path() / "data";
        std::filesystem::create_directories(m_Local.m_DataDir);
        // The user's directories are filled in before Use, and Use comes before Init, so the
        // singleton starts up as the local user.
        Use(m_Local);
        ASSERT_TRUE(SteamManager::ms_instance.Init(m_Local.m_pClient, false));
    }

    // The manager shuts down before LobbyFixture::TearDown, because its client came from that
    // fixture's network. The script resources go last, and SetUp fetches L again, so the state
    // pointer is not carried from one test to the next.
    void TearDown() override
    {
        SteamManager::ms_instance.DeInit();
        // A started game loads its world once an earlier test of the process has made the game
        // framework; its lights would otherwise outlive the engine's light list at exit.
        Nimbral::GameManager::Instance().UnloadWorld();
        LobbyFixture::TearDown();
        VScriptResourceManager::Instance().Reset();
    }

    // Gives an empty string when the chunk ran without error, which is why callers compare with
    // "". It makes the local user current first, as the caller may have left another one current,
    // and does not switch back. Globals such as Menu or MEMBER last from one chunk to the next;
    // Lua locals do not, so each chunk fetches the lobby again.
    std::string Lua(const std::string& code)
    {
        Use(m_Local);
        return ScriptTest::RunChunk(L, code);
    }

    // Hands a value to later chunks as a global string. The tests use it for user IDs, which the
    // bindings take as text and not as numbers.
    void SetText(const char* szName, const std::string& sText)
    {
        lua_pushstring(L, sText.c_str());
        lua_setglobal(L, szName);
    }

    // Every user's frames, the script's own manager's among them, until nothing is under way.
    void RunAll(int iMaxSteps = 400)
    {
        // Three quiet steps in a row are needed, because a message that has just arrived may make
        // its receiver send another in a later frame. Even an idle network therefore gets three
        // frames, enough for work put off until the next frame, such as leaving a lobby. Reaching
        // iMaxSteps is not reported here; the checks after the call have to notice it.
        int iQuiet = 0;
        for (int i = 0; i < iMaxSteps && iQuiet < 3; ++i)
        {
            // Time moves on before the frames run, so each manager's frame can handle what this
            // step delivered.
            m_Net.Advance(1);
            Use(m_Local);
            SteamManager::ms_instance.Frame(SteamManager::NETWORK_STEP);
            for (User& u : m_Users)
            {
                // The last user of m_Users stays current after the loop, so callers name their
                // user again before driving a manager.
                Use(u);
                u.m_pManager->Frame(SteamManager::NETWORK_STEP);
            }
            // Traffic in flight sets the count back to 0, so quiet steps that are not consecutive
            // do not add up.
            iQuiet = m_Net.GetInFlight() == 0 ? iQuiet + 1 : 0;
        }
    }

    // A map archive whose estate record lists estates with these default owners.
    void WriteArchiveMap(const User& u, const std::string& sName, const std::vector<uint32_t>& owners)
    {
        // An estate's ID is its position in the list: owners {1, 2, 2} make estates 0, 1 and 2,
        // and estate 2 belongs to player 2.
        EstateMapInfo info;
        for (uint32_t i = 0; i < owners.size(); ++i)
        {
            EstateMapEntry_s entry;
            entry.m_iEstateID = i;
            entry.m_iDefaultOwner = owners[i];
            info.AddEntry(std::move(entry));
        }
        VArchive ar;
        info.Serialize(ar);
        Nimbral::MapArchive map;
        map.SetEntry(EstateMapInfo::FILE_NAME, ar.GetBuffer());
        map.SetEntry(Nimbral::MapArchive::SCENE_ENTRY, {1, 2, 3});
        std::filesystem::create_directories(u.m_UserDir / "Maps");
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and records the failure.
        ASSERT_TRUE(map.SaveToFile((u.m_UserDir / "Maps" / sName).string().c_str()));
    }

    // Null while the script's user is in no lobby. Ask again after frames have run rather than
    // keep the pointer, since leaving or being kicked ends the lobby.
    static SteamLobby* LocalLobby() { return SteamManager::ms_instance.GetLobby(); }
    // Reads the value through the client, so it shows what was published and not merely what the
    // SteamLobby object holds. The user must be in a lobby, as the pointer is not checked.
    std::string LobbyData(const char* szKey) const
    {
        return m_Local.m_pClient->GetLobbyData(LocalLobby()->GetLobbyID(), szKey);
    }

    lua_State* L = nullptr;
    // Kept apart from m_Users, so RunAll steps its manager, the singleton, separately.
    User m_Local;
};

TEST_F(LobbyScriptTest, EveryEntryChecksItsObjectAndArguments)
{
    WriteMap(m_Local, "keep.trmap", "map");
    ASSERT_EQ("", Lua("MultiplayerLib.CreateLobby('Lobby', '', 'keep.trmap')"));
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    // Taken before the refused calls, so the comparison after them shows that none of them changed
    // the options.
    const std::string sBefore = LocalLobby()->GetGameOptions();
    // The first number is the argument position the error must name. A wrong native object in
    // first place is reported as 1, while plain values count one higher than their place in the
    // Lua call: the text after self is 3, and CreateLobby's map name is 4. Numbers are not taken
    // as text (12 for KickPlayer) nor text as numbers ("1" for Join), although Lua itself would
    // convert them.
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        local browser = MultiplayerLib.GetLobbyBrowser()
        local LOBBY = "Expected native object of type SteamLobby*"
        local BROWSER = "Expected native object of type SteamLobbyBrowser*"
        for _, name in ipairs({"SetMap", "SetReady", "KickPlayer", "CycleTeam", "SelectMap", "Chat",
                "StartGame", "ToggleGameLocked", "RequestPlayerColor", "SetGameOptionsString",
                "SetEstateAssignmentString", "GetEstateMapInfo", "IsLocalPlayerOwner",
                "GetSlotForPlayerID"}) do
            expect_error(1, LOBBY, SteamLobby[name], nil, "1")
            expect_error(1, LOBBY, SteamLobby[name], browser, "1")
        end
        for _, name in ipairs({"Refresh", "Join", "SearchText", "SetSortMethod"}) do
            expect_error(1, BROWSER, SteamLobbyBrowser[name], lobby, 1)
        end
        local TEXT = "Expected const char *"
        expect_error(3, "Expected bool", lobby.SetReady, lobby, "yes")
        expect_error(3, TEXT, lobby.KickPlayer, lobby, 12)
        expect_error(3, TEXT, lobby.CycleTeam, lobby)
        expect_error(3, TEXT, lobby.SelectMap, lobby, {})
        expect_error(3, TEXT, lobby.Chat, lobby)
        expect_error(3, "Expected int", lobby.RequestPlayerColor, lobby, "red")
        expect_error(3, TEXT, lobby.SetGameOptionsString, lobby, 3)
        expect_error(3, TEXT, lobby.SetEstateAssignmentString, lobby, nil)
        expect_error(3, TEXT, lobby.GetSlotForPlayerID, lobby, 16777217)
        expect_error(3, "Expected int", browser.Join, browser, "1")
        expect_error(3, TEXT, browser.SearchText, browser, 1)
        expect_error(3, "Expected int", browser.SetSortMethod, browser, "GAME_NAME")
        expect_error(2, TEXT, MultiplayerLib.CreateLobby, 5, "", "keep.trmap")
        expect_error(3, TEXT, MultiplayerLib.CreateLobby, "name", nil, "keep.trmap")
        expect_error(4, TEXT, MultiplayerLib.CreateLobby, "name", "", false)
        expect_error(1, "Expected native object of type GameEntity *", MultiplayerLib.SyncLog, lobby, "x")
        expect_error(2, TEXT, MultiplayerLib.SyncLogGlobal, 7)
    )"));
    EXPECT_EQ(LocalLobby()->GetGameOptions(), sBefore);
    EXPECT_EQ(LocalLobby()->GetLobbyName(), "Lobby"); // the refused CreateLobby made none

    // Each entry gives one value, nil unless it has a result.
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        local browser = MultiplayerLib.GetLobbyBrowser()
        local function one_nil(label, ...)
            eq(select("#", ...), 1, label .. " results") eq((...), nil, label)
        end
        one_nil("SetMap", lobby:SetMap("other.trmap", 3))
        one_nil("SetGameOptionsString", lobby:SetGameOptionsString("o"))
        one_nil("SetEstateAssignmentString", lobby:SetEstateAssignmentString("e"))
        one_nil("Chat", lobby:Chat("c"))
        one_nil("SelectMap", lobby:SelectMap("keep.trmap"))
        one_nil("Refresh", browser:Refresh())
        one_nil("SearchText", browser:SearchText(""))
        one_nil("SetSortMethod", browser:SetSortMethod(0))
        one_nil("StartGame", lobby:StartGame())
        one_nil("SetReady", lobby:SetReady(false))
        one_nil("KickPlayer", lobby:KickPlayer("17"))
        one_nil("CycleTeam", lobby:CycleTeam("29"))
        one_nil("ToggleGameLocked", lobby:ToggleGameLocked())
        one_nil("ToggleGameLocked", lobby:ToggleGameLocked())
        one_nil("RequestPlayerColor", lobby:RequestPlayerColor(3))
        one_nil("Join", browser:Join(5))
        one_nil("LeaveLobby", MultiplayerLib.LeaveLobby())
        one_nil("CreateLobby", MultiplayerLib.CreateLobby("Lobby", "", "keep.trmap"))
        eq(select("#", MultiplayerLib.SyncCheck()), 0, "SyncCheck gives nothing")
        eq(select("#", MultiplayerLib.Disconnect()), 0, "Disconnect gives nothing")
        eq(select("#", MultiplayerLib.ShowInviteFriendsOverlay()), 0, "the overlay gives nothing")
    )"));
    EXPECT_EQ(LocalLobby()->GetMapSettings().m_sBaseFileName, "keep.trmap"); // SetMap changed nothing
    // The overlay call gives Lua no value, so the log is the one place where its effect can be
    // seen.
    EXPECT_TRUE(m_Log.Contains("SteamClient: overlay 'LobbyInvite' (nothing to show headless)"));
}

// User IDs cross as decimal text: anything but a whole number within 64 bits is refused, never
// read as 0 or cut short (which would name another member).
TEST_F(LobbyScriptTest, UserIDsAreWholeDecimalNumbers)
{
    WriteMap(m_Local, "keep.trmap", "map");
    User& member = AddUserWithMap("Member", "keep.trmap", "map");
    Use(m_Local);
    SteamManager::ms_instance.CreateLobby("Lobby", "", "keep.trmap");
    // The lobby must be set up on the network before its ID is given to the member.
    RunAll();
    Use(member);
    member.m_pManager->JoinLobbyByID(LocalLobby()->GetLobbyID());
    RunAll();
    ASSERT_EQ(LocalLobby()->GetMembers().size(), 2u);
    SetText("HOST", std::to_string(m_Local.m_pClient->GetSteamID()));
    SetText("MEMBER", std::to_string(member.m_pClient->GetSteamID()));
    // Noted before the bad IDs are tried, to compare with afterwards.
    const int32_t iMemberTeam = LocalLobby()->GetMembers().at(member.m_pClient->GetSteamID()).m_iTeam;
    // The limits are tried from both sides: 18446744073709551615, the largest 64-bit value, is a
    // proper ID that merely finds nobody and gives -1, while one more no longer fits and is an
    // error. An ID that is well formed but unknown is thus an answer, and malformed text is a
    // script error.
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        eq(lobby:GetSlotForPlayerID(HOST), 0, "host slot")
        eq(lobby:GetSlotForPlayerID(MEMBER), 1, "member slot")
        eq(lobby:GetSlotForPlayerID("18446744073709551615"), -1, "the largest ID: nobody")
        eq(lobby:GetSlotForPlayerID("0"), -1, "0: nobody")
        local ID = "Expected a user ID as decimal text"
        -- A zero byte ends the C string early: the text before it names a member.
        for _, bad in ipairs({"", "-1", "+1", " 1", "1 ", "12a", "0x10", "1.5", "1e3",
                              "18446744073709551616", "99999999999999999999", MEMBER .. "\0",
                              MEMBER .. "\0" .. "456", "\0" .. MEMBER}) do
            expect_error(3, ID, lobby.GetSlotForPlayerID, lobby, bad)
            expect_error(3, ID, lobby.KickPlayer, lobby, bad)
            expect_error(3, ID, lobby.CycleTeam, lobby, bad)
        end
    )"));
    // The refused kicks and team changes sent nothing: the member is still there, in its team.
    RunAll();
    // The frames just run matter here: had a refused call sent something, it would have arrived by
    // now and the checks below would see it.
    Use(member);
    ASSERT_NE(member.m_pManager->GetLobby(), nullptr);
    EXPECT_EQ(LocalLobby()->GetMembers().size(), 2u);
    EXPECT_EQ(LocalLobby()->GetMembers().at(member.m_pClient->GetSteamID()).m_iTeam, iMemberTeam);
    // Only the low half of an ID counts, as the lobby names players by their account.
    const uint64_t iOtherUniverse =
        (uint64_t(7) << 32) | static_cast<uint32_t>(member.m_pClient->GetSteamID());
    // The upper half is replaced by 7 and the lower 32 bits are kept. With a low half of 17 the
    // text would be 30064771089, a different ID that still finds slot 1. The 7 is widened before
    // the shift, because shifting a 32-bit value by 32 is undefined.
    SetText("ALIAS", std::to_string(iOtherUniverse));
    EXPECT_EQ("", Lua("eq(MultiplayerLib.GetLobby():GetSlotForPlayerID(ALIAS), 1, 'low half')"));
}

TEST_F(LobbyScriptTest, HostedLobbyFromScripts)
{
    WriteMap(m_Local, "keep.trmap", "map");
    // Estates 0, 1 and 2 with owners 1, 2 and 2. The script later expects three estates and owner
    // 2 for estate 2, while keep.trmap has no such record and gives nil.
    WriteArchiveMap(m_Local, "estates.trmap", {1, 2, 2});
    User& member = AddUserWithMap("Member", "keep.trmap", "map");
    EXPECT_EQ("", Lua(R"(
        eq(MultiplayerLib.GetLobby(), nil, "no lobby yet")
        MultiplayerLib.CreateLobby("Castle of the forty characters, no less", "", "keep.trmap")
        local lobby = MultiplayerLib.GetLobby()
        eq(lobby:IsLocalPlayerOwner(), true, "owner")
        eq(lobby:GetEstateMapInfo(), nil, "a bare map has no estate record")
    )"));
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    // The name is cut to 32 characters, and the space after the comma is the thirty-second: 7 + 3
    // + 4 + 6 + 12. The published name is cut in the same way.
    EXPECT_EQ(LocalLobby()->GetLobbyName(), "Castle of the forty characters, ");
    EXPECT_EQ(LobbyData("Name"), "Castle of the forty characters, ");
    EXPECT_EQ(LobbyData("RequiresPassword"), "0");

    Use(member);
    member.m_pManager->JoinLobbyByID(LocalLobby()->GetLobbyID());
    RunAll();
    // The member's own object for the same lobby, distinct from LocalLobby(). It may be used only
    // until the kick below, after which the member's manager has no lobby.
    SteamLobby* pTheirs = member.m_pManager->GetLobby();
    ASSERT_NE(pTheirs, nullptr);
    EXPECT_EQ("", Lua("eq(MultiplayerLib.GetLobby():IsLocalPlayerOwner(), true, 'still owner')"));
    // The Lua call has just made the local user current, so the member is named again before its
    // lobby is asked.
    Use(member);
    const bool bMemberOwns = pTheirs->IsHost();
    EXPECT_FALSE(bMemberOwns);

    // Data round trip: what the host's script publishes, the member reads.
    const uint64_t iMember = member.m_pClient->GetSteamID();
    SetText("MEMBER", std::to_string(iMember));
    // CycleTeam works from the present team, so the expected result is computed from this value.
    const int32_t iTeamBefore = LocalLobby()->GetMembers().at(iMember).m_iTeam;
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        lobby:SetGameOptionsString("speed=2;resources=high")
        lobby:SetEstateAssignmentString("1:0,2:1")
        lobby:SetReady(true)
        lobby:Chat("100% sure %s")
        lobby:CycleTeam(MEMBER)
        lobby:ToggleGameLocked()
    )"));
    RunAll();
    // The options are followed along their whole way: the host's object, the host's client, then
    // the member's client.
    EXPECT_EQ(LocalLobby()->GetGameOptions(), "speed=2;resources=high");
    EXPECT_EQ(LobbyData("GameOptions"), "speed=2;resources=high");
    EXPECT_EQ(LobbyData("EstateAssignment"), "1:0,2:1");
    EXPECT_EQ(std::string(member.m_pClient->GetLobbyData(pTheirs->GetLobbyID(), "GameOptions")),
              "speed=2;resources=high");
    // Readiness is data of one member and not of the lobby, so the member's client looks it up
    // under the host's ID. The value is the word "true", unlike the "1" used for Locked.
    EXPECT_EQ(std::string(member.m_pClient->GetLobbyMemberData(pTheirs->GetLobbyID(),
                                                               m_Local.m_pClient->GetSteamID(), "Ready")),
              "true");
    // The percent signs must come through unchanged; text used as a format string would lose its
    // %s.
    EXPECT_GT(CountLines("100% sure %s"), 0u);
    // Teams run from 1 to MAX_TEAM and wrap: the highest team leaves remainder 0 and becomes 1,
    // and a lower one goes up by one.
    EXPECT_EQ(LocalLobby()->GetMembers().at(iMember).m_iTeam, iTeamBefore % SteamLobby::MAX_TEAM + 1);
    EXPECT_TRUE(LocalLobby()->IsLocked());
    EXPECT_EQ(LobbyData("Locked"), "1");

    // The selected map's estate record.
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        lobby:SelectMap("estates.trmap")
        local info = lobby:GetEstateMapInfo()
        eq(info:GetNumEstates(), 3, "estates of the map")
        eq(info:GetDefaultPlayerForEstate(2), 2, "third estate's owner")
        lobby:SelectMap("keep.trmap")
        eq(lobby:GetEstateMapInfo(), nil, "the bare map again")
    )"));

    // A kick by ID string sends the member out.
    EXPECT_EQ("", Lua("MultiplayerLib.GetLobby():KickPlayer(MEMBER)"));
    // The kick reaches the member over the network, so frames must run before its side is checked.
    RunAll();
    Use(member);
    EXPECT_EQ(member.m_pManager->GetLobby(), nullptr);
    // The reason is kept by the manager, since the lobby object is already gone at this point.
    EXPECT_EQ(member.m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_KICKED);

    // Leaving waits for the next frame.
    m_Log.Clear();
    // The lobby must still be there within the same chunk, so a script that goes on using it after
    // LeaveLobby does not lose it halfway through. The log was cleared to make sure that the line
    // found below belongs to this call.
    EXPECT_EQ(
        "", Lua("MultiplayerLib.LeaveLobby() eq(MultiplayerLib.GetLobby() ~= nil, true, 'until the frame')"));
    EXPECT_TRUE(m_Log.Contains("SteamManager::LeaveLobby called"));
    RunAll();
    EXPECT_EQ("", Lua("eq(MultiplayerLib.GetLobby(), nil, 'left')"));
}

TEST_F(LobbyScriptTest, PasswordLobbyPublishesOnlyThatOneIsNeeded)
{
    WriteMap(m_Local, "keep.trmap", "map");
    EXPECT_EQ("", Lua("MultiplayerLib.CreateLobby('Closed', 'drawbridge', 'keep.trmap')"));
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    EXPECT_EQ(LobbyData("RequiresPassword"), "1");
    // A count of 0 converts to false: no log line may contain the password itself.
    EXPECT_FALSE(CountLines("drawbridge"));
}

// The member's side: join from the browser, ask for a colour, start when all are ready.
TEST_F(LobbyScriptTest, JoinedFromTheBrowserAndStarted)
{
    User& host = AddUserWithMap("Host", "keep.trmap", "map");
    WriteMap(m_Local, "keep.trmap", "map");
    Use(host);
    host.m_pManager->CreateLobby("Hall", "", "keep.trmap");
    RunAll();
    EXPECT_EQ("", Lua(R"(
        local browser = MultiplayerLib.GetLobbyBrowser()
        browser:Refresh()
    )"));
    // The list arrives over the network, so Join has nothing to pick from until these frames have
    // run.
    RunAll();
    ASSERT_EQ(SteamManager::ms_instance.GetLobbyBrowser()->GetEntries().size(), 1u);
    // Cleared so that the two refusals counted below can come only from the next chunk.
    m_Log.Clear();
    EXPECT_EQ("", Lua(R"(
        local browser = MultiplayerLib.GetLobbyBrowser()
        browser:Join(0)
        browser:Join(2)
        eq(MultiplayerLib.GetLobby(), nil, "no lobby at 0 or past the end")
        browser:Join(1)
    )"));
    // Indices start at 1 for scripts. With one lobby listed, 0 and 2 are both refused with a log
    // line and no Lua error, and the chunk goes on to join 1.
    EXPECT_EQ(CountLines("Invalid index for lobby list."), 2u);
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    Use(host);
    EXPECT_EQ(LocalLobby()->GetLobbyID(), host.m_pManager->GetLobby()->GetLobbyID());
    EXPECT_EQ("", Lua(R"(
        local lobby = MultiplayerLib.GetLobby()
        eq(lobby:IsLocalPlayerOwner(), false, "a member")
        lobby:RequestPlayerColor(5)
        lobby:SetReady(true)
        lobby:StartGame()
    )"));
    RunAll();
    const uint64_t iLocal = m_Local.m_pClient->GetSteamID();
    Use(host);
    // Read from the host's member list, which shows that the colour asked for by the member
    // reached the owner.
    EXPECT_EQ(host.m_pManager->GetLobby()->GetMembers().at(iLocal).m_iColour, 5);
    EXPECT_EQ(SteamManager::ms_instance.GetNetworkPeer(), nullptr); // only the owner starts
    host.m_pManager->GetLobby()->SetReady(true);
    // The host's readiness has to settle before StartGame; the member has been ready since its
    // script ran.
    RunAll();
    Use(host);
    host.m_pManager->GetLobby()->StartGame();
    RunAll();
    // The host started the game, yet the peer checked is the script user's: the start has crossed
    // to the member.
    EXPECT_NE(SteamManager::ms_instance.GetNetworkPeer(), nullptr);
}

TEST_F(LobbyScriptTest, BrowserSortsSearchesAndRefreshes)
{
    // The values are chosen to tell the orders apart: one name is in lower case, one map has a
    // folder, and there are ties in members, map and type.
    const struct
    {
        const char* m_szName;
        int m_iMembers;
        const char* m_szMap;
        const char* m_szType;
    } LOBBIES[] = {
        {"Alpha", 3, "maps\\b.trmap", "CTF"},
        {"beta", 1, "a.trmap", "Deathmatch"},
        {"Gamma", 2, "c.trmap", "KotH"},
        {"Delta", 1, "a.trmap", "CTF"},
    };
    for (const auto& l : LOBBIES)
        ASSERT_NE(MakeListedLobby(l.m_szName, l.m_szMap, l.m_szType, l.m_iMembers).m_ID, 0u);
    RunAll();
    // Joins the names in list order with spaces, so one comparison covers both the order and the
    // filtering.
    auto names = []
    {
        std::string s;
        for (const auto& e : SteamManager::ms_instance.GetLobbyBrowser()->GetEntries())
            s += (s.empty() ? "" : " ") + e.m_sName;
        return s;
    };
    // The cases run in sequence and build on each other: the unknown methods 4 and -1 and the
    // searches keep the order that GAME_TYPE set. Members sort upwards (1, 1, 2, 3), the other
    // keys downwards. Names compare by character code, so "beta" comes before "Gamma". Maps
    // compare without their folder: c, b, a, a, where the whole path would put "maps\b.trmap"
    // first. In each tie the lobby made earlier comes first.
    const struct
    {
        const char* m_szCall;
        const char* m_szExpected;
    } CASES[] = {
        {"SetSortMethod(RenderLib.LobbySortMethod.NUM_PLAYERS)", "beta Delta Gamma Alpha"},
        {"SetSortMethod(RenderLib.LobbySortMethod.GAME_NAME)", "beta Gamma Delta Alpha"},
        {"SetSortMethod(RenderLib.LobbySortMethod.MAP_NAME)", "Gamma Alpha beta Delta"},
        {"SetSortMethod(RenderLib.LobbySortMethod.GAME_TYPE)", "Gamma beta Alpha Delta"},
        {"SetSortMethod(4)", "Gamma beta Alpha Delta"}, // unknown: the order stays
        {"SetSortMethod(-1)", "Gamma beta Alpha Delta"},
        {"SearchText('a')", "Gamma beta Alpha Delta"},
        {"SearchText('elt')", "Delta"},
        {"SearchText('')", "Gamma beta Alpha Delta"},
        {"Refresh()", "Gamma beta Alpha Delta"},
    };
    for (const auto& c : CASES)
    {
        // Counted before the call and compared before any frame runs, so each call must send its
        // request at once, even one with an unknown sort method.
        const size_t iRequests = CountLines("Requesting lobby list...");
        EXPECT_EQ("", Lua(std::string("MultiplayerLib.GetLobbyBrowser():") + c.m_szCall));
        EXPECT_EQ(CountLines("Requesting lobby list..."), iRequests + 1) << c.m_szCall << ": asks again";
        RunAll();
        EXPECT_EQ(names(), c.m_szExpected) << c.m_szCall;
    }
}

TEST_F(LobbyScriptTest, DisconnectEndsARunningGameOnly)
{
    EXPECT_EQ("", Lua("MultiplayerLib.Disconnect()")); // no game: nothing
    auto pPeer = std::make_unique<NetworkPeer>();
    // The state is set by hand, so a running game exists without a lobby or a real start.
    pPeer->SetState(NetworkPeer::STATE_IN_GAME);
    // The manager takes over the peer and pPeer is empty afterwards, so later checks go through
    // GetNetworkPeer.
    SteamManager::ms_instance.SetNetworkPeer(std::move(pPeer));
    EXPECT_TRUE(SteamManager::ms_instance.IsNetworkGameActive());
    EXPECT_EQ("", Lua("MultiplayerLib.Disconnect()"));
    EXPECT_FALSE(SteamManager::ms_instance.IsNetworkGameActive());
    // The peer is still there after Disconnect, back in the idle state and not removed.
    EXPECT_EQ(SteamManager::ms_instance.GetNetworkPeer()->GetState(), NetworkPeer::STATE_IDLE);
}

// The sample game's menu script finds a lobby by name and joins it, and leaves it again.
TEST_F(LobbyScriptTest, SampleMenuFindsJoinsAndLeavesALobby)
{
    std::string sMenu;
    std::ifstream in(TestSupport::SourceDir() + "/game/scripts/interface/menu.lua");
    // Running the text defines the global Menu for the later chunks. A file that cannot be opened
    // leaves the text empty, so the failure would show at the first use of Menu.
    sMenu.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ("", Lua(sMenu));
    User& host = AddUserWithMap("Host", "keep.trmap", "map");
    WriteMap(m_Local, "keep.trmap", "map");
    Use(host);
    host.m_pManager->CreateLobby("Great Hall", "", "keep.trmap");
    RunAll();
    EXPECT_EQ("", Lua("Menu.FindLobbies('Great')"));
    RunAll();
    // The listing is checked through the logged HUD call. The searched text stops after the name,
    // so the arguments that follow are not compared.
    EXPECT_GT(CountLines("HUD.Lobby.AddGameListItem(0, \"Great Hall\""), 0u);
    EXPECT_EQ("", Lua("Menu.JoinListed(1)"));
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    Use(host);
    // Looked up by ID in the host's member list, so the join is confirmed from the other side.
    EXPECT_EQ(host.m_pManager->GetLobby()->GetMembers().count(m_Local.m_pClient->GetSteamID()), 1u);
    EXPECT_EQ("", Lua("Menu.LeaveLobby()"));
    RunAll();
    EXPECT_EQ(LocalLobby(), nullptr);
}

// Hosting from the menu script: the lobby is the script user's own.
TEST_F(LobbyScriptTest, SampleMenuHostsALobby)
{
    std::string sMenu;
    std::ifstream in(TestSupport::SourceDir() + "/game/scripts/interface/menu.lua");
    sMenu.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ("", Lua(sMenu));
    WriteMap(m_Local, "keep.trmap", "map");
    // CreateLobby refuses nil as a password, so HostLobby has to pass text in its place; the "0"
    // checked below shows that it counts as no password. The lobby is returned at once, before any
    // frame.
    EXPECT_EQ("", Lua("eq(Menu.HostLobby('Bailey', nil, 'keep.trmap'):IsLocalPlayerOwner(), true, 'host')"));
    RunAll();
    ASSERT_NE(LocalLobby(), nullptr);
    EXPECT_EQ(LobbyData("Name"), "Bailey");
    EXPECT_EQ(LobbyData("RequiresPassword"), "0");
}
} // namespace
