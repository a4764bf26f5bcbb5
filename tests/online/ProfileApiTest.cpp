// The profile service's store and API in this process (no HTTP): sessions closed once, the upload
// budget at its bounds; and the service process's memory while it lists many large uploads.

#include "ProfileApi.h"
#include "HubTicketCheck.h"
#include "ProfileServiceProcess.h"
#include "ProfileStore.h"
#include "TestSupport.h"
#include "TicketHub.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "steam/SteamWire.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace
{
using ProfileService::HttpRequest_s;
using ProfileService::HttpResponse_s;
using ProfileService::ProfileApi;
using ProfileService::ProfileStore;

class ProfileApiTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Store.Open((m_Dir.Path() / "profiles.sqlite").string())); }

    // A user with a session (made in the store: no ticket needed for uploads).
    std::string NewSession(const std::string& sName)
    {
        const auto user = m_Store.CreateUser("id-" + sName, sName, sName + "@example.org", "burgfried");
        EXPECT_TRUE(user.has_value());
        return user ? m_Store.OpenSession(user->m_sUserGuid) : std::string();
    }

    // The XML reply's error code of a map upload of that many bytes.
    int Upload(const std::string& sSession, size_t iBytes)
    {
        HttpRequest_s request;
        request.m_sMethod = "POST";
        request.m_sPath = "/savemap.php";
        request.m_Form["map"] = {std::string(iBytes, 'm'), "m.trmap", "application/octet-stream"};
        request.m_Form["sessionid"].m_sContent = sSession;
        request.m_Form["longname"].m_sContent = "Burg";
        HttpResponse_s response;
        m_Api.Handle(request, response);
        const size_t i = response.m_sBody.find("<error>");
        return i == std::string::npos ? -1 : std::atoi(response.m_sBody.c_str() + i + 7);
    }

    TestSupport::TempDir m_Dir;
    ProfileStore m_Store;
    ProfileApi m_Api{m_Store};
};

TEST_F(ProfileApiTest, ClosingASessionAnswersWhetherItWasOpen)
{
    const std::string sSession = NewSession("Ritter");
    const std::string sOther = NewSession("Kunz");
    ASSERT_TRUE(m_Store.FindSessionUser(sSession));
    EXPECT_FALSE(m_Store.CloseSession("no-such-session"));
    EXPECT_FALSE(m_Store.CloseSession(""));
    EXPECT_TRUE(m_Store.CloseSession(sSession));
    EXPECT_FALSE(m_Store.FindSessionUser(sSession));
    EXPECT_FALSE(m_Store.CloseSession(sSession)); // already closed
    EXPECT_TRUE(m_Store.FindSessionUser(sOther)); // another session stays
}

TEST_F(ProfileApiTest, UploadsStopAtTheUsersFileBudget)
{
    const std::string sSession = NewSession("Ritter");
    for (size_t i = 0; i < ProfileApi::MAX_UPLOADS_PER_USER; ++i)
        ASSERT_EQ(Upload(sSession, 1), 0) << i; // the last one accepted
    EXPECT_EQ(Upload(sSession, 1), 7);          // the first past the count refused
    EXPECT_EQ(Upload(sSession, 0), 7);
    EXPECT_EQ(m_Store.GetUploadUsage(m_Store.FindSessionUser(sSession).value()).m_iFiles,
              ProfileApi::MAX_UPLOADS_PER_USER);
    // Another user's budget is its own.
    EXPECT_EQ(Upload(NewSession("Kunz"), 1), 0);
}

