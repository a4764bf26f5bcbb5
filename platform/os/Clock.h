#pragma once
// The machine's local wall clock. It differs between machines, so nothing that changes game
// state may read it; tests and the runner may put their own source in its place.

#include <ctime>

namespace OS
{
// The local hour, 0 to 23, from the installed source or else the system's local time.
int GetLocalHour();
// Replaces the source of GetLocalHour; null restores the system's local time.
void SetLocalHourSource(int (*pfnSource)());
// The system's local hour at a time (seconds since the epoch); 0 when it cannot be told.
// The day's clock asks on every tick: the hour found is kept for the rest of its local minute
// (on this thread), since time zones and their daylight-saving shifts move the local time by
// whole minutes, so the hour cannot change inside one. A time outside that minute, earlier
// ones too, is looked up afresh.
int GetLocalHourAt(std::time_t tNow);
} // namespace OS
