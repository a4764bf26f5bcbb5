#include "os/ProcessFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace
{
long OpenDescriptors()
{
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}
} // namespace

// A process's file is read whole, past one read's buffer, and every read lets its descriptor go:
// the browser kit reads one for each profile it finds at start.
TEST(ProcessFileTest, AFileIsReadWholeAndLeavesNoDescriptorOpen)
{
    // The memory map of a test process runs to many kilobytes.
    const std::string sMaps = OS::ReadProcessFile("/proc/self/maps");
    ASSERT_GT(sMaps.size(), 4096u);
    EXPECT_EQ(sMaps.back(), '\n');
    const long iBefore = OpenDescriptors();
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(OS::ReadProcessFile("/proc/self/status").empty());
    EXPECT_EQ(OpenDescriptors(), iBefore);
    EXPECT_EQ(OS::ReadProcessFile("/proc/self/no-such-file"), "");
}
