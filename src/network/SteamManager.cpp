/*
 * Runs one service client together with the lobby, lobby browser and network peer that depend on
 * it. Init must succeed first, since Frame and the create and join calls do nothing until the
 * manager runs. Each frame runs the service's callbacks, then carries out a pending leave, then
 * spends the accumulated time in fixed steps that update lobby and peer and drain the packets. A
 * packet goes to the peer once one exists, otherwise to the lobby. DeInit takes everything down in
 * dependency order and leaves the manager ready for another Init.
 */
#include "network/SteamManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "steam/SteamAPI.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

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
    // A null argument gives an empty string, which matches no marker and is no valid id.
    std::string s;
    if (szWide)
        for (const wchar_t* p = szWide; *p; ++p)
            s.push_back(static_cast<uint32_t>(*p) < 0x80u ? static_cast<char>(*p) : '?');
    return s;
}
} // namespace

SteamManager::~SteamManager()
{
    // The process's manager dies after the framework; tests' managers may die still running.
    if (this != &ms_instance && m_bRunning)
        DeInit();
}

bool SteamManager::Init()
{
    if (m_bRunning)
        return true; // one client, one browser, however often the service is asked for
    if (!SteamAPI_Init())
    {
        Vision::Error.Warning("SteamAPI_Init() failed!");
        m_bRunning = false;
        return false;
    }
    // Noted only on this path, so that DeInit shuts the service down when this manager started it,
    // and leaves a client handed in from outside alone.
    m_bOwnsAPI = true;
    return Init(SteamAPI_GetClient(), true);
}

bool SteamManager::Init(SteamClient* pClient, bool bJoinCallbacks)
{
    if (m_bRunning)
        return true;
    if (!pClient)
    {
        Vision::Error.Warning("SteamAPI_Init() failed!");
        return false;
    }
    // The floating-point precision the game's network code expects is single precision; on
    // this platform every float operation already rounds to it (SSE), so nothing is to be set.
    m_pClient = pClient;
    // Sized once here, so that the pump needs no allocation for packets that fit.
    m_PumpBuffer.assign(PUMP_BUFFER_BYTES, 0);
    m_fAccumulator = 0.0f;
    m_iNetworkSteps = 0;
    // Set before the requested lobby is joined below, because JoinLobbyByID returns at once while
    // the manager is not running.
    m_bRunning = true;
    m_pBrowser = std::make_unique<SteamLobbyBrowser>(this);
    if (bJoinCallbacks)
    {
        Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
        m_bJoinedCallbacks = true;
    }
    // An id from the command line may arrive before the service runs; HandleCommandLineArgs then
    // only stores it and the join happens here.
    if (m_RequestedLobbyID)
        JoinLobbyByID(*m_RequestedLobbyID);
    return true;
}

void SteamManager::DeInit()
{
    // Peer, lobby and browser go while the client still exists: the peer was built with the client
    // pointer, and the other two reach the client through this manager.
    m_pPeer.reset();
    m_pLobby.reset();
    m_pBrowser.reset();
    if (m_bJoinedCallbacks)
    {
        Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
        m_bJoinedCallbacks = false;
    }
    if (m_bOwnsAPI)
        SteamAPI_Shutdown();
    m_bOwnsAPI = false;
    m_pClient = nullptr;
    m_bRunning = false;
    m_bLeaveRequested = false;
    // Forgotten here, so that a later Init does not join the old lobby again.
    m_RequestedLobbyID.reset();
    m_PumpBuffer.clear();
    m_PumpBuffer.shrink_to_fit();
}

void SteamManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!m_bRunning || !pData)
        return;
    // One handler serves both callbacks; the address of the sender tells them apart.
    if (pData->m_pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        Frame(Vision::Timer.GetTimeDifference());
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        // The played game is over: so are its peer and the lobby it came from.
        m_pLobby.reset();
        m_pPeer.reset();
    }
}

void SteamManager::Frame(float fSeconds)
{
    if (!m_bRunning)
        return;
    m_pClient->RunCallbacks();
    // A leave asked for during the steps below waits for the next frame, so the lobby is not
    // deleted while its own Update or message handler is on the stack.
    if (m_bLeaveRequested && m_pLobby)
    {
        Vision::Error.SystemMessage("SteamManager::LeaveLobby called");
        LeaveLobby();
    }
    // Time short of a whole step is carried over. A frame of 0.05 s runs one step and keeps about
    // 0.017 s; a following frame of 0.02 s brings that to about 0.037 s, which runs one more step
    // and keeps about 0.003 s.
    m_fAccumulator += fSeconds;
    while (m_fAccumulator >= NETWORK_STEP)
    {
        if (m_pLobby)
            m_pLobby->Update();
        // Tested anew in each step, as the lobby's update or a packet of an earlier step may have
        // changed which of the two exists.
        if (m_pPeer)
            m_pPeer->Update();
        PumpP2PPackets();
        ++m_iNetworkSteps;
        m_fAccumulator -= NETWORK_STEP;
    }
}

