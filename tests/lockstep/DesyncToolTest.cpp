/*
 * Runs the torvane-desync tool as a separate process and checks its exit code and printed report.
 * The first three tests write small hash files, and one of them entity dumps, into a temporary
 * directory; the last lets the game runner write the hash files, so the format's writer and reader
 * are checked against each other. Exit code 0 stands for agreement, 1 for a difference found, 2
 * for input that cannot be used or compared.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
std::string Tool()
{
    // Looked up beside the runner, so both programs have to be in the same directory.
    return (std::filesystem::path(TestSupport::RunnerPath()).parent_path() / "torvane-desync").string();
}

class DesyncToolTest : public ::testing::Test
{
protected:
    std::string Write(const std::string& sName, const std::string& sText)
    {
        const std::filesystem::path path = m_Dir.Path() / sName;
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before a process started by the test opens it. Opening truncates, so a loop can reuse
        // one name for each case.
        std::ofstream(path) << sText;
        return path.string();
    }
    TestSupport::ProcessResult Run(const std::string& sArgs)
    {
        return TestSupport::RunProcess(Tool() + " " + sArgs);
    }

    TestSupport::TempDir m_Dir;
};

TEST_F(DesyncToolTest, NamesTheFirstTickEntityAndFieldThatDiffer)
{
    // One field of entity 12 diverged on tick 3 of run B.
    const std::string a = Write("a.txt", "0 1111\n1 2222\n2 3333\n3 4444\n4 5555\n");
    // The leading note shifts run b by one line, so ticks have to be matched by number and not by
    // line position. Tick 4 differs as well, but the report must name tick 3.
    const std::string b = Write("b.txt", "# run b\n0 1111\n1 2222\n2 3333\n3 4440\n4 5550\n");
    const std::string dumpA = Write("a.dump", "11 health 100\n12 position 5 5 0\n12 health 80\n");
    const std::string dumpB = Write("b.dump", "11 health 100\n12 position 5 5 0\n12 health 79.5\n");
    TestSupport::ProcessResult r = Run(a + " " + b + " " + dumpA + " " + dumpB);
    EXPECT_EQ(r.m_iExitCode, 1);
    EXPECT_NE(r.m_sOutput.find("first difference at tick 3: 4444 against 4440"), std::string::npos)
        << r.m_sOutput;
    EXPECT_NE(r.m_sOutput.find("entity 12 field health: 80 against 79.5"), std::string::npos) << r.m_sOutput;

    const std::string dumpShort = Write("c.dump", "11 health 100\n12 position 5 5 0\n");
    r = Run(a + " " + b + " " + dumpA + " " + dumpShort);
    EXPECT_NE(r.m_sOutput.find("entity 12 field health: only in the first dump (80)"), std::string::npos)
        << r.m_sOutput;
}

TEST_F(DesyncToolTest, EqualRunsAndBadFiles)
{
    const std::string a = Write("a.txt", "0 1\n10 2\n20 3\n");
    // Ticks 0 and 10 are in both files; tick 20 is only in a.txt, which leaves 2 ticks compared.
    const std::string b = Write("b.txt", "0 1\n10 2\n");
    TestSupport::ProcessResult r = Run(a + " " + b);
    EXPECT_EQ(r.m_iExitCode, 0) << "ticks only one run hashed are not compared";
    EXPECT_NE(r.m_sOutput.find("no difference in 2 ticks"), std::string::npos) << r.m_sOutput;

    // In order: a line with a third field, a tick without a hash, a tick that is no number, and
    // blank and note lines, which are skipped. The last exits with 0 because its tick 0 has hash
    // 1, as in a.txt.
    const struct
    {
        const char* szText;
        int iExit;
    } cases[] = {{"0 1\n1 2 3\n", 2}, {"0\n", 2}, {"x 1\n", 2}, {"0 1\n\n# note\n", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Run(a + " " + Write("bad.txt", c.szText)).m_iExitCode, c.iExit) << c.szText;
    EXPECT_EQ(Run(a + " " + (m_Dir.Path() / "missing.txt").string()).m_iExitCode, 2);
    EXPECT_EQ(Run(a).m_iExitCode, 2) << "usage";
}

TEST_F(DesyncToolTest, FilesWithNoTickInCommonHaveNothingToCompare)
{
    // An empty hash file (a run on a full disk), or two runs that hashed different ticks, agree
    // in nothing: that is no agreement. One tick in common is the least that is compared.
    const std::string a = Write("a.txt", "0 1\n10 2\n");
    // In the last case tick 10 is shared and has hash 2 in both files; ticks 0 and 5 are in one
    // file each and do not count as differences.
    const struct
    {
        const char* m_szOther;
        int m_iExit;
    } cases[] = {{"", 2}, {"# only a note\n", 2}, {"5 1\n15 2\n", 2}, {"5 1\n10 2\n", 0}};
    for (const auto& c : cases)
    {
        const std::string b = Write("b.txt", c.m_szOther);
        const TestSupport::ProcessResult r = Run(a + " " + b);
        EXPECT_EQ(r.m_iExitCode, c.m_iExit) << c.m_szOther << r.m_sOutput;
        if (c.m_iExit == 2)
        {
            EXPECT_NE(r.m_sOutput.find("torvane-desync: nothing to compare: '" + a + "' and '" + b +
                                       "' have no tick in common"),
                      std::string::npos)
                << r.m_sOutput;
        }
    }
}
} // namespace

namespace
{
TEST_F(DesyncToolTest, TwoRunsOfOneGameHashAlikeEveryTick)
{
    std::string sFiles[2];
    // Each run has its own user directory and hash file, so the second cannot overwrite what the
    // first wrote.
    for (int i = 0; i < 2; ++i)
    {
        const std::string sUser = (m_Dir.Path() / ("user" + std::to_string(i))).string();
        sFiles[i] = (m_Dir.Path() / ("hashes" + std::to_string(i) + ".txt")).string();
        const TestSupport::ProcessResult run = TestSupport::RunRunner(
            "--ticks 120 --hash-every 1 --hash-file '" + sFiles[i] + "' --user-dir '" + sUser + "'");
        ASSERT_EQ(run.m_iExitCode, 0) << run.m_sOutput;
    }
    std::ifstream in(sFiles[0]);
    int iLines = 0;
    std::string sLine, sFirst, sLast;
    while (std::getline(in, sLine))
    {
        if (!iLines)
            sFirst = sLine;
        sLast = sLine;
        ++iLines;
    }
    // Ticks count from 0, so 120 of them end at 119.
    EXPECT_EQ(iLines, 120);
    EXPECT_EQ(sFirst.substr(0, 2), "0 ");
    EXPECT_EQ(sLast.substr(0, 4), "119 ");
    const TestSupport::ProcessResult r = Run(sFiles[0] + " " + sFiles[1]);
    EXPECT_EQ(r.m_iExitCode, 0) << r.m_sOutput;
    EXPECT_NE(r.m_sOutput.find("no difference in 120 ticks"), std::string::npos) << r.m_sOutput;

    // Every 50th tick from the start: ticks 0, 50 and 100; a count of 0 is refused.
    const std::string sSparse = (m_Dir.Path() / "sparse.txt").string();
    ASSERT_EQ(TestSupport::RunRunner("--ticks 120 --hash-every 50 --hash-file '" + sSparse +
                                     "' --user-dir '" + (m_Dir.Path() / "user2").string() + "'")
                  .m_iExitCode,
              0);
    std::ifstream sparse(sSparse);
    std::string sAll((std::istreambuf_iterator<char>(sparse)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(sAll.begin(), sAll.end(), '\n'), 3) << sAll;
    EXPECT_NE(TestSupport::RunRunner("--ticks 1 --hash-every 0").m_iExitCode, 0);
}
} // namespace
