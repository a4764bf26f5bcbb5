#pragma once
// The few operating-system calls the game makes by their Windows names, over POSIX.
// Named mutexes: a mutex "exists" while any process holds a handle to it. Each name maps to a
// lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp); every
// holder keeps a shared lock on it, and a creator that cannot take the exclusive lock first
// knows another holder exists and reports ERROR_ALREADY_EXISTS.

#include <cstdint>

using HANDLE = void*;
using DWORD = uint32_t;
using BOOL = int;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ACCESS_DENIED = 5;

// Returns a handle (null when the lock file cannot be opened); GetLastError then tells
// ERROR_ALREADY_EXISTS when another holder had it. Security attributes are ignored.
HANDLE CreateMutexA(void* pSecurityAttributes, BOOL bInitialOwner, const char* szName);
// The error of this thread's last call above.
DWORD GetLastError();
BOOL CloseHandle(HANDLE hObject);

namespace OS
{
// The folder for per-session runtime files (locks): $XDG_RUNTIME_DIR, $TMPDIR or /tmp.
const char* GetRuntimeFolder();
} // namespace OS

// Window messages the game's window procedure handles, and the calls it makes.
constexpr unsigned int WM_ACTIVATE = 0x0006;
constexpr unsigned int WM_SETFOCUS = 0x0007;
constexpr unsigned int WM_KILLFOCUS = 0x0008;
constexpr unsigned int WM_SETCURSOR = 0x0020;
constexpr unsigned int WM_MOUSEACTIVATE = 0x0021;
using HWND = void*;
using HCURSOR = void*;

// No windows here: a window is never minimised.
BOOL IsIconic(HWND hWnd);
// Records the current cursor; returns the previous one.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCurrentCursor();
// A message box is a log line (system message): "MessageBox [caption]: text". Returns 1 (OK).
int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, unsigned int iType);
