// The profile client against the real local profile service (a process on loopback), and
// against small in-process HTTP responders for replies the real service never gives.
#include "online/OnlineProfile.h"

#include "HttpServer.h"
#include "HubTicketCheck.h"
#include "ProfileServiceProcess.h"
#include "ProfileStore.h"
#include "TestSupport.h"
#include "TicketHub.h"
#include "framework/LibraryStartup.h"
#include "network/SteamManager.h"
#include "nimbral/ScriptTools.h"
#include "online/JsonValue.h"
#include "steam/SimNetwork.h"
#include "vision/VAction.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace TorvaneBase;
using namespace std::chrono_literals;

namespace
{
// The interface script's calls, recorded in order as "name:arguments".
constexpr const char* HUD_STUB = R"(
CALLS = {}
local function note(s) CALLS[#CALLS + 1] = s end
HUD = { Profile = {}, ScoreScreen = {} }
function HUD.Profile.SetStatusText(t) note("profile:" .. t) end
function HUD.Profile.ServerFailureReceived() note("failure") end
function HUD.Profile.ServerConfirmationReceived() note("confirmation") end
function HUD.ScoreScreen.SetStatusText(t) note("score:" .. t) end
function HUD.ShowTransferBar() note("show") end
function HUD.HideTransferBar() note("hide") end
function HUD.SetTransferBarCurrentAndGoal(c, g, t, d) note("bar:" .. c .. "/" .. g .. ":" .. t) end
function GetCalls() return table.concat(CALLS, "|") end
)";

// Base fixture for the profile client, which is one process-wide object reached through
// Instance(). Its state outlives a test, so SetUp puts in fresh settings and TearDown clears
// session, HTTP, Steam and script state. SetUp leaves the service address to the test, which names
// one through UseService before it sends anything.
class OnlineProfileTest : public ::testing::Test
{
protected:
    // The script stub goes in first, so that the HUD functions exist before the client can report
    // anything to them. The player is signed in on the simulated network, without a hub or a
    // service process.
    void SetUp() override
    {
        ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(HUD_STUB));
        m_pClient = m_Net.AddClient("Ritter");
        ASSERT_TRUE(SteamManager::ms_instance.Init(m_pClient, false));
        OnlineProfileSettings_s& settings = Profile().GetSettings();
        // Reset keeps the settings, as ResetAfterALoginClearsItAll checks, so the defaults are
        // assigned here. Without this line the address, upload address or time-out of a former
        // test would carry over into the next one.
        settings = OnlineProfileSettings_s();
        settings.m_Limits = ProfileServiceProcess::PatientClientLimits();
    }

    void TearDown() override
    {
        // What the client said is the first thing to read when a step failed.
        if (HasFailure())
            for (const std::string& sLine : m_Log.GetAllTexts())
                std::fprintf(stderr, "log: %s\n", sLine.c_str());
        // The profile is reset while the Steam manager still has its client, because Reset cancels
        // the tickets that are open there. The script state goes last, so the HUD stub is still
        // present during the steps before it.
        Profile().Reset();
        OnlineProfile::CleanUpHttp();
        SteamManager::ms_instance.DeInit();
        Nimbral::ScriptTools::Reset();
    }

    static OnlineProfile& Profile() { return OnlineProfile::Instance(); }

    // Points the client at a service and initialises it; a test may call this again to change to
    // another service. The ASSERT leaves just this helper: a failed Init marks the test as failed,
    // but the caller's body goes on.
    void UseService(const std::string& sBaseURL)
    {
        Profile().GetSettings().m_sBaseURL = sBaseURL;
        ASSERT_TRUE(Profile().Init());
    }

    // Runs frames until the background work has reached the game; returns the frames run.
    int RunFramesUntilIdle()
    {
        int iFrames = 0;
        // The predicate first runs a frame's callbacks and then asks for pending work, so the
        // frame that hands over the last result is counted too. Running out of time is a non-fatal
        // failure, and the test's own checks still run after it.
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                ++iFrames;
                Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
                return !Profile().HasPendingWork();
            },
            TestSupport::Scaled(60000ms), 5ms));
        return iFrames;
    }

    // Gives the record since SetUp, joined with "|", for example "show|bar:0/100:Screenshot|hide".
    // Reading does not empty it, so a test that signs up first finds the sign-up's calls at the
    // front.
    static std::string Calls()
    {
        std::string sCalls;
        Nimbral::ScriptTools::RunLuaScript(nullptr, "GetCalls", false, ">s", &sCalls);
        return sCalls;
    }

    bool LogContains(const std::string& sText) const { return m_Log.Contains(sText); }
    // Looks for the text inside the captured lines. It serves for lines with changing parts, such
    // as progress numbers, and for showing that a text occurs nowhere in the log.
    bool LogHasSubstring(const std::string& sText) const
    {
        for (const std::string& sLine : m_Log.GetAllTexts())
            if (sLine.find(sText) != std::string::npos)
                return true;
        return false;
    }

    TestSupport::TempDir m_Dir;
    VisLogCapture m_Log;
    SimNetwork m_Net;
    // A plain pointer to a client that the network object hands out. The service fixture points it
    // at a client of the hub instead, and tests use it to look at open tickets and overlay pages.
    SteamClient* m_pClient = nullptr;
};

// The real service in a process of its own, with its store in the test's folder, and the player
// on a hub (on loopback) that issues its tickets and that the service asks about them.
class OnlineProfileServiceTest : public OnlineProfileTest
{
protected:
    // The order follows what depends on what: the hub needs a port before the service can be told
    // where to ask about tickets, and the service needs a port before the profile client can be
    // given its address.
    void SetUp() override
    {
        OnlineProfileTest::SetUp();
        ASSERT_NE(m_Hub.GetPort(), 0) << "the hub did not start";
        // The base SetUp has already signed in a client of the simulated network. That one is
        // dropped, and the manager is started again with the hub's client, whose tickets the
        // service can check.
        SteamManager::ms_instance.DeInit();
        // The key must exist before the hub client is made from it. It stays a member because a
        // test passes the same key to a second hub to get the same player ID there.
        ASSERT_TRUE(m_RitterKey.MakeFresh());
        m_pClient = m_Hub.AddClient("Ritter", &m_RitterKey);
        ASSERT_NE(m_pClient, nullptr) << "the hub did not answer";
        ASSERT_TRUE(SteamManager::ms_instance.Init(m_pClient, false));
        m_sDatabase = (m_Dir.Path() / "profiles.sqlite").string();
        m_pService = std::make_unique<ProfileServiceProcess>(m_sDatabase, m_Hub.GetPort(),
                                                             ProfileServiceProcess::PatientHubSettings());
        ASSERT_NE(m_pService->GetPort(), 0) << "the profile service did not start";
        UseService(m_pService->GetBaseURL());
    }

