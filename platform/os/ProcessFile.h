#pragma once
// A file of /proc read whole with plain reads: a process's file can vanish while it is read (the
// process ended), and a standard stream then throws where a plain read only stops.

#include <string>

namespace OS
{
// What the file held, or what was read of it before its process ended; empty when it cannot be
// opened.
std::string ReadProcessFile(const std::string& sPath);
} // namespace OS
