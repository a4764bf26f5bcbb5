// The lobby among simulated users: meeting, colours, teams, chat, the start protocol, owner-only
// messages, the password, and the manager's frame, leave and join rules.

#include "LobbyFixture.h"
#include "LobbySeats.h"

#include "steam/SteamAPI.h"
#include "vision/VisionEngine.h"

#include <functional>
#include <map>

using namespace TorvaneBase;

namespace
{
const std::string MAP = "field.trmap";

std::vector<uint8_t> Chat(int32_t iKind, size_t iSize)
{
    std::vector<uint8_t> m(iSize, 0);
    m[0] = static_cast<uint8_t>(iKind);
    return m;
}

void PutU64(std::vector<uint8_t>& m, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void PutI32(std::vector<uint8_t>& m, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

class LobbyTest : public LobbyFixture
{
protected:
    // Three users who all have the map.
    void MeetThree()
    {
        m_pA = &AddUserWithMap("A", MAP, "the same map");
        m_pB = &AddUserWithMap("B", MAP, "the same map");
        m_pC = &AddUserWithMap("C", MAP, "the same map");
        MeetInLobby(*m_pA, MAP, {m_pB, m_pC});
        ASSERT_EQ(m_pA->m_pClient->GetNumLobbyMembers(Lobby(*m_pA)->GetLobbyID()), 3);
    }
    static SteamLobby* Lobby(const User& u) { return u.m_pManager->GetLobby(); }
    const SteamLobby::MemberRecord_s& Record(const User& viewer, const User& member)
    {
        return Lobby(viewer)->GetMembers().at(member.m_pClient->GetSteamID());
    }
    void SendRawChat(const User& from, const std::vector<uint8_t>& m)
    {
        from.m_pClient->SendLobbyChatMsg(Lobby(from)->GetLobbyID(), m.data(), static_cast<int>(m.size()));
    }
    void AllReady()
    {
        GoReady({m_pA, m_pB, m_pC});
        Run();
    }
    // Asks for A's seating again after each run until it settles, or twenty runs have passed;
    // the number of runs.
    int SeatUntilSettled(std::map<uint64_t, int32_t>& cycled, const std::function<void()>& fnRun)
    {
        int iRounds = 0;
        for (Use(*m_pA); !SeatMembersByOrder(*m_pA->m_pClient, *Lobby(*m_pA), cycled) && iRounds < 20;
             Use(*m_pA))
        {
            fnRun();
            ++iRounds;
        }
        return iRounds;
    }

    User* m_pA = nullptr;
    User* m_pB = nullptr;
    User* m_pC = nullptr;
};

TEST_F(LobbyTest, MembersMeetWithFreeColoursAndTeams)
{
    MeetThree();
    for (User* viewer : {m_pA, m_pB, m_pC})
    {
        EXPECT_EQ(Record(*viewer, *m_pA).m_iColour, 0);
        EXPECT_EQ(Record(*viewer, *m_pB).m_iColour, 1);
        EXPECT_EQ(Record(*viewer, *m_pC).m_iColour, 2);
        EXPECT_EQ(Record(*viewer, *m_pA).m_iTeam, 1);
        EXPECT_EQ(Record(*viewer, *m_pB).m_iTeam, 2);
        EXPECT_EQ(Record(*viewer, *m_pC).m_iTeam, 3);
        EXPECT_EQ(Record(*viewer, *m_pC).m_iSlot, 2);
    }
    EXPECT_TRUE(Lobby(*m_pA)->IsHost());
    EXPECT_FALSE(Lobby(*m_pB)->IsHost());
    EXPECT_EQ(m_pB->m_pClient->GetLobbyData(Lobby(*m_pB)->GetLobbyID(), "Name"), std::string("Test lobby"));
    EXPECT_EQ(m_pB->m_pClient->GetLobbyData(Lobby(*m_pB)->GetLobbyID(), "RequiresPassword"),
              std::string("0"));
    EXPECT_GT(CountLines("HUD.Lobby.SetPlayerSlot(2, \"" + std::to_string(PlayerID(*m_pC)) + "\", \"C\""),
              0u);
    EXPECT_GT(CountLines("GameMode.ChangeToMode(MENU_MULTI_LOBBY)"), 0u);
}

TEST_F(LobbyTest, ColourRequestsAndOutOfRangeColours)
{
    MeetThree();
    // The examples: 0 and 1 held by others give 2; a holder of 1 asking for 1 keeps it.
    EXPECT_EQ(Lobby(*m_pA)->FindFreeColour(0, m_pC->m_pClient->GetSteamID()), 2);
    EXPECT_EQ(Lobby(*m_pA)->FindFreeColour(1, m_pB->m_pClient->GetSteamID()), 1);
    const struct
    {
        User* m_pWho;
        int32_t m_iAsked;
        int32_t m_iGiven;
    } CASES[] = {
        {nullptr, 1, 1},  // B keeps its own
        {nullptr, 0, 2},  // C asks for A's colour: the next free one from there
        {nullptr, 7, 7},  // the last colour
        {nullptr, 8, 2},  // past the table: a free one, never index 8
        {nullptr, -1, 2}, // below: likewise
    };
    User* who[] = {m_pB, m_pC, m_pC, m_pC, m_pC};
    for (size_t i = 0; i < std::size(CASES); ++i)
    {
        Use(*who[i]);
        Lobby(*who[i])->RequestPlayerColor(CASES[i].m_iAsked);
        Run();
        EXPECT_EQ(Record(*m_pA, *who[i]).m_iColour, CASES[i].m_iGiven) << "asked " << CASES[i].m_iAsked;
        if (i == 2)
        {
            Use(*m_pC);
            Lobby(*m_pC)->RequestPlayerColor(2);
            Run();
        }
    }
    // A colour from member data outside 0..7 is never used as an index.
    m_pB->m_pClient->SetLobbyMemberData(Lobby(*m_pB)->GetLobbyID(), "Color", "9");
    Run();
    const int32_t iColour = Record(*m_pA, *m_pB).m_iColour;
    EXPECT_GE(iColour, 0);
    EXPECT_LE(iColour, 7);
    EXPECT_GT(CountLines("announced the colour '9'"), 0u);
}

// The owner's colour for a member: 0 to 7 are taken as given, anything else gives a warning and
// a free colour (A holds 0, so the free one from 0 is 1).
TEST_F(LobbyTest, TheOwnersColourForAMemberIsTakenOnlyInsideTheTable)
{
    MeetThree();
    const uint64_t b = m_pB->m_pClient->GetSteamID();
    const struct
    {
        int32_t m_iGiven;
        const char* m_szTaken;
        bool m_bWarned;
    } CASES[] = {{0, "0", false}, {7, "7", false}, {-1, "1", true}, {8, "1", true}};
    for (const auto& c : CASES)
    {
        std::vector<uint8_t> colour = Chat(3, 16);
        PutI32(colour, 4, c.m_iGiven);
        PutU64(colour, 8, b);
        Use(*m_pA);
        SendRawChat(*m_pA, colour);
        Run();
        EXPECT_STREQ(m_pB->m_pClient->GetLobbyMemberData(Lobby(*m_pB)->GetLobbyID(), b, "Color"), c.m_szTaken)
            << "given " << c.m_iGiven;
        const std::string sWarning = "The host gave the colour " + std::to_string(c.m_iGiven) + ";";
        EXPECT_EQ(CountLines(sWarning) > 0, c.m_bWarned) << "given " << c.m_iGiven;
    }
}

TEST_F(LobbyTest, TeamCyclingAndTheFreeTeam)
{
    MeetThree();
    Use(*m_pA);
    // B: 2 -> 3 ... 8 -> 1 (seven steps); A: 1 -> 2. Then A holds 2, B 1, C 3.
    const int32_t EXPECTED_B[] = {3, 4, 5, 6, 7, 8, 1};
    for (int32_t expected : EXPECTED_B)
    {
        Lobby(*m_pA)->CycleTeam(PlayerID(*m_pB));
        Run();
        EXPECT_EQ(Record(*m_pA, *m_pB).m_iTeam, expected);
    }
    Lobby(*m_pA)->CycleTeam(PlayerID(*m_pA));
    Run();
    EXPECT_EQ(Record(*m_pA, *m_pA).m_iTeam, 2);
    // Teams 2 (first member) and 1 (second), and 3 held by the third: the free team is 4;
    // without the third it is 3.
    EXPECT_EQ(Lobby(*m_pA)->GetFreeTeam(), 4);
    Use(*m_pC);
    m_pC->m_pManager->LeaveLobby();
    Run();
    EXPECT_EQ(Lobby(*m_pA)->GetFreeTeam(), 3);
    // A member with no team yet moves to 1.
    m_pB->m_pClient->SetLobbyMemberData(Lobby(*m_pB)->GetLobbyID(), "Team", "0");
    Run();
    Use(*m_pA);
    Lobby(*m_pA)->CycleTeam(PlayerID(*m_pB));
    Run();
    EXPECT_EQ(Record(*m_pA, *m_pB).m_iTeam, 1);
    // Only the host cycles teams.
    Use(*m_pB);
    Lobby(*m_pB)->CycleTeam(PlayerID(*m_pA));
    EXPECT_GT(CountLines("Tried to change teams while not the lobby owner!"), 0u);
}

// The runner's host seats each member on the team of its place before it starts on its own:
// teams stepped on one answer at a time, and nothing settled while a member's own team or colour
// has not come back.
TEST_F(LobbyTest, TheRunnersHostSeatsEachMemberOnTheTeamOfItsPlace)
{
    MeetThree();
    Use(*m_pA);
    SteamClient& client = *m_pA->m_pClient;
    std::map<uint64_t, int32_t> cycled;
    EXPECT_TRUE(SeatMembersByOrder(client, *Lobby(*m_pA), cycled));
    EXPECT_TRUE(cycled.empty());

    // A on 2, B on 3: both off their seats, C shares B's team.
    Lobby(*m_pA)->CycleTeam(PlayerID(*m_pA));
    Lobby(*m_pA)->CycleTeam(PlayerID(*m_pB));
    Run();
    ASSERT_EQ(Record(*m_pA, *m_pA).m_iTeam, 2);
    ASSERT_EQ(Record(*m_pA, *m_pB).m_iTeam, 3);
    // Asked again before the answer: one step each, not two.
    Use(*m_pA);
    EXPECT_FALSE(SeatMembersByOrder(client, *Lobby(*m_pA), cycled));
    EXPECT_FALSE(SeatMembersByOrder(client, *Lobby(*m_pA), cycled));
    Run();
    EXPECT_EQ(Record(*m_pA, *m_pA).m_iTeam, 3);
    EXPECT_EQ(Record(*m_pA, *m_pB).m_iTeam, 4);
    // 3 -> 4 ... 8 -> 1, and 4 -> 5 ... 8 -> 1 -> 2
    EXPECT_EQ(SeatUntilSettled(cycled, [this] { Run(); }), 6);
    for (User* u : {m_pA, m_pB, m_pC})
        EXPECT_EQ(Record(*m_pA, *u).m_iTeam, u == m_pA ? 1 : u == m_pB ? 2 : 3) << u->m_sName;

    // A member whose colour or team is not published yet is not seated; nothing is stepped on.
    for (const char* szKey : {"Color", "Team"})
    {
        Use(*m_pC);
        const std::string sKept = m_pC->m_pClient->GetLobbyMemberData(Lobby(*m_pC)->GetLobbyID(),
                                                                      m_pC->m_pClient->GetSteamID(), szKey);
        m_pC->m_pClient->SetLobbyMemberData(Lobby(*m_pC)->GetLobbyID(), szKey, "");
        Run();
        Use(*m_pA);
        EXPECT_FALSE(SeatMembersByOrder(client, *Lobby(*m_pA), cycled)) << szKey;
        Use(*m_pC);
        m_pC->m_pClient->SetLobbyMemberData(Lobby(*m_pC)->GetLobbyID(), szKey, sKept.c_str());
        Run();
        Use(*m_pA);
        EXPECT_TRUE(SeatMembersByOrder(client, *Lobby(*m_pA), cycled)) << szKey;
    }
}

TEST_F(LobbyTest, ChatLinesAndTheLengthCut)
{
    MeetThree();
    const size_t iRefreshes = CountLines("HUD.Lobby.UpdateChat()");
    CCallback<LobbyChatMsg_t> listener;
    std::vector<int> sizes;
    listener.Register(m_pC->m_pClient,
                      [&](LobbyChatMsg_t* p)
                      {
                          uint8_t buffer[4096];
                          sizes.push_back(m_pC->m_pClient->GetLobbyChatEntry(
                              p->m_ulSteamIDLobby, static_cast<int>(p->m_iChatID), nullptr, buffer,
                              sizeof(buffer), nullptr));
                      });
    Use(*m_pB);
    Lobby(*m_pB)->SendChatMessage("hello there");
    Lobby(*m_pB)->SendChatMessage(std::string(2047, 'y')); // the longest sent whole
    Lobby(*m_pB)->SendChatMessage(std::string(3000, 'x'));
    Run();
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 16 + 11 + 1);
    EXPECT_EQ(sizes[1], 16 + 2047 + 1);
    EXPECT_EQ(sizes[2], 2065);
    EXPECT_EQ(CountLines("Tried to send a chat message over 2048 bytes!"), 1u);
    // Every member shows the line, with the sender's colour (B holds colour 1, green).
    EXPECT_EQ(CountLines("HUD.Lobby.SystemAppendChatLine(\"<font color=\\\"#00FF00\\\">B</font>: hello "
                         "there\", true, true)"),
              3u);
    EXPECT_EQ(CountLines(std::string(2048, 'x') + "\""), 3u);
    EXPECT_EQ(CountLines("HUD.Lobby.UpdateChat()") - iRefreshes, 9u)
        << "each member's chat shown after each line";
}

TEST_F(LobbyTest, StartProtocolEndToEnd)
{
    MeetThree();
    // Not everyone ready: the start is refused.
    Use(*m_pA);
    Lobby(*m_pA)->StartGame();
    EXPECT_GT(CountLines("HUD.Lobby.SetStatusText(\"$MP_STATUS_PLAYERS_NOT_READY \")"), 0u);
    EXPECT_EQ(Lobby(*m_pA)->GetStartState(), 0);
    AllReady();
    EXPECT_EQ(Lobby(*m_pA)->GetStartState(), 1);
    EXPECT_GT(CountLines("HUD.Lobby.SetHostStartButtonEnabled(true)"), 0u);
    Use(*m_pA);
    Lobby(*m_pA)->StartGame();
    Run();
    EXPECT_EQ(CountLines("All players ReadyForConnections, posting InitiateConnections."), 1u);
    std::vector<uint64_t> order;
    for (User* u : {m_pA, m_pB, m_pC})
        order.push_back(u->m_pClient->GetSteamID());
    std::sort(order.begin(), order.end());
    for (User* u : {m_pA, m_pB, m_pC})
    {
        EXPECT_EQ(Lobby(*u)->GetStartState(), 3) << u->m_sName;
        NetworkPeer* peer = u->m_pManager->GetNetworkPeer();
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->GetPlayerCount(), 3);
        ASSERT_EQ(peer->GetPlayers().size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(peer->GetPlayers()[i].m_iSteamID, order[i]);
        EXPECT_EQ(peer->GetLocalPlayerIndex(), Record(*u, *u).m_iSlot);
        EXPECT_TRUE(peer->HasInitiatedConnections());
    }
    EXPECT_EQ(CountLines("Receiving InitiateConnections signal."), 3u);
    // The lobby closed its doors on starting.
    EXPECT_FALSE(m_Net.GetService().GetLobbyCount() == 0);
}

TEST_F(LobbyTest, LeaversLoseTheirRecordsSoTheStartDoesNotWaitForThem)
{
    MeetThree();
    GoReady({m_pA, m_pB});
    Run();
    EXPECT_EQ(Lobby(*m_pA)->GetStartState(), 0); // C is not ready
    m_Net.CutOff(m_pC->m_pClient);               // C vanishes
    Run();
    EXPECT_EQ(Lobby(*m_pA)->GetMembers().count(m_pC->m_pClient->GetSteamID()), 0u);
    EXPECT_EQ(Lobby(*m_pA)->GetStartState(), 1);
    Use(*m_pA);
    Lobby(*m_pA)->StartGame();
    Run();
    ASSERT_NE(m_pB->m_pManager->GetNetworkPeer(), nullptr);
    EXPECT_EQ(m_pB->m_pManager->GetNetworkPeer()->GetPlayers().size(), 2u);
    EXPECT_EQ(Lobby(*m_pB)->GetStartState(), 3);
}

TEST_F(LobbyTest, OneMemberNeverEnablesTheStart)
{
    User& a = AddUserWithMap("A", MAP, "map");
    MeetInLobby(a, MAP, {});
    Use(a);
    Lobby(a)->SetReady(true);
    Run();
    EXPECT_EQ(Lobby(a)->GetStartState(), 0);
    EXPECT_EQ(CountLines("HUD.Lobby.SetHostStartButtonEnabled(true)"), 0u);
}

TEST_F(LobbyTest, OwnerOnlyMessagesFromOthersAreIgnored)
{
    MeetThree();
    const uint64_t c = m_pC->m_pClient->GetSteamID();
    std::vector<uint8_t> kick = Chat(1, 16);
    PutU64(kick, 8, c);
    std::vector<uint8_t> colour = Chat(3, 16);
    PutI32(colour, 4, 6);
    PutU64(colour, 8, c);
    std::vector<uint8_t> start = Chat(4, 8);
    PutI32(start, 4, 3);
    std::vector<uint8_t> team = Chat(10, 16);
    PutU64(team, 4, c);
    PutI32(team, 12, 7);
    for (const auto& m : {kick, colour, start, Chat(6, 4), team})
        SendRawChat(*m_pB, m);
    // Short messages of the owner's kinds are ignored too.
    SendRawChat(*m_pA, std::vector<uint8_t>(kick.begin(), kick.begin() + 15));
    Run(60);
    EXPECT_NE(Lobby(*m_pC), nullptr);
    EXPECT_FALSE(m_pC->m_pManager->IsLeaveRequested());
    EXPECT_EQ(m_pC->m_pManager->GetNetworkPeer(), nullptr);
    EXPECT_EQ(Record(*m_pA, *m_pC).m_iColour, 2);
    EXPECT_EQ(Record(*m_pA, *m_pC).m_iTeam, 3);
    // The same kick from the owner works: the handler asks to leave, and the frame leaves once
    // its callbacks are done.
    SendRawChat(*m_pA, kick);
    m_Net.Advance(5);
    Use(*m_pC);
    bool bRequestedInHandler = false;
    CCallback<LobbyChatMsg_t> after; // registered after the lobby's handler, so it runs after it
    after.Register(m_pC->m_pClient,
                   [&](LobbyChatMsg_t*) {
                       bRequestedInHandler = m_pC->m_pManager->IsLeaveRequested() && Lobby(*m_pC) != nullptr;
                   });
    m_pC->m_pManager->Frame(0.0f);
    EXPECT_TRUE(bRequestedInHandler);
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_GT(CountLines("Player 'C' kicked!"), 0u);
    // A player ID that names nobody: warned, and the kick reaches nobody.
    Use(*m_pA);
    Lobby(*m_pA)->KickPlayer(12345);
    Run();
    EXPECT_EQ(CountLines("Could not find lobby member with ID 12345. These are the players in the lobby:"),
              1u);
    EXPECT_NE(Lobby(*m_pB), nullptr);
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(Lobby(*m_pA)->GetLobbyID()), 2);
}

// The owner's start names one to eight players; another count is said and ignored: no game
// starts on it.
TEST_F(LobbyTest, AStartForNoPlayersOrMoreThanEightIsIgnored)
{
    const struct
    {
        int32_t m_iCount;
        bool m_bStarts;
    } CASES[] = {{0, false}, {1, true}, {8, true}, {9, false}};
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_iCount);
        TearDown();
        SetUp();
        MeetThree();
        std::vector<uint8_t> start = Chat(4, 8);
        PutI32(start, 4, c.m_iCount);
        SendRawChat(*m_pA, start);
        Run();
        EXPECT_EQ(m_pC->m_pManager->GetNetworkPeer() != nullptr, c.m_bStarts);
        EXPECT_EQ(CountLines("SteamLobby : A start for " + std::to_string(c.m_iCount) +
                             " players cannot be; ignored"),
                  c.m_bStarts ? 0u : 3u);
    }
}

