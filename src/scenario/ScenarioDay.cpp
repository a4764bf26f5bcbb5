#include "scenario/ScenarioDay.h"

#include "environment/DayManager.h"

namespace TorvaneBase
{
namespace
{
// -1: none; the day cycle's own day is used.
int64_t s_iDayOverride = -1;
} // namespace

uint32_t ScenarioDay::GetCurrentDay()
{
    if (s_iDayOverride >= 0)
        return static_cast<uint32_t>(s_iDayOverride);
    return DayManager::ms_instance.GetDay();
}

bool ScenarioDay::IsPaused()
{
    return DayManager::ms_instance.GetPaused();
}

void ScenarioDay::SetCurrentDayOverride(int64_t iDay)
{
    s_iDayOverride = iDay;
}
} // namespace TorvaneBase