    // The client is shut down while the service process still runs, and the process ends
    // afterwards. The hub is a member, so it is still alive when the base TearDown lets go of the
    // hub's client.
    void TearDown() override
    {
        OnlineProfileTest::TearDown();
        m_pService.reset();
    }

    // Reads the store the service wrote (a second connection to its SQLite file).
    ProfileService::ProfileStore& Store()
    {
        // Opened on the first call and kept for the rest of the test. A test may therefore look at
        // the store early, let the service write more, and read again through the same connection.
        if (!m_Store)
        {
            m_Store = std::make_unique<ProfileService::ProfileStore>();
            EXPECT_TRUE(m_Store->Open(m_sDatabase));
        }
        return *m_Store;
    }

    // Sends the sign-up and runs frames until its result has arrived. Success is not checked here,
    // so callers that need a session assert IsLoggedIn themselves. The e-mail address is fixed,
    // and the service accepts an address once, so a test can sign up this way a single time.
    void SignUp(const std::string& sName, const std::string& sPassword = "burgfried")
    {
        Profile().CreateUser("ritter@example.org", sName, sPassword);
        RunFramesUntilIdle();
    }

    PlayerIdentity m_RitterKey; // the player's key: its ID on every hub
    TicketHub m_Hub;
    std::string m_sDatabase;
    std::unique_ptr<ProfileServiceProcess> m_pService;
    std::unique_ptr<ProfileService::ProfileStore> m_Store;
};

// Follows one player through the whole cycle. The steps build on each other: the name is free
// before the sign-up and taken after it, and the second login must find the user that the sign-up
// created.
TEST_F(OnlineProfileServiceTest, SignUpChecksLoginScoreAndLogout)
{
    EXPECT_TRUE(Profile().ValidateUsername("Ritter Kunz"));
    EXPECT_TRUE(LogContains("Requested username is valid and available."));
    EXPECT_TRUE(Profile().ValidateEmail("ritter@example.org"));
    EXPECT_FALSE(Profile().ValidateUsername("Ri")); // too short for the service
    EXPECT_TRUE(LogContains("Requested username is not valid and not available."));

    SignUp("Ritter Kunz", "geheim-und-lang");
    // The space before "|" belongs to the status text; the "|" is the stub's separator. The text
    // is shown before the confirmation reaches the script.
    EXPECT_EQ(Calls(), "profile:$PROFILE_SIGNUP_SUCCESS |confirmation");
    ASSERT_TRUE(Profile().IsLoggedIn());
    const std::string sUser = Profile().GetUserID();
    const std::string sFirstSession = Profile().GetSessionID();
    EXPECT_FALSE(Profile().ValidateUsername("Ritter Kunz")); // taken now
    EXPECT_FALSE(Profile().ValidateEmail("ritter@example.org"));

    Profile().Logout();
    EXPECT_TRUE(LogContains("Logged out of profile server."));
    EXPECT_FALSE(Profile().IsLoggedIn());
    // A logout also cancels the ticket that the session was opened with; otherwise it would stay
    // valid at the hub.
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());

    ASSERT_TRUE(Profile().Login());
    EXPECT_EQ(Profile().GetUserID(), sUser);
    // The user ID belongs to the player and stays the same, while a new login opens a new session.
    // The first session's ID must not come back.
    EXPECT_NE(Profile().GetSessionID(), sFirstSession);
    EXPECT_EQ(m_pClient->GetActiveAuthTickets().size(), 1u);

    // The most recent map is set by the call itself, before any frame has run. The outcome of the
    // transfer shows after the frames below.
    Profile().SubmitScore("map1", 4711);
    EXPECT_EQ(Profile().GetMostRecentMap(), "map1");
    RunFramesUntilIdle();
    EXPECT_TRUE(LogContains("Successfully submitted score"));
    EXPECT_NE(Calls().find("score:$PROFILE_SCORE_SUBMITTED "), std::string::npos);
    // Read from the service's own store, so the checks cover what arrived there and not what the
    // client reports about itself. The total is kept as text: the integer 4711 comes back as
    // "4711".
    const auto scores = Store().GetScores();
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].m_sUserGuid, sUser);
    EXPECT_EQ(scores[0].m_sMapName, "map1");
    EXPECT_EQ(scores[0].m_sTotal, "4711");
    EXPECT_EQ(scores[0].m_sVersion, "1");
    EXPECT_EQ(scores[0].m_sCRC, "0"); // no map loaded

    // Noted before the logout, so that the store can be asked for this session afterwards. Logging
    // out has to end it on the service's side as well as in the client.
    const std::string sSession = Profile().GetSessionID();
    Profile().Logout();
    EXPECT_FALSE(Profile().IsLoggedIn());
    EXPECT_FALSE(Store().FindSessionUser(sSession).has_value());
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());

    // Nothing secret reached the log: not the password, the sessions nor a ticket.
    for (const std::string& sLine : m_Log.GetAllTexts())
    {
        EXPECT_EQ(sLine.find("geheim-und-lang"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find(sFirstSession), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find(sSession), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("5456544b"), std::string::npos) << sLine; // "TVTK", a ticket's start
    }
}

// A request posted as it stands, the way a stranger would: the service's "error" and message.
std::pair<int, std::string> PostRaw(const std::string& sURL, const char* szMethod,
                                    const std::vector<std::pair<const char*, std::string>>& members)
{
    // Builds the two form fields of a service call, the method name and its JSON data, without
    // going through the profile client. Its checks do not apply here and its session and tickets
    // stay as they are.
    const HttpResult_s result = HttpPostForm(
        sURL,
        {{"interface", szMethod, "", false},
         {"data", OnlineProfile::BuildJsonObject(members.data(), static_cast<int>(members.size())), "",
          false}},
        ProfileServiceProcess::PatientClientLimits());
    // The parsed reply owns the tree that pError and pMessage point into, so it has to live until
    // the return statement has copied the values out. A reply that is no JSON, or has no number
    // "error", gives -1 and cannot pass for the success code 0.
    const auto pReply = ParseJson(result.m_sReply);
    const JsonValue* pError = pReply ? pReply->Find(u"error", JSON_NUMBER) : nullptr;
    const JsonValue* pMessage = pReply ? pReply->Find(u"errormessage", JSON_STRING) : nullptr;
    return {pError ? static_cast<int>(pError->GetNumber()) : -1,
            pMessage ? EncodeUTF8(pMessage->GetString()) : std::string()};
}