TEST_F(LobbyTest, ReadyNeedsTheMap)
{
    User& a = AddUser("A");
    User& b = AddUser("B");
    WriteMap(a, MAP, "map");
    const uint64_t lobby = OpenLobby(a, MAP, "L");
    // The host's map is gone before B asks: nothing can be sent, B stays without the map.
    std::filesystem::remove(a.m_UserDir / "Maps" / MAP);
    Join(b, lobby);
    Lobby(b)->SetReady(true);
    EXPECT_EQ(CountLines("SteamLobby::SetReady : Tried to go 'ready', but we don't have the game map!"), 1u);
    EXPECT_EQ(b.m_pClient->GetLobbyMemberData(Lobby(b)->GetLobbyID(), b.m_pClient->GetSteamID(), "Ready"),
              std::string());
}

TEST_F(LobbyTest, PasswordIsProvedBothWaysAndNeverCrossesTheNetwork)
{
    const std::string SECRET = "open sesame";
    // Shared with the tap, which outlives this body (the users leave at tear-down).
    auto frames = std::make_shared<std::vector<std::vector<uint8_t>>>();
    m_Net.SetTap([frames](const std::vector<uint8_t>& frame) { frames->push_back(frame); });
    m_pA = &AddUserWithMap("A", MAP, "map");
    m_pB = &AddUserWithMap("B", MAP, "map");
    m_pC = &AddUserWithMap("C", MAP, "map");
    MeetInLobby(*m_pA, MAP, {m_pB, m_pC}, SECRET, {SECRET, "open sesamE"});
    const uint64_t lobby = Lobby(*m_pA)->GetLobbyID();
    EXPECT_EQ(m_pA->m_pClient->GetLobbyData(lobby, "RequiresPassword"), std::string("1"));
    // B proved it: admitted by the service, a slot, a colour and a team.
    EXPECT_TRUE(Record(*m_pA, *m_pB).m_bPasswordProved);
    EXPECT_TRUE(Lobby(*m_pB)->IsPasswordAccepted());
    EXPECT_TRUE(m_pA->m_pClient->IsLobbyMemberAdmitted(lobby, m_pB->m_pClient->GetSteamID()));
    EXPECT_EQ(Record(*m_pA, *m_pB).m_iTeam, 2);
    EXPECT_GT(CountLines("HUD.Lobby.SetPlayerSlot(1, \"" + std::to_string(PlayerID(*m_pB))), 0u);
    // C's password differs: the owner's proof does not hold for it, so C leaves without
    // answering, and says why.
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_EQ(m_pC->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_OWNER_UNPROVED);
    EXPECT_EQ(CountLines("The lobby's owner did not prove the password we were given"), 1u);
    EXPECT_EQ(CountLines("gave a wrong lobby password"), 0u);
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(lobby), 2);
    // The secret is in no log line, no frame on the network and no lobby data.
    EXPECT_EQ(CountLines("sesame"), 0u);
    EXPECT_EQ(CountLines("sesamE"), 0u);
    ASSERT_FALSE(frames->empty());
    for (const auto& frame : *frames)
    {
        const std::string bytes(frame.begin(), frame.end());
        EXPECT_EQ(bytes.find("sesame"), std::string::npos);
        EXPECT_EQ(bytes.find("sesamE"), std::string::npos);
    }
}

