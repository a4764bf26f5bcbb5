// The runner with the profile service: a player signs up from the console in one run, and in the
// next logs in by ticket and submits a score that the service stores. Its tickets come from the
// hub, which the service asks about each one. The hub and the service are started here on
// loopback, each waited for by its ready line, and ended here.

#include "RunnerProcesses.h"

#include <regex>

namespace
{
using namespace RunnerProcesses;

class ProfileRunnerTest : public HubTest
{
protected:
    void StartProfileService()
    {
        const std::string sPath =
            (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-profile-service").string();
        m_pService = std::make_unique<Process>(
            std::vector<std::string>{sPath, "--port", "0", "--db",
                                     (m_Dir.Path() / "profiles.sqlite").string(), "--hub", m_sHub},
            m_Dir.Path() / "service.out", m_Dir.Path() / "run-service");
        const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+/)");
        std::smatch match;
        std::string sOut;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                sOut = m_pService->Output();
                return std::regex_search(sOut, match, listening);
            },
            std::chrono::seconds(60)))
            << sOut;
        m_sProfileURL = match[1].str();
    }
    void StopProfileService()
    {
        if (m_pService)
        {
            m_pService->Signal(SIGTERM);
            EXPECT_EQ(m_pService->Wait(std::chrono::seconds(10)), 0);
        }
        m_pService.reset();
    }
    void TearDown() override
    {
        StopProfileService();
        HubTest::TearDown();
    }

    std::unique_ptr<Process> m_pService;
    std::string m_sProfileURL;
};

TEST_F(ProfileRunnerTest, SignUpThenLoginAndSubmitAScore)
{
    StartHub();
    StartProfileService();
    auto first = StartRunner("Ritter", {"--profile-url", m_sProfileURL, "--ticks", "4", "--console", "1",
                                        "profile signup ritter@example.org Ritter burgfried"});
    ASSERT_EQ(first->Wait(std::chrono::seconds(120)), 0) << first->Output();
    const std::string sFirst = first->Output(); // the next run of the same name writes the same file
    EXPECT_NE(sFirst.find("torvane: console 'profile signup (arguments not shown)' on tick"), std::string::npos)
        << sFirst;
    // Neither the password nor the address is written.
    EXPECT_EQ(sFirst.find("burgfried"), std::string::npos);
    EXPECT_EQ(sFirst.find("ritter@example.org"), std::string::npos);
    // The sign-up's reply is carried out before the shutdown's logout ends its session.
    EXPECT_NE(sFirst.find("Logged out of profile server."), std::string::npos);

    // The player comes back on a new connection: its key (in its user folder) is its ID, so the
    // profile is still its own.
    auto again = StartRunner("Ritter", {"--profile-url", m_sProfileURL, "--ticks", "4", "--console", "1",
                                        "profile login"});
    ASSERT_EQ(again->Wait(std::chrono::seconds(120)), 0) << again->Output();
    const std::string sAgain = again->Output();
    EXPECT_EQ(sAgain.find("No profile belongs to this account"), std::string::npos) << sAgain;
    EXPECT_NE(sAgain.find("Logged out of profile server."), std::string::npos) << sAgain;
    EXPECT_TRUE(fs::exists(m_Dir.Path() / "user-Ritter" / "identity.key"));

    // A fresh hub knows the player by the same key: the next runner of that user folder has the
    // same account. The service, started again on the same store, asks the new hub.
    StopProfileService();
    m_pHub->Signal(SIGTERM);
    ASSERT_EQ(m_pHub->Wait(std::chrono::seconds(10)), 0);
    fs::remove(m_Dir.Path() / "hub.out"); // so that the old hub's ready line is not taken for the new one's
    fs::remove(m_Dir.Path() / "service.out");
    StartHub();
    StartProfileService();
    // The first to come to the new hub is a newcomer with a key of its own: it is nobody's
    // account, however early it comes.
    auto newcomer = StartRunner("Kunz", {"--profile-url", m_sProfileURL, "--ticks", "4", "--console", "1",
                                         "profile login"});
    ASSERT_EQ(newcomer->Wait(std::chrono::seconds(120)), 0) << newcomer->Output();
    const std::string sNewcomer = newcomer->Output();
    EXPECT_NE(sNewcomer.find("Error: No profile belongs to this account."), std::string::npos) << sNewcomer;
    EXPECT_EQ(sNewcomer.find("Logged out of profile server."), std::string::npos) << sNewcomer;
    auto second = StartRunner("Ritter", {"--profile-url", m_sProfileURL, "--ticks", "4", "--console", "1",
                                         "profile login", "--console", "2", "profile submit 300"});
    ASSERT_EQ(second->Wait(std::chrono::seconds(120)), 0) << second->Output();
    const std::string sOut = second->Output();
    EXPECT_NE(sOut.find("Successfully submitted score"), std::string::npos) << sOut;
    EXPECT_EQ(sOut.find("burgfried"), std::string::npos);
    const std::string sService = m_pService->Output();
    EXPECT_NE(sService.find("POST /tr3/api/"), std::string::npos);
}

TEST(ProfileRunnerOptionsTest, ProfileUrlMustBeAWebSiteRoot)
{
    for (const char* szURL : {"ftp://127.0.0.1/", "http://127.0.0.1:8080", "127.0.0.1:8080/"})
    {
        const TestSupport::ProcessResult result =
            TestSupport::RunRunner(std::string("--ticks 1 --profile-url '") + szURL + "'");
        EXPECT_EQ(result.m_iExitCode, 2) << szURL << result.m_sOutput;
        EXPECT_NE(result.m_sOutput.find("--profile-url wants http:// or https:// and a closing '/'"),
                  std::string::npos);
    }
}
} // namespace
