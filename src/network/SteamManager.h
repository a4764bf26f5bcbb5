#pragma once
// The peer-to-peer service: lobbies, the lockstep peer of a network game, and the command line
// that joins a lobby at start-up. A network game runs while the peer exists and is neither in
// its initial state (0) nor its closed state (8). So far the start-up, the command line, the
// peer it owns and the network-game test; the service client, lobbies and the peer's creation
// by the lobby arrive with their issues.

#include "network/NetworkPeer.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace TorvaneBase
{
class SteamManager : public IVisCallbackHandler_cl
{
public:
    static SteamManager ms_instance;

    // Starts the service client. False, with the warning "SteamAPI_Init() failed!", when it
    // cannot be started (there is no client yet); running stays false then.
    bool Init();
    // Deletes peer, lobby and lobby browser, leaves the callbacks; running = false.
    void DeInit();
    bool IsRunning() const { return m_bRunning; }

    // "+connect_lobby <id>" as the first two arguments after the program name: the lobby id,
    // in decimal, is kept for the lobby code to join. A malformed id is refused with a warning.
    void HandleCommandLineArgs(int iArgc, wchar_t** ppArgv);
    // The lobby asked for on the command line and not yet joined.
    std::optional<uint64_t> GetRequestedLobbyID() const { return m_RequestedLobbyID; }

    // True while the lockstep peer exists and its state is neither 0 nor 8.
    bool IsNetworkGameActive() const { return m_pPeer && m_pPeer->IsGameRunning(); }
    // The peer of the running network game, or none.
    NetworkPeer* GetNetworkPeer() const { return m_pPeer.get(); }
    // Installs (or, with none, deletes) the peer. The lobby's game start will create it here;
    // until then tests install one directly.
    void SetNetworkPeer(std::unique_ptr<NetworkPeer> pPeer) { m_pPeer = std::move(pPeer); }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

    // Parses an unsigned 64-bit number in decimal: digits only, no sign, no spaces, no overflow.
    static std::optional<uint64_t> ParseLobbyID(const char* szText);

private:
    std::optional<uint64_t> m_RequestedLobbyID;
    bool m_bRunning = false;
    std::unique_ptr<NetworkPeer> m_pPeer;
};
} // namespace TorvaneBase
