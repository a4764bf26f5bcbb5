// The profile service's HTTP layer through real loopback connections: what a request becomes for
// the API, and the requests it refuses before the API sees them.
#include "HttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using ProfileService::HttpRequest_s;
using ProfileService::HttpResponse_s;
using ProfileService::HttpServer;

// A server on its own thread that keeps the last request its handler saw.
class RecordingServer
{
public:
    explicit RecordingServer(std::chrono::milliseconds deadline = HttpServer::REQUEST_DEADLINE)
        : m_Server(
              [this](const HttpRequest_s& request, HttpResponse_s& response)
              {
                  m_Seen = request;
                  response.m_sBody = "seen";
              })
    {
        m_Server.SetRequestDeadline(deadline);
        EXPECT_TRUE(m_Server.Listen(0)) << m_Server.GetError();
        m_Thread = std::thread([this] { m_Server.Run(); });
    }
    ~RecordingServer()
    {
        m_Server.Stop();
        m_Thread.join();
    }

    // Sends the raw request and returns the whole reply (the request asks to close after it).
    std::string Exchange(const std::string& sRequest) const
    {
        const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_Server.GetPort()));
        timeval timeout{60, 0};
        setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::string sReply;
        if (connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        {
            size_t iSent = 0;
            while (iSent < sRequest.size())
            {
                const ssize_t n =
                    send(iSocket, sRequest.data() + iSent, sRequest.size() - iSent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                iSent += static_cast<size_t>(n);
            }
            char buffer[4096];
            ssize_t n;
            while ((n = recv(iSocket, buffer, sizeof(buffer), 0)) > 0)
                sReply.append(buffer, static_cast<size_t>(n));
        }
        close(iSocket);
        return sReply;
    }

    static int Status(const std::string& sReply)
    {
        return sReply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(sReply.c_str() + 9) : -1;
    }

    // A connection from the loopback address given (every 127.x.y.z is this machine), or -1.
    int ConnectFrom(const char* szSource) const
    {
        const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, szSource, &source.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_Server.GetPort()));
        if (bind(iSocket, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
            connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(iSocket);
            return -1;
        }
        return iSocket;
    }

    std::optional<HttpRequest_s> m_Seen;

private:
    HttpServer m_Server;
    std::thread m_Thread;
};

std::string Post(const std::string& sTarget, const std::string& sType, const std::string& sBody)
{
    return "POST " + sTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + sType +
           "\r\nContent-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" + sBody;
}

TEST(ProfileHttpServerTest, QueryHeadersAndUrlEncodedFormReachTheHandlerApart)
{
    RecordingServer server;
    const std::string sReply =
        server.Exchange(Post("/tr3/api/?lang=de&who=a+b%21&lang=en", "application/x-www-form-urlencoded",
                             "interface=ITR&data=%7B%22x%22%3A1%7D&interface=other&empty="));
    ASSERT_EQ(RecordingServer::Status(sReply), 200) << sReply;
    EXPECT_NE(sReply.find("seen"), std::string::npos);
    ASSERT_TRUE(server.m_Seen);
    const HttpRequest_s& r = *server.m_Seen;
    EXPECT_EQ(r.m_sMethod, "POST");
    EXPECT_EQ(r.m_sPath, "/tr3/api/");
    EXPECT_EQ(r.m_sQuery, "lang=de&who=a+b%21&lang=en");
    // The first of a repeated name holds; the body's fields are not query fields and back.
    EXPECT_EQ(r.m_QueryFields, (std::map<std::string, std::string>{{"lang", "de"}, {"who", "a b!"}}));
    ASSERT_EQ(r.m_Form.size(), 3u);
    EXPECT_EQ(r.m_Form.at("interface").m_sContent, "ITR");
    EXPECT_EQ(r.m_Form.at("data").m_sContent, "{\"x\":1}");
    EXPECT_EQ(r.m_Form.at("empty").m_sContent, "");
    EXPECT_EQ(r.m_Headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.m_Headers.at("host"), "127.0.0.1");
}

