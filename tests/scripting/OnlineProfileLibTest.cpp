// OnlineProfileLib from Lua against the profile service on loopback (a process of its own) and
// against a small responder that records what it was sent and answers as a test tells it. The
// HUD's functions are a stub that records each call with the thread it ran on.

#include "ScriptTestSupport.h"

#include "../online/ProfileServiceProcess.h"
#include "../online/TicketHub.h"
#include "HttpServer.h"
#include "ProfileStore.h"
#include "TestSupport.h"
#include "network/SteamManager.h"
#include "online/JsonValue.h"
#include "online/OnlineProfile.h"
#include "steam/SimNetwork.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <fstream>
#include <mutex>
#include <thread>

using namespace TorvaneBase;
using namespace std::chrono_literals;

namespace
{
// The thread that ran SetUp, which is also the one that runs the test body and its frames.
// OnMainThread compares against it to show whether a HUD call came from a background thread.
std::thread::id g_MainThread;

// A Lua C function: it pushes one boolean and returns 1, the number of results. It runs on
// whichever thread is executing the script, so the answer describes the caller of the HUD
// function.
int OnMainThread(lua_State* L)
{
    lua_pushboolean(L, std::this_thread::get_id() == g_MainThread ? 1 : 0);
    return 1;
}

// Each HUD function appends one string to CALLS, and a call from another thread gets a suffix that
// breaks the exact comparisons in the tests. Texts are kept as passed, including a trailing space.
// SetTransferBarCurrentAndGoal(0, 100, "Screenshot", d) is noted as "bar:0/100:Screenshot"; its
// fourth argument is dropped.
constexpr const char* HUD_STUB = R"lua(
CALLS = {}
local function note(s)
    if not OnMainThread() then s = s .. " (off the main thread)" end
    CALLS[#CALLS + 1] = s
end
HUD = { Profile = {}, ScoreScreen = {} }
function HUD.Profile.SetStatusText(t) note("profile:" .. t) end
function HUD.Profile.ServerFailureReceived() note("failure") end
function HUD.Profile.ServerConfirmationReceived() note("confirmation") end
function HUD.ScoreScreen.SetStatusText(t) note("score:" .. t) end
function HUD.ShowTransferBar() note("show") end
function HUD.HideTransferBar() note("hide") end
function HUD.SetTransferBarCurrentAndGoal(c, g, t, d) note("bar:" .. c .. "/" .. g .. ":" .. t) end
)lua";

// Answers every request with the reply set, and keeps the form of the last one.
class Responder
{
public:
    // The handler captures this and uses the mutex and the strings, so those members are declared
    // before the server and the thread and are built first. The thread starts in the body, once
    // the server is listening.
    Responder()
        : m_Server(
              [this](const ProfileService::HttpRequest_s& request, ProfileService::HttpResponse_s& response)
              {
                  // The handler runs on the server's side while the test thread reads the same
                  // fields through the getters.
                  std::lock_guard<std::mutex> lock(m_Mutex);
                  ++m_iRequests;
                  // A request without the field stores an empty string, so a value from an earlier
                  // request cannot be mistaken for this one's.
                  auto it = request.m_Form.find("data");
                  m_sData = it == request.m_Form.end() ? "" : it->second.m_sContent;
                  it = request.m_Form.find("interface");
                  m_sMethod = it == request.m_Form.end() ? "" : it->second.m_sContent;
                  response.m_sBody = m_sReply;
              })
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // It is EXPECT because googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(m_Server.Listen(0));
        m_Thread = std::thread([this] { m_Server.Run(); });
    }
    // Stop comes before join, since the thread is inside Run until the server stops. After the
    // join no handler can touch the members that are about to be destroyed.
    ~Responder()
    {
        m_Server.Stop();
        m_Thread.join();
    }
    std::string GetBaseURL() const { return "http://127.0.0.1:" + std::to_string(m_Server.GetPort()) + "/"; }
    // The reply stays in force for every later request until it is set again.
    void SetReply(std::string sReply)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_sReply = std::move(sReply);
    }
    // Returns a copy made under the lock, so the text stays valid when a further request
    // overwrites the member. It belongs to the latest request.
    std::string GetData()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_sData;
    }
    std::string GetMethod()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_sMethod;
    }
    // Counts requests of any kind, so 0 shows that nothing at all was sent.
    int GetRequests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_iRequests;
    }

