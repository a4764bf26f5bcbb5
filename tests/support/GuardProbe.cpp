// Loads the library in a process of its own and prints two numbers: 1 when the load alone took
// the single-instance guard (0 otherwise), then the error code met when it is taken as the
// game's start-up takes it: 183 when another copy held the guard, 0 otherwise.
#include "framework/LibraryStartup.h"

#include <cstdio>

int main()
{
    using TorvaneBase::LibraryStartup;
    const bool bTakenAtLoad = LibraryStartup::GetInstanceMutex() != nullptr;
    LibraryStartup::TakeInstanceMutex();
    std::printf("%d %u\n", bTakenAtLoad ? 1 : 0,
                static_cast<unsigned>(LibraryStartup::GetInstanceMutexError()));
    return 0;
}
