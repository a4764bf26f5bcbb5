#include "os/HugePages.h"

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
