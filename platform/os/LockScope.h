#pragma once
// The scope of the named mutexes (os/WinApi.h): by default a name stands for one mutex in the
// whole runtime folder; a program that allows one copy per data folder, not per session, names
// that folder as the scope, and the mutexes' lock files then carry a hash of it.

namespace OS
{
// From now on; empty: the whole runtime folder again, as at start.
void SetLockScope(const char* szScope);
} // namespace OS
