#pragma once
// The machine's local wall clock. It differs between machines, so nothing that changes game
// state may read it; tests and the runner may put their own source in its place.

namespace OS
{
// The local hour, 0 to 23, from the installed source or else the system's local time.
int GetLocalHour();
// Replaces the source of GetLocalHour; null restores the system's local time.
void SetLocalHourSource(int (*pfnSource)());
} // namespace OS
