#include "os/HugePages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Case_s
{
    const char* m_szTunables;
    const char* m_szMode;
    const char* m_szPreload;
    const char* m_szExpected; // "" to go on without running again
};
} // namespace

TEST(HugePagesTest, RunsAgainWithTheSettingOnlyWhereItWouldBeHeard)
{
    const char* MADVISE = "always [madvise] never\n";
    const Case_s cases[] = {
        {nullptr, MADVISE, nullptr, "glibc.malloc.hugetlb=1"},
        {"", MADVISE, nullptr, "glibc.malloc.hugetlb=1"},
        // The other settings are kept.
        {"glibc.malloc.mxfast=0", MADVISE, nullptr, "glibc.malloc.mxfast=0:glibc.malloc.hugetlb=1"},
        {nullptr, MADVISE, "/usr/lib/libfoo.so", "glibc.malloc.hugetlb=1"},
        // Already named, either way: never a second run, and the small pages can be chosen.
        {"glibc.malloc.hugetlb=1", MADVISE, nullptr, ""},
        {"glibc.malloc.mxfast=0:glibc.malloc.hugetlb=0", MADVISE, nullptr, ""},
        // Every mapping has them already, or none can.
        {nullptr, "[always] madvise never\n", nullptr, ""},
        {nullptr, "always madvise [never]\n", nullptr, ""},
        {nullptr, "", nullptr, ""},
        {nullptr, nullptr, nullptr, ""},
        // Under the memory checker, whose allocator would lose the program run again.
        {nullptr, MADVISE, "/usr/libexec/valgrind/vgpreload_core-amd64-linux.so", ""},
    };
    for (const Case_s& c : cases)
        EXPECT_EQ(c.m_szExpected, OS::HugePageTunables(c.m_szTunables, c.m_szMode, c.m_szPreload))
            << (c.m_szTunables ? c.m_szTunables : "(unset)") << " | " << (c.m_szMode ? c.m_szMode : "(none)")
            << " | " << (c.m_szPreload ? c.m_szPreload : "(unset)");
}

// Run again, the program keeps its process, its arguments and its other settings, and starts
// once more only: the setting it started with is heard the second time. Where the system's
// modes would not hear it, it starts once, as it was; so it does with no program name to run again
// with.
TEST(HugePagesTest, AProgramRunsAgainOnceInItsOwnProcessWithItsArguments)
{
    // The bound ends a probe that would start again and again.
    const auto run =
        [](const std::string& sMode, const std::string& sTunables, const std::string& sSecond = "second")
    {
        return TestSupport::RunProcess("unset LD_PRELOAD HUGE_PAGE_PROBE_RUNS; " + sTunables +
                                       " timeout 60 " + TestSupport::HugePageProbePath() + " '" + sMode +
                                       "' " + sSecond);
    };
    const TestSupport::ProcessResult again =
        run("always [madvise] never", "GLIBC_TUNABLES=glibc.malloc.mxfast=64");
    ASSERT_EQ(0, again.m_iExitCode) << again.m_sOutput;
    const size_t iPid = again.m_sOutput.find(" pid ");
    ASSERT_NE(std::string::npos, iPid) << again.m_sOutput;
    const std::string sPid = again.m_sOutput.substr(iPid, again.m_sOutput.find('\n') - iPid);
    EXPECT_EQ(
        "start 1" + sPid + "\nstart 2" + sPid +
            "\nargs always [madvise] never second tunables glibc.malloc.mxfast=64:glibc.malloc.hugetlb=1\n",
        again.m_sOutput);

    const TestSupport::ProcessResult as = run("always madvise [never]", "");
    ASSERT_EQ(0, as.m_iExitCode) << as.m_sOutput;
    EXPECT_EQ(std::string::npos, as.m_sOutput.find("start 2")) << as.m_sOutput;
    EXPECT_NE(std::string::npos, as.m_sOutput.find("args always madvise [never] second tunables (unset)\n"))
        << as.m_sOutput;

    const TestSupport::ProcessResult nameless = run("always [madvise] never", "", "nameless");
    ASSERT_EQ(0, nameless.m_iExitCode) << nameless.m_sOutput;
    EXPECT_EQ(std::string::npos, nameless.m_sOutput.find("start 2")) << nameless.m_sOutput;
    EXPECT_NE(std::string::npos,
              nameless.m_sOutput.find("args always [madvise] never nameless tunables (unset)\n"))
        << nameless.m_sOutput;
}