private:
    std::mutex m_Mutex;
    // Success by default, so a test that cares only about the request need not set a reply.
    std::string m_sReply = R"({"error":0})";
    std::string m_sData;
    std::string m_sMethod;
    int m_iRequests = 0;
    ProfileService::HttpServer m_Server;
    std::thread m_Thread;
};

// Drives OnlineProfileLib from Lua with a simulated Steam client and the HUD stub. A test picks
// its server with UseService, runs a script, lets frames pass until the background work is done,
// and then reads the recorded HUD calls, the log or the server's side.
class OnlineProfileLibTest : public ScriptTest::Fixture
{
protected:
    // The main thread's id and OnMainThread are in place before a script can cause a HUD call. The
    // Steam client is set up before any test calls UseService.
    void SetUp() override
    {
        Fixture::SetUp();
        g_MainThread = std::this_thread::get_id();
        lua_register(L, "OnMainThread", &OnMainThread);
        ASSERT_EQ("", Run(HUD_STUB));
        m_pClient = m_Net.AddClient("Ritter");
        ASSERT_TRUE(SteamManager::ms_instance.Init(m_pClient, false));
        // The settings belong to a singleton, so they are put back to their defaults first.
        // Otherwise the base URL or the 64-byte reply bound of one test would carry over into the
        // next.
        OnlineProfileSettings_s& settings = Profile().GetSettings();
        settings = OnlineProfileSettings_s();
        settings.m_Limits = ProfileServiceProcess::PatientClientLimits();
    }

    // The profile and its HTTP side are shut down first, while the Steam client and the Lua state
    // they work with still exist; the base fixture goes last.
    void TearDown() override
    {
        Profile().Reset();
        OnlineProfile::CleanUpHttp();
        SteamManager::ms_instance.DeInit();
        Fixture::TearDown();
    }

    static OnlineProfile& Profile() { return OnlineProfile::Instance(); }

    // The base URL is set before Init, and a test that changes other settings does so before
    // calling this. The ASSERT leaves this helper, not the test that called it.
    void UseService(const std::string& sBaseURL)
    {
        Profile().GetSettings().m_sBaseURL = sBaseURL;
        ASSERT_TRUE(Profile().Init());
    }

    // Frames until the background work has reached the game: the replies are carried out by the
    // per-frame callback, nowhere else.
    void RunFramesUntilIdle()
    {
        // Each round triggers one frame callback and then asks whether work is pending, so at
        // least one frame runs even when the profile is already idle. The callbacks run on the
        // calling thread, which is why the stub expects to see the main thread. Running out of
        // time fails the test but does not end it.
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
                return !Profile().HasPendingWork();
            },
            TestSupport::Scaled(60000ms), 5ms));
    }

    // Returns the HUD calls since the last time it was asked, joined by "|", and clears the list.
    // Two notes "show" and "hide" give "show|hide". Some tests call it just to discard what an
    // earlier step recorded.
    std::string Calls()
    {
        lua_getglobal(L, "CALLS");
        std::string sCalls;
        // Lua lists start at 1, and the first slot that holds no string ends the loop. Each round
        // pops the value it pushed, so the table is back on top for the next lua_rawgeti.
        for (int i = 1;; ++i)
        {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1))
            {
                lua_pop(L, 1);
                break;
            }
            sCalls += (sCalls.empty() ? "" : "|") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        EXPECT_EQ("", Run("CALLS = {}"));
        return sCalls;
    }

    // Looks for the text anywhere in a log line. An empty text would match any line, so a check
    // that something is absent needs a text known not to be empty.
    bool LogHasSubstring(const std::string& sText) const
    {
        for (const std::string& sLine : m_Log.GetAllTexts())
            if (sLine.find(sText) != std::string::npos)
                return true;
        return false;
    }

    VisLogCapture m_Log;
    SimNetwork m_Net;
    // Borrowed, not owned. The service fixture points it at a client from its hub instead.
    SteamClient* m_pClient = nullptr;
};

