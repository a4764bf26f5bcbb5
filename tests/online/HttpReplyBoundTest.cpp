// Replies are kept up to the bound of the limits: one of exactly that length arrives whole, one
// byte more ends the transfer as a failure with nothing of the reply kept.

#include "online/HttpTransfer.h"

#include "HttpServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TorvaneBase;

TEST(HttpReplyBoundTest, LastLengthKeptFirstRefused)
{
    std::string sReply;
    ProfileService::HttpServer server(
        [&](const ProfileService::HttpRequest_s&, ProfileService::HttpResponse_s& r) { r.m_sBody = sReply; });
    ASSERT_TRUE(server.Listen(0));
    std::thread thread([&] { server.Run(); });
    const std::string sURL = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/";
    HttpLimits_s limits;
    limits.m_iMaxReplyBytes = 4096;
    const struct
    {
        size_t m_iLength;
        bool m_bKept;
    } CASES[] = {{0, true}, {4096, true}, {4097, false}, {100000, false}};
    for (const auto& c : CASES)
    {
        sReply.assign(c.m_iLength, 'x');
        const HttpResult_s result = HttpPostForm(sURL, {{"interface", "m", "", false}}, limits);
        EXPECT_EQ(result.m_bPerformed, c.m_bKept) << c.m_iLength;
        EXPECT_EQ(result.m_sReply.size(), c.m_bKept ? c.m_iLength : 0u) << c.m_iLength;
        if (!c.m_bKept)
        {
            EXPECT_EQ(result.m_sError, "the reply is longer than 4096 bytes");
        }
    }
    server.Stop();
    thread.join();
}
