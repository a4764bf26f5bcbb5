// What the runner says, and the status it ends with, for each kind of bad input: a wrong command
// line ends with 2, a game that could not load with 1, a game that could not be saved with 3;
// the message names the file and the cause, and --quiet keeps it.
#include "RunnerProcesses.h"
#include "TestSupport.h"

#include "nimbral/MapArchive.h"
#include "vision/VSceneFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace
{
// Binary mode keeps every byte as stored, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string.
std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Single quotes keep a path with spaces as one argument on the command line. The path itself must
// not contain a single quote.
std::string Quote(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The envelope's checksum made right again after a change.
void Reseal(std::string& bytes)
{
    // The checksum covers everything from offset 12 to the end and is stored in bytes 8 to 11,
    // lowest byte first: 0x12345678 becomes 78 56 34 12. The bytes must number at least 12, or the
    // length passed here would wrap round.
    const uint32_t crc =
        VSceneFile::Checksum(reinterpret_cast<const uint8_t*>(bytes.data()) + 12, bytes.size() - 12);
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<char>(crc >> (8 * i));
}

// Gives each test a fresh save made by the runner itself at tick 40, so that the altered copies
// differ from a working file only in what the test changed.
class RunnerErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TestSupport::ProcessResult made = TestSupport::RunRunner(
            "--quiet --ticks 40 --user-dir " + Quote(m_User.Path()) + " --save " + Quote(Good()));
        ASSERT_EQ(0, made.m_iExitCode) << made.m_sOutput;
        m_sGood = Read(Good());
        // The tests below patch the save at fixed offsets, so its opening bytes are confirmed
        // before any of them starts.
        ASSERT_EQ("TSAV", m_sGood.substr(0, 4));
    }
    std::filesystem::path Good() const { return m_User.Path() / "good.sgd"; }

    // Holds the good save, the altered copies and the runner's user data, and is new for each
    // test.
    TestSupport::TempDir m_User;
    // The bytes of the good save: the source of the altered copies, and the reference for checking
    // that the file on disk has not changed.
    std::string m_sGood;
};
} // namespace

