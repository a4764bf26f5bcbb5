#include "os/ReplaceFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t FileCount(const std::filesystem::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Replaces the file in a child process whose files may grow to iLimit bytes at most (with the
// signal a larger write raises ignored, as the runner ignores it); the child's exit status is
// 0 when ReplaceFile reported success, 1 when it reported failure.
int ReplaceUnderSizeLimit(const std::string& path, const std::string& bytes, rlim_t iLimit)
{
    const pid_t child = fork();
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{iLimit, iLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok = OS::ReplaceFile(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size(), error);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(ReplaceFileTest, AWriteThatFailsPartWayLeavesTheOldFileByteForByte)
{
    TestSupport::TempDir dir;
    const std::string old(5000, 'o');
    const std::filesystem::path path = dir.Write("game.sgd", old);
    // The limit is the new file's size: the last size that fits, then the first that does not.
    EXPECT_EQ(1, ReplaceUnderSizeLimit(path.string(), std::string(8193, 'n'), 8192));
    EXPECT_EQ(old, Read(path));
    EXPECT_EQ(1u, FileCount(dir.Path())) << "the new file is removed again";
    EXPECT_EQ(0, ReplaceUnderSizeLimit(path.string(), std::string(8192, 'n'), 8192));
    EXPECT_EQ(std::string(8192, 'n'), Read(path));
    EXPECT_EQ(1u, FileCount(dir.Path()));
}

TEST(ReplaceFileTest, ReplacesMakesAndRefusesWithTheCause)
{
    TestSupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "new.bin";
    const uint8_t bytes[] = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(OS::ReplaceFile(path.c_str(), bytes, sizeof(bytes), error)) << error;
    EXPECT_EQ(std::string("\x01\x02\x03"), Read(path));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read,
              std::filesystem::status(path).permissions());
    ASSERT_TRUE(OS::ReplaceFile(path.c_str(), bytes, 0, error));
    EXPECT_EQ("", Read(path));

    EXPECT_FALSE(OS::ReplaceFile((dir.Path() / "missing" / "x.bin").c_str(), bytes, 3, error));
    EXPECT_EQ("No such file or directory", error);
    EXPECT_FALSE(OS::ReplaceFile("", bytes, 3, error));
    EXPECT_EQ(1u, FileCount(dir.Path()));
}

// A save killed between writing and renaming leaves its new file beside the old one, named as no
// user names a file (a dot, the file's name, ".tmp-" and six letters or digits); the next save to
// that name removes it. Only names of that very form go, and not one a living writer still holds:
// the user's own files beside the save stay, whatever their names.
TEST(ReplaceFileTest, TheNextSaveRemovesWhatKilledSavesLeftAndNothingOfTheUsers)
{
    TestSupport::TempDir dir;
    const std::filesystem::path path = dir.Write("game.sgd", "old");
    const std::string full(100000, 'x');
    // A save killed half-way: its file grows past the process's limit, whose signal ends it.
    const pid_t child = fork();
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_DFL);
        prctl(PR_SET_DUMPABLE, 0);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        OS::ReplaceFile(path.c_str(), reinterpret_cast<const uint8_t*>(full.data()), full.size(), error);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> killed;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().filename().string().starts_with(".game.sgd.tmp-"))
            killed.push_back(entry.path().filename().string());
    EXPECT_EQ(1u, killed.size()) << "the killed save's file is left";
    EXPECT_EQ("old", Read(path));

    dir.Write(".game.sgd.tmp-Zz09Qq", full); // left by another killed save
    // The user's own: a backup, a copy from before, and names of the form of other programs'.
    for (const char* szUsers :
         {"game.sgd.backup", "game.sgd.before", "game.sgd.a1B2c3", "game.sgd.tmp-a1B2c3"})
        dir.Write(szUsers, full);
    dir.Write(".game.sgd.tmp-a1B2c", full);   // five letters: not ours
    dir.Write(".game.sgd.tmp-a1B2c3d", full); // seven: not ours
    dir.Write(".game.sgd.tmp-a1-2c3", full);  // not a letter or digit
    dir.Write(".other.sgd.tmp-a1B2c3", full); // another file's
    std::filesystem::create_directory(dir.Path() / ".game.sgd.tmp-dirAbc");
    // A writer still at work holds its file locked.
    const std::filesystem::path busy = dir.Write(".game.sgd.tmp-busy01", full);
    const int held = open(busy.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));

    std::string error;
    const uint8_t bytes[] = {'n', 'e', 'w'};
    ASSERT_TRUE(OS::ReplaceFile(path.c_str(), bytes, sizeof(bytes), error)) << error;
    close(held);
    EXPECT_EQ("new", Read(path));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{
                  ".game.sgd.tmp-a1-2c3", ".game.sgd.tmp-a1B2c", ".game.sgd.tmp-a1B2c3d",
                  ".game.sgd.tmp-busy01", ".game.sgd.tmp-dirAbc", ".other.sgd.tmp-a1B2c3", "game.sgd",
                  "game.sgd.a1B2c3", "game.sgd.backup", "game.sgd.before", "game.sgd.tmp-a1B2c3"}),
              left);
}