// A client speaking the lobby's own messages without the lobby code: it guesses, asks again,
// keeps quiet, and ignores every kick it is sent.
class StrangerTest : public LobbyTest
{
protected:
    void HostWithPassword()
    {
        m_pA = &AddUserWithMap("A", MAP, "map");
        m_pB = &AddUserWithMap("B", MAP, "map");
        m_pS = m_Net.AddClient("S");
        m_iLobby = OpenLobby(*m_pA, MAP, "Field", "s3cret-pass");
        ASSERT_NE(m_iLobby, 0u);
    }
    // The host's password lobby, with the stranger in it, waiting at the gate.
    void StrangerAtTheGate()
    {
        ASSERT_NO_FATAL_FAILURE(HostWithPassword());
        ASSERT_EQ(StrangerJoins(), k_EChatRoomEnterResponseSuccess);
    }
    // Every user's frames, and the stranger's callbacks (it has no lobby code to run).
    void RunAll()
    {
        for (int i = 0; i < 4; ++i)
        {
            Run();
            m_pS->RunCallbacks();
        }
    }
    uint32_t StrangerJoins()
    {
        uint32_t response = 0;
        CCallResult<LobbyEnter_t> result;
        result.Set(m_pS, m_pS->JoinLobby(m_iLobby),
                   [&](LobbyEnter_t* p, bool) { response = p->m_EChatRoomEnterResponse; });
        RunAll();
        return response;
    }
    // A message of the kind and size; a challenge (kind 12) of its whole size carries a session
    // ID and a true share, made from a guess at the password.
    std::vector<uint8_t> StrangerMessage(int32_t iKind, size_t iSize) const
    {
        std::vector<uint8_t> m(iSize, 0x5A);
        PutI32(m, 0, iKind);
        if (iKind == 12 && iSize >= CHALLENGE_BYTES)
        {
            const PasswordProof::Sid sid{};
            PasswordProof::Element share{};
            EXPECT_TRUE(PasswordProof::Multiply(
                PasswordProof::RandomScalar(),
                PasswordProof::Generator("a guess", m_iLobby, m_pS->GetSteamID(), sid), share));
            std::copy(share.begin(), share.end(), m.begin() + 4 + sid.size());
        }
        return m;
    }
    void StrangerSends(int32_t iKind, size_t iSize, int iTimes = 1)
    {
        for (int i = 0; i < iTimes; ++i)
        {
            const std::vector<uint8_t> m = StrangerMessage(iKind, iSize);
            m_pS->SendP2PPacket(m_pA->m_pClient->GetSteamID(), m.data(), static_cast<uint32_t>(m.size()),
                                k_EP2PSendReliable);
        }
        RunAll();
    }
    static constexpr size_t CHALLENGE_BYTES = 52;
    // The kinds of the packets the stranger got, in order.
    std::vector<int32_t> StrangerInbox()
    {
        std::vector<int32_t> kinds;
        uint32_t n = 0;
        while (m_pS->IsP2PPacketAvailable(&n))
        {
            std::vector<uint8_t> buffer(n);
            CSteamID sender = 0;
            m_pS->ReadP2PPacket(buffer.data(), n, &n, &sender);
            kinds.push_back(n >= 4 ? static_cast<int32_t>(buffer[0]) : -1);
        }
        return kinds;
    }
    bool StrangerInLobby() const { return m_pS->IsUserInSource(m_pS->GetSteamID(), m_iLobby); }