// Prepares one input for each kind of failure, then runs a table of command lines against them.
// Each input is wrong in one respect only, so that the expected message can come from just that
// check.
TEST_F(RunnerErrorsTest, EachBadInputEndsWithItsStatusAndNamesItsCause)
{
    const std::string user = " --user-dir " + Quote(m_User.Path());
    std::string newer = m_sGood;
    // This byte lies before offset 12, outside the range of the checksum, so the copy needs no
    // resealing to get as far as the version check.
    newer[4] = 2;
    std::string damagedEstate = m_sGood;
    // Finds the name behind its length, 6 as four bytes with the lowest first. The explicit size
    // of 10 is needed because the text holds zero bytes, at the first of which the string would
    // otherwise end.
    const size_t estate = damagedEstate.find(std::string("\x06\0\0\0Estate", 10));
    ASSERT_NE(std::string::npos, estate);
    // Clears the eight bytes that follow the 10 of length and name.
    for (size_t i = estate + 10; i < estate + 18; ++i)
        damagedEstate[i] = 0;
    // Without a matching checksum the file would be refused for that, and the damaged record would
    // not be reached.
    Reseal(damagedEstate);
    const std::filesystem::path garbage = m_User.Write("garbage.sgd", "this is not a saved game");
    // Half of the file keeps the opening bytes intact, so it is still recognised as a save and
    // fails on the checksum instead.
    const std::filesystem::path truncated =
        m_User.Write("truncated.sgd", m_sGood.substr(0, m_sGood.size() / 2));
    const std::filesystem::path newerSave = m_User.Write("newer.sgd", newer);
    const std::filesystem::path damaged = m_User.Write("estate.sgd", damagedEstate);
    // One ordinary file serves three cases: as the data folder, as the user folder, and as the
    // parent of a folder to be created.
    const std::filesystem::path aFile = m_User.Write("a-file", "x");
    TestSupport::TempDir noScript, brokenScript;
    noScript.Write("definitions/readme.txt", "no game script here");
    // The script loads without complaint, since adding to nil is an error only when Init is
    // called.
    brokenScript.Write("scripts/game.lua", "function Init() return nil + 1 end");

    // The same save next to a changed copy of its map, which the user's folder holds first.
    TestSupport::TempDir changedUser;
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromFile((TestSupport::SourceDir() + "/game/Maps/castle.trmap").c_str()));
    // The added entry changes the map's content but not its name, so the refusal has to come from
    // comparing the maps and not from comparing names.
    map.SetEntry("notes.txt", {'n', 'e', 'w'});
    std::filesystem::create_directories(changedUser.Path() / "Maps");
    ASSERT_TRUE(map.SaveToFile((changedUser.Path() / "Maps" / "castle.trmap").c_str()));
    const std::filesystem::path onChanged = changedUser.Write("good.sgd", m_sGood);

    // m_sMessage is a part of the expected output, not the whole of it, so a case can leave out
    // the varying front of a path.
    struct Case_s
    {
        const char* m_szName;
        std::string m_sArguments;
        int m_iStatus;
        std::string m_sMessage;
    };
    // The bare --ticks must stay the last argument, with no user folder after it, or the next word
    // would be taken as its value. 4294967296 is 2^32, one more than an unsigned 32-bit number can
    // hold.
    const Case_s cases[] = {
        {"missing map", "--map nosuch" + user, 1, "no game could be loaded: the map 'nosuch' was not found"},
        {"missing save", "--load " + Quote(m_User.Path() / "none.sgd") + user, 1, "none.sgd' was not found"},
        {"garbage save", "--load " + Quote(garbage) + user, 1, "garbage.sgd' is not a saved game"},
        {"truncated save", "--load " + Quote(truncated) + user, 1, "truncated.sgd' failed its checksum"},
        {"save from a newer version", "--load " + Quote(newerSave) + user, 1,
         "newer.sgd' is from a newer version"},
        {"damaged estate record", "--load " + Quote(damaged) + user, 1, "estate.sgd' is damaged ("},
        {"save from another map", "--map island --load " + Quote(Good()) + user, 1,
         "was made on the map 'castle', not on 'island'"},
        {"save on a changed map", "--load " + Quote(onChanged) + " --user-dir " + Quote(changedUser.Path()),
         1, "was made on a different version of the map 'castle'"},
        {"missing data folder", "--data " + Quote(m_User.Path() / "no-data") + user, 2,
         "no-data' was not found"},
        {"data folder that is a file", "--data " + Quote(aFile) + user, 2, "a-file' is not a folder"},
        {"user folder that is a file", "--user-dir " + Quote(aFile), 2,
         "the user folder '" + aFile.string() + "' is not a folder"},
        {"user folder that cannot be made", "--user-dir " + Quote(aFile / "sub"), 2,
         "sub' cannot be created"},
        {"data folder without a game script", "--data " + Quote(noScript.Path()) + user, 1,
         "the game did not start: the game script 'scripts/game.lua' was not found in '" +
             noScript.Path().string() + "'"},
        {"game script that fails", "--data " + Quote(brokenScript.Path()) + user, 1,
         "the game did not start: VScriptInstance : Error calling 'Init' in 'scripts/game.lua'"},
        {"unknown option", "--fast" + user, 2, "torvane: unknown option '--fast'\ntry 'torvane --help'\n"},
        {"missing number", "--ticks", 2, "torvane: --ticks wants a number of ticks\n"},
        {"bad number", "--ticks 12x" + user, 2, "--ticks wants a whole number, not '12x'"},
        {"negative number", "--ticks -1" + user, 2, "not '-1'"},
        {"number past 32 bits", "--ticks 4294967296" + user, 2, "not '4294967296'"},
    };
    for (const Case_s& c : cases)
    {
        // Every case runs with --quiet, so each one also shows that its message is not silenced.
        const TestSupport::ProcessResult run = TestSupport::RunRunner("--quiet " + c.m_sArguments);
        EXPECT_EQ(c.m_iStatus, run.m_iExitCode) << c.m_szName << "\n" << run.m_sOutput;
        EXPECT_NE(std::string::npos, run.m_sOutput.find(c.m_sMessage)) << c.m_szName << "\n" << run.m_sOutput;
        EXPECT_EQ(std::string::npos, run.m_sOutput.find("Summary:")) << c.m_szName;
    }
    // None of the refused loads may have written to the save they were given.
    EXPECT_EQ(m_sGood, Read(Good()));
}