TEST(ProfileHttpServerTest, MultipartPartsKeepFileNameAndType)
{
    RecordingServer server;
    const std::string sBody = "--XyZ\r\n"
                              "Content-Disposition: form-data; name=\"session\"\r\n\r\n"
                              "S1\r\n"
                              "--XyZ\r\n"
                              "Content-Disposition: form-data; name=\"map\"; filename=\"m.trmap\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n"
                              "a\r\nb\r\n"
                              "--XyZ--\r\n";
    const std::string sReply =
        server.Exchange(Post("/savemap.php", "multipart/form-data; boundary=XyZ", sBody));
    ASSERT_EQ(RecordingServer::Status(sReply), 200) << sReply;
    ASSERT_TRUE(server.m_Seen);
    const auto& form = server.m_Seen->m_Form;
    ASSERT_EQ(form.size(), 2u);
    EXPECT_EQ(form.at("session").m_sContent, "S1");
    EXPECT_EQ(form.at("session").m_sFileName, "");
    EXPECT_EQ(form.at("map").m_sContent, "a\r\nb");
    EXPECT_EQ(form.at("map").m_sFileName, "m.trmap");
    EXPECT_EQ(form.at("map").m_sContentType, "application/octet-stream");
}

TEST(ProfileHttpServerTest, MultipartFileContentMayHoldNulBytes)
{
    RecordingServer server;
    const std::string sFile("P\0N\0G", 5);
    const std::string sBody =
        "--b\r\nContent-Disposition: form-data; name=\"shot\"; filename=\"s.png\"\r\n\r\n" + sFile +
        "\r\n--b--\r\n";
    ASSERT_EQ(RecordingServer::Status(
                  server.Exchange(Post("/savecastleshot.php", "multipart/form-data; boundary=b", sBody))),
              200);
    ASSERT_TRUE(server.m_Seen);
    EXPECT_EQ(server.m_Seen->m_Form.at("shot").m_sContent, sFile);
}

TEST(ProfileHttpServerTest, MalformedMultipartIsRefusedBeforeTheHandler)
{
    const std::string sPart = "Content-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"multipart/form-data", "--b\r\n" + sPart + "--b--\r\n"}, // no boundary
        {"multipart/form-data; boundary=b", "--b\r\n" + sPart},   // never closed
        {"multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\nx"},           // head unended
        {"multipart/form-data; boundary=b", "--c\r\n" + sPart + "--c--\r\n"}, // another boundary
    };
    for (const auto& [szType, sBody] : cases)
    {
        RecordingServer server;
        EXPECT_EQ(RecordingServer::Status(server.Exchange(Post("/savemap.php", szType, sBody))), 400)
            << szType << "\n"
            << sBody;
        EXPECT_FALSE(server.m_Seen) << sBody;
    }
}

TEST(ProfileHttpServerTest, BodyUpToTheLimitIsTakenOneByteMoreIsRefused)
{
    RecordingServer server;
    const std::string sFull(HttpServer::MAX_REQUEST_BYTES, 'm');
    EXPECT_EQ(
        RecordingServer::Status(server.Exchange(Post("/savemap.php", "application/octet-stream", sFull))),
        200);
    ASSERT_TRUE(server.m_Seen);
    EXPECT_EQ(server.m_Seen->m_sBody.size(), HttpServer::MAX_REQUEST_BYTES);

    server.m_Seen.reset();
    EXPECT_EQ(RecordingServer::Status(
                  server.Exchange(Post("/savemap.php", "application/octet-stream", sFull + "m"))),
              413);
    EXPECT_FALSE(server.m_Seen);
}

TEST(ProfileHttpServerTest, StopBeforeRunReturnsAtOnceAndATakenPortIsRefused)
{
    HttpServer server([](const HttpRequest_s&, HttpResponse_s&) {});
    ASSERT_TRUE(server.Listen(0));
    EXPECT_GT(server.GetPort(), 0);
    server.Stop();
    server.Run(); // would hang if the flag raised before Run were lost

    // A second service on a port in use must fail, not share the port's connections.
    HttpServer first([](const HttpRequest_s&, HttpResponse_s&) {});
    ASSERT_TRUE(first.Listen(0));
    HttpServer second([](const HttpRequest_s&, HttpResponse_s&) {});
    EXPECT_FALSE(second.Listen(first.GetPort()));
    EXPECT_FALSE(second.GetError().empty());
}
// Whether the server has answered or closed the connection (a bound against hangs only).
bool AnsweredOrClosed(int iSocket, std::chrono::milliseconds wait)
{
    pollfd fd{iSocket, POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(wait.count())) > 0;
}

