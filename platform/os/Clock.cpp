#include "os/Clock.h"

#include <ctime>

namespace OS
{
namespace
{
int (*s_pfnLocalHour)() = nullptr;
}

int GetLocalHour()
{
    if (s_pfnLocalHour)
        return s_pfnLocalHour();
    // Asked on every simulation tick, and the runner plays thousands of ticks a second: the
    // time-zone conversion is done again only when the second changes.
    thread_local std::time_t s_KeptSecond = -1;
    thread_local int s_iKeptHour = 0;
    const std::time_t now = std::time(nullptr);
    if (now != s_KeptSecond)
    {
        std::tm local{};
        s_iKeptHour = localtime_r(&now, &local) ? local.tm_hour : 0;
        s_KeptSecond = now;
    }
    return s_iKeptHour;
}

void SetLocalHourSource(int (*pfnSource)())
{
    s_pfnLocalHour = pfnSource;
}
} // namespace OS
