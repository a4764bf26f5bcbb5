#include "os/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
int Seven()
{
    return 7;
}

// The hour of the current second in the process's zone, with the second it was read in.
int HourNow(std::time_t& second)
{
    second = std::time(nullptr);
    std::tm local{};
    localtime_r(&second, &local);
    return local.tm_hour;
}
} // namespace

// The system's hour in a fixed zone, asked again and again (the answer is kept for the second);
// an installed source takes its place, and removing it brings the system's hour back.
TEST(ClockTest, LocalHourFollowsTheSystemAndAnInstalledSource)
{
    ::setenv("TZ", "XXX-13", 1);
    ::tzset();
    for (int i = 0; i < 3; ++i)
    {
        std::time_t before = 0;
        std::time_t after = 0;
        const int iExpected = HourNow(before);
        const int iHour = OS::GetLocalHour();
        HourNow(after);
        if (before == after)
        {
            EXPECT_EQ(iExpected, iHour);
        }
    }
    OS::SetLocalHourSource(&Seven);
    EXPECT_EQ(7, OS::GetLocalHour());
    OS::SetLocalHourSource(nullptr);
    std::time_t second = 0;
    const int iExpected = HourNow(second);
    if (std::time(nullptr) == second)
    {
        EXPECT_EQ(iExpected, OS::GetLocalHour());
    }
}
