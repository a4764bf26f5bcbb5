/*
 * Decides from three strings whether a restart is worthwhile, then puts the setting in the
 * environment and executes the program again. The restart happens once: the new process finds the
 * setting's name in GLIBC_TUNABLES, so the decision comes back empty and it carries on.
 */
#include "os/HugePages.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace OS
{
namespace
{
constexpr const char* SETTING = "glibc.malloc.hugetlb";
constexpr const char* MODE_FILE = "/sys/kernel/mm/transparent_hugepage/enabled";
// The memory checker's own allocator comes in through the preload list.
constexpr const char* CHECKER_PRELOAD = "vgpreload";
} // namespace

std::string HugePageTunables(const char* szTunables, const char* szMode, const char* szPreload)
{
    if (!szMode || !std::strstr(szMode, "[madvise]"))
        return std::string();
    if (szPreload && std::strstr(szPreload, CHECKER_PRELOAD))
        return std::string();
    const std::string sTunables = szTunables ? szTunables : "";
    if (sTunables.find(SETTING) != std::string::npos)
        return std::string();
    // Settings are separated by colons: "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
    return sTunables.empty() ? std::string(SETTING) + "=1" : sTunables + ":" + SETTING + "=1";
}

void RunWithHugePages(char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)argv;
#else
    std::ifstream file(MODE_FILE);
    // A mode file that cannot be read gives an empty text, which means no restart.
    const std::string sMode((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    RunWithHugePages(argv, sMode.c_str());
#endif
}

void RunWithHugePages(char** argv, const char* szMode)
{
    if (!argv || !argv[0])
        return;
    const char* szOld = std::getenv("GLIBC_TUNABLES");
    // Copied because setenv may invalidate the pointer getenv returned, and the old value is
    // needed if execv fails.
    const std::string sOld = szOld ? szOld : "";
    const std::string sTunables = HugePageTunables(szOld, szMode, std::getenv("LD_PRELOAD"));
    if (sTunables.empty() || setenv("GLIBC_TUNABLES", sTunables.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not run again: on as before, and so are the programs this one starts.
    if (szOld)
        setenv("GLIBC_TUNABLES", sOld.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
} // namespace OS