// Two lower-case digits for a byte, the high half first: 0x4B gives "4b". This is the text form in
// which the tests below send raw ticket bytes to the service.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : bytes)
        s += std::string{HEX[b >> 4], HEX[b & 15]};
    return s;
}

// A ticket counts only as the hub that issued it vouches for it: a live ticket signs in; one the
// hub did not issue (minted, altered, another hub's), one made out to another player, one
// cancelled and one of a player who left the hub are each refused with the ticket error.
TEST_F(OnlineProfileServiceTest, OnlyLiveTicketsOfThePlayerSignIn)
{
    const std::pair<int, std::string> REFUSED{2, "The authentication ticket was refused."};
    const std::string sURL = Profile().GetServiceURL();
    // Signs in with a given ticket text and nothing else. The reply's session is not taken over by
    // the profile client, so these attempts do not replace or cancel the ticket it holds.
    const auto login = [&](const std::string& sTicket)
    { return PostRaw(sURL, "ITRProfile_tr3LoginByTicket", {{"ticket", sTicket}}); };
    SignUp("Ritter");
    ASSERT_TRUE(Profile().IsLoggedIn());
    const std::string sUser = Profile().GetUserID();
    const std::string sSteamID = std::to_string(m_pClient->GetSteamID());

    const std::string sLive = Profile().GetAuthSessionTicket();
    EXPECT_EQ(login(sLive).first, 0);
    // Asking for a new ticket cancels the one before. The same text that was accepted a moment ago
    // must now be refused, which shows that the service asks the hub again and does not rely on an
    // earlier answer.
    const std::string sNext = Profile().GetAuthSessionTicket(); // the former one is cancelled
    EXPECT_EQ(login(sLive), REFUSED);
    EXPECT_EQ(login(sNext).first, 0);

    // Minted as the former tickets were: "TVTK", the account ID, a handle, an FNV-1a checksum.
    std::vector<uint8_t> minted = {'T', 'V', 'T', 'K'};
    // The account ID goes in as eight bytes, lowest first: an ID of 0x0102 would give 02 01 and
    // six zero bytes. The handle 1 follows as four bytes in the same order.
    for (int i = 0; i < 8; ++i)
        minted.push_back(static_cast<uint8_t>(m_pClient->GetSteamID() >> (8 * i)));
    minted.insert(minted.end(), {1, 0, 0, 0});
    // FNV-1a starts from its 32-bit offset basis, then XORs in a byte and multiplies by the prime;
    // the unsigned arithmetic wraps modulo 2^32. The loop covers the 16 bytes present so far and
    // must end before the checksum is appended, since both work on the same vector. The result has
    // 20 bytes.
    uint32_t iCheck = 2166136261u;
    for (const uint8_t b : minted)
        iCheck = (iCheck ^ b) * 16777619u;
    for (int i = 0; i < 4; ++i)
        minted.push_back(static_cast<uint8_t>(iCheck >> (8 * i)));
    std::string sAltered = sNext;
    // Changes the last hex digit to a different one in either case: '0' becomes '1', anything else
    // becomes '0'. The unaltered ticket was accepted just above, so the refusal can come from the
    // alteration alone.
    sAltered.back() = sAltered.back() == '0' ? '1' : '0';
    TicketHub otherHub; // the same player there, with the same key: the same ID
    SteamClient* pStranger = otherHub.AddClient("Ritter", &m_RitterKey);
    ASSERT_NE(pStranger, nullptr);
    // With equal IDs on both hubs, the player named in the foreign ticket is the right one. What
    // makes it worthless to the service is that its own hub did not issue it.
    ASSERT_EQ(pStranger->GetSteamID(), m_pClient->GetSteamID());
    uint8_t buffer[1024];
    uint32_t iSize = 0;
    // The call writes the raw bytes into the buffer and their count into iSize; the returned
    // handle must not be 0. Just iSize bytes are turned into text, not the whole buffer.
    ASSERT_NE(pStranger->GetAuthSessionTicket(buffer, sizeof(buffer), &iSize), 0u);
    const std::string sOtherHub = Hex(std::vector<uint8_t>(buffer, buffer + iSize));
    // Besides the three forged or foreign tickets, the list has an empty text and "zz", which is
    // not hexadecimal. These too must end in the ordinary ticket refusal and not in some other
    // error.
    for (const std::string& sTicket : {Hex(minted), sAltered, sOtherHub, std::string(), std::string("zz")})
        EXPECT_EQ(login(sTicket), REFUSED) << sTicket;

    // Another player's live ticket does not sign up or post a score as this one.
    SteamClient* pOther = m_Hub.AddClient("Kunz");
    ASSERT_NE(pOther, nullptr);
    ASSERT_NE(pOther->GetAuthSessionTicket(buffer, sizeof(buffer), &iSize), 0u);
    const std::string sTheirs = Hex(std::vector<uint8_t>(buffer, buffer + iSize));
    // Sends the same sign-up with Kunz's ticket and varies only the player ID it claims, so a
    // difference between the two results comes from comparing that ID with the ticket's owner.
    const auto signUp = [&](const std::string& sClaimed)
    {
        return PostRaw(sURL, "ITRProfile_tr3CreateUser",
                       {{"email", "kunz@example.org"},
                        {"password", "burgfried"},
                        {"steamid", sClaimed},
                        {"username", "Kunz"},
                        {"ticket", sTheirs}});
    };
    EXPECT_EQ(signUp(sSteamID), REFUSED);
    // The refused attempt above must have stored nothing: had it kept the e-mail address, this one
    // would fail because the address is already used.
    EXPECT_EQ(signUp(std::to_string(pOther->GetSteamID())).first, 0); // as itself it may
    // A score in the name of the first player's user ID, but with the other player's ticket. It is
    // written out by hand because the profile client would put in a ticket of its own.
    const std::string sScore =
        "{\"crc\":\"0\",\"mapname\":\"map1\",\"score\":{\"total\":\"9\"},\"ticket\":\"" + sTheirs +
        "\",\"userguid\":\"" + sUser + "\",\"version\":\"1\"}";
    const HttpResult_s score = HttpPostForm(
        sURL,
        {{"interface", "ITRProfile_tr3UploadSinglePlayerScore", "", false}, {"data", sScore, "", false}},
        ProfileServiceProcess::PatientClientLimits());
    // The reply is compared as text, so the code and the message must stand side by side in this
    // order.
    EXPECT_NE(score.m_sReply.find("\"error\":2,\"errormessage\":\"The authentication ticket was refused.\""),
              std::string::npos)
        << score.m_sReply;
    EXPECT_TRUE(Store().GetScores().empty());

    // A player who leaves the hub takes its tickets with it.
    m_Hub.RemoveClient(pOther);
    // The same ticket was good enough for the sign-up above, so its owner's leaving is what ends
    // it.
    EXPECT_EQ(login(sTheirs), REFUSED);
}

