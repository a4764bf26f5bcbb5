#include "os/WinApi.h"

#include "os/LockScope.h"

#include "vision/VisError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace
{
thread_local DWORD t_iLastError = ERROR_SUCCESS;

struct MutexHandle
{
    int m_iFd;
};

std::string LockScope();

std::string LockFileName(const char* szName)
{
    // The name may carry a namespace prefix and braces ("Global\{...}"): keep it readable but
    // a plain file name.
    std::string file = "torvane-";
    for (const char* p = szName; p && *p; ++p)
    {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        file += plain ? c : '_';
    }
    return file + LockScope() + ".lock";
}
} // namespace

namespace
{
std::string g_sLockScope;

// "-" and the scope's 64-bit FNV-1a hash in hex: the same in every process and build.
std::string LockScope()
{
    if (g_sLockScope.empty())
        return "";
    uint64_t iHash = 14695981039346656037ull;
    for (const char c : g_sLockScope)
    {
        iHash ^= static_cast<unsigned char>(c);
        iHash *= 1099511628211ull;
    }
    char szHex[18];
    std::snprintf(szHex, sizeof(szHex), "-%016llx", static_cast<unsigned long long>(iHash));
    return szHex;
}
} // namespace

namespace OS
{

void SetLockScope(const char* szScope)
{
    g_sLockScope = szScope ? szScope : "";
}

const char* GetRuntimeFolder()
{
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"})
    {
        const char* value = std::getenv(var);
        if (value && *value)
            return value;
    }
    return "/tmp";
}
} // namespace OS

HANDLE CreateMutexA(void* pSecurityAttributes, BOOL bInitialOwner, const char* szName)
{
    (void)pSecurityAttributes;
    (void)bInitialOwner;
    const std::string path = std::string(OS::GetRuntimeFolder()) + "/" + LockFileName(szName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        t_iLastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        t_iLastError = ERROR_SUCCESS;
        ::flock(fd, LOCK_SH); // the first holder; now share it with later holders
    }
    else
    {
        t_iLastError = ERROR_ALREADY_EXISTS;
        // Join the holders; this fails only while another creator is checking, which then
        // sees us through its own failed check.
        ::flock(fd, LOCK_SH | LOCK_NB);
    }
    return new MutexHandle{fd};
}

DWORD GetLastError()
{
    return t_iLastError;
}

BOOL CloseHandle(HANDLE hObject)
{
    if (!hObject)
        return 0;
    MutexHandle* handle = static_cast<MutexHandle*>(hObject);
    ::close(handle->m_iFd);
    delete handle;
    return 1;
}

namespace
{
HCURSOR g_hCurrentCursor = nullptr;
}

BOOL IsIconic(HWND hWnd)
{
    (void)hWnd;
    return 0;
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    HCURSOR previous = g_hCurrentCursor;
    g_hCurrentCursor = hCursor;
    return previous;
}

HCURSOR GetCurrentCursor()
{
    return g_hCurrentCursor;
}

int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, unsigned int iType)
{
    (void)hWnd;
    (void)iType;
    Vision::Error.SystemMessage("MessageBox [%s]: %s", szCaption ? szCaption : "", szText ? szText : "");
    return 1;
}
