#include "network/SteamManager.h"

#include "vision/VisError.h"

#include <string>

namespace TorvaneBase
{
SteamManager SteamManager::ms_instance;

namespace
{
// The command line arrives as wide text; the marker and the id are plain ASCII. A character
// outside ASCII becomes '?' rather than being cut to its low byte, so that no other character
// can pass for a digit (U+0131 would otherwise read as '1').
std::string Narrow(const wchar_t* szWide)
{
    std::string s;
    if (szWide)
        for (const wchar_t* p = szWide; *p; ++p)
            s.push_back(static_cast<uint32_t>(*p) < 0x80u ? static_cast<char>(*p) : '?');
    return s;
}
} // namespace

bool SteamManager::Init()
{
    Vision::Error.Warning("SteamAPI_Init() failed!");
    m_bRunning = false;
    return false;
}

void SteamManager::DeInit()
{
    m_bRunning = false;
    m_RequestedLobbyID.reset();
    m_pPeer.reset();
}

void SteamManager::HandleCommandLineArgs(int iArgc, wchar_t** ppArgv)
{
    if (iArgc <= 2 || !ppArgv || !ppArgv[1] || Narrow(ppArgv[1]) != "+connect_lobby")
        return;
    const std::string sID = Narrow(ppArgv[2]);
    const std::optional<uint64_t> id = ParseLobbyID(sID.c_str());
    if (!id)
    {
        Vision::Error.Warning("SteamManager::HandleCommandLineArgs : Invalid lobby ID '%s'; not joining",
                              sID.c_str());
        return;
    }
    m_RequestedLobbyID = id;
}

std::optional<uint64_t> SteamManager::ParseLobbyID(const char* szText)
{
    if (!szText || !*szText)
        return std::nullopt;
    uint64_t iValue = 0;
    for (const char* p = szText; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        const uint64_t iDigit = static_cast<uint64_t>(*p - '0');
        if (iValue > (UINT64_MAX - iDigit) / 10)
            return std::nullopt;
        iValue = iValue * 10 + iDigit;
    }
    return iValue;
}
} // namespace TorvaneBase
