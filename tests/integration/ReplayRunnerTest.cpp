/*
 * Runs the runner as a separate process and judges it by its exit status and printed text. The
 * first test is a chain: the recording run must come first, since it writes the file that the
 * second run plays back and that is then copied with one bit changed. Runs of one test share a
 * temporary user folder, and the printed state hash stands for the state in which a game ended.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// Takes the 16 characters after the first "state hash ", whose own length is the 11 added to the
// position. Output without that text gives an empty string.
std::string StateHash(const std::string& output)
{
    const size_t at = output.find("state hash ");
    return at == std::string::npos ? std::string() : output.substr(at + 11, 16);
}
} // namespace

// A minute of the bundled game in which both lords issue commands, recorded; its replay ends
// on the same tick with the same state hash, and issues none of the lords' commands itself.
TEST(ReplayRunnerTest, AReplayOfARecordedGameEndsWithTheSameStateHash)
{
    TestSupport::TempDir user;
    const std::string replay = (user.Path() / "minute.replay").string();
    const std::string common = "--user-dir '" + user.Path().string() + "' ";
    const TestSupport::ProcessResult recorded =
        TestSupport::RunRunner(common + "--ticks 2400 --record '" + replay + "'");
    ASSERT_EQ(0, recorded.m_iExitCode) << recorded.m_sOutput;
    // Equal hashes would prove little if nothing had happened, so these lines first show that both
    // players' commands were carried out in the recorded run.
    for (const char* line :
         {"Farm placed for player 1", "Deducting unit build cost for 'Peasant' from player ID: 1",
          "WallAction::Execute: Deducting unit build cost for 'StoneWallStraight' from player ID: 2",
          "chat [Attacker] Your walls will fall, \"Defender\" \\o/", "taunts.lua: Your walls will crumble!",
          "building.lua: an order reached a building"})
        EXPECT_NE(std::string::npos, recorded.m_sOutput.find(line)) << line;
    ASSERT_TRUE(std::filesystem::exists(replay));

    // No --ticks is given here: the length has to come from the recording. The comma after 2400 in
    // the expected summary keeps a longer number from matching.
    const TestSupport::ProcessResult replayed = TestSupport::RunRunner(common + "--replay '" + replay + "'");
    ASSERT_EQ(0, replayed.m_iExitCode) << replayed.m_sOutput;
    EXPECT_NE(std::string::npos, replayed.m_sOutput.find("Summary: map castle (64 x 64 cells), ticks 2400,"))
        << replayed.m_sOutput;
    // Two outputs without a hash would compare as equal empty strings, so the length is checked
    // first.
    ASSERT_EQ(16u, StateHash(recorded.m_sOutput).size());
    EXPECT_EQ(StateHash(recorded.m_sOutput), StateHash(replayed.m_sOutput));
    EXPECT_NE(std::string::npos, replayed.m_sOutput.find("chat [Attacker] Your walls will fall"))
        << "played back";

    // One bit flipped in the recorded commands: refused, naming the file, not played.
    std::string bytes;
    {
        std::ifstream in(replay, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    // XOR with 0x10 changes a single bit, so 0x41 would become 0x51. The size check above keeps
    // the index inside the file.
    bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x10);
    const std::filesystem::path flipped = user.Write("flipped.replay", bytes);
    const TestSupport::ProcessResult refused =
        TestSupport::RunRunner(common + "--replay '" + flipped.string() + "'");
    EXPECT_EQ(1, refused.m_iExitCode) << refused.m_sOutput;
    EXPECT_NE(std::string::npos,
              refused.m_sOutput.find("The replay '" + flipped.string() + "' failed its checksum"))
        << refused.m_sOutput;
    EXPECT_EQ(std::string::npos, refused.m_sOutput.find("Summary:")) << refused.m_sOutput;

    // A shorter game gives another state: the hash tells the runs apart.
    const TestSupport::ProcessResult shorter = TestSupport::RunRunner(common + "--quiet --ticks 2399");
    EXPECT_NE(StateHash(recorded.m_sOutput), StateHash(shorter.m_sOutput));
}

TEST(ReplayRunnerTest, UnreadableReplaysAndBadCombinationsAreRefused)
{
    TestSupport::TempDir user;
    user.Write("broken.replay", "not a replay");
    const std::string common = "--quiet --user-dir '" + user.Path().string() + "' ";
    for (const std::string& arguments :
         {common + "--replay '" + (user.Path() / "missing.replay").string() + "'",
          common + "--replay '" + (user.Path() / "broken.replay").string() + "'"})
    {
        const TestSupport::ProcessResult run = TestSupport::RunRunner(arguments);
        EXPECT_NE(0, run.m_iExitCode) << arguments;
        EXPECT_NE(std::string::npos, run.m_sOutput.find("is not a replay that can be read")) << run.m_sOutput;
    }
    // Neither a nor b is created by the test; the pair of options alone has to bring status 2.
    for (const char* both : {"--replay a --load b", "--record a --load b"})
    {
        const TestSupport::ProcessResult run = TestSupport::RunRunner(common + both);
        EXPECT_EQ(2, run.m_iExitCode) << both;
        EXPECT_NE(std::string::npos, run.m_sOutput.find("cannot be combined with --load")) << run.m_sOutput;
    }
}
