#pragma once
// The hub: the lobby service (LobbyService) served over UDP with ENet, for runner processes on
// one machine to meet in. One thread calls Run; Stop may be called from any thread or signal
// handler (warnings go to the engine log unless the service is given its own warning function;
// a hub on a thread beside other logging code needs one). A client that vanishes mid-message leaves its
// lobbies as disconnected; malformed or oversized frames are dropped and serving goes on.

#include "steam/LobbyService.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

struct _ENetHost;
struct _ENetPeer;

class SteamHub
{
public:
    static constexpr size_t MAX_CLIENTS = 256;

    SteamHub();
    ~SteamHub();

    // Binds to the loopback address (or any address with bAnyAddress) on the port; 0 picks a
    // free one. False, with a warning, when the port cannot be bound.
    bool Start(uint16_t iPort, bool bAnyAddress = false);
    uint16_t GetPort() const { return m_iPort; }
    // Serves until Stop.
    void Run();
    // Serves for at most the time given (one pass of the network).
    void Service(uint32_t iWaitMs);
    void Stop() { m_bStop = true; }
    // Before Run, when the hub runs on a thread beside other logging code.
    LobbyService& GetService() { return m_Service; }

private:
    void Send(uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable);

    LobbyService m_Service;
    _ENetHost* m_pHost = nullptr;
    std::map<uint32_t, _ENetPeer*> m_Peers;
    uint32_t m_iNextConnection = 1;
    uint16_t m_iPort = 0;
    std::atomic<bool> m_bStop{false};
    bool m_bInitialised = false;
};
