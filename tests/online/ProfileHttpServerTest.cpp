// The profile service's HTTP layer through real loopback connections: what a request becomes for
// the API, and the requests it refuses before the API sees them.
#include "HttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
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
    explicit RecordingServer(std::chrono::milliseconds deadline = HttpServer::REQUEST_DEADLINE,
                             std::chrono::milliseconds headDeadline = HttpServer::HEAD_DEADLINE,
                             size_t iMaxConnections = HttpServer::MAX_CONNECTIONS,
                             std::chrono::milliseconds linger = HttpServer::LINGER)
        : m_Server(
              [this](const HttpRequest_s& request, HttpResponse_s& response)
              {
                  const std::lock_guard<std::mutex> lock(m_SeenMutex);
                  m_Seen = request;
                  response.m_sBody = "seen";
              })
    {
        m_Server.SetRequestDeadline(deadline);
        m_Server.SetHeadDeadline(headDeadline);
        m_Server.SetMaxConnections(iMaxConnections);
        m_Server.SetLinger(linger);
        EXPECT_TRUE(m_Server.Listen(0)) << m_Server.GetError();
        m_Thread = std::thread([this] { m_Server.Run(); });
    }
    ~RecordingServer()
    {
        m_Server.Stop();
        m_Thread.join();
    }

    // Sends the raw request and returns the whole reply (the request asks to close after it).
    std::string Exchange(const std::string& sRequest) const { return ExchangeFrom("127.0.0.1", sRequest); }

    // The same from the loopback address given.
    std::string ExchangeFrom(const char* szSource, const std::string& sRequest) const
    {
        const int iSocket = ConnectFrom(szSource);
        timeval timeout{60, 0};
        setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::string sReply;
        if (iSocket >= 0)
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
        if (iSocket >= 0)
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
    std::mutex m_SeenMutex;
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

// Clients that trickle their request in, a header byte every couple of seconds, from one address
// (or in turn from the addresses given).
class SlowClients
{
public:
    SlowClients(const RecordingServer& server, size_t iCount,
                const std::vector<std::string>& addresses = {"127.0.0.2"})
    {
        for (size_t i = 0; i < iCount; ++i)
            m_Sockets.push_back(server.ConnectFrom(addresses[i % addresses.size()].c_str()));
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
    // Heads given the whole request's time, so that no trickling head is cut while the test, on a
    // loaded machine, looks at who holds the address's places.
    RecordingServer server(HttpServer::REQUEST_DEADLINE, HttpServer::REQUEST_DEADLINE);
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
// A POST whose body comes in the chunks given, then the trailer lines given.
std::string Chunked(const std::string& sType, const std::vector<std::string>& chunks,
                    const std::string& sTrailers = "")
{
    std::string sRequest =
        "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + sType +
        "\r\nTransfer-Encoding: chunked\r\n\r\n";
    char szSize[32];
    for (const std::string& sChunk : chunks)
    {
        std::snprintf(szSize, sizeof(szSize), "%zx\r\n", sChunk.size());
        sRequest += szSize + sChunk + "\r\n";
    }
    return sRequest + "0\r\n" + sTrailers + "\r\n";
}

std::string Lines(size_t iCount, const char* szName)
{
    std::string s;
    for (size_t i = 0; i < iCount; ++i)
        s += std::string(szName) + "-" + std::to_string(i) + ": v\r\n";
    return s;
}

// A chunked body is decoded for the handler, counted as it arrives and refused past the limit,
// whether the excess comes in a chunk of its own or is declared by one chunk; its trailers are
// bounded as header lines are.
TEST(ProfileHttpServerTest, ChunkedBodiesAreDecodedAndCountedAgainstTheLimit)
{
    constexpr size_t MAX = HttpServer::MAX_REQUEST_BYTES, MIB = 1024u * 1024u;
    const std::vector<std::string> full(MAX / MIB, std::string(MIB, 'm'));
    std::vector<std::string> over = full;
    over.push_back("m");
    const std::string sDeclaredOver = "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n" +
                                      []
    {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%zx\r\n", MAX + 1);
        return std::string(sz);
    }();
    const std::string sForm = "application/x-www-form-urlencoded", sData = "application/octet-stream";
    struct Case_s
    {
        const char* szName;
        std::string sRequest;
        int iStatus;
        size_t iBody; // the body's size the handler saw
    };
    const Case_s cases[] = {
        {"small chunks", Chunked(sForm, {"a=1", "7&b=", "x"}), 200, 8},
        {"with extension and trailer",
         "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Transfer-Encoding: chunked\r\n\r\n5;name=v\r\nhello\r\n0\r\nX-T: 1\r\n\r\n",
         200, 5},
        {"the limit to the byte", Chunked(sData, full), 200, MAX},
        {"one byte past the limit", Chunked(sData, over), 413, 0},
        {"one chunk declared past the limit", sDeclaredOver, 413, 0},
        {"trailer lines to their limit", Chunked(sData, {"x"}, Lines(HttpServer::MAX_HEADER_LINES, "T")), 200,
         1},
        {"one trailer line more", Chunked(sData, {"x"}, Lines(HttpServer::MAX_HEADER_LINES + 1, "T")), 431,
         0},
        {"a size that is no number",
         "POST /savemap.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         400, 0},
    };
    RecordingServer server;
    for (const Case_s& c : cases)
    {
        server.m_Seen.reset();
        EXPECT_EQ(RecordingServer::Status(server.Exchange(c.sRequest)), c.iStatus) << c.szName;
        EXPECT_EQ(server.m_Seen.has_value(), c.iStatus == 200) << c.szName;
        if (server.m_Seen)
        {
            EXPECT_EQ(server.m_Seen->m_sBody.size(), c.iBody) << c.szName;
        }
    }
    server.m_Seen.reset();
    ASSERT_EQ(RecordingServer::Status(server.Exchange(Chunked(sForm, {"a=1", "7&b=", "x"}))), 200);
    ASSERT_TRUE(server.m_Seen);
    EXPECT_EQ(server.m_Seen->m_sBody, "a=17&b=x");
    EXPECT_EQ(server.m_Seen->m_Form.at("a").m_sContent, "17");
    EXPECT_EQ(server.m_Seen->m_Form.at("b").m_sContent, "x");
    EXPECT_EQ(server.m_Seen->m_Headers.count("transfer-encoding"), 0u);
}

// The head's lines and bytes, each at its limit and one past it.
TEST(ProfileHttpServerTest, HeadLinesAndBytesAreBoundedToTheLineAndByte)
{
    const std::string sStart =
        "GET /maps.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"; // 2 lines
    // A head of exactly iBytes bytes, in lines short enough for the line limit of the parser.
    const auto HeadOf = [&sStart](size_t iBytes)
    {
        std::string sHead = sStart;
        for (int i = 0; sHead.size() + 2 < iBytes; ++i)
        {
            const std::string sName = "X-F" + std::to_string(i) + ": ";
            const size_t iLeft = iBytes - 2 - sHead.size();
            // Never leave less than a line's least behind.
            const size_t iLine = iLeft <= 8000 ? iLeft : std::min<size_t>(8000, iLeft - 64);
            sHead += sName + std::string(iLine - sName.size() - 2, 'a') + "\r\n";
        }
        return sHead + "\r\n";
    };
    struct Case_s
    {
        const char* szName;
        std::string sRequest;
        int iStatus;
    };
    const Case_s cases[] = {
        {"lines to the limit", sStart + Lines(HttpServer::MAX_HEADER_LINES - 2, "X") + "\r\n", 200},
        {"one line more", sStart + Lines(HttpServer::MAX_HEADER_LINES - 1, "X") + "\r\n", 431},
        {"bytes to the limit", HeadOf(HttpServer::MAX_HEAD_BYTES), 200},
        {"one byte more", HeadOf(HttpServer::MAX_HEAD_BYTES + 1), 431},
    };
    ASSERT_EQ(cases[2].sRequest.size(), HttpServer::MAX_HEAD_BYTES);
    ASSERT_EQ(cases[3].sRequest.size(), HttpServer::MAX_HEAD_BYTES + 1);
    RecordingServer server;
    for (const Case_s& c : cases)
    {
        server.m_Seen.reset();
        EXPECT_EQ(RecordingServer::Status(server.Exchange(c.sRequest)), c.iStatus) << c.szName;
        EXPECT_EQ(server.m_Seen.has_value(), c.iStatus == 200) << c.szName;
    }
}

// Whatever way a connection ends before its request is served, its address's place is free again:
// as many connections as the address may hold end so, and the address is served once more.
TEST(ProfileHttpServerTest, EveryEarlyEndFreesTheAddressPlace)
{
    const auto ReadToEnd = [](int iSocket)
    {
        char buffer[4096];
        while (recv(iSocket, buffer, sizeof(buffer), 0) > 0)
        {
        }
    };
    const auto SendAll = [](int iSocket, const std::string& s)
    { send(iSocket, s.data(), s.size(), MSG_NOSIGNAL); };
    struct Case_s
    {
        const char* szName;
        const char* szAddress;
        std::function<void(int)> fnEnd; // ends the connection given
    };
    const Case_s cases[] = {
        {"closed at once", "127.0.3.1", [](int) {}},
        {"closed inside its request line", "127.0.3.2", [&](int i) { SendAll(i, "GET /ma"); }},
        {"silent past its head deadline", "127.0.3.3", [&](int i) { ReadToEnd(i); }},
        {"refused for its header lines", "127.0.3.4",
         [&](int i)
         {
             SendAll(i, "GET / HTTP/1.1\r\n" + Lines(HttpServer::MAX_HEADER_LINES + 1, "X"));
             ReadToEnd(i);
         }},
        {"refused for its chunked body", "127.0.3.5",
         [&](int i)
         {
             SendAll(i, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            std::string(std::to_string(HttpServer::MAX_REQUEST_BYTES).size() + 2, 'f') +
                            "\r\n");
             ReadToEnd(i);
         }},
        {"cut in its chunked body", "127.0.3.6",
         [&](int i) { SendAll(i, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"); }},
    };
    // A refused connection lingers far longer than the wait below: its place is free because its
    // client closed, not because its lingering ran out.
    RecordingServer server(HttpServer::REQUEST_DEADLINE, std::chrono::milliseconds(1000),
                           HttpServer::MAX_CONNECTIONS, std::chrono::hours(1));
    const std::string sGood = Post("/tr3/api/", "application/x-www-form-urlencoded", "a=1");
    for (const Case_s& c : cases)
    {
        std::vector<int> sockets;
        for (size_t i = 0; i < HttpServer::MAX_CONNECTIONS_PER_ADDRESS; ++i)
            sockets.push_back(server.ConnectFrom(c.szAddress));
        for (const int iSocket : sockets)
        {
            ASSERT_GE(iSocket, 0) << c.szName;
            timeval timeout{60, 0};
            setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            c.fnEnd(iSocket);
            close(iSocket);
        }
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return RecordingServer::Status(server.ExchangeFrom(c.szAddress, sGood)) == 200; },
            std::chrono::milliseconds(20000)))
            << c.szName;
    }
}

// A connection whose head is not whole at the head deadline is closed unanswered, whether it sent
// nothing or keeps trickling bytes (each read in time), however far the request's own deadline is.
TEST(ProfileHttpServerTest, IdleAndTricklingHeadsAreCutAtTheHeadDeadline)
{
    RecordingServer server(std::chrono::milliseconds(600000), std::chrono::milliseconds(500));
    const int iIdle = server.ConnectFrom("127.0.0.1");
    SlowClients trickling(server, 1);
    for (const int iSocket : {iIdle, trickling.m_Sockets[0]})
    {
        ASSERT_GE(iSocket, 0);
        EXPECT_TRUE(AnsweredOrClosed(iSocket, TestSupport::Scaled(std::chrono::milliseconds(20000))));
        char c = 0;
        const ssize_t n = recv(iSocket, &c, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n; // closed without an answer
    }
    close(iIdle);
    EXPECT_FALSE(server.m_Seen);
}

// Idle connections from many addresses, each within its address's cap, up to the service's total:
// the last is held, the first past it is answered 503 at once, and a place freed is taken again.
TEST(ProfileHttpServerTest, TheServiceHoldsItsTotalAndRefusesTheFirstPastIt)
{
    constexpr size_t TOTAL = 12;
    RecordingServer server(HttpServer::REQUEST_DEADLINE, std::chrono::milliseconds(600000), TOTAL);
    std::vector<int> held;
    for (size_t i = 0; i < TOTAL; ++i)
        held.push_back(
            server.ConnectFrom(i < HttpServer::MAX_CONNECTIONS_PER_ADDRESS ? "127.0.4.1" : "127.0.4.2"));
    const std::string sGood = Post("/tr3/api/", "application/x-www-form-urlencoded", "a=1");
    EXPECT_EQ(RecordingServer::Status(server.ExchangeFrom("127.0.4.3", sGood)), 503);
    for (const int iSocket : held)
    {
        ASSERT_GE(iSocket, 0);
        EXPECT_FALSE(AnsweredOrClosed(iSocket, std::chrono::milliseconds(0))); // all held, unanswered
    }
    close(held.back());
    held.pop_back();
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return RecordingServer::Status(server.ExchangeFrom("127.0.4.3", sGood)) == 200; },
        std::chrono::milliseconds(20000)));
    for (const int iSocket : held)
        close(iSocket);
}

// A crowd of idle connections (600, from 75 addresses) and one of trickling ones (40, from 5)
// hold no worker: an ordinary request is answered while they all still hang.
TEST(ProfileHttpServerTest, AnOrdinaryRequestIsAnsweredBesideIdleAndTricklingCrowds)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 2 * 650u) << "too few descriptors for both ends of the crowds";

    // Deadlines far away: the crowds must not need to be cleared away for the request to pass.
    RecordingServer server(std::chrono::milliseconds(600000), std::chrono::milliseconds(600000));
    std::vector<int> idle;
    for (int iAddress = 1; iAddress <= 75; ++iAddress)
        for (size_t i = 0; i < HttpServer::MAX_CONNECTIONS_PER_ADDRESS; ++i)
            idle.push_back(server.ConnectFrom(("127.0.5." + std::to_string(iAddress)).c_str()));
    SlowClients trickling(server, 40, {"127.0.6.1", "127.0.6.2", "127.0.6.3", "127.0.6.4", "127.0.6.5"});
    for (const int iSocket : idle)
        ASSERT_GE(iSocket, 0);
    for (const int iSocket : trickling.m_Sockets)
        ASSERT_GE(iSocket, 0);

    // Answered well within the time the crowds are given: a bound against queueing, not a speed.
    const int iSocket = server.ConnectFrom("127.0.0.1");
    ASSERT_GE(iSocket, 0);
    const std::string sGood = Post("/tr3/api/", "application/x-www-form-urlencoded", "a=1");
    send(iSocket, sGood.data(), sGood.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(AnsweredOrClosed(iSocket, TestSupport::Scaled(std::chrono::milliseconds(10000))))
        << "the ordinary request waited behind the crowds";
    char szReply[64] = {};
    ASSERT_GT(recv(iSocket, szReply, sizeof(szReply) - 1, 0), 0);
    EXPECT_EQ(RecordingServer::Status(szReply), 200) << szReply;
    close(iSocket);
    size_t iHanging = 0;
    for (const int i : idle)
        iHanging += !AnsweredOrClosed(i, std::chrono::milliseconds(0));
    for (const int i : trickling.m_Sockets)
        iHanging += !AnsweredOrClosed(i, std::chrono::milliseconds(0));
    EXPECT_EQ(iHanging, idle.size() + trickling.m_Sockets.size());
    for (const int i : idle)
        close(i);
}
} // namespace
