// The files a run writes besides its save: the hash file, the pictures and the field dump. A file
// that cannot be written whole is an error (exit status 3, a line naming it and the cause), and
// the pictures and the dump are written as saves are, a whole new file or none: an earlier one is
// kept byte for byte, and no empty or partial file is left where there was none. A user folder
// that cannot be written is found before the game is played.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

TEST(RunnerFilesTest, AHashFileOnAFullDiskIsAnError)
{
    TestSupport::TempDir user;
    const TestSupport::ProcessResult run = TestSupport::RunRunner(
        "--quiet --ticks 20 --hash-every 1 --hash-file /dev/full --user-dir " + Quote(user.Path()));
    EXPECT_EQ(3, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos,
              run.m_sOutput.find("torvane: the hash file '/dev/full' could not be written whole (No space left on "
                                 "device)"))
        << run.m_sOutput;
    // Said once, not once a tick; the game itself was played and summarised.
    EXPECT_EQ(run.m_sOutput.find("the hash file"), run.m_sOutput.rfind("the hash file")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Summary: map castle (64 x 64 cells), ticks 20,"))
        << run.m_sOutput;
}

TEST(RunnerFilesTest, PicturesAndDumpsAreWholeNewFilesOrNone)
{
    TestSupport::TempDir user;
    const fs::path minimap = user.Path() / "minimap.png", topview = user.Path() / "top.png",
                   fields = user.Path() / "fields.txt";
    const std::string files = " --minimap " + Quote(minimap) + " --topview " + Quote(topview) + " --field-dump " +
                              Quote(fields) + " --user-dir " + Quote(user.Path());
    // A file-size limit of 1 KiB: none of the three fits.
    const auto limited = [&](const std::string& arguments)
    {
        TestSupport::TempDir runtime;
        return TestSupport::RunProcess("ulimit -f 1; XDG_RUNTIME_DIR=" + Quote(runtime.Path()) + " '" +
                                       TestSupport::RunnerPath() + "' --quiet --ticks 10" + arguments);
    };
    const TestSupport::ProcessResult none = limited(files);
    EXPECT_EQ(3, none.m_iExitCode) << none.m_sOutput;
    for (const char* szWhat : {"the minimap could not be written to '", "the top view could not be written to '",
                               "the field dump could not be written to '"})
        EXPECT_NE(std::string::npos, none.m_sOutput.find(szWhat)) << szWhat << "\n" << none.m_sOutput;
    EXPECT_NE(std::string::npos, none.m_sOutput.find("(File too large)")) << none.m_sOutput;
    for (const auto& entry : fs::directory_iterator(user.Path()))
    {
        EXPECT_TRUE(entry.is_directory()) << "nothing half-written is left: " << entry.path().filename();
    }

    // Whole files, then the same run past the limit: each earlier file is kept as it was.
    const TestSupport::ProcessResult whole = TestSupport::RunRunner("--quiet --ticks 10" + files);
    ASSERT_EQ(0, whole.m_iExitCode) << whole.m_sOutput;
    const std::string before[] = {Read(minimap), Read(topview), Read(fields)};
    for (const std::string& file : before)
        ASSERT_GT(file.size(), 1024u);
    const TestSupport::ProcessResult again = limited(files);
    EXPECT_EQ(3, again.m_iExitCode) << again.m_sOutput;
    EXPECT_EQ(before[0], Read(minimap));
    EXPECT_EQ(before[1], Read(topview));
    EXPECT_EQ(before[2], Read(fields));
}

TEST(RunnerFilesTest, APictureOrDumpToADeviceIsWrittenToIt)
{
    // A device is written, never replaced by a file of our own: /dev/full answers that it is
    // full, /dev/null takes everything.
    TestSupport::TempDir user;
    const TestSupport::ProcessResult full =
        TestSupport::RunRunner("--quiet --ticks 5 --minimap /dev/full --user-dir " + Quote(user.Path()));
    EXPECT_EQ(3, full.m_iExitCode) << full.m_sOutput;
    EXPECT_NE(std::string::npos,
              full.m_sOutput.find("the minimap could not be written to '/dev/full': No space left on device"))
        << full.m_sOutput;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    const TestSupport::ProcessResult null = TestSupport::RunRunner(
        "--quiet --ticks 5 --field-dump /dev/null --topview /dev/null --user-dir " + Quote(user.Path()));
    EXPECT_EQ(0, null.m_iExitCode) << null.m_sOutput;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(RunnerFilesTest, AUserFolderThatCannotBeWrittenIsFoundAtStart)
{
    // A folder nobody may write in: a read-only one, or for the administrator (who may write in
    // any such) the kernel's own.
    TestSupport::TempDir dir;
    fs::path folder = dir.Path() / "read-only";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() == 0)
        folder = "/sys";
    const TestSupport::ProcessResult run =
        TestSupport::RunRunner("--quiet --ticks 10 --user-dir " + Quote(folder));
    fs::permissions(dir.Path() / "read-only", fs::perms::owner_all);
    EXPECT_EQ(2, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos,
              run.m_sOutput.find("torvane: the user folder '" + folder.string() + "' cannot be written ("))
        << run.m_sOutput;
    EXPECT_EQ(std::string::npos, run.m_sOutput.find("Summary:")) << "found before the game was played";
}
} // namespace