TEST_F(ProfileApiTest, UploadsStopAtTheUsersByteBudget)
{
    constexpr size_t BUDGET = ProfileApi::MAX_UPLOAD_BYTES_PER_USER;
    const std::string sFull = NewSession("Ritter");
    EXPECT_EQ(Upload(sFull, BUDGET / 2), 0);
    EXPECT_EQ(Upload(sFull, BUDGET - BUDGET / 2), 0); // to the byte: accepted
    EXPECT_EQ(Upload(sFull, 1), 7);                   // one byte more: refused
    EXPECT_EQ(Upload(sFull, 0), 0);                   // nothing more is still nothing

    const std::string sOver = NewSession("Kunz");
    EXPECT_EQ(Upload(sOver, BUDGET + 1), 7);
    EXPECT_EQ(Upload(sOver, BUDGET), 0);
    const auto usage = m_Store.GetUploadUsage(m_Store.FindSessionUser(sOver).value());
    EXPECT_EQ(usage.m_iFiles, 1u);
    EXPECT_EQ(usage.m_iBytes, BUDGET);
}

// The error number of an API call's JSON reply, or -1.
int ApiError(ProfileApi& api, const std::string& sMethod, const std::string& sData)
{
    HttpRequest_s request;
    request.m_sMethod = "POST";
    request.m_sPath = "/tr3/api/";
    request.m_Form["interface"].m_sContent = sMethod;
    request.m_Form["data"].m_sContent = sData;
    HttpResponse_s response;
    api.Handle(request, response);
    const size_t i = response.m_sBody.find("\"error\":");
    return i == std::string::npos ? -1 : std::atoi(response.m_sBody.c_str() + i + 8);
}

// The store as a whole has a budget: an upload that fills it to the byte is taken, one byte more is
// refused; a sign-up and a score are refused when it is spent, and taken where it has room.
TEST_F(ProfileApiTest, TheStoreBudgetBoundsUploadsSignUpsAndScores)
{
    const std::string sSession = NewSession("Ritter");
    m_Api.SetStoreBudget(m_Store.GetStoreBytes() + 1000);
    EXPECT_EQ(Upload(sSession, 1000), 0);
    m_Api.SetStoreBudget(m_Store.GetStoreBytes() + 999);
    EXPECT_EQ(Upload(sSession, 1000), 7);
    EXPECT_EQ(Upload(sSession, 999), 0);

    ProfileApi api(m_Store, [](const std::string& sTicket) { return sTicket == "aa17" ? "17" : ""; });
    const std::string sSignUp =
        R"({"email":"kunz@example.org","password":"burgfried","steamid":"17","username":"Kunz","ticket":"aa17"})";
    api.SetStoreBudget(m_Store.GetStoreBytes());
    EXPECT_EQ(ApiError(api, "ITRProfile_tr3CreateUser", sSignUp), 7);
    EXPECT_FALSE(m_Store.FindUserBySteamID("17"));
    api.SetStoreBudget(ProfileApi::DEFAULT_STORE_BUDGET_BYTES);
    EXPECT_EQ(ApiError(api, "ITRProfile_tr3CreateUser", sSignUp), 0);
    const auto user = m_Store.FindUserBySteamID("17");
    ASSERT_TRUE(user);

    const std::string sScore =
        R"({"crc":"29","mapname":"Burg","score":{"total":"4711"},"ticket":"aa17","userguid":")" +
        user->m_sUserGuid + R"(","version":"1"})";
    api.SetStoreBudget(m_Store.GetStoreBytes());
    EXPECT_EQ(ApiError(api, "ITRProfile_tr3UploadSinglePlayerScore", sScore), 7);
    EXPECT_TRUE(m_Store.GetScores().empty());
    api.SetStoreBudget(ProfileApi::DEFAULT_STORE_BUDGET_BYTES);
    EXPECT_EQ(ApiError(api, "ITRProfile_tr3UploadSinglePlayerScore", sScore), 0);
    EXPECT_EQ(m_Store.GetScores().size(), 1u);
}

