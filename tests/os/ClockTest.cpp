#include "os/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
int FreshHour(std::time_t t)
{
    std::tm local{};
    return localtime_r(&t, &local) ? local.tm_hour : 0;
}
} // namespace

// The kept hour against a fresh look-up at every step of a walk through time: seconds on each
// side of minute and hour ends, the same second again, steps back, and both daylight-saving
// shifts of a zone half an hour off the hour (so its hours do not end where UTC's do). The
// process is the test's own, so the zone set here is the one the library reads first.
TEST(ClockTest, TheKeptHourIsTheLocalHourAtEveryTime)
{
    // Half an hour off UTC, with daylight saving from the second Sunday of March to the first of
    // November, each shift at 02:00 local time.
    ::setenv("TZ", "HHT+3:30HDT,M3.2.0/2,M11.1.0/2", 1);
    ::tzset();
    std::tm start{};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 2;  // March
    start.tm_mday = 8; // the second Sunday: the shift forward
    start.tm_hour = 1;
    start.tm_min = 58;
    start.tm_isdst = -1;
    const std::time_t tSpring = std::mktime(&start);
    start = {};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 10; // November
    start.tm_mday = 1; // the first Sunday: the shift back
    start.tm_hour = 0;
    start.tm_min = 58;
    start.tm_isdst = 1;
    const std::time_t tAutumn = std::mktime(&start);
    ASSERT_NE(tSpring, static_cast<std::time_t>(-1));
    ASSERT_NE(tAutumn, static_cast<std::time_t>(-1));
    for (std::time_t tBase : {tSpring, tAutumn})
    {
        std::vector<std::time_t> times;
        // Every second through the shift and the two hours round it, then steps back.
        for (std::time_t t = tBase; t < tBase + 2 * 3600 + 300; t += 1)
            times.push_back(t);
        for (std::time_t t : {tBase + 59, tBase + 59, tBase + 60, tBase + 59, tBase, tBase - 1, tBase - 3600,
                              tBase + 3599, tBase + 3600, tBase + 3601, tBase + 86400, tBase + 60})
            times.push_back(t);
        int iChanges = 0;
        int iLast = -1;
        for (std::time_t t : times)
        {
            const int iHour = OS::GetLocalHourAt(t);
            ASSERT_EQ(FreshHour(t), iHour) << "at " << static_cast<long long>(t);
            iChanges += iHour != iLast ? 1 : 0;
            iLast = iHour;
        }
        EXPECT_GT(iChanges, 3); // the walk did cross hours
    }
    // The hour an installed source gives wins over the clock, and leaving it restores the clock.
    OS::SetLocalHourSource([] { return 25; });
    EXPECT_EQ(25, OS::GetLocalHour());
    OS::SetLocalHourSource(nullptr);
    // (The hour may turn between two readings of the clock: either side counts.)
    const int iBefore = FreshHour(std::time(nullptr));
    const int iHour = OS::GetLocalHour();
    const int iAfter = FreshHour(std::time(nullptr));
    EXPECT_TRUE(iHour == iBefore || iHour == iAfter) << iBefore << " " << iHour << " " << iAfter;
}