    SteamClient* m_pS = nullptr;
    uint64_t m_iLobby = 0;
};

TEST_F(StrangerTest, AWrongGuessIsRefusedThenKickedByTheServiceForGood)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    // In, but without a seat: the lobby is gated until the host admits.
    EXPECT_FALSE(m_pA->m_pClient->IsLobbyMemberAdmitted(m_iLobby, m_pS->GetSteamID()));
    StrangerSends(12, 52); // a challenge: the owner's share and proof come back
    EXPECT_EQ(StrangerInbox(), std::vector<int32_t>{13});
    StrangerSends(15, 36); // a guess
    EXPECT_EQ(CountLines("Player " + std::to_string(static_cast<uint32_t>(m_pS->GetSteamID())) +
                         " gave a wrong lobby password; refused"),
              1u);
    // The refusal reached it, and the service removed it: nothing to ignore.
    EXPECT_EQ(StrangerInbox(), std::vector<int32_t>{14});
    EXPECT_FALSE(StrangerInLobby());
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(m_iLobby), 1);
    // Coming back is refused by the service; further guesses reach a lobby it is not in.
    EXPECT_EQ(StrangerJoins(), k_EChatRoomEnterResponseBanned);
    StrangerSends(15, 36);
    EXPECT_EQ(CountLines("gave a wrong lobby password"), 1u);
    // The real player still gets in.
    Use(*m_pB);
    m_pB->m_pManager->JoinLobbyByID(m_iLobby, "s3cret-pass");
    RunAll();
    ASSERT_NE(Lobby(*m_pB), nullptr);
    EXPECT_TRUE(Lobby(*m_pB)->IsPasswordAccepted());
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(m_iLobby), 2);
}