// A ticket's text is read as hexadecimal, either case, up to the largest ticket a game reads.
TEST(HubTicketCheckTest, TicketTextIsHexadecimalUpToTheLargestTicket)
{
    using ProfileService::HubTicketCheck;
    std::string sBytes;
    EXPECT_TRUE(HubTicketCheck::DecodeHex("00aBfF", 8, sBytes));
    EXPECT_EQ(sBytes, std::string("\x00\xab\xff", 3));
    const std::string sLongest(2 * SteamWire::MAX_TICKET, 'a');
    EXPECT_TRUE(HubTicketCheck::DecodeHex(sLongest, SteamWire::MAX_TICKET, sBytes));
    EXPECT_EQ(sBytes.size(), SteamWire::MAX_TICKET);
    EXPECT_FALSE(HubTicketCheck::DecodeHex(sLongest + "aa", SteamWire::MAX_TICKET, sBytes));
    for (const char* szBad : {"abc", "0g", "0x", " 0"})
        EXPECT_FALSE(HubTicketCheck::DecodeHex(szBad, 8, sBytes)) << szBad;
    // Nothing to ask the hub about: no ticket at all is no user.
    EXPECT_EQ(HubTicketCheck("127.0.0.1", 9)(""), "");
}

// A /proc/<pid>/status field in kB, or -1.
long StatusKB(pid_t pid, const std::string& sField)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string sLine;
    while (std::getline(in, sLine))
        if (sLine.rfind(sField + ":", 0) == 0)
            return std::atol(sLine.c_str() + sField.size() + 1);
    return -1;
}

std::string Get(int iPort, const std::string& sPath)
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    std::string sReply;
    if (connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        const std::string sRequest =
            "GET " + sPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        send(iSocket, sRequest.data(), sRequest.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n;
        while ((n = recv(iSocket, buffer, sizeof(buffer), 0)) > 0)
            sReply.append(buffer, static_cast<size_t>(n));
    }
    close(iSocket);
    return sReply;
}

// The map list after many large uploads costs the service a few MB at most: it reads the names,
// never the files. Measured as the peak resident memory the kernel keeps for the process.
TEST(ProfileServiceMemoryTest, TheMapListReadsNamesOnly)
{
    TestSupport::TempDir dir;
    const std::string sDatabase = (dir.Path() / "profiles.sqlite").string();
    ProfileServiceProcess service(sDatabase);
    ASSERT_NE(service.GetPort(), 0);
    {
        ProfileStore store; // beside the service, on its file
        ASSERT_TRUE(store.Open(sDatabase));
        const std::string sData(4u * 1024u * 1024u, 'm');
        for (int i = 0; i < 24; ++i)
            ASSERT_TRUE(store.AddUpload({"map", "user" + std::to_string(i % 3), "m.trmap", "m",
                                         "Burg " + std::to_string(i), "", "m.trmap", sData}));
    }
    ASSERT_NE(Get(service.GetPort(), "/scoretable.php").find("<ul>"), std::string::npos); // settled, idle
    const long iIdle = StatusKB(service.GetPid(), "VmHWM");
    ASSERT_GT(iIdle, 0);
    const std::string sList = Get(service.GetPort(), "/maps.php");
    EXPECT_NE(sList.find("<li>Burg 0</li>"), std::string::npos);
    EXPECT_NE(sList.find("<li>Burg 23</li>"), std::string::npos);
    const long iPeak = StatusKB(service.GetPid(), "VmHWM");
    // 96 MiB of maps are stored; the list may cost the service a few MB.
    EXPECT_LT(iPeak - iIdle, 8 * 1024) << "idle " << iIdle << " kB, peak " << iPeak << " kB";
}