// Arguments of the wrong type raise a Lua error before anything is queued, so the server must have
// seen no request.
TEST_F(OnlineProfileLibTest, BadArgumentsSendNothing)
{
    Responder service;
    UseService(service.GetBaseURL());
    // The expected position is the argument's own plus one: a bad first argument is reported as 2.
    // Strings and numbers are not converted into each other, so "5" is refused as a score and 1 as
    // an e-mail address.
    EXPECT_EQ("", Run(R"(
        local TEXT = "Expected const char *"
        expect_error(2, TEXT, OnlineProfileLib.CreateUser, 1, "name", "pw")
        expect_error(3, TEXT, OnlineProfileLib.CreateUser, "a@b.c", nil, "pw")
        expect_error(4, TEXT, OnlineProfileLib.CreateUser, "a@b.c", "name")
        expect_error(2, TEXT, OnlineProfileLib.SubmitScore, nil, 5, "")
        expect_error(3, "Expected int", OnlineProfileLib.SubmitScore, "map", "5", "")
        expect_error(4, TEXT, OnlineProfileLib.SubmitScore, "map", 5, {})
        expect_error(2, TEXT, OnlineProfileLib.ValidateUsername, true)
        expect_error(2, TEXT, OnlineProfileLib.ValidateEmail)
        eq(OnlineProfileLib.IsLoggedIn(), false, "not logged in")
    )"));
    // A request sent by mistake would travel in the background, so the count means something only
    // after the pending work is done.
    RunFramesUntilIdle();
    EXPECT_EQ(service.GetRequests(), 0);
    EXPECT_EQ(Calls(), "");
}

// The score record, member for member and in key order, with every text escaped.
TEST_F(OnlineProfileLibTest, ScoreRecordIsEscapedJsonInKeyOrder)
{
    Responder service;
    UseService(service.GetBaseURL());
    // The second scorecard holds a quote, braces and a newline that would close its string and add
    // a second "total" if it were pasted in unescaped. The select call counts the results and
    // expects exactly one.
    EXPECT_EQ("", Run(R"(
        eq(OnlineProfileLib.SubmitScore("The \"Keep\"\\", 120, ""), nil, "SubmitScore")
        eq(select("#", OnlineProfileLib.SubmitScore('map', -7, 'a"},"total":"9\n')), 1, "one value")
    )"));
    // Checked before any frame runs: the map name is remembered by the call itself, not by the
    // reply.
    EXPECT_EQ(Profile().GetMostRecentMap(), "map");
    RunFramesUntilIdle();
    EXPECT_EQ(service.GetMethod(), "ITRProfile_tr3UploadSinglePlayerScore");
    // The responder keeps the latest request, so this expects the two submissions to arrive in the
    // order they were made.
    const std::string sData = service.GetData();
    // Parsed just to get at the ticket, which the test cannot know beforehand. The record as a
    // whole is compared as text below, because a parsed object would not show key order or
    // escaping.
    const auto pRecord = ParseJson(sData);
    ASSERT_NE(pRecord, nullptr) << sData;
    const JsonValue* pTicket = pRecord->Find(u"ticket", JSON_STRING);
    ASSERT_NE(pTicket, nullptr);
    const std::string sTicket = EncodeUTF8(pTicket->GetString());
    // An empty ticket would also spoil the log check at the end, since an empty text is found in
    // any line.
    EXPECT_FALSE(sTicket.empty());
    // The total is sent as a string, "-7", and the newline from the script appears as a backslash
    // and an n. The userguid is empty because this test neither signs up nor logs in.
    EXPECT_EQ(sData,
              R"({"crc":"0","mapname":"map","score":{"total":"-7"},"scorecard":"a\"},\"total\":\"9\n",)"
              R"("ticket":")" +
                  sTicket + R"(","userguid":"","version":"1"})");
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMITTED |score:$PROFILE_SCORE_SUBMITTED ");
    // The ticket is a secret: it travels in the form only.
    EXPECT_FALSE(LogHasSubstring(sTicket));
}