// Four guessing clients at one address, each guess from a fresh connection (so a fresh user ID),
// for a minute of the service's clock: the gate lets through a handful of exchanges, each a guess
// at the password. The real player, at another address, joins in the middle of it and is seated
// within seconds.
TEST_F(StrangerTest, FourGuessersForAMinuteGetAHandfulOfExchanges)
{
    constexpr uint64_t STEPS_PER_SECOND = 20; // the service's clock runs with the network's steps
    m_Net.GetService().SetClock([this] { return static_cast<double>(m_Net.GetNow()) / STEPS_PER_SECOND; });
    m_pA = &AddUserWithMap("A", MAP, "map");
    m_pB = &AddUserWithMap("B", MAP, "map", "10.0.0.7");
    m_iLobby = OpenLobby(*m_pA, MAP, "Field", "s3cret-pass");
    ASSERT_NE(m_iLobby, 0u);
    enum State_e
    {
        OUTSIDE,
        JOINING,
        CHALLENGED,
        ANSWERED
    };
    struct Guesser_s
    {
        SteamClient* m_pClient = nullptr;
        State_e m_eState = OUTSIDE;
        uint64_t m_iSince = 0;
    };
    std::vector<Guesser_s> guessers(4);
    int iExchanges = 0, iGuessers = 0;
    const uint64_t iStart = m_Net.GetNow(), iEnd = iStart + 60 * STEPS_PER_SECOND;
    const uint64_t iPlayerJoins = iStart + 20 * STEPS_PER_SECOND;
    uint64_t iPlayerSeated = 0;
    const auto send = [this](SteamClient* pFrom, const std::vector<uint8_t>& m)
    { pFrom->SendP2PPacket(m_pA->m_pClient->GetSteamID(), m.data(), static_cast<uint32_t>(m.size()), k_EP2PSendReliable); };
    while (m_Net.GetNow() < iEnd)
    {
        const uint64_t iNow = m_Net.GetNow();
        for (Guesser_s& g : guessers)
        {
            if (!g.m_pClient)
            {
                g.m_pClient = m_Net.AddClient("G" + std::to_string(++iGuessers), "10.0.0.66");
                g.m_eState = OUTSIDE;
            }
            const CSteamID me = g.m_pClient->GetSteamID();
            const bool bIn = g.m_pClient->IsUserInSource(me, m_iLobby);
            if (g.m_eState == OUTSIDE && iNow >= g.m_iSince)
            {
                g.m_pClient->JoinLobby(m_iLobby);
                g.m_eState = JOINING;
                g.m_iSince = iNow;
            }
            else if (g.m_eState == JOINING && bIn)
            {
                // In at the gate: a challenge made from a guess at the password.
                std::vector<uint8_t> m(CHALLENGE_BYTES, 0x5A);
                PutI32(m, 0, 12);
                const PasswordProof::Sid sid{};
                PasswordProof::Element share{};
                EXPECT_TRUE(PasswordProof::Multiply(
                    PasswordProof::RandomScalar(),
                    PasswordProof::Generator("guess " + std::to_string(iGuessers), m_iLobby, me, sid), share));
                std::copy(share.begin(), share.end(), m.begin() + 4 + sid.size());
                send(g.m_pClient, m);
                g.m_eState = CHALLENGED;
            }
            else if (g.m_eState == JOINING && iNow - g.m_iSince > STEPS_PER_SECOND / 2)
            {
                g.m_eState = OUTSIDE; // turned away: it tries again in half a second
                g.m_iSince = iNow + STEPS_PER_SECOND / 2;
            }
            else if (g.m_eState == CHALLENGED)
            {
                uint32_t n = 0;
                while (g.m_pClient->IsP2PPacketAvailable(&n))
                {
                    std::vector<uint8_t> packet(n);
                    CSteamID sender = 0;
                    g.m_pClient->ReadP2PPacket(packet.data(), n, &n, &sender);
                    if (n >= 4 && packet[0] == 13)
                    {
                        ++iExchanges; // the owner's proof: one guess tested
                        send(g.m_pClient, StrangerMessage(15, 36));
                        g.m_eState = ANSWERED;
                    }
                }
                if (g.m_eState == CHALLENGED && !bIn)
                    g.m_pClient = nullptr;
            }
            else if (g.m_eState == ANSWERED && !bIn)
                g.m_pClient = nullptr; // refused and kicked for good: the next guess is a new user
        }
        if (iNow == iPlayerJoins)
        {
            Use(*m_pB);
            m_pB->m_pManager->JoinLobbyByID(m_iLobby, "s3cret-pass");
        }
        if (!iPlayerSeated && Lobby(*m_pB) && Lobby(*m_pB)->IsPasswordAccepted())
            iPlayerSeated = iNow;
        m_Net.Advance(1);
        for (User& u : m_Users)
        {
            Use(u);
            u.m_pManager->Frame(SteamManager::NETWORK_STEP);
        }
        for (Guesser_s& g : guessers)
            if (g.m_pClient)
                g.m_pClient->RunCallbacks();
    }
    EXPECT_LE(iExchanges, 6);
    EXPECT_GE(iExchanges, 1);
    ASSERT_GT(iPlayerSeated, 0u) << "the real player was never seated";
    EXPECT_LE(iPlayerSeated - iPlayerJoins, 3 * STEPS_PER_SECOND);
    EXPECT_TRUE(m_pA->m_pClient->IsLobbyMemberAdmitted(m_iLobby, m_pB->m_pClient->GetSteamID()));
}

TEST_F(StrangerTest, OneProofPerJoinerAndAnswersWithoutAChallengeAreRefused)
{
    const struct
    {
        std::vector<std::pair<int32_t, size_t>> m_Sent;
        const char* m_szWhy;
    } CASES[] = {
        {{{12, 52}, {12, 52}}, "asked for a second proof"},
        {{{15, 36}}, "answered a challenge it was never given"},
    };
    HostWithPassword();
    int iStranger = 0;
    for (const auto& c : CASES)
    {
        m_pS = m_Net.AddClient("S" + std::to_string(++iStranger));
        ASSERT_EQ(StrangerJoins(), k_EChatRoomEnterResponseSuccess);
        for (const auto& [iKind, iSize] : c.m_Sent)
            StrangerSends(iKind, iSize);
        EXPECT_EQ(CountLines(c.m_szWhy), 1u) << c.m_szWhy;
        EXPECT_FALSE(StrangerInLobby()) << c.m_szWhy;
    }
}

