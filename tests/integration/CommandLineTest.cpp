// What every tool says to the command line it is given: --help prints its usage on stdout and
// exits 0, --version names the build, and a bad command line gets one line naming what is wrong
// and a hint, on stderr, with exit status 2. The runner's options that take values refuse a
// missing one, and one that is itself an option, naming the option that wants it.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string Tool(const std::string& sName)
{
    return (fs::path(TestSupport::RunnerPath()).parent_path() / sName).string();
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Streams_s
{
    int m_iExitCode = -1;
    std::string m_sOut, m_sErr;
};

// Runs a command line in the folder with stdout and stderr kept apart, its runtime folder and
// user data there too.
Streams_s RunApart(const fs::path& folder, const std::string& sCommand)
{
    const fs::path err = folder / "stderr.txt";
    const TestSupport::ProcessResult r =
        TestSupport::RunProcess("cd '" + folder.string() + "' && { XDG_RUNTIME_DIR='" + folder.string() +
                                "' XDG_DATA_HOME='" + folder.string() + "' " + sCommand + " 2>'" + err.string() +
                                "'; }");
    return {r.m_iExitCode, r.m_sOutput, Read(err)};
}

// The project's version, as its build file gives it to every tool.
std::string Version()
{
    const std::string build = Read(fs::path(TestSupport::SourceDir()) / "CMakeLists.txt");
    const std::string key = "project(TorvaneBase VERSION ";
    const size_t at = build.find(key);
    return at == std::string::npos ? "?" : build.substr(at + key.size(), build.find(' ', at + key.size()) - at - key.size());
}

const char* const TOOLS[] = {"torvane", "torvane-hub", "torvane-desync", "torvane-mapgen",
                             "torvane-profile-service"};

TEST(CommandLineTest, EveryToolPrintsItsUsageAndItsVersion)
{
    for (const char* szTool : TOOLS)
    {
        TestSupport::TempDir dir;
        const Streams_s help = RunApart(dir.Path(), Tool(szTool) + " --help");
        EXPECT_EQ(0, help.m_iExitCode) << szTool << help.m_sErr;
        EXPECT_EQ(0u, help.m_sOut.rfind(std::string("usage: ") + szTool + " ", 0)) << szTool << help.m_sOut;
        EXPECT_EQ("", help.m_sErr) << szTool;
        const Streams_s version = RunApart(dir.Path(), Tool(szTool) + " --version");
        EXPECT_EQ(0, version.m_iExitCode) << szTool << version.m_sErr;
        EXPECT_EQ(std::string(szTool) + " " + Version() + "\n", version.m_sOut) << szTool;
        EXPECT_EQ("", version.m_sErr) << szTool;
        // Neither wrote anything: the map generator once took --help for its map file.
        EXPECT_FALSE(fs::exists(dir.Path() / "--help")) << szTool;
        EXPECT_FALSE(fs::exists(dir.Path() / "--version")) << szTool;
    }
}

TEST(CommandLineTest, ABadCommandLineIsOneLineAndAHint)
{
    const struct
    {
        const char* m_szTool;
        const char* m_szArguments;
        const char* m_szLine;
    } CASES[] = {
        {"torvane", "--fast", "torvane: unknown option '--fast'"},
        {"torvane", "--ticks 12x", "torvane: --ticks wants a whole number, not '12x'"},
        // A value that is an option: the option before it forgot its own.
        {"torvane", "--ticks 10 --save --quiet", "torvane: --save wants a file, not the option '--quiet'"},
        {"torvane", "--ticks --quiet", "torvane: --ticks wants a number of ticks, not the option '--quiet'"},
        {"torvane", "--console 5 --quiet", "torvane: --console wants a tick and a console line, not the option "
                                           "'--quiet'"},
        // A missing value names the option that wants it.
        {"torvane", "--quiet --ticks", "torvane: --ticks wants a number of ticks"},
        {"torvane", "--console 5", "torvane: --console wants a tick and a console line"},
        {"torvane", "--hash-file", "torvane: --hash-file wants a file"},
        {"torvane", "--join-lobby", "torvane: --join-lobby wants a lobby name"},
        {"torvane", "--workers 0", "torvane: --workers wants a whole number from 1 to 64, not '0'"},
        {"torvane", "--workers 65", "torvane: --workers wants a whole number from 1 to 64, not '65'"},
        {"torvane-hub", "--port 65536", "torvane-hub: --port wants a whole number from 0 to 65535, not '65536'"},
        {"torvane-hub", "--port 0 --loss 100.5", "torvane-hub: --loss wants a percentage from 0 to 100, not "
                                                 "'100.5'"},
        {"torvane-hub", "--port 0 --max-per-address 257",
         "torvane-hub: --max-per-address wants a whole number from 1 to 256, not '257'"},
        {"torvane-hub", "--port --seed 3", "torvane-hub: --port wants a value, not the option '--seed'"},
        {"torvane-hub", "--port 0 --fast", "torvane-hub: unknown option '--fast'"},
        {"torvane-hub", "", "torvane-hub: --port N is wanted (0 picks a free port)"},
        {"torvane-desync", "--fast a b", "torvane-desync: unknown option '--fast'"},
        {"torvane-desync", "a b c", "torvane-desync: wants two hash files, and optionally two field dumps, not 3 "
                                    "files"},
        {"torvane-mapgen", "--fast", "torvane-mapgen: unknown option '--fast'"},
        {"torvane-mapgen", "map.trmap island", "torvane-mapgen: no bundled map is named 'island' (castle or siege4)"},
        {"torvane-mapgen", "", "torvane-mapgen: wants a map file and, optionally, the map's name (castle or siege4)"},
        {"torvane-profile-service", "--port 8o80",
         "torvane-profile-service: --port wants a port from 0 to 65535, not '8o80'"},
        {"torvane-profile-service", "--hub hub-without-port",
         "torvane-profile-service: --hub wants HOST:PORT (port 1 to 65535), not 'hub-without-port'"},
        {"torvane-profile-service", "--db", "torvane-profile-service: --db wants a value"},
        {"torvane-profile-service", "--fast", "torvane-profile-service: unknown option '--fast'"},
    };
    for (const auto& c : CASES)
    {
        TestSupport::TempDir dir;
        const Streams_s r = RunApart(dir.Path(), Tool(c.m_szTool) + " " + c.m_szArguments);
        EXPECT_EQ(2, r.m_iExitCode) << c.m_szTool << " " << c.m_szArguments << "\n" << r.m_sErr;
        EXPECT_EQ(std::string(c.m_szLine) + "\ntry '" + c.m_szTool + " --help'\n", r.m_sErr)
            << c.m_szTool << " " << c.m_szArguments;
        EXPECT_EQ("", r.m_sOut) << c.m_szTool << " " << c.m_szArguments;
        // Nothing was written: no save named after the option that followed --save.
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            EXPECT_EQ("stderr.txt", entry.path().filename().string()) << c.m_szTool << " " << c.m_szArguments;
    }
}

TEST(CommandLineTest, AValueOpeningWithOneDashIsAValue)
{
    // Only a word opening with "--" is taken for an option: "-quiet" is a map's name here.
    TestSupport::TempDir dir;
    const Streams_s r = RunApart(dir.Path(), Tool("torvane") + " --quiet --ticks 1 --map -quiet");
    EXPECT_EQ(1, r.m_iExitCode) << r.m_sErr;
    EXPECT_NE(std::string::npos, r.m_sErr.find("the map '-quiet' was not found")) << r.m_sErr;
}

TEST(CommandLineTest, TheRunnerNamesItsVersionInItsFirstLogLineAndItsSummary)
{
    TestSupport::TempDir dir;
    const Streams_s r = RunApart(dir.Path(), Tool("torvane") + " --ticks 1");
    ASSERT_EQ(0, r.m_iExitCode) << r.m_sErr;
    EXPECT_EQ(0u, r.m_sErr.rfind(std::string("torvane ") + Version() + "\n", 0)) << r.m_sErr;
    EXPECT_NE(std::string::npos, r.m_sOut.find(std::string(", version ") + Version() + ", "))
        << r.m_sOut;
    // --quiet drops the log, not the summary.
    const Streams_s quiet = RunApart(dir.Path(), Tool("torvane") + " --quiet --ticks 1");
    EXPECT_NE(std::string::npos, quiet.m_sOut.find(std::string(", version ") + Version() + ", "))
        << quiet.m_sOut;
}

// The fewest and the most workers the runner takes play the same game.
TEST(CommandLineTest, TheRunnerTakesOneToSixtyFourWorkersAndPlaysTheSame)
{
    TestSupport::TempDir dir;
    std::string sHashes[2];
    for (int i = 0; i < 2; ++i)
    {
        const Streams_s r = RunApart(dir.Path(), Tool("torvane") + " --quiet --ticks 60 --workers " + (i ? "64" : "1"));
        ASSERT_EQ(0, r.m_iExitCode) << r.m_sErr;
        const size_t iAt = r.m_sOut.find("state hash ");
        ASSERT_NE(std::string::npos, iAt) << r.m_sOut;
        sHashes[i] = r.m_sOut.substr(iAt, 27);
    }
    EXPECT_EQ(sHashes[0], sHashes[1]);
}

TEST(CommandLineTest, TheMapGeneratorNamesTheFileAndTheCauseOfAFailure)
{
    TestSupport::TempDir dir;
    const Streams_s missing =
        RunApart(dir.Path(), Tool("torvane-mapgen") + " '" + (dir.Path() / "no-such" / "x.trmap").string() + "'");
    EXPECT_EQ(1, missing.m_iExitCode) << missing.m_sErr;
    EXPECT_NE(std::string::npos, missing.m_sErr.find("torvane-mapgen: the map could not be written to '" +
                                                     (dir.Path() / "no-such" / "x.trmap").string() +
                                                     "' (No such file or directory)"))
        << missing.m_sErr;
    // A full disk: nothing but the line.
    const Streams_s full = RunApart(dir.Path(), Tool("torvane-mapgen") + " /dev/full");
    EXPECT_EQ(1, full.m_iExitCode) << full.m_sErr;
    EXPECT_NE(std::string::npos,
              full.m_sErr.find("torvane-mapgen: the map could not be written to '/dev/full' (No space left on device)"))
        << full.m_sErr;
}
} // namespace