TEST_F(RunnerErrorsTest, AHugeTickCountAfterALoadRunsUntilStopped)
{
    // Loaded at tick 40, the largest count would wrap past the end of the tick counter. It runs
    // (until the signal stops it, which saves nothing and summarises what ran). The signal comes
    // once the runner says it runs and has hashed a tick, however slowly it loaded.
    const std::filesystem::path hashes = m_User.Path() / "hashes.txt";
    // Started as a process object because it has to be signalled while it runs. In 32 bits, 40 +
    // 4294967295 wraps to 39, an end before the start. Hashing every tick makes the file a sign
    // that play has begun.
    RunnerProcesses::Process run({TestSupport::RunnerPath(), "--ticks", "4294967295", "--load",
                                  Good().string(), "--user-dir", m_User.Path().string(), "--hash-every", "1",
                                  "--hash-file", hashes.string()},
                                 m_User.Path() / "run.out", m_User.Path() / "runtime");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            // Watching for the end as well lets a failed start show at once, instead of after the
            // full two minutes.
            return run.HasEnded() ||
                   (std::filesystem::exists(hashes) && std::filesystem::file_size(hashes) > 0);
        },
        std::chrono::seconds(120)))
        << run.Output();
    ASSERT_FALSE(run.HasEnded()) << run.Output();
    EXPECT_NE(std::string::npos, run.Output().find("torvane: running from tick 40\n")) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(0, run.Wait(std::chrono::seconds(120))) << run.Output();
    const std::string output = run.Output();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(output, match, std::regex("stopped by a signal after ([0-9]+) ticks")))
        << output;
    // The count has to be above zero and the same in the summary, so the check holds at whatever
    // tick the signal arrives.
    EXPECT_GT(std::stoul(match[1].str()), 0ul);
    EXPECT_NE(std::string::npos,
              output.find("Summary: map castle (64 x 64 cells), ticks " + match[1].str() + ","))
        << output;
}

TEST_F(RunnerErrorsTest, ASaveThatFailsPartWayLeavesThePreviousSaveByteForByte)
{
    // A file-size limit far below the save's size: the write fails part-way.
    ASSERT_GT(m_sGood.size(), 40u * 1024u);
    TestSupport::TempDir runtime;
    // The limit applies to the shell that runs this line and to the runner it starts, not to the
    // test. Loading and saving name the same file, so a careless write would destroy the only
    // copy. The runtime folder lies elsewhere, to keep the file count below clear of it.
    const TestSupport::ProcessResult run =
        TestSupport::RunProcess("ulimit -f 40; XDG_RUNTIME_DIR=" + Quote(runtime.Path()) + " '" +
                                TestSupport::RunnerPath() + "' --quiet --ticks 80 --load " + Quote(Good()) +
                                " --save " + Quote(Good()) + " --user-dir " + Quote(m_User.Path()));
    // Passing the limit raises SIGXFSZ, which by default ends a process. Status 3 and the system's
    // text "File too large" show that the runner lived on to report the failed write.
    EXPECT_EQ(3, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("the game could not be saved to '" + Good().string() +
                                                    "' (File too large); the file there is unchanged"))
        << run.m_sOutput;
    EXPECT_EQ(m_sGood, Read(Good()));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_User.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    // The one file is the good save itself; the count looks only at the top level and passes over
    // subfolders.
    EXPECT_EQ(1u, files) << "no half-written file is left beside it";
}