// Fifty challenges sent at once all reach the host before the service has carried out its kick:
// the first gets the owner's share and proof, the second the refusal, the rest nothing.
TEST_F(StrangerTest, FiftyChallengesAtOnceGetOneProofAtMost)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    StrangerSends(12, CHALLENGE_BYTES, 50);
    EXPECT_EQ(StrangerInbox(), (std::vector<int32_t>{13, 14}));
    EXPECT_EQ(CountLines("asked for a second proof; refused"), 1u);
    EXPECT_FALSE(StrangerInLobby());
}

// A joiner that has had the owner's proof and goes without answering has had its guess: back in
// the lobby it gets no second exchange, and is refused when its time is up.
TEST_F(StrangerTest, AJoinerThatLeavesMidExchangeGetsNoSecondOne)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    StrangerSends(12, CHALLENGE_BYTES);
    EXPECT_EQ(StrangerInbox(), std::vector<int32_t>{13});
    m_pS->LeaveLobby(m_iLobby);
    RunAll();
    ASSERT_EQ(StrangerJoins(), k_EChatRoomEnterResponseSuccess);
    StrangerSends(12, CHALLENGE_BYTES);
    EXPECT_TRUE(StrangerInbox().empty());
    Vision::Timer.AdvanceTime(static_cast<float>(SteamLobby::PROOF_WAIT_SECONDS) + 1.0f);
    Vision::Timer.Update();
    RunAll();
    EXPECT_EQ(CountLines("did not prove the lobby password in time; refused"), 1u);
    EXPECT_FALSE(StrangerInLobby());
}

// A share that is no group element (here not even a field element) ends the exchange at once.
TEST_F(StrangerTest, AShareThatIsNoElementIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    std::vector<uint8_t> m(CHALLENGE_BYTES, 0xFF);
    PutI32(m, 0, 12);
    m_pS->SendP2PPacket(m_pA->m_pClient->GetSteamID(), m.data(), static_cast<uint32_t>(m.size()),
                        k_EP2PSendReliable);
    RunAll();
    EXPECT_EQ(StrangerInbox(), std::vector<int32_t>{14});
    EXPECT_EQ(CountLines("sent a share that is no group element; refused"), 1u);
    EXPECT_FALSE(StrangerInLobby());
}

TEST_F(StrangerTest, ShortProofMessagesAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    StrangerSends(12, 51); // one byte short of a challenge
    StrangerSends(15, 35);
    EXPECT_TRUE(StrangerInbox().empty());
    EXPECT_TRUE(StrangerInLobby());
    StrangerSends(12, 52);
    EXPECT_EQ(StrangerInbox(), std::vector<int32_t>{13});
}

TEST_F(StrangerTest, ASilentStrangerIsRemovedWhenItsTimeIsUp)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    Vision::Timer.AdvanceTime(static_cast<float>(SteamLobby::PROOF_WAIT_SECONDS) - 0.5f);
    Vision::Timer.Update();
    RunAll();
    EXPECT_TRUE(StrangerInLobby());
    Vision::Timer.AdvanceTime(1.0f);
    Vision::Timer.Update();
    RunAll();
    EXPECT_EQ(CountLines("did not prove the lobby password in time; refused"), 1u);
    EXPECT_FALSE(StrangerInLobby());
}

TEST_F(StrangerTest, AJoinerLeavesASquattersLobbyWithoutAnsweringIt)
{
    HostWithPassword();
    // A stranger hosts a lobby of the same name; it does not know the password.
    User& squatter = AddUserWithMap("Q", MAP, "map");
    const uint64_t squat = OpenLobby(squatter, MAP, "Field", "a guess");
    Join(*m_pB, squat, "s3cret-pass");
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(m_pB->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_OWNER_UNPROVED);
    // The squatter got a challenge and nothing more: no answer to test a guess against.
    EXPECT_EQ(CountLines("Player " + std::to_string(PlayerID(*m_pB)) + " gave"), 0u);
    EXPECT_EQ(CountLines("answered a challenge"), 0u);
}

TEST_F(StrangerTest, TheStartLeavesOutWhoeverWaitsAtTheGate)
{
    HostWithPassword();
    Join(*m_pB, m_iLobby, "s3cret-pass");
    ASSERT_EQ(StrangerJoins(), k_EChatRoomEnterResponseSuccess);
    // The stranger waits without proving anything and goes "ready" on its own.
    m_pS->SetLobbyMemberData(m_iLobby, "Ready", "true");
    GoReady({m_pA, m_pB});
    RunAll();
    Use(*m_pA);
    EXPECT_EQ(Lobby(*m_pA)->GetStartState(), 1); // the stranger holds nothing up
    Lobby(*m_pA)->StartGame();
    RunAll();
    EXPECT_FALSE(StrangerInLobby());
    for (User* u : {m_pA, m_pB})
    {
        ASSERT_NE(u->m_pManager->GetNetworkPeer(), nullptr);
        const auto players = u->m_pManager->GetNetworkPeer()->GetPlayers();
        ASSERT_EQ(players.size(), 2u);
        for (const auto& p : players)
            EXPECT_NE(p.m_iSteamID, m_pS->GetSteamID());
    }
}

// The runner's host seats the members who hold a seat only: a stranger waiting at the gate ahead
// of B holds no slot and no team, B sits in the place after the host's, and the seats settle and
// the game starts without the stranger.
TEST_F(StrangerTest, TheRunnersHostSeatsOnlyAdmittedMembers)
{
    ASSERT_NO_FATAL_FAILURE(StrangerAtTheGate());
    Use(*m_pB);
    m_pB->m_pManager->JoinLobbyByID(m_iLobby, "s3cret-pass");
    RunAll();
    ASSERT_TRUE(Lobby(*m_pB)->IsPasswordAccepted());
    std::map<uint64_t, int32_t> cycled;
    EXPECT_LT(SeatUntilSettled(cycled, [this] { RunAll(); }), 20);
    const uint64_t b = m_pB->m_pClient->GetSteamID();
    EXPECT_EQ(Record(*m_pA, *m_pB).m_iSlot, 1);
    EXPECT_EQ(Record(*m_pA, *m_pB).m_iTeam, 2);
    for (const User* viewer : {m_pA, m_pB})
    {
        EXPECT_EQ(Lobby(*viewer)->GetMemberIndex(b), 1) << viewer->m_sName;
        EXPECT_EQ(Lobby(*viewer)->GetMemberIndex(m_pS->GetSteamID()), -1) << viewer->m_sName;
    }
    EXPECT_GT(CountLines("HUD.Lobby.SetPlayerSlot(1, \"" + std::to_string(PlayerID(*m_pB))), 0u);
    EXPECT_EQ(CountLines("HUD.Lobby.SetPlayerSlot(2, "), 0u);
    GoReady({m_pA, m_pB});
    RunAll();
    Use(*m_pA);
    ASSERT_EQ(Lobby(*m_pA)->GetStartState(), 1);
    Lobby(*m_pA)->StartGame();
    RunAll();
    for (User* u : {m_pA, m_pB})
    {
        ASSERT_NE(u->m_pManager->GetNetworkPeer(), nullptr) << u->m_sName;
        EXPECT_EQ(u->m_pManager->GetNetworkPeer()->GetPlayers().size(), 2u) << u->m_sName;
        EXPECT_EQ(Lobby(*u)->GetStartState(), 3) << u->m_sName;
    }
    EXPECT_EQ(m_pB->m_pManager->GetNetworkPeer()->GetLocalPlayerIndex(), 1);
}