// Sends the request from the loopback address given while watching for an answer (a service may
// refuse before the request is all sent), then reads the answer to its end; empty when none came
// within the bound.
std::string ExchangeWatching(int iPort, const char* szSource, const std::string& sRequest,
                             std::chrono::milliseconds bound)
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, szSource, &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    std::string sReply;
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0 &&
        connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        size_t iSent = 0;
        bool bOpen = true;
        while (bOpen && std::chrono::steady_clock::now() < deadline)
        {
            pollfd fd{iSocket, static_cast<short>(POLLIN | (iSent < sRequest.size() ? POLLOUT : 0)), 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            if (fd.revents & (POLLIN | POLLHUP | POLLERR))
            {
                char buffer[4096];
                const ssize_t n = recv(iSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (n > 0)
                    sReply.append(buffer, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    bOpen = false;
            }
            else if (fd.revents & POLLOUT)
            {
                const ssize_t n =
                    send(iSocket, sRequest.data() + iSent, std::min<size_t>(sRequest.size() - iSent, 65536),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    iSent += static_cast<size_t>(n);
            }
        }
    }
    close(iSocket);
    return sReply;
}

int Status(const std::string& sReply)
{
    return sReply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(sReply.c_str() + 9) : -1;
}

// A chunked body past the cap and a head of ten thousand lines are refused as they arrive: the
// service's resident memory stays near what it is idle.
TEST(ProfileServiceMemoryTest, AChunkedFloodAndAHeaderFloodAreRefusedNearIdleMemory)
{
    TestSupport::TempDir dir;
    ProfileServiceProcess service((dir.Path() / "profiles.sqlite").string());
    ASSERT_NE(service.GetPort(), 0);
    ASSERT_NE(Get(service.GetPort(), "/scoretable.php").find("<ul>"), std::string::npos); // settled, idle
    const long iIdle = StatusKB(service.GetPid(), "VmRSS");
    ASSERT_GT(iIdle, 0);
    const auto bound = TestSupport::Scaled(std::chrono::milliseconds(60000));

    std::string sChunked = "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string sChunk = "100000\r\n" + std::string(1024u * 1024u, 'm') + "\r\n"; // 1 MiB
    for (int i = 0; i < 33; ++i)
        sChunked += sChunk;
    sChunked += "0\r\n\r\n";
    EXPECT_EQ(Status(ExchangeWatching(service.GetPort(), "127.0.0.1", sChunked, bound)), 413);

    std::string sLines = "GET /maps.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (int i = 0; i < 10000; ++i)
        sLines += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(Status(ExchangeWatching(service.GetPort(), "127.0.0.1", sLines + "\r\n", bound)), 431);

    ASSERT_NE(Get(service.GetPort(), "/scoretable.php").find("<ul>"), std::string::npos); // still serving
    const long iAfter = StatusKB(service.GetPid(), "VmRSS");
    // The refused body is held up to the cap before it is refused, no more.
    EXPECT_LT(iAfter - iIdle, 64 * 1024) << "idle " << iIdle << " kB, after " << iAfter << " kB";
}

// With the hub down every ticket check waits its whole time-out; eight of them at once, and a list
// request beside them, are each answered within about one time-out: they do not queue.
TEST(ProfileServiceTicketTest, TicketChecksOfAStoppedHubDoNotQueue)
{
    uint16_t iStoppedHub = 0;
    {
        TicketHub hub;
        iStoppedHub = hub.GetPort();
    }
    ASSERT_NE(iStoppedHub, 0);
    TestSupport::TempDir dir;
    ProfileServiceProcess service((dir.Path() / "profiles.sqlite").string(), iStoppedHub);
    ASSERT_NE(service.GetPort(), 0);

    constexpr size_t TICKETS = 8;
    static_assert(TICKETS <= ProfileService::HttpServer::MAX_CONNECTIONS_PER_ADDRESS);
    const std::string sBody = "interface=ITRProfile_tr3LoginByTicket&data=%7B%22ticket%22%3A%22aabbcc%22%7D";
    const std::string sLogin = "POST /tr3/api/?lang=en HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(sBody.size()) + "\r\n\r\n" + sBody;
    const std::string sList = "GET /maps.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto bound = TestSupport::Scaled(std::chrono::milliseconds(6000));
    std::vector<std::string> replies(TICKETS + 1);
    std::vector<std::chrono::steady_clock::duration> took(TICKETS + 1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i <= TICKETS; ++i)
        threads.emplace_back(
            [&, i]
            {
                const auto start = std::chrono::steady_clock::now();
                // The list from another address: the ticket requests fill their address's cap.
                replies[i] = i < TICKETS ? ExchangeWatching(service.GetPort(), "127.0.0.1", sLogin, bound)
                                         : ExchangeWatching(service.GetPort(), "127.0.0.2", sList, bound);
                took[i] = std::chrono::steady_clock::now() - start;
            });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i <= TICKETS; ++i)
    {
        EXPECT_EQ(Status(replies[i]), 200) << i << ": " << replies[i];
        if (i < TICKETS)
            EXPECT_NE(replies[i].find("\"error\":2"), std::string::npos) << replies[i];
        else
            EXPECT_NE(replies[i].find("<ul>"), std::string::npos) << replies[i];
        EXPECT_LE(took[i], bound) << i;
    }
}

// The bound of a question to the hub is a setting in milliseconds, from 1 to ten minutes; an
// attempt to connect to the hub takes two fifths of it (the 2 s of the default 5 s).
TEST(ProfileServiceSettingsTest, TheHubTimeoutIsASettingInMilliseconds)
{
    TestSupport::TempDir dir;
    const std::string sDatabase = (dir.Path() / "profiles.sqlite").string();
    const std::pair<const char*, bool> values[] = {{"0", false},      {"1", true},   {"600000", true},
                                                   {"600001", false}, {"5s", false}, {"", false}};
    for (const auto& [szValue, bTaken] : values)
    {
        ProfileServiceProcess service(sDatabase, 0, {"--hub-timeout", szValue});
        EXPECT_EQ(service.GetPort() != 0, bTaken) << szValue;
    }
    using ProfileService::HubTicketCheck;
    const std::pair<uint32_t, uint32_t> attempts[] = {
        {HubTicketCheck::TIMEOUT_MS, HubTicketCheck::CONNECT_ATTEMPT_MS},
        {1, 1},
        {3, 1},
        {5, 2},
        {600000, 240000}};
    for (const auto& [iTimeout, iAttempt] : attempts)
        EXPECT_EQ(HubTicketCheck::ConnectAttemptMs(iTimeout), iAttempt) << iTimeout;
}

// The store's budget is a setting in MiB, from 1 to 2^30; a store past it takes no upload.
TEST(ProfileServiceSettingsTest, TheStoreBudgetIsASettingInMebibytes)
{
    TestSupport::TempDir dir;
    const std::string sDatabase = (dir.Path() / "profiles.sqlite").string();
    const std::pair<const char*, bool> values[] = {{"0", false},          {"1", true},   {"1073741824", true},
                                                   {"1073741825", false}, {"2x", false}, {"", false}};
    for (const auto& [szValue, bTaken] : values)
    {
        ProfileServiceProcess service(sDatabase, 0, {"--store-budget", szValue});
        EXPECT_EQ(service.GetPort() != 0, bTaken) << szValue;
    }

    ProfileServiceProcess service(sDatabase, 0, {"--store-budget", "1"});
    ASSERT_NE(service.GetPort(), 0);
    std::string sSession;
    {
        ProfileStore store; // beside the service, on its file
        ASSERT_TRUE(store.Open(sDatabase));
        const auto user = store.CreateUser("17", "Ritter", "ritter@example.org", "burgfried");
        ASSERT_TRUE(user);
        sSession = store.OpenSession(user->m_sUserGuid);
    }
    const auto UploadError = [&](size_t iBytes)
    {
        const std::string sBody =
            "--b\r\nContent-Disposition: form-data; name=\"sessionid\"\r\n\r\n" + sSession +
            "\r\n--b\r\nContent-Disposition: form-data; name=\"map\"; filename=\"m.trmap\"\r\n\r\n" +
            std::string(iBytes, 'm') + "\r\n--b--\r\n";
        const std::string sReply = ExchangeWatching(
            service.GetPort(), "127.0.0.1",
            "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
            "multipart/form-data; boundary=b\r\nContent-Length: " +
                std::to_string(sBody.size()) + "\r\n\r\n" + sBody,
            TestSupport::Scaled(std::chrono::milliseconds(60000)));
        const size_t i = sReply.find("<error>");
        return i == std::string::npos ? -1 : std::atoi(sReply.c_str() + i + 7);
    };
    EXPECT_EQ(UploadError(1024u * 1024u), 7); // the store's file already holds a few pages
    EXPECT_EQ(UploadError(1024), 0);
}
} // namespace