// Scores scheduled right before the shutdown reach the service: DeInit carries out what was
// scheduled, each request with the ticket it was sent with, before the session ends.
TEST_F(OnlineProfileServiceTest, DeInitFinishesTheScoresScheduledBeforeIt)
{
    SignUp("Ritter");
    ASSERT_TRUE(Profile().IsLoggedIn());
    Profile().SubmitScore("map1", 10);
    Profile().SubmitScore("map2", 20); // its ticket must not end the first one's
    // No frame has run since the scores were submitted, so DeInit itself has to finish the queue
    // and hand over the results. The two HUD messages checked below arrive during this call.
    Profile().DeInit();
    const auto scores = Store().GetScores();
    ASSERT_EQ(scores.size(), 2u);
    // The rows come in the order of submission, so the queue kept its order through the shutdown.
    EXPECT_EQ(scores[0].m_sMapName, "map1");
    EXPECT_EQ(scores[1].m_sMapName, "map2");
    EXPECT_EQ(Calls(), "profile:$PROFILE_SIGNUP_SUCCESS |confirmation|score:$PROFILE_SCORE_SUBMITTED "
                       "|score:$PROFILE_SCORE_SUBMITTED ");
    EXPECT_TRUE(LogContains("Logged out of profile server."));
    EXPECT_FALSE(Profile().IsLoggedIn());
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());
}

// After a login (and a score on its way), Reset leaves nothing of it: no session, no user, not
// logged in, no map, no work, every ticket cancelled at the hub; the settings stay.
TEST_F(OnlineProfileServiceTest, ResetAfterALoginClearsItAll)
{
    SignUp("Ritter");
    Profile().Logout();
    Profile().SubmitScore("map1", 1); // a background request holding a ticket of its own
    ASSERT_TRUE(Profile().Login());
    EXPECT_TRUE(Profile().ValidateUsername("Kunz"));
    ASSERT_FALSE(Profile().GetSessionID().empty());
    ASSERT_FALSE(Profile().GetUserID().empty());
    ASSERT_EQ(Profile().GetMostRecentMap(), "map1");
    std::vector<std::string> tickets;
    // The ticket bytes are copied as text before the Reset, because afterwards the client no
    // longer lists them and the hub could not be asked about them.
    for (const auto& [hTicket, bytes] : m_pClient->GetActiveAuthTickets())
        tickets.push_back(Hex(bytes));
    ASSERT_EQ(tickets.size(), 2u); // the score's and the login's

    Profile().Reset();
    EXPECT_EQ(Profile().GetSessionID(), "");
    EXPECT_EQ(Profile().GetUserID(), "");
    EXPECT_FALSE(Profile().IsLoggedIn());
    EXPECT_EQ(Profile().GetMostRecentMap(), "");
    EXPECT_FALSE(Profile().HasPendingWork());
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());
    // Asks the hub directly, where an empty answer means that it does not vouch for the ticket. An
    // empty list at the client would not prove this, since the hub must have been told of the
    // cancelling too.
    const ProfileService::HubTicketCheck hub("127.0.0.1", m_Hub.GetPort());
    for (const std::string& sTicket : tickets)
        EXPECT_EQ(hub(sTicket), "") << sTicket;
    EXPECT_EQ(Profile().GetURL(), m_pService->GetBaseURL());
    EXPECT_EQ(Profile().GetSettings().m_Limits.m_iTotalTimeoutMs,
              ProfileServiceProcess::PatientClientLimits().m_iTotalTimeoutMs);
}

TEST_F(OnlineProfileServiceTest, NamesWithQuotesAndNonAsciiTextTravelAsUtf8)
{
    // Holds a quote, a backslash followed by the letter n, two-byte characters and the three-byte
    // euro sign. If the backslash were not escaped in the JSON, the service would read a line feed
    // in place of the two characters and the name in the store would differ.
    const std::string sName = "K\"u\\nz Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC";
    EXPECT_TRUE(Profile().ValidateUsername(sName));
    SignUp(sName);
    ASSERT_TRUE(Profile().IsLoggedIn());
    const auto user = Store().FindUserByGuid(Profile().GetUserID());
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->m_sUsername, sName);

    // The map name takes a different route from the user name, through a background score request,
    // and is therefore checked separately in the store.
    Profile().SubmitScore("Burg Gr\xC3\xBCnwald", 12);
    RunFramesUntilIdle();
    const auto scores = Store().GetScores();
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].m_sMapName, "Burg Gr\xC3\xBCnwald");
}

TEST_F(OnlineProfileServiceTest, RefusedSignUpShowsTheServiceMessage)
{
    Profile().CreateUser("no-address", "Ritter", "burgfried");
    RunFramesUntilIdle();
    // The service's own message is shown to the player with a space added, and the script then
    // hears of the failure and not of a confirmation.
    EXPECT_EQ(Calls(), "profile:The e-mail address is not valid or already used. |failure");
    EXPECT_TRUE(LogContains("Error: The e-mail address is not valid or already used."));
    EXPECT_FALSE(Profile().IsLoggedIn());
}

TEST_F(OnlineProfileServiceTest, LoginWithoutProfileOrTicketFails)
{
    // The player has a valid ticket from the hub but has not signed up, so the service finds no
    // user for the account. This is a different refusal from the ticket error further down.
    EXPECT_FALSE(Profile().Login());
    EXPECT_TRUE(LogContains("Error: No profile belongs to this account."));

    SignUp("Ritter");
    Profile().Logout();
    m_pClient->SetAuthTicketFailure(true);
    // Cleared so that the messages expected below can come only from the second login.
    m_Log.Clear();
    EXPECT_FALSE(Profile().Login()); // sent with an empty ticket, which the service refuses
    EXPECT_TRUE(LogContains("Failed to get auth session ticket for local player!"));
    EXPECT_TRUE(LogContains("Error: The authentication ticket was refused."));
    EXPECT_FALSE(Profile().IsLoggedIn());
}

TEST_F(OnlineProfileServiceTest, NothingIsSentWithoutTheService)
{
    // The profile service is still running and its address is set. Just the Steam side is gone, so
    // the calls below have to fail for that reason, before any request is made.
    SteamManager::ms_instance.DeInit();
    EXPECT_FALSE(Profile().Login());
    EXPECT_FALSE(Profile().ValidateUsername("Ritter"));
    EXPECT_FALSE(Profile().ValidateEmail("ritter@example.org"));
    Profile().CreateUser("ritter@example.org", "Ritter", "burgfried");
    Profile().SubmitScore("map1", 1);
    EXPECT_FALSE(Profile().HasPendingWork());
    EXPECT_TRUE(LogContains("Not logged into Steam, so cannot sign up!"));
    EXPECT_TRUE(LogContains("Not logged into Steam, so cannot submit score!"));
    // Stands for "no request went out": the check looks for the mark "Method:" in the log, which
    // none of the refused calls may have left.
    EXPECT_FALSE(LogHasSubstring("Method:"));
}

