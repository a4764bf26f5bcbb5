#pragma once
// What loading the library sets up before anything calls it: the module record that lists
// every class's type record and the console commands. Static constructors stand in for the
// entry point; their clean-ups undo it all at unload. GameFramework::Init registers the module
// with the engine and DeInit unregisters it.
// The single-instance guard is kept here but taken only when the game starts up (its start-up
// callback): loading the library alone locks nothing, so processes that only link it (benchmarks
// side by side, tools, tests) never stand in each other's way, and a benchmark that moves its
// runtime folder before starting the game takes the lock there.

#include "os/WinApi.h"
#include "vision/VType.h"

namespace TorvaneBase
{
// The library's module record. Every class of the library names it in its type record.
extern constinit VModule g_TorvaneModule;

class LibraryStartup
{
public:
    // The fixed name of the named mutex that marks a running copy of the game; the same for
    // every copy, in the global namespace.
    static constexpr const char* INSTANCE_MUTEX_NAME = "Global\\{6B1E0C52-9A3D-4F7E-B2C8-3D5A7E91F406}";

    // Creates the guard in the current runtime folder, the first time only; the handle stays
    // open until the library unloads.
    static void TakeInstanceMutex();
    // The error code of the guard's creation: ERROR_ALREADY_EXISTS (183) when another copy of
    // the game was running; ERROR_SUCCESS before it is taken.
    static DWORD GetInstanceMutexError();
    static bool IsAnotherInstanceRunning() { return GetInstanceMutexError() == ERROR_ALREADY_EXISTS; }
    // Null until taken (or when the lock file could not be opened).
    static HANDLE GetInstanceMutex();
    // Lets the guard go and forgets it was taken, as at the process's start: for tests that
    // start the game in a process where an earlier test started it already.
    static void ReleaseInstanceMutex();
};
} // namespace TorvaneBase
