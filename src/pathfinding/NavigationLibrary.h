#pragma once
// Loading the navigation library: find the library, find its entry point, call it with the
// error handler to get the root. The library is linked in, so the default loader always finds
// both; the loader is still a replaceable step, so the start-up's three failure reports stay
// reachable (a test installs a loader that finds nothing).

#include <memory>

namespace Navigation
{
class Root;
class iErrorHandler;
} // namespace Navigation

namespace TorvaneBase
{
namespace NavigationLibrary
{
// The file the game asks for; named in the report when it cannot be loaded.
constexpr const char* FILE_NAME = "libnavigation.so";

using EntryPoint = std::unique_ptr<Navigation::Root> (*)(Navigation::iErrorHandler* pHandler);
struct Loaded_s
{
    bool m_bLibraryFound = false;
    EntryPoint m_pfnEntry = nullptr; // null: the library has no entry point
};
using Loader = Loaded_s (*)(const char* szFileName);

Loaded_s DefaultLoader(const char* szFileName);
// Null restores the default loader.
void SetLoader(Loader pfnLoader);

// The root, or null after the failure's report entries and the report dialog.
std::unique_ptr<Navigation::Root> Load(Navigation::iErrorHandler* pHandler);
} // namespace NavigationLibrary
} // namespace TorvaneBase
