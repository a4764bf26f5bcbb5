#pragma once
// Huge pages for the heap. A game's units are visited every tick, each through a few dozen
// blocks (the entity, its components, chores, path and script objects) scattered over a heap
// of tens to hundreds of megabytes: with 4 KiB pages nearly every one of those visits also
// misses the processor's address-translation caches, and the walk of the page tables costs as
// much again as the miss itself. Transparent huge pages map the heap in 2 MiB pages instead.
// Where the system gives them only to memory that asks for them (its mode "madvise"), the C
// library's allocator asks only with its setting "glibc.malloc.hugetlb" on, and it reads its
// settings once, when the process starts: a program that wants them runs itself again with the
// setting before it does anything else.

#include <string>

namespace OS
{
// Called first in main. When the heap would get huge pages only by asking and the C library's
// settings do not name "glibc.malloc.hugetlb" yet, runs this program again in this process
// (same process id, arguments, descriptors) with the setting on, and does not return. Returns
// otherwise: the setting already named, either way (so "glibc.malloc.hugetlb=0" keeps the
// small pages); huge pages given to every mapping or to none; an allocator that is not the
// C library's (a sanitizer's, a memory checker's, which would also lose the program when it
// runs again); or the program could not be run again, which leaves it as it was.
void RunWithHugePages(char** argv);
// The same with the system's modes given (as the decision below reads them), in every build.
void RunWithHugePages(char** argv, const char* szMode);

// The decision, for tests: the value of GLIBC_TUNABLES to run again with, or an empty string
// to go on as is. szTunables: the current value (null when unset); szMode: the system's
// transparent huge page modes with the chosen one in brackets ("always [madvise] never");
// szPreload: LD_PRELOAD (null when unset).
std::string HugePageTunables(const char* szTunables, const char* szMode, const char* szPreload);
} // namespace OS
