#pragma once
// The one place the scenario reads the day cycle: the current day number its day conditions
// compare with, and whether the cycle is paused (a paused cycle skips the scenario's ticks).

#include <cstdint>

namespace TorvaneBase
{
namespace ScenarioDay
{
uint32_t GetCurrentDay();
bool IsPaused();
// Tests set the day the conditions see without running the day cycle (-1: the cycle's own).
void SetCurrentDayOverride(int64_t iDay);
} // namespace ScenarioDay
} // namespace TorvaneBase