TEST_F(LobbyTest, ARefusalReachesTheJoinerAsARefusalNotAKick)
{
    // A host of the lobby's own messages, written here: it proves the password, then refuses
    // the joiner's answer and kicks it at once.
    SteamClient* host = m_Net.AddClient("H");
    m_pB = &AddUser("B");
    const CSteamID lobby = HostLobby(host);
    ASSERT_NE(lobby, 0u);
    host->SetLobbyGated(lobby, true);
    host->SetLobbyData(lobby, "Name", "Field");
    host->SetLobbyData(lobby, "RequiresPassword", "1");
    m_Net.Settle();
    Use(*m_pB);
    m_pB->m_pManager->JoinLobbyByID(lobby, "pw");
    const auto packet = [&](std::vector<uint8_t>& out) -> bool
    {
        for (int i = 0; i < 50; ++i)
        {
            Run(2);
            host->RunCallbacks();
            uint32_t n = 0;
            if (host->IsP2PPacketAvailable(&n))
            {
                out.resize(n);
                CSteamID sender = 0;
                return host->ReadP2PPacket(out.data(), n, &n, &sender);
            }
        }
        return false;
    };
    std::vector<uint8_t> challenge;
    ASSERT_TRUE(packet(challenge));
    ASSERT_EQ(challenge.size(), 52u);
    // The owner's side of the exchange, as PasswordProof lays it out.
    const uint64_t joiner = m_pB->m_pClient->GetSteamID();
    PasswordProof::Sid sid;
    PasswordProof::Element joinerShare, ownerShare;
    std::copy(challenge.begin() + 4, challenge.begin() + 20, sid.begin());
    std::copy(challenge.begin() + 20, challenge.end(), joinerShare.begin());
    const PasswordProof::Scalar y = PasswordProof::RandomScalar();
    ASSERT_TRUE(PasswordProof::Multiply(y, PasswordProof::Generator("pw", lobby, joiner, sid), ownerShare));
    PasswordProof::SessionKey isk;
    ASSERT_TRUE(PasswordProof::DeriveSessionKey(y, joinerShare, sid, joinerShare, ownerShare, isk));
    const PasswordProof::Proof proof = PasswordProof::Prove(isk, PasswordProof::ROLE_OWNER, lobby, joiner);
    std::vector<uint8_t> reply(4, 0);
    PutI32(reply, 0, 13);
    reply.insert(reply.end(), ownerShare.begin(), ownerShare.end());
    reply.insert(reply.end(), proof.begin(), proof.end());
    host->SendP2PPacket(joiner, reply.data(), static_cast<uint32_t>(reply.size()), k_EP2PSendReliable);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(packet(answer));
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(answer[0], 15); // the owner proved it: the joiner answers, with the member's proof
    EXPECT_TRUE(PasswordProof::SameProof(
        PasswordProof::Prove(isk, PasswordProof::ROLE_MEMBER, lobby, joiner).data(), answer.data() + 4));
    std::vector<uint8_t> refused(4, 0);
    PutI32(refused, 0, 14);
    host->SendP2PPacket(joiner, refused.data(), 4, k_EP2PSendReliable);
    host->KickLobbyMember(lobby, joiner);
    m_Net.Settle();
    Run();
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(m_pB->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_REFUSED);
    EXPECT_EQ(CountLines("SteamLobby : The host refused our lobby password"), 1u);
}

TEST_F(LobbyTest, AMemberTheServiceRemovesLeavesAndSaysSo)
{
    // Removed without any kick message: the lobby notices it is no longer held in it.
    SteamClient* host = m_Net.AddClient("H");
    m_pB = &AddUser("B");
    const CSteamID lobby = HostLobby(host);
    ASSERT_NE(lobby, 0u);
    Join(*m_pB, lobby);
    host->RunCallbacks();
    ASSERT_NE(Lobby(*m_pB), nullptr);
    host->KickLobbyMember(lobby, m_pB->m_pClient->GetSteamID());
    Run();
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(m_pB->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_REMOVED);
    EXPECT_EQ(CountLines("SteamLobby : We are no longer in the lobby"), 1u);
}

TEST_F(LobbyTest, OnceTheGameIsStartingTheLobbyNoLongerDecides)
{
    MeetThree();
    AllReady();
    Use(*m_pA);
    Lobby(*m_pA)->StartGame();
    Run();
    ASSERT_NE(m_pC->m_pManager->GetNetworkPeer(), nullptr);
    ASSERT_NE(Lobby(*m_pC), nullptr);
    // The lobby is left behind by the game: being removed from it now ends nothing.
    m_pA->m_pClient->KickLobbyMember(Lobby(*m_pA)->GetLobbyID(), m_pC->m_pClient->GetSteamID());
    Run();
    EXPECT_FALSE(m_pC->m_pManager->IsLeaveRequested());
    EXPECT_EQ(CountLines("SteamLobby : We are no longer in the lobby"), 0u);
    EXPECT_NE(m_pC->m_pManager->GetNetworkPeer(), nullptr);
}

TEST_F(LobbyTest, AJoinerWithoutAPasswordLeavesAPasswordLobby)
{
    m_pA = &AddUserWithMap("A", MAP, "map");
    m_pB = &AddUserWithMap("B", MAP, "map");
    MeetInLobby(*m_pA, MAP, {m_pB}, "pw", {""});
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(m_pB->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_NO_PASSWORD);
    EXPECT_EQ(CountLines("SteamLobby : The lobby asks for a password, and we have none to give"), 1u);
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(Lobby(*m_pA)->GetLobbyID()), 1);
}

TEST_F(LobbyTest, AKickIsCarriedOutByTheService)
{
    MeetThree();
    const uint64_t lobby = Lobby(*m_pA)->GetLobbyID();
    // C's lobby code would leave on the kick message; the service does not wait for it.
    Use(*m_pA);
    Lobby(*m_pA)->KickPlayer(PlayerID(*m_pC));
    m_Net.Settle();
    EXPECT_FALSE(m_pC->m_pClient->IsUserInSource(m_pC->m_pClient->GetSteamID(), lobby));
    Run();
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(lobby), 2);
    Join(*m_pC, lobby);
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_EQ(m_pC->m_pManager->GetLastLeaveReason(), SteamLobby::LEAVE_NOT_ENTERED);
}

TEST_F(LobbyTest, LockingClosesTheLobbyToTheList)
{
    MeetThree();
    Use(*m_pA);
    Lobby(*m_pA)->ToggleGameLocked();
    Run();
    EXPECT_TRUE(Lobby(*m_pA)->IsLocked());
    EXPECT_GT(CountLines("HUD.Lobby.SetLobbyLockIcon(true)"), 1u); // the host and the members
    SteamLobbyBrowser* browser = m_pB->m_pManager->GetLobbyBrowser();
    browser->RequestLobbyList();
    Run();
    EXPECT_TRUE(browser->GetEntries().empty());
}