TEST_F(OnlineProfileServiceTest, MapAndScreenshotUploadsAreStored)
{
    // The length is given because the content has a zero byte in the middle: 3 + 1 + 4 + 1 = 9
    // bytes. Built from the bare literal, the string would end after "MAP". The last byte, 0xFF,
    // is not valid UTF-8, so the data must travel as bytes and not as text.
    const auto mapPath = m_Dir.Write("Maps/burg.trmap", std::string("MAP\0DATA\xFF", 9));
    const auto shotPath = m_Dir.Write("profiles/screenshot1.jpg", std::string(300000, '\x7E'));
    const MapInformation_s map{"burg", "Burg am See", "Eine kleine Burg", mapPath.string(), "burg.trmap"};

    Profile().UploadMap(map); // logged out: refused with the service's feedback
    EXPECT_TRUE(LogContains("Please log in to upload."));
    EXPECT_TRUE(Store().GetUploads().empty());

    SignUp("Ritter");
    ASSERT_TRUE(Profile().IsLoggedIn());
    m_Log.Clear();
    // A map upload blocks until the reply is there, so the log can be checked at once. The
    // screenshot further down goes to the background and needs frames before its result shows.
    Profile().UploadMap(map);
    EXPECT_TRUE(LogContains("Map uploaded successfully!"));
    EXPECT_TRUE(LogHasSubstring("Upload progress: "));

    Profile().UploadScreenshot(ScreenshotInformation_s{"screenshot1", "screenshot1", "screenshot1",
                                                       shotPath.string(), "profiles/screenshot1.jpg"});
    RunFramesUntilIdle();
    EXPECT_TRUE(LogContains("Screenshot uploaded successfully!"));

    const auto uploads = Store().GetUploads();
    // The first attempt, made while logged out, left no row, so the map is at index 0 and the
    // screenshot at index 1.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].m_sKind, "map");
    EXPECT_EQ(uploads[0].m_sData, std::string("MAP\0DATA\xFF", 9));
    EXPECT_EQ(uploads[0].m_sLongName, "Burg am See");
    EXPECT_EQ(uploads[0].m_sDescription, "Eine kleine Burg");
    EXPECT_EQ(uploads[0].m_sFileName, "burg.trmap");
    EXPECT_EQ(uploads[0].m_sUserGuid, Profile().GetUserID());
    EXPECT_EQ(uploads[1].m_sKind, "shot");
    EXPECT_EQ(uploads[1].m_sData.size(), 300000u);
    EXPECT_EQ(uploads[1].m_sFileName, "profiles/screenshot1.jpg");

    // The transfer bar: shown, moved from 0 in whole percents that never go back, hidden last.
    const std::string sCalls = Calls();
    // The search begins at the start of the bar's calls, past those of the sign-up. The first bar
    // call must follow directly on the show.
    const size_t iShow = sCalls.find("show|bar:0/100:Screenshot");
    ASSERT_NE(iShow, std::string::npos) << sCalls;
    EXPECT_EQ(sCalls.substr(sCalls.size() - 5), "|hide");
    // Starts below zero so that the first value, 0, passes the comparison.
    int iLast = -1;
    // Steps from one "bar:" to the next. The number begins four characters on and std::stoi stops
    // at the slash, so "bar:37/100:Screenshot" gives 37. Equal neighbours are allowed; a lower
    // value after a higher one is not.
    for (size_t i = sCalls.find("bar:", iShow); i != std::string::npos; i = sCalls.find("bar:", i + 1))
    {
        const int iPercent = std::stoi(sCalls.substr(i + 4));
        EXPECT_GE(iPercent, iLast) << sCalls;
        EXPECT_LE(iPercent, 100);
        iLast = iPercent;
    }
}

TEST_F(OnlineProfileServiceTest, ScreenshotOfAMissingFileStillHidesTheBar)
{
    Profile().UploadScreenshot(
        ScreenshotInformation_s{"s", "s", "s", (m_Dir.Path() / "none.jpg").string(), "none.jpg"});
    RunFramesUntilIdle();
    // The bar appears before the missing file is noticed. The failure path must therefore hide it
    // too, or it would stay on the screen for good.
    EXPECT_EQ(Calls(), "show|bar:0/100:Screenshot|hide");
    EXPECT_TRUE(LogHasSubstring("screenshot upload failed"));
}

TEST_F(OnlineProfileServiceTest, OverlayPagesCarryTheSession)
{
    Profile().BrowseToPageWithSession("maps.php");
    // Without a login the page still opens, with the session parameter present but empty.
    EXPECT_EQ(m_pClient->GetLastOverlayPage(), m_pService->GetBaseURL() + "maps.php?sessionid=");
    SignUp("Ritter");
    Profile().BrowseToPageWithSession("scoretable.php");
    EXPECT_EQ(m_pClient->GetLastOverlayPage(),
              m_pService->GetBaseURL() + "scoretable.php?sessionid=" + Profile().GetSessionID());
    // The session ID is part of the opened address, so the address must not be logged in full.
    EXPECT_FALSE(LogHasSubstring(Profile().GetSessionID()));
}

TEST_F(OnlineProfileServiceTest, ServiceAddressesAreSettings)
{
    // Looks at a newly made settings object and not at the client's, which already has the test
    // service's address.
    EXPECT_EQ(OnlineProfileSettings_s().m_sBaseURL, "http://127.0.0.1:8080/");
    EXPECT_EQ(Profile().GetServiceURL(), m_pService->GetBaseURL() + "tr3/api/?lang=en");
    // With no upload address set, the file name is appended to the service address, behind its
    // query, so the text ends in "?lang=ensavemap.php". An address in m_sMapUploadURL is used as
    // it stands instead.
    EXPECT_EQ(Profile().GetMapUploadURL(), Profile().GetServiceURL() + "savemap.php");
    EXPECT_EQ(Profile().GetScreenshotUploadURL(), Profile().GetServiceURL() + "savecastleshot.php");
    Profile().GetSettings().m_sMapUploadURL = m_pService->GetBaseURL() + "savemap.php";
    EXPECT_EQ(Profile().GetMapUploadURL(), m_pService->GetBaseURL() + "savemap.php");

    // Both address forms reach the service's upload.
    SignUp("Ritter");
    const auto mapPath = m_Dir.Write("m.trmap", "x");
    Profile().UploadMap(MapInformation_s{"m", "m", "m", mapPath.string(), "m.trmap"});
    EXPECT_TRUE(LogContains("Map uploaded successfully!"));
}

