#pragma once
// What the runner says on its standard output while a game runs, besides its summary: lines
// about the game (the show pieces, the first tick, console commands, the salute, the walls, the
// lobby, players put out). --quiet silences them; errors (on stderr) and the summary are written
// either way.

#include <cstdarg>
#include <cstdio>

namespace Runner
{
inline bool g_bQuiet = false;

inline void SetQuiet(bool bQuiet)
{
    g_bQuiet = bQuiet;
}

// A line in printf form to the standard output, at once (a starter may be waiting for it);
// nothing while quiet.
__attribute__((format(printf, 1, 2))) inline void Say(const char* szFormat, ...)
{
    if (g_bQuiet)
        return;
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(stdout, szFormat, args);
    va_end(args);
    std::fflush(stdout);
}
} // namespace Runner
