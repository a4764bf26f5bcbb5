// The map for scale, "siege4": the runner plays it headless with its four lords, their castles and
// camps and a thousand soldiers; the attackers' hosts march in formation on the castles from the
// opening order (tick 100) and their clan scripts run the siege searches (from tick 200); two runs
// of the same command line end on one state hash.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
// A short game: past the march order and the hosts' first searches.
constexpr const char* TICKS = "300";

std::string Field(const std::string& output, const std::string& pattern)
{
    std::smatch match;
    const std::regex expression(pattern);
    return std::regex_search(output, match, expression) ? match[1].str() : std::string();
}

class Siege4RunnerTest : public testing::Test
{
protected:
    TestSupport::ProcessResult Play() const
    {
        return TestSupport::RunRunner("--user-dir '" + m_Dir.Path().string() + "' --map siege4 --ticks " +
                                      TICKS);
    }

    TestSupport::TempDir m_Dir;
};
} // namespace

TEST_F(Siege4RunnerTest, TheHostsMarchAndSearchAndTwoRunsGiveOneHash)
{
    const TestSupport::ProcessResult first = Play();
    ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
    const std::string& out = first.m_sOutput;
    EXPECT_NE(std::string::npos, out.find("map siege4 (256 x 256 cells), ticks 300,")) << out;
    // Four lords, the neutral player and the hostile band; a castle or a camp each.
    EXPECT_EQ("6", Field(out, "players (\\d+),")) << out;
    EXPECT_EQ("4", Field(out, "estates (\\d+),")) << out;
    EXPECT_EQ("1000", Field(out, "actors (\\d+),")) << out;
    EXPECT_NE("0", Field(out, "wall pieces (\\d+),")) << out;
    // Each camp's host: one clan of its 250 spearmen, marching in formation.
    EXPECT_EQ("2", Field(out, "clans (\\d+),")) << out;
    EXPECT_NE(std::string::npos,
              out.find("siege_host.lua: the host of estate 2 marches 250 spearmen on castle 0"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("siege_host.lua: the host of estate 3 marches 250 spearmen on castle 1"))
        << out;
    EXPECT_LE(500, std::stoi(Field(out, "moving actors (\\d+),"))) << out;
    // The searches find each castle's wall from its front.
    EXPECT_TRUE(std::regex_search(
        out, std::regex("the host of estate 2 searches castle 0 on tick 2\\d\\d: wall \\(")))
        << out;
    EXPECT_TRUE(std::regex_search(
        out, std::regex("the host of estate 3 searches castle 1 on tick 2\\d\\d: wall \\(")))
        << out;
    EXPECT_EQ(std::string::npos, out.find("could not determine the size of the map")) << out;

    const TestSupport::ProcessResult second = Play();
    ASSERT_EQ(0, second.m_iExitCode) << second.m_sOutput;
    const std::string hash = Field(out, "state hash ([0-9a-f]{16})");
    ASSERT_EQ(16u, hash.size()) << out;
    EXPECT_EQ(hash, Field(second.m_sOutput, "state hash ([0-9a-f]{16})"));
}
