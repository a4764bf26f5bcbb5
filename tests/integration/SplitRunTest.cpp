// A game saved and loaded plays on exactly as the game played straight through: after each load
// every tick's state hash is the straight run's. Saves come early (ticks 1 and 2, while the
// set-up's obstacles wait for their first exchange and the castle's steward musters), in the
// middle of the game, with a command waiting for its tick, inside an exchange window of the
// obstacle sets, and one tick before the end. One
// straight run's hash file serves every save of a case; each loaded run is compared over one
// schedule period of the obstacle sets, the last by its summary.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The ticks a loaded game is compared on: one period of the obstacle-set schedule.
constexpr uint32_t WINDOW = 400;
// 5250: the demolished farm's obstacle waits for the exchange of tick 5300.
constexpr uint32_t SAVES[] = {1, 2, 1000, 1500, 5000, 5250};
constexpr uint32_t LAST = 12000;

// Both sides act; the wall and the trade are submitted on the tick before a save, so the saved
// game holds them waiting for their tick.
const char* const COMMANDS = R"(100 1 build Farm 4600 2200
150 2 build Farm 9000 10800
300 2 chat The ram is coming
999 2 wall StoneWallStraight 8800 9400 8800 10200 9200 10600
1499 1 trade 1 20 buy
2000 1 repair Keep
4999 1 alert 1
5100 2 demolish Farm
11990 1 chat Still standing
)";

std::vector<std::string> ReadHashes(const fs::path& file)
{
    std::vector<std::string> hashes;
    std::ifstream in(file);
    for (std::string tick, hash; in >> tick >> hash;)
        hashes.push_back(hash);
    return hashes;
}

std::string StateHash(const std::string& output)
{
    const size_t at = output.find("state hash ");
    return at == std::string::npos ? std::string() : output.substr(at + 11, 16);
}

struct SplitCase_s
{
    const char* m_szName;
    bool m_bCommands;
};

void PrintTo(const SplitCase_s& c, std::ostream* pOut)
{
    *pOut << c.m_szName;
}

class SplitRunTest : public testing::TestWithParam<SplitCase_s>
{
protected:
    void SetUp() override
    {
        m_sCommon = "--quiet --user-dir '" + m_Dir.Path().string() + "'";
        if (GetParam().m_bCommands)
            m_sCommon += " --commands '" + m_Dir.Write("commands.txt", COMMANDS).string() + "'";
    }

    TestSupport::ProcessResult Run(const std::string& arguments) const
    {
        return TestSupport::RunRunner(m_sCommon + " " + arguments);
    }
    std::string File(const std::string& name) const { return "'" + (m_Dir.Path() / name).string() + "'"; }

    TestSupport::TempDir m_Dir;
    std::string m_sCommon;
};
} // namespace

TEST_P(SplitRunTest, EveryTickAfterALoadHashesAsTheStraightRun)
{
    const uint32_t iHashed = SAVES[std::size(SAVES) - 1] + WINDOW;
    const TestSupport::ProcessResult straight =
        Run("--ticks " + std::to_string(iHashed) + " --hash-every 1 --hash-file " + File("straight.txt"));
    ASSERT_EQ(0, straight.m_iExitCode) << straight.m_sOutput;
    // Line k holds the state after the run's tick k + 1.
    const std::vector<std::string> expected = ReadHashes(m_Dir.Path() / "straight.txt");
    ASSERT_EQ(iHashed, expected.size());

    for (uint32_t iSave : SAVES)
    {
        SCOPED_TRACE("saved at tick " + std::to_string(iSave));
        const std::string save = File("at" + std::to_string(iSave) + ".sgd");
        const TestSupport::ProcessResult first = Run("--ticks " + std::to_string(iSave) + " --save " + save);
        ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
        const std::string hashes = "loaded" + std::to_string(iSave) + ".txt";
        const TestSupport::ProcessResult loaded =
            Run("--load " + save + " --ticks " + std::to_string(WINDOW) + " --hash-every 1 --hash-file " +
                File(hashes));
        ASSERT_EQ(0, loaded.m_iExitCode) << loaded.m_sOutput;
        const std::vector<std::string> actual = ReadHashes(m_Dir.Path() / hashes);
        ASSERT_EQ(WINDOW, actual.size());
        for (uint32_t k = 0; k < WINDOW; ++k)
            ASSERT_EQ(expected[iSave + k], actual[k]) << "tick " << iSave + k + 1 << " of the game";
    }

    // Saved one tick before the end: the one tick after the load ends as the straight game.
    const std::string save = File("last.sgd");
    const TestSupport::ProcessResult first = Run("--ticks " + std::to_string(LAST - 1) + " --save " + save);
    ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
    const TestSupport::ProcessResult loaded = Run("--load " + save + " --ticks 1");
    const TestSupport::ProcessResult whole = Run("--ticks " + std::to_string(LAST));
    ASSERT_EQ(16u, StateHash(whole.m_sOutput).size()) << whole.m_sOutput;
    EXPECT_EQ(StateHash(whole.m_sOutput), StateHash(loaded.m_sOutput)) << loaded.m_sOutput;
}

INSTANTIATE_TEST_SUITE_P(Games, SplitRunTest,
                         testing::Values(SplitCase_s{"TheLordsOwnCommands", false},
                                         SplitCase_s{"ACommandFile", true}),
                         [](const testing::TestParamInfo<SplitCase_s>& info) { return info.param.m_szName; });