TEST_F(OnlineProfileServiceTest, ConsoleCommandDrivesTheProfile)
{
    // The console finds the "profile" command through this module. The manager is shared by the
    // whole process, so the module is taken out again at the end of the test.
    Vision::ActionManager.RegisterModule(&TorvaneBase::g_TorvaneModule);
    // Lines that must give 0 and print the help: no subcommand, a sign-up without its password, a
    // missing number, a number with a letter behind it, one beyond the 32-bit range (its largest
    // value is 2147483647), and an unknown subcommand.
    const std::pair<const char*, int> refused[] = {
        {"profile", 0},
        {"profile signup a@b.org Ritter", 0},
        {"profile submit", 0},
        {"profile submit 12x", 0},
        {"profile submit 99999999999", 0},
        {"profile bogus", 0},
    };
    for (const auto& [szLine, iResult] : refused)
    {
        // The log is emptied for each line, so the help text found below was printed by this line
        // and not by the one before.
        m_Log.Clear();
        EXPECT_EQ(Vision::ActionManager.Execute(szLine), iResult) << szLine;
        EXPECT_TRUE(LogContains("Interact with your online Torvane profile")) << szLine;
    }
    // The upper-case subcommand is accepted like the lower-case ones below. The result 1 says that
    // the command was taken; the sign-up itself finishes in the frames that follow.
    EXPECT_EQ(Vision::ActionManager.Execute("profile SIGNUP ritter@example.org Ritter burgfried"), 1);
    RunFramesUntilIdle();
    ASSERT_TRUE(Profile().IsLoggedIn());
    EXPECT_EQ(Vision::ActionManager.Execute("profile submit -5"), 1);
    RunFramesUntilIdle();
    const auto scores = Store().GetScores();
    ASSERT_EQ(scores.size(), 1u);
    // The command takes only a number, and the score is filed under "map1". Negative totals pass
    // through unchanged.
    EXPECT_EQ(scores[0].m_sMapName, "map1");
    EXPECT_EQ(scores[0].m_sTotal, "-5");
    EXPECT_EQ(Vision::ActionManager.Execute("profile scores"), 1);
    EXPECT_EQ(m_pClient->GetLastOverlayPage(),
              m_pService->GetBaseURL() + "scoretable.php?sessionid=" + Profile().GetSessionID());
    EXPECT_EQ(Vision::ActionManager.Execute("profile logout"), 1);
    EXPECT_FALSE(Profile().IsLoggedIn());
    EXPECT_EQ(Vision::ActionManager.Execute("profile login"), 1);
    EXPECT_TRUE(Profile().IsLoggedIn());
    Vision::ActionManager.UnregisterModule(&TorvaneBase::g_TorvaneModule);
}

// Sign-up and login carry credentials: refused to a plain-http service elsewhere.
TEST_F(OnlineProfileTest, CredentialsGoOnlyOverHttpsOrLoopback)
{
    UseService("http://profiles.example.org/");
    EXPECT_FALSE(Profile().Login());
    Profile().CreateUser("ritter@example.org", "Ritter", "burgfried");
    // The refusal comes before anything is scheduled, so the password does not even reach the
    // background queue, and the test needs no network.
    EXPECT_FALSE(Profile().HasPendingWork());
    EXPECT_TRUE(LogContains(
        "OnlineProfile: Login refused: the service address is neither https nor on this machine"));
    EXPECT_TRUE(LogContains(
        "OnlineProfile: Sign-up refused: the service address is neither https nor on this machine"));
    EXPECT_FALSE(LogHasSubstring("Method:"));
}