TEST_F(LobbyTest, FramesRunFixedNetworkSteps)
{
    User& a = AddUser("A");
    const struct
    {
        float m_fFrame;
        int m_iFrames;
        uint64_t m_iMinSteps, m_iMaxSteps;
    } CASES[] = {
        {0.1f, 30, 89, 90},   // three steps a frame on average, the remainder carried over
        {0.01f, 300, 89, 90}, // a step every third or fourth frame
    };
    for (const auto& c : CASES)
    {
        a.m_pManager->DeInit();
        ASSERT_TRUE(a.m_pManager->Init(a.m_pClient, false));
        for (int i = 0; i < c.m_iFrames; ++i)
            a.m_pManager->Frame(c.m_fFrame);
        EXPECT_GE(a.m_pManager->GetNetworkStepCount(), c.m_iMinSteps) << c.m_fFrame;
        EXPECT_LE(a.m_pManager->GetNetworkStepCount(), c.m_iMaxSteps) << c.m_fFrame;
    }
}

TEST_F(LobbyTest, JoiningByListPlaceAndLeavingTheHeldLobbyFirst)
{
    MeetThree();
    User& d = AddUser("D");
    Use(d);
    Run();
    ASSERT_EQ(d.m_pManager->GetLobbyBrowser()->GetEntries().size(), 1u);
    for (int iBad : {0, 2, -1})
        d.m_pManager->JoinLobby(iBad);
    EXPECT_EQ(CountLines("Invalid index for lobby list."), 3u);
    EXPECT_EQ(d.m_pManager->GetLobby(), nullptr);
    d.m_pManager->JoinLobby(1);
    Run();
    ASSERT_NE(d.m_pManager->GetLobby(), nullptr);
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(Lobby(*m_pA)->GetLobbyID()), 4);
    // Hosting while holding a lobby leaves the old one first.
    WriteMap(d, MAP, "the same map");
    OpenLobby(d, MAP, "Second");
    EXPECT_EQ(m_pA->m_pClient->GetNumLobbyMembers(Lobby(*m_pA)->GetLobbyID()), 3);
    EXPECT_EQ(m_Net.GetService().GetLobbyCount(), 2u);
    // Starting the service twice keeps its one browser.
    SteamLobbyBrowser* browser = d.m_pManager->GetLobbyBrowser();
    EXPECT_TRUE(d.m_pManager->Init(d.m_pClient, false));
    EXPECT_EQ(d.m_pManager->GetLobbyBrowser(), browser);
}

TEST_F(LobbyTest, HostLeavingKicksTheMembers)
{
    MeetThree();
    Use(*m_pA);
    m_pA->m_pManager->LeaveLobby();
    Run();
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_EQ(m_Net.GetService().GetLobbyCount(), 0u);
}

TEST_F(LobbyTest, MembersLeaveWhenTheHostVanishes)
{
    MeetThree();
    m_Net.CutOff(m_pA->m_pClient);
    Run();
    EXPECT_EQ(Lobby(*m_pB), nullptr);
    EXPECT_EQ(Lobby(*m_pC), nullptr);
    EXPECT_EQ(CountLines("SteamLobby : The host has left the lobby"), 2u);
    EXPECT_EQ(m_Net.GetService().GetLobbyCount(), 0u);
}

TEST_F(LobbyTest, ConnectLobbyOnTheCommandLineJoinsAtStartUp)
{
    User& a = AddUserWithMap("A", MAP, "map");
    MeetInLobby(a, MAP, {});
    SteamClient* b = m_Net.AddClient("B");
    SteamAPI_UseClient(b);
    SteamManager& manager = SteamManager::ms_instance;
    ASSERT_TRUE(manager.Init());
    const std::wstring id = std::to_wstring(Lobby(a)->GetLobbyID());
    std::vector<std::wstring> args = {L"game", L"+connect_lobby", id};
    std::vector<wchar_t*> argv = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    manager.HandleCommandLineArgs(3, argv.data());
    for (int i = 0; i < 50; ++i)
    {
        m_Net.Advance(1);
        manager.Frame(SteamManager::NETWORK_STEP);
        Use(a);
        a.m_pManager->Frame(SteamManager::NETWORK_STEP);
    }
    EXPECT_EQ(a.m_pClient->GetNumLobbyMembers(Lobby(a)->GetLobbyID()), 2);
    manager.DeInit();
    SteamAPI_UseClient(nullptr);
}
} // namespace

// The host's start message carries its roster (ID, colour, team, slot a member), and every
// machine starts its players from it, whatever its own view of the members' data. A roster of
// the wrong length, or naming someone not in the lobby, leaves each machine its own records.
TEST_F(LobbyTest, EveryMachineStartsFromTheHostsRoster)
{
    const struct
    {
        const char* m_szCase;
        size_t m_iTrim;      // bytes cut from the end of the message
        bool m_bStranger;    // the last entry names someone not in the lobby
        bool m_bRosterTaken; // the roster's colours and teams are the players'
    } CASES[] = {
        {"whole", 0, false, true},
        {"one byte short", 1, false, false},
        {"a stranger", 0, true, false},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szCase);
        TearDown();
        SetUp();
        MeetThree();
        AllReady();
        const User* users[] = {m_pA, m_pB, m_pC};
        std::vector<uint8_t> start = Chat(4, 8 + 3 * 20);
        PutI32(start, 4, 3);
        for (size_t i = 0; i < 3; ++i)
        {
            const size_t at = 8 + i * 20;
            const uint64_t id = c.m_bStranger && i == 2 ? 0x1234567u : users[i]->m_pClient->GetSteamID();
            PutU64(start, at, id);
            PutI32(start, at + 8, static_cast<int32_t>(7 - i)); // colours none of them holds
            PutI32(start, at + 12, static_cast<int32_t>(i + 1));
            PutI32(start, at + 16, Record(*m_pA, *users[i]).m_iSlot);
        }
        start.resize(start.size() - c.m_iTrim);
        SendRawChat(*m_pA, start);
        Run();
        for (const User* viewer : users)
        {
            NetworkPeer* peer = viewer->m_pManager->GetNetworkPeer();
            ASSERT_NE(peer, nullptr) << viewer->m_sName;
            for (size_t i = 0; i < 3; ++i)
            {
                const NetworkPeer::PeerInfo* info = peer->FindPeer(users[i]->m_pClient->GetSteamID());
                ASSERT_NE(info, nullptr);
                if (c.m_bRosterTaken)
                {
                    EXPECT_EQ(info->m_iColour, NetworkPeer::PLAYER_COLOURS[7 - i]) << viewer->m_sName;
                    EXPECT_EQ(info->m_iTeam, static_cast<int32_t>(i + 1)) << viewer->m_sName;
                }
                else
                {
                    EXPECT_EQ(info->m_iColour, NetworkPeer::PLAYER_COLOURS[i]) << viewer->m_sName;
                }
            }
        }
    }
}
