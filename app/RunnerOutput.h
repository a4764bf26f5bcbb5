#pragma once
// What the runner says on its standard output while a game runs, besides its summary: lines
// about the game (the show pieces, the first tick, console commands, the salute, the walls, the
// lobby, players put out). --quiet silences them; errors (on stderr) and the summary are written
// either way.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace Runner
{
inline bool g_bQuiet = false;

// The progress line on a terminal ("tick N / M" on stderr, rewritten in place). Whatever else
// the runner writes while it shows clears it first, so every line starts on a line of its own.
inline bool g_bProgressShown = false;

inline void ClearProgress()
{
    if (!g_bProgressShown)
        return;
    g_bProgressShown = false;
    std::fprintf(stderr, "\r%*s\r", 40, "");
    std::fflush(stderr);
}

inline void ShowProgress(uint32_t iTick, uint32_t iOf)
{
    std::fprintf(stderr, "\rtick %u / %u", iTick, iOf);
    std::fflush(stderr);
    g_bProgressShown = true;
}

// An error line in printf form on stderr, off any progress line.
__attribute__((format(printf, 1, 2))) inline void Error(const char* szFormat, ...)
{
    ClearProgress();
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(stderr, szFormat, args);
    va_end(args);
}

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
    ClearProgress();
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(stdout, szFormat, args);
    va_end(args);
    std::fflush(stdout);
}
} // namespace Runner