// Clients that trickle their request in, a header byte every couple of seconds, from one address.
class SlowClients
{
public:
    SlowClients(const RecordingServer& server, size_t iCount)
    {
        for (size_t i = 0; i < iCount; ++i)
            m_Sockets.push_back(server.ConnectFrom("127.0.0.2"));
        m_Thread = std::thread(
            [this]
            {
                const std::string sHead = "POST /tr3/api/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                for (size_t iByte = 0; !m_bStop; ++iByte)
                {
                    for (const int iSocket : m_Sockets)
                        send(iSocket, &sHead[iByte % sHead.size()], 1, MSG_NOSIGNAL);
                    for (int i = 0; i < 20 && !m_bStop; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
    }
    ~SlowClients()
    {
        m_bStop = true;
        m_Thread.join();
        for (const int iSocket : m_Sockets)
            close(iSocket);
    }

    std::vector<int> m_Sockets;

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// Eight clients trickling requests in from one address hold its connections, one more of it is
// turned away at once, and an ordinary request from elsewhere is answered while they still hang.
TEST(ProfileHttpServerTest, SlowClientsOfOneAddressLeaveWorkersForOthers)
{
    RecordingServer server;
    SlowClients slow(server, HttpServer::MAX_CONNECTIONS_PER_ADDRESS + 1);
    for (const int iSocket : slow.m_Sockets)
        ASSERT_GE(iSocket, 0) << "cannot connect from 127.0.0.2";
    // The address's last connection accepted, the first past the cap refused: exactly one answer.
    int iRefused = -1;
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            for (const int iSocket : slow.m_Sockets)
                if (AnsweredOrClosed(iSocket, std::chrono::milliseconds(0)))
                    iRefused = iSocket;
            return iRefused >= 0;
        },
        TestSupport::Scaled(std::chrono::milliseconds(20000))))
        << "no connection past the cap was turned away";
    char szReply[64] = {};
    ASSERT_GT(recv(iRefused, szReply, sizeof(szReply) - 1, 0), 0);
    EXPECT_EQ(RecordingServer::Status(szReply), 503) << szReply;

    const std::string sReply = server.Exchange(Post("/tr3/api/", "application/x-www-form-urlencoded", "a=1"));
    EXPECT_EQ(RecordingServer::Status(sReply), 200) << sReply;
    ASSERT_TRUE(server.m_Seen);
    EXPECT_EQ(server.m_Seen->m_Form.at("a").m_sContent, "1");
    // ... while the others still hang, unanswered.
    int iHanging = 0;
    for (const int iSocket : slow.m_Sockets)
        iHanging += iSocket != iRefused && !AnsweredOrClosed(iSocket, std::chrono::milliseconds(0));
    EXPECT_EQ(iHanging, static_cast<int>(HttpServer::MAX_CONNECTIONS_PER_ADDRESS));

    // One of them gives up: its place, and only its, is free again.
    const int iGivesUp = iRefused == slow.m_Sockets[0] ? slow.m_Sockets[1] : slow.m_Sockets[0];
    shutdown(iGivesUp, SHUT_WR);
    ASSERT_TRUE(AnsweredOrClosed(iGivesUp, TestSupport::Scaled(std::chrono::milliseconds(20000))));
    char c = 0;
    while (recv(iGivesUp, &c, 1, 0) > 0)
    {
    }
    const int iFirst = server.ConnectFrom("127.0.0.2"), iSecond = server.ConnectFrom("127.0.0.2");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            return AnsweredOrClosed(iFirst, std::chrono::milliseconds(0)) ||
                   AnsweredOrClosed(iSecond, std::chrono::milliseconds(0));
        },
        TestSupport::Scaled(std::chrono::milliseconds(20000))))
        << "both took the one free place";
    const bool bFirstHeld = !AnsweredOrClosed(iFirst, std::chrono::milliseconds(0));
    const bool bSecondHeld = !AnsweredOrClosed(iSecond, std::chrono::milliseconds(0));
    EXPECT_NE(bFirstHeld, bSecondHeld);
    close(iFirst);
    close(iSecond);
}

// A request that keeps trickling in is cut off at its deadline, never handled.
TEST(ProfileHttpServerTest, ATricklingRequestIsCutAtItsDeadline)
{
    RecordingServer server(std::chrono::milliseconds(500));
    SlowClients slow(server, 1);
    ASSERT_GE(slow.m_Sockets[0], 0);
    EXPECT_TRUE(AnsweredOrClosed(slow.m_Sockets[0], TestSupport::Scaled(std::chrono::milliseconds(20000))));
    char c = 0;
    const ssize_t n = recv(slow.m_Sockets[0], &c, 1, MSG_DONTWAIT);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n; // closed without an answer
    EXPECT_FALSE(server.m_Seen);
}
} // namespace
