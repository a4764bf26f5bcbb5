#include "online/OnlineProfile.h"

#include <curl/curl.h>

namespace TorvaneBase
{
OnlineProfile OnlineProfile::m_sInstance;

bool OnlineProfile::Init()
{
    if (!m_bHttpInitialized)
        m_bHttpInitialized = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return m_bHttpInitialized;
}

void OnlineProfile::DeInit()
{
    Logout();
    CleanUpHttp();
}

void OnlineProfile::CleanUpHttp()
{
    if (m_sInstance.m_bHttpInitialized)
    {
        curl_global_cleanup();
        m_sInstance.m_bHttpInitialized = false;
    }
}

void OnlineProfile::Logout()
{
    if (!IsLoggedIn())
        return;
    // Posting the logout to the service arrives with the requests; the session ends here.
    m_sSessionID.clear();
    m_sUserID.clear();
}
} // namespace TorvaneBase
