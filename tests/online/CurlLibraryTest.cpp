// libcurl is opened by the first transfer, not with the program: a process that never transfers
// never maps it, and one set up again after the clean-up at shut-down transfers as before.

#include "online/CurlLibrary.h"
#include "online/HttpTransfer.h"

#include "HttpServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

using namespace TorvaneBase;

namespace
{
bool CurlMapped()
{
    void* p = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (p)
        dlclose(p); // only the reference taken here
    return p != nullptr;
}
} // namespace

TEST(CurlLibraryTest, OpenedByTheFirstTransferAndSetUpAgainAfterRelease)
{
    // Mapped only once a transfer opened it (an earlier test of this process may have): the
    // program itself never links it.
    ASSERT_EQ(IsCurlOpened(), CurlMapped()) << "linked or opened before any transfer";
    ProfileService::HttpServer server(
        [](const ProfileService::HttpRequest_s&, ProfileService::HttpResponse_s& r) { r.m_sBody = "ok"; });
    ASSERT_TRUE(server.Listen(0));
    std::thread thread([&] { server.Run(); });
    const std::string sURL = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/";
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        const HttpResult_s result = HttpPostForm(sURL, {{"interface", "m", "", false}}, HttpLimits_s{});
        EXPECT_TRUE(result.m_bPerformed) << "round " << iRound << ": " << result.m_sError;
        EXPECT_EQ(result.m_sReply, "ok") << "round " << iRound;
        EXPECT_TRUE(CurlMapped());
        EXPECT_TRUE(IsCurlOpened());
        ReleaseCurl();
        ReleaseCurl(); // a second release has nothing left to undo
    }
    EXPECT_NE(AcquireCurl(), nullptr);
    ReleaseCurl();
    server.Stop();
    thread.join();
}
