#pragma once
// The client of the profile web service: sign-up, login, scores and uploads over HTTP. So far
// the HTTP library's start-up and the session state; the requests arrive with the online issue.

#include <string>

namespace TorvaneBase
{
class OnlineProfile
{
public:
    static OnlineProfile m_sInstance;
    static OnlineProfile& Instance() { return m_sInstance; }

    // Initialises the HTTP library; false when that fails.
    bool Init();
    // Logout, then CleanUpHttp.
    void DeInit();
    // The HTTP library's global clean-up, only when Init initialised it (so it pairs with Init).
    static void CleanUpHttp();

    // Ends the session. Without a session there is nothing to tell the service.
    void Logout();
    bool IsLoggedIn() const { return !m_sSessionID.empty(); }
    const std::string& GetSessionID() const { return m_sSessionID; }
    const std::string& GetUserID() const { return m_sUserID; }

private:
    std::string m_sSessionID;
    std::string m_sUserID;
    bool m_bHttpInitialized = false;
};
} // namespace TorvaneBase
