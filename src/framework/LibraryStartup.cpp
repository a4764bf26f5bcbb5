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

// Created when the library loads, closed when it unloads.
struct InstanceGuard
{
    InstanceGuard()
    {
        m_hMutex = CreateMutexA(nullptr, 0, LibraryStartup::INSTANCE_MUTEX_NAME);
        m_iError = GetLastError();
    }
    ~InstanceGuard()
    {
        if (m_hMutex)
            CloseHandle(m_hMutex);
    }
    HANDLE m_hMutex = nullptr;
    DWORD m_iError = ERROR_SUCCESS;
};
InstanceGuard g_InstanceGuard;
} // namespace

DWORD LibraryStartup::GetInstanceMutexError()
{
    return g_InstanceGuard.m_iError;
}

HANDLE LibraryStartup::GetInstanceMutex()
{
    return g_InstanceGuard.m_hMutex;
}
} // namespace TorvaneBase