TEST(HttpTransferTest, SecureOrLoopbackAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://profiles.example.org/", true},
        {"HTTPS://x/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://127.255.255.255/", true},
        {"http://127.0.0.256/", false},
        {"http://127.0.0/", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://localhost/", true},
        {"http://localhost.example.org/", false},
        {"http://[::1]:80/", true},
        {"http://[::1]x/", false},
        {"http://127.0.0.1@example.org/", false},
        {"http://128.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"http://example.org/?h=127.0.0.1", false},
    };
    for (const auto& [szURL, bExpected] : cases)
        EXPECT_EQ(IsSecureOrLoopbackURL(szURL), bExpected) << szURL;
}

// A responder on loopback that gives one canned reply to every request.
class CannedService
{
public:
    // The port is taken from the system by listening on 0, and the thread starts after that, so
    // GetBaseURL is usable once the constructor is done. The handler reads m_sReply on the
    // server's thread; this needs no lock because the text does not change afterwards.
    explicit CannedService(std::string sReply)
        : m_sReply(std::move(sReply)),
          m_Server([this](const ProfileService::HttpRequest_s&, ProfileService::HttpResponse_s& response)
                   { response.m_sBody = m_sReply; })
    {
        EXPECT_TRUE(m_Server.Listen(0));
        m_Thread = std::thread([this] { m_Server.Run(); });
    }
    // Stop makes Run return, and the join waits for that. Without the join the thread member would
    // be destroyed while still joinable, which ends the process through std::terminate.
    ~CannedService()
    {
        m_Server.Stop();
        m_Thread.join();
    }
    std::string GetBaseURL() const { return "http://127.0.0.1:" + std::to_string(m_Server.GetPort()) + "/"; }

private:
    // Declared before the server, so it is initialised first and destroyed last. The server's
    // handler refers to it through this.
    std::string m_sReply;
    ProfileService::HttpServer m_Server;
    std::thread m_Thread;
};

// One reply of the service to a login and what the client must make of it. For accepted replies
// the warning is not looked at and is left empty.
struct ReplyCase
{
    const char* m_szReply;
    bool m_bAccepted;
    const char* m_szWarning; // the warning a refused reply gives
};

// Takes the parameter through WithParamInterface because the base fixture already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class OnlineProfileReplyTest : public OnlineProfileTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(OnlineProfileReplyTest, LoginReplyIsCheckedBeforeUse)
{
    const ReplyCase& c = GetParam();
    CannedService service(c.m_szReply);
    UseService(service.GetBaseURL());
    EXPECT_EQ(Profile().Login(), c.m_bAccepted) << c.m_szReply;
    // A refused reply must leave no half-made login behind, even where it contained a usable
    // session or user ID.
    EXPECT_EQ(Profile().IsLoggedIn(), c.m_bAccepted);
    if (c.m_bAccepted)
        EXPECT_EQ(Profile().GetSessionID(), "S1");
    else
        EXPECT_TRUE(LogContains(c.m_szWarning)) << c.m_szReply;
}

// The error number is cut to an integer: 0.5 and -0.9 become 0 and count as success, while -1 is a
// failure. The code is judged before the texts are looked for, so {"error":1} gives "Error: " with
// an empty message and no complaint about a lacking "sessionguid". An ID has to be a text, and a
// present but empty session ID is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Replies, OnlineProfileReplyTest,
    ::testing::Values(
        ReplyCase{R"({"error":0,"sessionguid":"S1","userguid":"U1"})", true, ""},
        ReplyCase{R"({"error":0.5,"sessionguid":"S1","userguid":"U1"})", true, ""},
        ReplyCase{R"({"error":-0.9,"sessionguid":"S1","userguid":"U1"})", true, ""},
        ReplyCase{R"({"error":-1,"errormessage":"Nein","sessionguid":"S1","userguid":"U1"})", false,
                  "Error: Nein"},
        ReplyCase{R"({"error":1})", false, "Error: "},
        ReplyCase{"", false, "OnlineProfile: ITRProfile_tr3LoginByTicket: the service sent an empty reply"},
        ReplyCase{R"({"error":0,"sessionguid":"S1")", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply is not a JSON object"},
        ReplyCase{R"(["error",0])", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply is not a JSON object"},
        ReplyCase{R"({"sessionguid":"S1","userguid":"U1"})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply lacks the number \"error\""},
        ReplyCase{R"({"error":"0","sessionguid":"S1","userguid":"U1"})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply lacks the number \"error\""},
        ReplyCase{R"({"error":0,"userguid":"U1"})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply lacks the text \"sessionguid\""},
        ReplyCase{R"({"error":0,"sessionguid":7,"userguid":"U1"})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply lacks the text \"sessionguid\""},
        ReplyCase{R"({"error":0,"sessionguid":"S1","userguid":null})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply lacks the text \"userguid\""},
        ReplyCase{R"({"error":0,"sessionguid":"","userguid":"U1"})", false,
                  "OnlineProfile: ITRProfile_tr3LoginByTicket: the reply's \"sessionguid\" is empty"}));

TEST_F(OnlineProfileTest, CheckRepliesNeedTheirBooleans)
{
    // The name passes when "valid" and "available" are both the JSON value true. A lacking member,
    // the text "true" in place of the boolean, or an error code other than 0 makes the answer no.
    const std::pair<const char*, bool> cases[] = {
        {R"({"error":0,"valid":true,"available":true})", true},
        {R"({"error":0,"valid":true,"available":false})", false},
        {R"({"error":0,"valid":true})", false},
        {R"({"error":0,"valid":"true","available":true})", false},
        {R"({"error":2,"valid":true,"available":true})", false},
    };
    for (const auto& [szReply, bExpected] : cases)
    {
        // Each case has a responder of its own on a new port, so the client has to be pointed at
        // it again every time round.
        CannedService service(szReply);
        UseService(service.GetBaseURL());
        EXPECT_EQ(Profile().ValidateUsername("Ritter"), bExpected) << szReply;
    }
    // The number 1 is not taken for the boolean true.
    CannedService service(R"({"error":0,"found":1})");
    UseService(service.GetBaseURL());
    EXPECT_FALSE(Profile().ValidateEmail("ritter@example.org"));
    EXPECT_TRUE(
        LogContains("OnlineProfile: ITRProfile_tr3CheckEmail: the reply lacks the boolean \"found\""));
}

TEST_F(OnlineProfileTest, ScoreReplyThatIsNoJsonFailsOnScreen)
{
    CannedService service("<html>oops</html>");
    UseService(service.GetBaseURL());
    Profile().SubmitScore("map1", 5);
    RunFramesUntilIdle();
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMIT_FAIL ");
    // The player sees a general failure text, while the reply itself goes to the log for whoever
    // looks into it.
    EXPECT_TRUE(LogContains("Failed to parse response: <html>oops</html>"));
}

TEST_F(OnlineProfileTest, UploadRepliesAreCheckedXml)
{
    const auto path = m_Dir.Write("m.trmap", "x");
    const MapInformation_s map{"m", "m", "m", path.string(), "m.trmap"};
    // Pairs a reply with the last line the log must hold. For code 0 the fixed success text is
    // written, whatever the feedback says. For another code the feedback is shown, and without one
    // the line is empty, as for -1. "1abc" is refused as a whole and not read as 1.
    const std::pair<const char*, const char*> cases[] = {
        {"<loginResponse><error>0</error><feedback>ok</feedback></loginResponse>",
         "Map uploaded successfully!"},
        {"<loginResponse><error>0</error></loginResponse>", "Map uploaded successfully!"},
        {"<loginResponse><error>7</error><feedback>Zu gross</feedback></loginResponse>", "Zu gross"},
        {"<loginResponse><error>-1</error></loginResponse>", ""},
        {"<loginResponse><error>1abc</error></loginResponse>",
         "OnlineProfile: map upload: the reply's error code is not an integer"},
        {"<loginResponse><feedback>x</feedback></loginResponse>",
         "OnlineProfile: map upload: the reply is not a loginResponse with an error code"},
        {"<other><error>0</error></other>",
         "OnlineProfile: map upload: the reply is not a loginResponse with an error code"},
        {"not xml at all", "OnlineProfile: map upload: the reply is not a loginResponse with an error code"},
    };
    for (const auto& [szReply, szExpected] : cases)
    {
        CannedService service(szReply);
        UseService(service.GetBaseURL());
        m_Log.Clear();
        Profile().UploadMap(map);
        // Guards the next check: back() on an empty list would be undefined behaviour.
        ASSERT_FALSE(m_Log.GetLines().empty()) << szReply;
        EXPECT_EQ(m_Log.GetLines().back().m_sText, szExpected) << szReply;
        EXPECT_EQ(LogContains("Map uploaded successfully!"),
                  std::string(szExpected) == "Map uploaded successfully!");
    }
}

TEST_F(OnlineProfileTest, ProgressWithoutTotalWritesNothingAndCallerMayAbort)
{
    CannedService service("<loginResponse><error>0</error></loginResponse>");
    UseService(service.GetBaseURL());
    const auto path = m_Dir.Write("m.trmap", std::string(100000, 'm'));
    // The callback has no captures, so it counts in a static variable, which it may use without
    // one. The count is set to 0 separately because the initialiser runs once per process, even if
    // the test is repeated.
    static int s_iCalls = 0;
    s_iCalls = 0;
    Profile().UploadMap(MapInformation_s{"m", "m", "m", path.string(), "m.trmap"},
                        [](void* pUser, double, double, double, double)
                        {
                            EXPECT_EQ(pUser, nullptr);
                            ++s_iCalls;
                            return 1; // abort
                        });
    // The abort takes effect in the middle of the transfer, so how many calls come before it is
    // left open. At least one must come, and the upload must not be reported as done.
    EXPECT_GE(s_iCalls, 1);
    EXPECT_FALSE(LogContains("Map uploaded successfully!"));
    EXPECT_FALSE(LogHasSubstring("Upload progress: 0.000000/0.000000"));
}

// A service that accepts the connection and never answers.
class SilentService
{
public:
    // Port 0 lets the system choose, and getsockname then tells which port it was, in network byte
    // order. There is no accept call: the system completes connections by itself and holds them in
    // the backlog of 8, so a client connects, sends its request and waits for a reply in vain.
    SilentService()
    {
        m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(m_iSocket, 8), 0);
        socklen_t iLength = sizeof(address);
        getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &iLength);
        m_iPort = ntohs(address.sin_port);
    }
    ~SilentService() { close(m_iSocket); }
    std::string GetBaseURL() const { return "http://127.0.0.1:" + std::to_string(m_iPort) + "/"; }

private:
    int m_iSocket = -1;
    int m_iPort = 0;
};

