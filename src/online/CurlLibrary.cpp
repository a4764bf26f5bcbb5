/*
 * Loads libcurl at run time and hands out a table of its functions. AcquireCurl opens the library,
 * fills the table and runs the global set-up, each only if not yet done; ReleaseCurl undoes just
 * the set-up. One mutex guards the shared state.
 */
#include "online/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace TorvaneBase
{
namespace
{
// The soname of the libcurl whose headers the game is built against (ABI 4 since 2006).
constexpr const char* CURL_SONAME = "libcurl.so.4";

std::mutex s_Lock;
CurlApi_s s_Api{};
bool s_bOpened = false;     // s_Api filled
bool s_bSetUp = false;      // curl_global_init done and not yet undone
void* s_pLibrary = nullptr; // never closed

// F is deduced from the table member, so the symbol is cast to that member's type. The caller
// holds s_Lock and has set s_pLibrary.
template <class F> bool Bind(F& pfn, const char* szName)
{
    pfn = reinterpret_cast<F>(dlsym(s_pLibrary, szName));
    return pfn != nullptr;
}

bool Open()
{
    if (s_bOpened)
        return true;
    if (!s_pLibrary)
        s_pLibrary = dlopen(CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!s_pLibrary)
        return false;
    CurlApi_s& a = s_Api;
    // Stops at the first missing function. The handle is kept, so a later call binds again without
    // another dlopen.
    s_bOpened = Bind(a.global_init, "curl_global_init") && Bind(a.global_cleanup, "curl_global_cleanup") &&
                Bind(a.easy_init, "curl_easy_init") && Bind(a.easy_cleanup, "curl_easy_cleanup") &&
                Bind(a.easy_setopt, "curl_easy_setopt") && Bind(a.easy_perform, "curl_easy_perform") &&
                Bind(a.easy_getinfo, "curl_easy_getinfo") && Bind(a.easy_strerror, "curl_easy_strerror") &&
                Bind(a.mime_init, "curl_mime_init") && Bind(a.mime_free, "curl_mime_free") &&
                Bind(a.mime_addpart, "curl_mime_addpart") && Bind(a.mime_name, "curl_mime_name") &&
                Bind(a.mime_filedata, "curl_mime_filedata") && Bind(a.mime_data, "curl_mime_data") &&
                Bind(a.mime_type, "curl_mime_type");
    return s_bOpened;
}
} // namespace

const CurlApi_s* AcquireCurl()
{
    const std::lock_guard<std::mutex> lock(s_Lock);
    if (!Open())
        return nullptr;
    // A failed set-up leaves the flag false, so the next call tries again.
    if (!s_bSetUp)
        s_bSetUp = s_Api.global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return s_bSetUp ? &s_Api : nullptr;
}

bool IsCurlOpened()
{
    const std::lock_guard<std::mutex> lock(s_Lock);
    // True even when a function was missing or the set-up failed.
    return s_pLibrary != nullptr;
}

void ReleaseCurl()
{
    const std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_bSetUp)
        return;
    s_Api.global_cleanup();
    s_bSetUp = false;
}
} // namespace TorvaneBase
