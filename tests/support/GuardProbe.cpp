// Loads the library in a process of its own and prints the error code its single-instance
// guard met at load: 183 when another copy held the guard, 0 otherwise.
#include "framework/LibraryStartup.h"

#include <cstdio>

int main()
{
    std::printf("%u\n", static_cast<unsigned>(TorvaneBase::LibraryStartup::GetInstanceMutexError()));
    return 0;
}
