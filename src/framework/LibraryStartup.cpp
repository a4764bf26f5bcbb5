#include "framework/LibraryStartup.h"

#include "framework/Constants.h"

namespace TorvaneBase
{
constinit VModule g_TorvaneModule("Torvane 3", "Brenwick Studios", "Torvane 3", 0x0100);

const VColorRef g_PlayerColours[PLAYER_COLOUR_COUNT] = {
    VColorRef(0, 0, 255, 255),   VColorRef(0, 255, 255, 255), VColorRef(0, 255, 0, 255),
    VColorRef(255, 255, 0, 255), VColorRef(255, 0, 0, 255),   VColorRef(255, 0, 255, 255),
};

namespace
{
// Unregisters the module from the engine at unload, should DeInit not have run.
VModuleCleanup g_ModuleCleanup(&g_TorvaneModule);

// Taken at the framework's start-up, not when the library loads: a process that loads the
// library without starting the game (a benchmark, a tool, a test) holds no lock, and one that
// starts it after choosing its runtime folder takes the lock there. Closed at unload.
struct InstanceGuard
{
    ~InstanceGuard()
    {
        if (m_hMutex)
            CloseHandle(m_hMutex);
    }
    bool m_bTaken = false;
    HANDLE m_hMutex = nullptr;
    DWORD m_iError = ERROR_SUCCESS;
};
InstanceGuard g_InstanceGuard;
} // namespace

void LibraryStartup::TakeInstanceMutex()
{
    // Once per process: a second lock file opened by the holder itself would see its own lock
    // and take the game for a second copy (a framework started again after DeInit, say).
    if (g_InstanceGuard.m_bTaken)
        return;
    g_InstanceGuard.m_bTaken = true;
    g_InstanceGuard.m_hMutex = CreateMutexA(nullptr, 0, INSTANCE_MUTEX_NAME);
    g_InstanceGuard.m_iError = GetLastError();
}

DWORD LibraryStartup::GetInstanceMutexError()
{
    return g_InstanceGuard.m_iError;
}

HANDLE LibraryStartup::GetInstanceMutex()
{
    return g_InstanceGuard.m_hMutex;
}

void LibraryStartup::ReleaseInstanceMutex()
{
    if (g_InstanceGuard.m_hMutex)
        CloseHandle(g_InstanceGuard.m_hMutex);
    g_InstanceGuard.m_hMutex = nullptr;
    g_InstanceGuard.m_bTaken = false;
    g_InstanceGuard.m_iError = ERROR_SUCCESS;
}
} // namespace TorvaneBase