// Each reply reaches the score screen as a string argument, on the main thread, in a frame.
TEST_F(OnlineProfileLibTest, ScoreRepliesReachTheScoreScreen)
{
    Responder service;
    UseService(service.GetBaseURL());
    // An error of 0.5 counts as success just like 0, while 3 and -1 both fail. Two replies contain
    // quotes and brackets that would end a Lua string if pasted into a script; they must show up
    // as plain text in the log, and the screen gets its fixed failure text. The last reply's
    // padding alone is 1048576 bytes.
    const struct
    {
        std::string m_sReply;
        const char* m_szCalls;
        const char* m_szLog; // a line the reply leaves in the log, or none
    } CASES[] = {
        {R"({"error":0})", "score:$PROFILE_SCORE_SUBMITTED ", "Successfully submitted score"},
        {R"({"error":0.5})", "score:$PROFILE_SCORE_SUBMITTED ", "Successfully submitted score"},
        {R"({"error":3,"errormessage":"Score \"refused\"]]..os.exit()--"})",
         "score:$PROFILE_SCORE_SUBMIT_FAIL ", "Error: Score \"refused\"]]..os.exit()--"},
        {R"({"error":-1,"errormessage":"x"})", "score:$PROFILE_SCORE_SUBMIT_FAIL ", "Error: x"},
        {"<html>\")]] no json", "score:$PROFILE_SCORE_SUBMIT_FAIL ",
         "Failed to parse response: <html>\")]] no json"},
        {R"({"error":0)", "score:$PROFILE_SCORE_SUBMIT_FAIL ", "Failed to parse response: {\"error\":0"},
        // A reply that says nothing of an error is no confirmation either.
        {"{}", "score:$PROFILE_SCORE_SUBMIT_FAIL ",
         "OnlineProfile: ITRProfile_tr3UploadSinglePlayerScore: the reply lacks the number \"error\""},
        // Past the bound on replies: the transfer fails and the screen says so.
        {R"({"error":0,"pad":")" + std::string(1024 * 1024, 'x') + "\"}", "score:$PROFILE_SCORE_SUBMIT_FAIL ",
         "OnlineProfile::DoHttpPostRequest : Failed to perform HTTP request!"},
    };
    // One responder serves all cases, so the reply is replaced and the log cleared each time; a
    // message found afterwards belongs to the current case.
    for (const auto& c : CASES)
    {
        service.SetReply(c.m_sReply);
        m_Log.Clear();
        EXPECT_EQ("", Run("OnlineProfileLib.SubmitScore('map1', 10, 'card')"));
        EXPECT_EQ(Calls(), "") << "no reply is carried out before a frame";
        RunFramesUntilIdle();
        EXPECT_EQ(Calls(), c.m_szCalls) << c.m_sReply.substr(0, 60);
        EXPECT_TRUE(m_Log.Contains(c.m_szLog)) << c.m_sReply.substr(0, 60);
    }
}