// The definition files are the game's buildings, units and walls: a data folder without them,
// or with one that does not parse, would play an empty game. The runner does not start it: one
// line for each file names it, the line and the cause (a damaged file is not one that could not
// be opened), --quiet keeps every one, and the status is 1.
TEST(RunnerDefinitionErrorsTest, AMissingOrDamagedDefinitionFileStopsTheStart)
{
    namespace fs = std::filesystem;
    TestSupport::TempDir noDefinitions, damaged, user;
    // Both start as full copies of the game's data, so that the definitions are the only thing
    // wrong with them.
    for (const TestSupport::TempDir* pData : {&noDefinitions, &damaged})
        fs::copy(TestSupport::SourceDir() + "/game", pData->Path(), fs::copy_options::recursive);
    fs::remove_all(noDefinitions.Path() / "definitions");
    // Line 3 of the buildings: the keep's model with its attribute value unquoted.
    const fs::path buildings = damaged.Path() / "definitions" / "buildings.xml";
    std::string text = Read(buildings);
    const std::string model = "<model name=\"Units.Buildings.KEEP\"/>";
    const size_t at = text.find(model);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(2, std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    text.replace(at, model.size(), "<model name=Units.Buildings.KEEP/>");
    // The temporary stream closes at the end of the statement, so the text is fully written before
    // the runner reads it.
    std::ofstream(buildings, std::ios::binary | std::ios::trunc) << text;

    const std::string tail = " --ticks 20 --user-dir " + Quote(user.Path());
    const TestSupport::ProcessResult missing =
        TestSupport::RunRunner("--quiet --data " + Quote(noDefinitions.Path()) + tail);
    EXPECT_EQ(1, missing.m_iExitCode) << missing.m_sOutput;
    // Each file must have a line of its own, which shows that the runner goes on checking after
    // the first one missing.
    for (const char* szFile : {"models.xml", "animations.xml", "physics.xml", "generic.xml", "actors.xml",
                               "buildings.xml", "walls.xml", "conditions.xml"})
        EXPECT_NE(std::string::npos,
                  missing.m_sOutput.find("torvane: the game did not start: the definition file '" +
                                         (noDefinitions.Path() / "definitions" / szFile).string() +
                                         "': the file does not exist\n"))
            << szFile << "\n"
            << missing.m_sOutput;
    EXPECT_EQ(std::string::npos, missing.m_sOutput.find("Summary:")) << missing.m_sOutput;

    const std::string line = "torvane: the game did not start: the definition file '" + buildings.string() +
                             "' line 3: a malformed attribute (XMLElement name=model)\n";
    for (const bool bQuiet : {true, false})
    {
        const TestSupport::ProcessResult broken =
            TestSupport::RunRunner((bQuiet ? "--quiet --data " : "--data ") + Quote(damaged.Path()) + tail);
        EXPECT_EQ(1, broken.m_iExitCode) << broken.m_sOutput;
        if (bQuiet)
        {
            // The whole output is compared here, so a second error or any other line would fail
            // the test. Without --quiet other lines may surround the message, and it is only
            // searched for.
            EXPECT_EQ(line, broken.m_sOutput);
        }
        else
        {
            EXPECT_NE(std::string::npos, broken.m_sOutput.find(line)) << broken.m_sOutput;
            EXPECT_EQ(std::string::npos, broken.m_sOutput.find("Summary:")) << broken.m_sOutput;
            // This line announces the start of play, so its absence shows that the runner stopped
            // before the first tick.
            EXPECT_EQ(std::string::npos, broken.m_sOutput.find("torvane: running from tick")) << broken.m_sOutput;
        }
    }
}
