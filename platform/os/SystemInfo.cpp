/*
 * Asks sysconf, with a fallback for answers that are not positive.
 */
#include "os/SystemInfo.h"

#include <unistd.h>

namespace OS
{
uint64_t GetTotalPhysicalMemoryMB()
{
    const long iPages = sysconf(_SC_PHYS_PAGES);
    const long iPageSize = sysconf(_SC_PAGE_SIZE);
    if (iPages <= 0 || iPageSize <= 0)
        return 0;
    // Widened before multiplying, as long may be 32 bits: 4194304 pages of 4096 bytes give 16384.
    return static_cast<uint64_t>(iPages) * static_cast<uint64_t>(iPageSize) / (1024u * 1024u);
}

int GetProcessorCount()
{
    const long iCount = sysconf(_SC_NPROCESSORS_ONLN);
    return iCount > 0 ? static_cast<int>(iCount) : 1;
}
} // namespace OS
