// The bundled game's show pieces (the map's markers, its camera views, the defender's fireworks
// salute between ticks 400 and 1600) travel with a saved game, and a game saved before or during
// the salute plays on exactly as the game played straight: the same state hash, the same show
// pieces at the end, the same rockets on the same ticks.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t LAST = 3000;

std::string StateHash(const std::string& output)
{
    const size_t at = output.find("state hash ");
    return at == std::string::npos ? std::string() : output.substr(at + 11, 16);
}

// The runner's "show pieces" lines, in order: one as play begins, one as it ends.
std::vector<std::string> ShowPieces(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("torvane: show pieces: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Every rocket launched, as the launcher script tells it.
std::vector<std::string> Launches(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("fireworks: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

class ShowPiecesRunnerTest : public testing::Test
{
protected:
    TestSupport::ProcessResult Run(const std::string& arguments) const
    {
        return TestSupport::RunRunner("--user-dir '" + m_Dir.Path().string() + "' " + arguments);
    }
    std::string File(const std::string& name) const { return "'" + (m_Dir.Path() / name).string() + "'"; }

    TestSupport::TempDir m_Dir;
};
} // namespace

TEST_F(ShowPiecesRunnerTest, ANewGameLaysOutTheMapsShowPieces)
{
    const TestSupport::ProcessResult run = Run("--ticks 1");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    const std::vector<std::string> lines = ShowPieces(run.m_sOutput);
    ASSERT_EQ(2u, lines.size()) << run.m_sOutput;
    // The keep's and the ford's banners shown; two launch points and three points in the sky.
    EXPECT_EQ("torvane: show pieces: markers 7 (2 shown), camera views 3 (start-up CAMERA00), fireworks 2 "
              "emitters, 3 receivers, 2 projectile types, stopped",
              lines[0]);
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("Could not create entity for map marker"))
        << run.m_sOutput;
}

TEST_F(ShowPiecesRunnerTest, ASavedGamePlaysTheShowOnAsTheStraightGame)
{
    const TestSupport::ProcessResult straight = Run("--ticks " + std::to_string(LAST));
    ASSERT_EQ(0, straight.m_iExitCode) << straight.m_sOutput;
    const std::vector<std::string> straightLines = ShowPieces(straight.m_sOutput);
    ASSERT_EQ(2u, straightLines.size()) << straight.m_sOutput;
    // After the salute and the ford's minute: only the keep's banner, the show stopped.
    EXPECT_NE(std::string::npos, straightLines[1].find("markers 7 (1 shown)")) << straightLines[1];
    EXPECT_NE(std::string::npos, straightLines[1].find(", stopped")) << straightLines[1];
    const std::vector<std::string> straightLaunches = Launches(straight.m_sOutput);
    ASSERT_GT(straightLaunches.size(), 10u) << straight.m_sOutput;

    struct Save_s
    {
        uint32_t m_iTick;
        const char* m_szState; // the show as the game is saved
    };
    // Before the salute (its start comes after the load), and in the middle of it.
    const Save_s saves[] = {{300, "stopped"}, {1000, "running"}};
    for (const Save_s& save : saves)
    {
        SCOPED_TRACE("saved at tick " + std::to_string(save.m_iTick));
        const std::string file = File("at" + std::to_string(save.m_iTick) + ".sgd");
        const TestSupport::ProcessResult first =
            Run("--ticks " + std::to_string(save.m_iTick) + " --save " + file);
        ASSERT_EQ(0, first.m_iExitCode) << first.m_sOutput;
        const std::vector<std::string> firstLines = ShowPieces(first.m_sOutput);
        ASSERT_EQ(2u, firstLines.size()) << first.m_sOutput;
        EXPECT_NE(std::string::npos, firstLines[1].find(std::string(", ") + save.m_szState)) << firstLines[1];

        const TestSupport::ProcessResult loaded =
            Run("--load " + file + " --ticks " + std::to_string(LAST - save.m_iTick));
        ASSERT_EQ(0, loaded.m_iExitCode) << loaded.m_sOutput;
        const std::vector<std::string> loadedLines = ShowPieces(loaded.m_sOutput);
        ASSERT_EQ(2u, loadedLines.size()) << loaded.m_sOutput;
        EXPECT_EQ(firstLines[1], loadedLines[0]) << "the save holds the show pieces as they stood";
        EXPECT_EQ(straightLines[1], loadedLines[1]);
        ASSERT_EQ(16u, StateHash(straight.m_sOutput).size()) << straight.m_sOutput;
        EXPECT_EQ(StateHash(straight.m_sOutput), StateHash(loaded.m_sOutput));

        std::vector<std::string> launches = Launches(first.m_sOutput);
        const std::vector<std::string> after = Launches(loaded.m_sOutput);
        launches.insert(launches.end(), after.begin(), after.end());
        EXPECT_EQ(straightLaunches, launches) << "the same rockets, on the same ticks, with the same flights";
    }
}
