#pragma once
// What the operating system tells about the machine: its memory and its processors.

#include <cstdint>

namespace OS
{
// The machine's total physical memory in mebibytes (0 when unknown).
uint64_t GetTotalPhysicalMemoryMB();
// The number of processors online (at least 1).
int GetProcessorCount();
} // namespace OS
