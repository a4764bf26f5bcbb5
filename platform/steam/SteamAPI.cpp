/*
 * Holds the one client of the process and the settings it is started with. The setters only store
 * values; SteamAPI_Init reads them to pick a handed-in client or to load an identity, connect and
 * build a client of its own. Callbacks and lookups then go through the chosen pointer until
 * SteamAPI_Shutdown clears it.
 */
#include "steam/SteamAPI.h"

#include "steam/EnetTransport.h"
#include "vision/VisError.h"

#include <cstdlib>
#include <memory>

namespace
{
struct ApiState_s
{
    // Settings outlive SteamAPI_Shutdown, so a later SteamAPI_Init starts again from the same
    // values. m_pClient points at either m_pInjected or the object in m_pOwned, and is null while
    // the service is not running.
    std::string m_sHost;
    uint16_t m_iPort = 0;
    std::string m_sName;
    std::string m_sIdentityFile;
    SteamClient* m_pInjected = nullptr;
    std::unique_ptr<SteamClient> m_pOwned;
    SteamClient* m_pClient = nullptr;
};

ApiState_s& State()
{
    static ApiState_s s;
    return s;
}

// How long start-up waits for the hub to answer.
constexpr uint32_t CONNECT_TIMEOUT_MS = 5000;
} // namespace

void SteamAPI_SetServiceAddress(const std::string& sHost, uint16_t iPort, const std::string& sName)
{
    State().m_sHost = sHost;
    State().m_iPort = iPort;
    State().m_sName = sName;
}

bool SteamAPI_ParseAddress(const std::string& sText, std::string& sHost, uint16_t& iPort)
{
    // The last colon splits the text, so a host may hold colons itself. At most five digits are
    // let through, which keeps the value at 99999 or less: "hub:70000" passes this test and fails
    // the range test below.
    const size_t colon = sText.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= sText.size() || sText.size() - colon - 1 > 5)
        return false;
    uint32_t value = 0;
    for (size_t i = colon + 1; i < sText.size(); ++i)
    {
        if (sText[i] < '0' || sText[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(sText[i] - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    // The outputs are written only once everything has passed, so a failed parse leaves them
    // untouched.
    sHost = sText.substr(0, colon);
    iPort = static_cast<uint16_t>(value);
    return true;
}

void SteamAPI_SetIdentityFile(const std::string& sPath)
{
    State().m_sIdentityFile = sPath;
}

bool SteamAPI_LoadIdentity(PlayerIdentity& identity, std::string& sError)
{
    if (State().m_sIdentityFile.empty())
        return identity.MakeFresh();
    return identity.LoadOrCreate(State().m_sIdentityFile, sError);
}

void SteamAPI_UseClient(SteamClient* pClient)
{
    State().m_pInjected = pClient;
}

bool SteamAPI_Init()
{
    ApiState_s& s = State();
    if (s.m_pClient)
        return true;
    if (s.m_pInjected)
    {
        s.m_pClient = s.m_pInjected;
        return true;
    }
    if (s.m_sHost.empty())
        return false;
    PlayerIdentity identity;
    std::string sError;
    if (!SteamAPI_LoadIdentity(identity, sError))
    {
        Vision::Error.Warning("SteamAPI: %s", sError.c_str());
        return false;
    }
    auto pTransport = std::make_unique<EnetTransport>();
    if (!pTransport->Connect(s.m_sHost, s.m_iPort, s.m_sName, CONNECT_TIMEOUT_MS, &identity))
        return false;
    s.m_pOwned = std::make_unique<SteamClient>(std::move(pTransport), s.m_sName);
    s.m_pClient = s.m_pOwned.get();
    return true;
}

void SteamAPI_RunCallbacks()
{
    if (State().m_pClient)
        State().m_pClient->RunCallbacks();
}

void SteamAPI_Shutdown()
{
    ApiState_s& s = State();
    // The pointer is cleared before the owned client is destroyed, so SteamAPI_GetClient gives
    // null while its destructor runs.
    s.m_pClient = nullptr;
    s.m_pOwned.reset();
}

SteamClient* SteamAPI_GetClient()
{
    return State().m_pClient;
}