void SteamManager::PumpP2PPackets()
{
    if (!m_pClient)
        return;
    uint32_t iSize = 0;
    while (m_pClient->IsP2PPacketAvailable(&iSize))
    {
        // Stays empty unless the packet exceeds the shared buffer; it lives for one packet, so the
        // shared buffer never grows.
        std::vector<uint8_t> own;
        uint8_t* pBuffer = m_PumpBuffer.data();
        if (iSize > m_PumpBuffer.size())
        {
            own.resize(iSize);
            pBuffer = own.data();
        }
        uint32_t iRead = 0;
        CSteamID sender = 0;
        // A failed read ends this pump instead of asking again, which could loop on the same
        // packet; the next step tries anew.
        if (!m_pClient->ReadP2PPacket(pBuffer, iSize, &iRead, &sender))
            return;
        // Chosen for each packet, so when a lobby message starts the game, the packets queued
        // behind it already go to the new peer.
        if (m_pPeer)
            m_pPeer->HandleMessage(pBuffer, iRead, sender);
        else if (m_pLobby)
            m_pLobby->OnP2PMessage(pBuffer, iRead, sender);
    }
}

void SteamManager::CreateLobby(const std::string& sName, const std::string& sPassword,
                               const std::string& sMapFileName)
{
    if (!m_bRunning)
        return;
    if (m_pLobby)
        LeaveLobby();
    m_pLobby = std::make_unique<SteamLobby>(this, true, 0);
    m_pLobby->SetLobbyName(sName);
    m_pLobby->SetPassword(sPassword);
    m_pLobby->SelectMap(sMapFileName);
    // LeaveLobby clears the flag only when a lobby was held; a request made without one would
    // otherwise end the new lobby on the next frame.
    m_bLeaveRequested = false;
}

void SteamManager::JoinLobbyByID(uint64_t iLobbyID, const std::string& sPassword)
{
    if (!m_bRunning)
        return;
    if (m_pLobby)
        LeaveLobby();
    m_pLobby = std::make_unique<SteamLobby>(this, false, iLobbyID, sPassword);
    m_bLeaveRequested = false;
}

void SteamManager::JoinLobby(int iIndex, const std::string& sPassword)
{
    // Without a browser the count is 0, so every index is refused before the browser is used.
    const int iCount = m_pBrowser ? static_cast<int>(m_pBrowser->GetEntryCount()) : 0;
    if (iIndex > iCount || iIndex <= 0 || iCount == 0)
    {
        Vision::Error.Warning("Invalid index for lobby list.");
        return;
    }
    // The list place is 1-based and the entries are 0-based: with three entries, place 3 reads
    // entry 2 and place 4 has been refused above.
    JoinLobbyByID(m_pBrowser->GetEntry(static_cast<size_t>(iIndex - 1)).m_iLobbyID, sPassword);
}

void SteamManager::LeaveLobby()
{
    Vision::Error.SystemMessage("We left the lobby");
    // Read before the lobby is deleted. With no lobby held, the reason of the previous one stays.
    if (m_pLobby)
        m_iLastLeaveReason = m_pLobby->GetLeaveReason();
    m_pLobby.reset();
    m_bLeaveRequested = false;
}

// Replaces any peer already held. The manager keeps ownership of the returned pointer, which is
// valid until the peer is replaced or reset.
NetworkPeer* SteamManager::StartGame(int32_t iPlayerCount)
{
    Vision::Error.Warning("Starting game with %d players", iPlayerCount);
    static const MapSettings_s NO_MAP;
    m_pPeer = std::make_unique<NetworkPeer>(iPlayerCount, m_pLobby ? m_pLobby->GetMapSettings() : NO_MAP,
                                            m_pClient);
    if (m_fnPeerLoadMap)
        m_pPeer->SetLoadMapFunction(m_fnPeerLoadMap);
    return m_pPeer.get();
}

uint64_t SteamManager::GetSteamID64() const
{
    return m_pClient ? m_pClient->GetSteamID() : 0;
}

void SteamManager::HandleCommandLineArgs(int iArgc, wchar_t** ppArgv)
{
    // Both the marker and the id must be present, so at least three arguments including the
    // program name.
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
    if (m_bRunning)
        JoinLobbyByID(*id);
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
        // Tests before multiplying, as unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, but for a digit 6 the
        // limit drops to 1844674407370955160 and the text is refused.
        if (iValue > (UINT64_MAX - iDigit) / 10)
            return std::nullopt;
        iValue = iValue * 10 + iDigit;
    }
    return iValue;
}
} // namespace TorvaneBase
