#pragma once
// The owner of everything multiplayer: it starts and stops the peer-to-peer service client,
// owns the current lobby, the lobby browser and the lockstep peer of a running network game,
// runs the service's callbacks once per frame, and in fixed steps of 1/30 second of game time
// (whatever the frame rate: a slow frame runs several, a fast one may run none) updates the peer
// and hands every received packet to the peer or, while no game runs, to the lobby.
//
// A network game runs while the peer exists and is neither in its initial state (0) nor its
// closed state (8). A lobby is deleted only here (LeaveLobby, the end of a played game, DeInit);
// lobby handlers and scripts ask for it through the leave request, which takes effect at the
// start of the next frame, after that frame's callbacks, so a lobby never dies inside its own
// handler.
//
// The process has one manager (ms_instance), on the process's service client. Tests of several
// users in one process give each its own manager on a client of the in-process network.

#include "network/NetworkPeer.h"
#include "network/SteamLobby.h"
#include "network/SteamLobbyBrowser.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SteamClient;

namespace TorvaneBase
{
class SteamManager : public IVisCallbackHandler_cl
{
public:
    static SteamManager ms_instance;
    // The fixed network step, in seconds of game time.
    static constexpr float NETWORK_STEP = 1.0f / 30.0f;
    // Packets up to this size are read into one reusable buffer; the service carries none larger.
    static constexpr uint32_t PUMP_BUFFER_BYTES = 524288;

    SteamManager() = default;
    ~SteamManager() override;

    // Starts the service client. False, with the warning "SteamAPI_Init() failed!", when the
    // service cannot be reached (no hub named, or it does not answer); running stays false then.
    bool Init();
    // The same on a given client (several users in one process); bJoinCallbacks joins the
    // engine's per-frame and the framework's game-unloaded callbacks, as Init does.
    bool Init(SteamClient* pClient, bool bJoinCallbacks);
    // Deletes peer, lobby and lobby browser, leaves the callbacks, stops the client.
    void DeInit();
    bool IsRunning() const { return m_bRunning; }
    SteamClient* GetClient() const { return m_pClient; }

    // "+connect_lobby <id>" as the first two arguments after the program name: the lobby of that
    // id (decimal) is joined when the service runs, and kept as the requested lobby. A malformed
    // id is refused with a warning.
    void HandleCommandLineArgs(int iArgc, wchar_t** ppArgv);
    std::optional<uint64_t> GetRequestedLobbyID() const { return m_RequestedLobbyID; }

    // One frame: callbacks, a pending leave, then the network steps the frame time makes due.
    void Frame(float fSeconds);
    void PumpP2PPackets();
    // Network steps run since Init.
    uint64_t GetNetworkStepCount() const { return m_iNetworkSteps; }

    // Hosts a new lobby (leaving a held one first): its name is cut to 32 characters; the
    // password stays with this machine.
    void CreateLobby(const std::string& sName, const std::string& sPassword, const std::string& sMapFileName);
    // Joins a lobby (leaving a held one first), with the password it asks for, if any.
    void JoinLobbyByID(uint64_t iLobbyID, const std::string& sPassword = std::string());
    // Joins the lobby at a 1-based place of the browser's list.
    void JoinLobby(int iIndex, const std::string& sPassword = std::string());
    void LeaveLobby();
    void RequestLeaveLobby() { m_bLeaveRequested = true; }
    bool IsLeaveRequested() const { return m_bLeaveRequested; }
    SteamLobby* GetLobby() const { return m_pLobby.get(); }
    // Why the last lobby left was left (SteamLobby::LeaveReason_e; 0 when none was given).
    int GetLastLeaveReason() const { return m_iLastLeaveReason; }
    SteamLobbyBrowser* GetLobbyBrowser() const { return m_pBrowser.get(); }

    // Creates the peer of a network game (the lobby's start message).
    NetworkPeer* StartGame(int32_t iPlayerCount);
    // How every peer made from now on loads the map (none: the peer's own default). The host
    // program sets it when a new game needs more than the world and an empty game.
    void SetPeerLoadMapFunction(NetworkPeer::LoadMapFunc fn) { m_fnPeerLoadMap = std::move(fn); }
    // True while the lockstep peer exists and its state is neither 0 nor 8.
    bool IsNetworkGameActive() const { return m_pPeer && m_pPeer->IsGameRunning(); }
    NetworkPeer* GetNetworkPeer() const { return m_pPeer.get(); }
    // Installs (or, with none, deletes) the peer directly; for tests of the command code.
    void SetNetworkPeer(std::unique_ptr<NetworkPeer> pPeer) { m_pPeer = std::move(pPeer); }
    uint64_t GetSteamID64() const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Parses an unsigned 64-bit number in decimal: digits only, no sign, no spaces, no overflow.
    static std::optional<uint64_t> ParseLobbyID(const char* szText);

private:
    bool m_bRunning = false;
    std::unique_ptr<SteamLobby> m_pLobby;
    bool m_bLeaveRequested = false;
    int m_iLastLeaveReason = 0;
    std::unique_ptr<SteamLobbyBrowser> m_pBrowser;
    std::unique_ptr<NetworkPeer> m_pPeer;
    SteamClient* m_pClient = nullptr;
    bool m_bOwnsAPI = false;
    bool m_bJoinedCallbacks = false;
    float m_fAccumulator = 0.0f;
    uint64_t m_iNetworkSteps = 0;
    std::vector<uint8_t> m_PumpBuffer;
    std::optional<uint64_t> m_RequestedLobbyID;
    NetworkPeer::LoadMapFunc m_fnPeerLoadMap;
};
} // namespace TorvaneBase
