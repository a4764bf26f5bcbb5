// The build tools driven through the runner's console frame by frame, as a player's mouse would:
// the woodcutter's hut tool and the unit tool are started, the cursor moves onto the defender's
// land, the left button goes down and up, and the build commands reach the game on their ticks.
// Two runs of the same lines end in the same state.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
size_t Count(const std::string& sText, const std::string& sNeedle)
{
    size_t n = 0;
    for (size_t at = sText.find(sNeedle); at != std::string::npos; at = sText.find(sNeedle, at + 1))
        ++n;
    return n;
}

std::string StateHash(const std::string& sOutput)
{
    std::smatch match;
    return std::regex_search(sOutput, match, std::regex("state hash ([0-9a-f]{16})")) ? match[1].str() : "";
}

TEST(PlacementRunnerTest, TheMousePlacesAHutAndAGroupOfSpearmen)
{
    // The defender's castle estate lies south of the river and west of the ford; the cursor's
    // screen point is the ground point under it in the headless view.
    const std::string lines = " --console 5 'builder start GameEntity WoodcuttersHut'"
                              " --console 6 'mouse move 1500 2500'"
                              " --console 8 'mouse left down'"
                              " --console 9 'mouse left up'"
                              " --console 60 'builder start Actor Spearman 4'"
                              " --console 61 'mouse move 2500 1500'"
                              " --console 63 'mouse left down'"
                              " --console 64 'mouse left up'"
                              " --console 70 'builder stop'";
    std::string hashes[2];
    for (int iRun = 0; iRun < 2; ++iRun)
    {
        TestSupport::TempDir user;
        const TestSupport::ProcessResult run = TestSupport::RunRunner(
            "--ticks 120 --commands /dev/null --user-dir '" + user.Path().string() + "'" + lines);
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
        const std::string& out = run.m_sOutput;
        EXPECT_EQ(Count(out, "cb_builder_manager.lua: WoodcuttersHut placed here, waiting for its command"),
                  1u)
            << out;
        EXPECT_EQ(Count(out, "cb_builder_manager.lua: WoodcuttersHut placed for player 1"), 1u) << out;
        EXPECT_EQ(Count(out, "cb_builder_manager.lua: Spearman placed for player 1"), 4u) << out;
        EXPECT_EQ(Count(out, "cb_builder_manager.lua: the place was refused"), 0u) << out;
        EXPECT_EQ(Count(out, ": done"), 9u) << out;
        hashes[iRun] = StateHash(out);
        ASSERT_FALSE(hashes[iRun].empty()) << out;
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(PlacementRunnerTest, AClickOnTheRivalsLandIsRefused)
{
    TestSupport::TempDir user;
    // North of the river, east of the ford: the attacker's camp.
    const TestSupport::ProcessResult run = TestSupport::RunRunner(
        "--ticks 40 --commands /dev/null --user-dir '" + user.Path().string() +
        "' --console 5 'builder start GameEntity WoodcuttersHut' --console 6 'mouse move 10000 11000'"
        " --console 8 'mouse left down' --console 9 'mouse left up' --console 10 'mouse nowhere'");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_EQ(Count(run.m_sOutput, "cb_builder_manager.lua: the place was refused"), 1u) << run.m_sOutput;
    EXPECT_EQ(Count(run.m_sOutput, "WoodcuttersHut placed"), 0u) << run.m_sOutput;
    EXPECT_EQ(Count(run.m_sOutput, "console 'mouse nowhere' on tick 10: not done"), 1u) << run.m_sOutput;
}
} // namespace
