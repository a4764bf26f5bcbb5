#include "os/Clock.h"

namespace OS
{
namespace
{
int (*s_pfnLocalHour)() = nullptr;

// The last hour looked up and the times [m_tFrom, m_tUntil) it stands for.
struct KeptHour_s
{
    std::time_t m_tFrom = 0;
    std::time_t m_tUntil = 0; // empty until the first look-up
    int m_iHour = 0;
};
thread_local KeptHour_s t_kept;
} // namespace

int GetLocalHourAt(std::time_t tNow)
{
    KeptHour_s& kept = t_kept;
    if (tNow >= kept.m_tFrom && tNow < kept.m_tUntil)
        return kept.m_iHour;
    std::tm local{};
    if (!localtime_r(&tNow, &local))
        return 0;
    // The rest of the minute; a leap second (60) keeps nothing.
    kept.m_tFrom = tNow;
    kept.m_tUntil = tNow + (60 - local.tm_sec);
    kept.m_iHour = local.tm_hour;
    return local.tm_hour;
}

int GetLocalHour()
{
    if (s_pfnLocalHour)
        return s_pfnLocalHour();
    return GetLocalHourAt(std::time(nullptr));
}

void SetLocalHourSource(int (*pfnSource)())
{
    s_pfnLocalHour = pfnSource;
}
} // namespace OS
