// The sample game's units driven by their scripts: peasants walk their rounds through the Actor
// table, soldiers take their gaits from their script and the vanguard's clan asks the siege
// search where its leader sets a ladder. Two runs of one game agree on every tick's state hash.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t TICKS = 2000;

std::vector<std::string> ReadHashes(const std::filesystem::path& file)
{
    std::vector<std::string> hashes;
    std::ifstream in(file);
    for (std::string tick, hash; in >> tick >> hash;)
        hashes.push_back(hash);
    return hashes;
}
} // namespace

TEST(UnitScriptsRunnerTest, TwoRunsOfOneGameHashAlikeOnEveryTick)
{
    TestSupport::TempDir dir;
    std::vector<std::vector<std::string>> runs;
    std::string sOutput;
    for (const char* szName : {"first.txt", "second.txt"})
    {
        const TestSupport::ProcessResult run = TestSupport::RunRunner(
            "--user-dir '" + dir.Path().string() + "' --ticks " + std::to_string(TICKS) +
            " --hash-every 1 --hash-file '" + (dir.Path() / szName).string() + "'");
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
        runs.push_back(ReadHashes(dir.Path() / szName));
        ASSERT_EQ(TICKS, runs.back().size());
        sOutput = run.m_sOutput;
    }
    for (uint32_t k = 0; k < TICKS; ++k)
        ASSERT_EQ(runs[0][k], runs[1][k]) << "tick " << k + 1;

    // The scripts ran: the peasant's rounds by go-to chores, reached, and the leader's siege point.
    EXPECT_NE(sOutput.find("unit.lua: a peasant starts its rounds"), std::string::npos) << sOutput;
    EXPECT_EQ(sOutput.find("unit.lua: a peasant finds no way"), std::string::npos) << sOutput;
    EXPECT_NE(sOutput.find("vanguard.lua: the leader sets a ladder from cell"), std::string::npos) << sOutput;
}