TEST_F(OnlineProfileTest, SilentServiceTimesOutWithoutHoldingTheFrameLoop)
{
    SilentService service;
    // Replaces the patient limits of SetUp, so that the wait for the silent service ends after a
    // second.
    Profile().GetSettings().m_Limits.m_iTotalTimeoutMs = 1000;
    UseService(service.GetBaseURL());

    EXPECT_FALSE(Profile().Login()); // blocking, but bounded by the total time-out
    EXPECT_TRUE(LogContains("OnlineProfile::DoHttpPostRequest : Failed to perform HTTP request!"));

    // The login above has logged the same failure, so the log is emptied to make sure that the
    // next match belongs to the score.
    m_Log.Clear();
    Profile().SubmitScore("map1", 5);
    EXPECT_TRUE(Profile().HasPendingWork()); // the call returned with the transfer under way
    const int iFrames = RunFramesUntilIdle();
    EXPECT_GT(iFrames, 1); // frames ran while the worker waited
    EXPECT_TRUE(LogContains("OnlineProfile::DoHttpPostRequest : Failed to perform HTTP request!"));
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMIT_FAIL ");
}

// Past the transfer time-out DeInit stops waiting: every score scheduled before it is either
// carried out (its failure shown) or named as not sent; none is dropped without a word.
TEST_F(OnlineProfileTest, DeInitReportsEachTransferItCouldNotFinish)
{
    SilentService service;
    Profile().GetSettings().m_Limits.m_iTotalTimeoutMs = 1000;
    UseService(service.GetBaseURL());
    for (int i = 0; i < 3; ++i)
        Profile().SubmitScore("map" + std::to_string(i), i);
    m_Log.Clear();
    Profile().DeInit();
    EXPECT_FALSE(Profile().HasPendingWork());
    const std::string sFailed = "OnlineProfile::DoHttpPostRequest : Failed to perform HTTP request!";
    const std::string sNotSent =
        "OnlineProfile: ITRProfile_tr3UploadSinglePlayerScore was not sent: the shutdown came first";
    int iReported = 0;
    // Adds 1 for a line that equals either message. How the three scores divide between the two is
    // a matter of timing, for instance one timed out and two not sent, so the test fixes the sum
    // and not the parts.
    for (const std::string& sLine : m_Log.GetAllTexts())
        iReported += sLine == sFailed || sLine == sNotSent;
    EXPECT_EQ(iReported, 3);
    // The tickets of requests that were not sent have to be cancelled too, not just those of the
    // ones that failed.
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());
}

// The HTTP library's clean-up stops what is still on its way, and ends the tickets it carried.
TEST_F(OnlineProfileTest, CleanUpEndsTheTicketsOfTheRequestsItStops)
{
    SilentService service;
    Profile().GetSettings().m_Limits.m_iTotalTimeoutMs = 1000;
    UseService(service.GetBaseURL());
    Profile().SubmitScore("map1", 1);
    ASSERT_EQ(m_pClient->GetActiveAuthTickets().size(), 1u);
    // No frame has run since the score was submitted, so the clean-up has to end the request and
    // its ticket by itself. TearDown calls it once more, which it must bear.
    OnlineProfile::CleanUpHttp();
    EXPECT_FALSE(Profile().HasPendingWork());
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());
}

TEST_F(OnlineProfileTest, BackgroundResultsReachScriptsInOrder)
{
    CannedService service(R"({"error":0})");
    UseService(service.GetBaseURL());
    for (int i = 0; i < 3; ++i)
        Profile().SubmitScore("map" + std::to_string(i), i);
    // This job fails on its missing file without asking the service, yet it must not overtake the
    // scores before it or hold up the one after it. Its bar calls stand between the third score
    // and the last one.
    Profile().UploadScreenshot(
        ScreenshotInformation_s{"s", "s", "s", (m_Dir.Path() / "none.jpg").string(), "n"});
    Profile().SubmitScore("last", 9);
    RunFramesUntilIdle();
    EXPECT_EQ(
        Calls(),
        "score:$PROFILE_SCORE_SUBMITTED |score:$PROFILE_SCORE_SUBMITTED |score:$PROFILE_SCORE_SUBMITTED "
        "|show|bar:0/100:Screenshot|hide|score:$PROFILE_SCORE_SUBMITTED ");
}

TEST_F(OnlineProfileTest, TicketsAreCancelledWhenReplaced)
{
    // Only an initialised client is needed here; the test takes tickets and sends no request, so
    // nothing has to listen at this address.
    UseService("http://127.0.0.1:9/");
    EXPECT_FALSE(Profile().GetAuthSessionTicket().empty());
    const std::string sTicket = Profile().GetAuthSessionTicket();
    // The ticket is hexadecimal text, two digits for a byte.
    EXPECT_EQ(sTicket.size(), 2 * SteamClient::AUTH_TICKET_SIZE);
    // Two tickets were issued and one is open: taking the second cancelled the first.
    EXPECT_EQ(m_pClient->GetActiveAuthTickets().size(), 1u);
    m_pClient->SetAuthTicketFailure(true);
    EXPECT_EQ(Profile().GetAuthSessionTicket(), "");
    // The old ticket is given up even when no new one can be had, so after a failure the client
    // holds none.
    EXPECT_TRUE(m_pClient->GetActiveAuthTickets().empty());
}
} // namespace
