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
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_hour;
}

void SetLocalHourSource(int (*pfnSource)())
{
    s_pfnLocalHour = pfnSource;
}
} // namespace OS
