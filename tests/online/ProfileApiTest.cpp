// The profile service's store and API in this process (no HTTP): sessions closed once, the upload
// budget at its bounds; and the service process's memory while it lists many large uploads.

#include "ProfileApi.h"
#include "HubTicketCheck.h"
#include "ProfileServiceProcess.h"
#include "ProfileStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "steam/SteamWire.h"

#include <fstream>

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
} // namespace