// With Steam shut down after the profile was initialised, the entries still return their usual
// kind of result: nil from SubmitScore and false from the ones that answer yes or no. No request
// goes out.
TEST_F(OnlineProfileLibTest, WithoutTheServiceUserOnlyAWarning)
{
    Responder service;
    UseService(service.GetBaseURL());
    SteamManager::ms_instance.DeInit();
    EXPECT_EQ("", Run(R"(
        eq(OnlineProfileLib.SubmitScore("map1", 1, ""), nil, "SubmitScore")
        eq(OnlineProfileLib.Login(), false, "Login")
        eq(OnlineProfileLib.ValidateUsername("Ritter"), false, "ValidateUsername")
        eq(OnlineProfileLib.ValidateEmail("ritter@example.org"), false, "ValidateEmail")
        OnlineProfileLib.CreateUser("ritter@example.org", "Ritter", "burgfried")
    )"));
    RunFramesUntilIdle();
    EXPECT_TRUE(m_Log.Contains("Not logged into Steam, so cannot submit score!"));
    EXPECT_TRUE(m_Log.Contains("Not logged into Steam, so cannot sign up!"));
    EXPECT_EQ(service.GetRequests(), 0);
    // The score is turned down before the map name is remembered, so it stays empty.
    EXPECT_EQ(Profile().GetMostRecentMap(), "");
}

// As the client does for every request: a ticket that cannot be had is warned about and the
// request goes out with an empty one.
TEST_F(OnlineProfileLibTest, FailedTicketSendsAnEmptyOne)
{
    Responder service;
    UseService(service.GetBaseURL());
    m_pClient->SetAuthTicketFailure(true);
    EXPECT_EQ("", Run("OnlineProfileLib.SubmitScore('map1', 3, '')"));
    RunFramesUntilIdle();
    EXPECT_TRUE(m_Log.Contains("Failed to get auth session ticket for local player!"));
    // Exactly one: the failed ticket neither blocks the request nor causes a second one.
    EXPECT_EQ(service.GetRequests(), 1);
    EXPECT_NE(service.GetData().find(R"("ticket":"")"), std::string::npos);
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMITTED ");
}

// The same fixture against a real profile service process with its own database. Client and
// service share a ticket hub, so the service can check the tickets the client hands out.
class OnlineProfileLibServiceTest : public OnlineProfileLibTest
{
protected:
    void SetUp() override
    {
        OnlineProfileLibTest::SetUp();
        // The player's tickets come from a hub, which the service asks about them.
        ASSERT_NE(m_Hub.GetPort(), 0) << "the hub did not start";
        // The base fixture has already connected a client from the simulated network, which the
        // hub does not know. It is replaced before the service starts and before the profile is
        // initialised.
        SteamManager::ms_instance.DeInit();
        m_pClient = m_Hub.AddClient("Ritter");
        ASSERT_NE(m_pClient, nullptr) << "the hub did not answer";
        ASSERT_TRUE(SteamManager::ms_instance.Init(m_pClient, false));
        // The path is kept so that a test can open the same database and look at what the service
        // stored.
        m_sDatabase = (m_Dir.Path() / "profiles.sqlite").string();
        m_pService = std::make_unique<ProfileServiceProcess>(m_sDatabase, m_Hub.GetPort(),
                                                             ProfileServiceProcess::PatientHubSettings());
        ASSERT_NE(m_pService->GetPort(), 0) << "the profile service did not start";
        UseService(m_pService->GetBaseURL());
    }
    // The client side shuts down while the service is still there, and the service process is let
    // go afterwards.
    void TearDown() override
    {
        OnlineProfileLibTest::TearDown();
        m_pService.reset();
    }

    TicketHub m_Hub;
    TestSupport::TempDir m_Dir;
    std::string m_sDatabase;
    std::unique_ptr<ProfileServiceProcess> m_pService;
};

TEST_F(OnlineProfileLibServiceTest, SignUpLoginScoreAndPagesFromScripts)
{
    // The Validate entries and Login give their answer as the return value, so the script waits
    // for the service. CreateUser returns nil at once and its outcome reaches the HUD in a later
    // frame.
    EXPECT_EQ("", Run(R"(
        eq(OnlineProfileLib.ValidateUsername("Ritter Kunz"), true, "free name")
        eq(OnlineProfileLib.ValidateUsername("Ri"), false, "too short")
        eq(OnlineProfileLib.ValidateEmail("ritter@example.org"), true, "address free")
        eq(OnlineProfileLib.Login(), false, "no profile yet")
        eq(OnlineProfileLib.CreateUser("ritter@example.org", "Ritter Kunz", "geheim-und-lang"), nil, "CreateUser")
    )"));
    RunFramesUntilIdle();
    EXPECT_EQ(Calls(), "profile:$PROFILE_SIGNUP_SUCCESS |confirmation");
    // Signing up also logs the player in. The address that was free before is now refused because
    // this profile holds it.
    EXPECT_EQ("", Run(R"(
        eq(OnlineProfileLib.IsLoggedIn(), true, "signed up and in")
        eq(OnlineProfileLib.ValidateEmail("ritter@example.org"), false, "address taken")
        eq(OnlineProfileLib.Login(), true, "Login")
        OnlineProfileLib.SubmitScore("Burg \"Eck\"", 4711, "gold=3;wood=9")
        eq(OnlineProfileLib.ShowMaps(), nil, "ShowMaps")
    )"));
    // No frame has run since the script, so the page is opened within the ShowMaps call itself.
    EXPECT_EQ(m_pClient->GetLastOverlayPage(),
              m_pService->GetBaseURL() + "maps.php?sessionid=" + Profile().GetSessionID());
    EXPECT_EQ("", Run("OnlineProfileLib.ShowScores()"));
    EXPECT_EQ(m_pClient->GetLastOverlayPage(),
              m_pService->GetBaseURL() + "scoretable.php?sessionid=" + Profile().GetSessionID());
    RunFramesUntilIdle();
    // The single entry also shows that opening the two pages, validating and logging in leave no
    // HUD calls behind.
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMITTED ");
    ProfileService::ProfileStore store;
    ASSERT_TRUE(store.Open(m_sDatabase));
    const auto scores = store.GetScores();
    // ASSERT, because the lines below read the first element.
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].m_sUserGuid, Profile().GetUserID());
    EXPECT_EQ(scores[0].m_sMapName, "Burg \"Eck\"");
    EXPECT_EQ(scores[0].m_sTotal, "4711");
    EXPECT_EQ(scores[0].m_sScorecard, "gold=3;wood=9");
    EXPECT_FALSE(LogHasSubstring(Profile().GetSessionID()));

    // The screenshot's transfer bar, also reached through the frame callback.
    EXPECT_EQ("", Run("eq(OnlineProfileLib.UploadScreenshot(), nil, 'UploadScreenshot')"));
    RunFramesUntilIdle();
    const std::string sCalls = Calls();
    // rfind with position 0 matches at the start or not at all, so this is a "starts with" check.
    // How many progress steps follow depends on the transfer, so just the beginning and the end of
    // the list are fixed.
    EXPECT_EQ(sCalls.rfind("show|bar:0/100:Screenshot", 0), 0u) << sCalls;
    EXPECT_EQ(sCalls.substr(sCalls.size() - 4), "hide") << sCalls;
    EXPECT_EQ(sCalls.find("off the main thread"), std::string::npos) << sCalls;
}

TEST_F(OnlineProfileLibServiceTest, SignUpRefusalReachesTheProfileScreenAsText)
{
    EXPECT_EQ("", Run(R"(
        OnlineProfileLib.CreateUser("ritter@example.org", "Ritter Kunz", "geheim-und-lang")
    )"));
    RunFramesUntilIdle();
    // Drops the calls of the successful sign-up, so the next list holds the refusal alone.
    Calls();
    Profile().Reset(); // logged out, the profile stays with the service
    EXPECT_EQ("",
              Run(R"(OnlineProfileLib.CreateUser("ritter@example.org", "Ritter Kunz", "geheim-und-lang"))"));
    RunFramesUntilIdle();
    const std::string sCalls = Calls();
    // The wording after "profile:" is left open; what counts is that a status text comes first and
    // the failure call follows it.
    EXPECT_EQ(sCalls.rfind("profile:", 0), 0u) << sCalls;
    EXPECT_NE(sCalls.find("|failure"), std::string::npos) << sCalls;
    EXPECT_EQ("", Run("eq(OnlineProfileLib.ShowBrowser(false), nil, 'ShowBrowser')"));
}
} // namespace

namespace
{
// Replies are kept up to the bound of the settings: one of exactly that length is read, one byte
// more fails the submission.
TEST_F(OnlineProfileLibTest, ReplyBoundIsExact)
{
    Responder service;
    // Set before UseService, so the bound is already in the settings when Init runs.
    Profile().GetSettings().m_Limits.m_iMaxReplyBytes = 64;
    UseService(service.GetBaseURL());
    const std::string sHead = R"({"error":0,"pad":")";
    const std::pair<size_t, const char*> CASES[] = {
        {64, "score:$PROFILE_SCORE_SUBMITTED "},
        {65, "score:$PROFILE_SCORE_SUBMIT_FAIL "},
    };
    for (const auto& [iLength, szCalls] : CASES)
    {
        // The head is 18 characters and the closing quote and brace are 2, so a length of 64 takes
        // 44 letters of padding and 65 takes 45.
        service.SetReply(sHead + std::string(iLength - sHead.size() - 2, 'x') + "\"}");
        EXPECT_EQ("", Run("OnlineProfileLib.SubmitScore('map1', 10, '')"));
        RunFramesUntilIdle();
        EXPECT_EQ(Calls(), szCalls) << iLength;
    }
}

// The sample game's score screen sends the score; its status text reaches the interface.
TEST_F(OnlineProfileLibServiceTest, SampleScoreScreenSubmits)
{
    std::string sMenu;
    // Read from the source tree, so the test runs the script the sample game uses. If the file
    // cannot be read the text is empty, and the failure shows up later, when ScoreScreen is
    // missing.
    std::ifstream in(TestSupport::SourceDir() + "/game/scripts/interface/menu.lua");
    sMenu.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ("", Run(sMenu));
    EXPECT_EQ("",
              Run(R"(OnlineProfileLib.CreateUser("ritter@example.org", "Ritter Kunz", "geheim-und-lang"))"));
    RunFramesUntilIdle();
    // Discards the sign-up's calls, leaving the score submission's for the check below.
    Calls();
    EXPECT_EQ("", Run("ScoreScreen.Submit('castle', 812, 'walls=4')"));
    RunFramesUntilIdle();
    EXPECT_EQ(Calls(), "score:$PROFILE_SCORE_SUBMITTED ");
    ProfileService::ProfileStore store;
    ASSERT_TRUE(store.Open(m_sDatabase));
    const auto scores = store.GetScores();
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].m_sMapName, "castle");
    EXPECT_EQ(scores[0].m_sTotal, "812");
    EXPECT_EQ(scores[0].m_sScorecard, "walls=4");
}
} // namespace
