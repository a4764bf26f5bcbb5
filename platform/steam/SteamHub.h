#pragma once
// The hub: the lobby service (LobbyService) served over UDP with ENet, for runner processes on
// one machine to meet in. One thread calls Run; Stop may be called from any thread or signal
// handler (warnings go to the engine log unless the service is given its own warning function;
// a hub on a thread beside other logging code needs one). A client that vanishes mid-message leaves its
// lobbies as disconnected; malformed or oversized frames are dropped and serving goes on.

#include "steam/LobbyService.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>

struct _ENetHost;
struct _ENetPeer;

class SteamHub
{
public:
    static constexpr size_t MAX_CLIENTS = 256;
    // A client that acknowledges nothing for this long is gone. Well beyond a player's give-up
    // (30 s): a player stopped for longer than that must still get, when it resumes, the word
    // that the others put it out, rather than a link that silently vanished.
    static constexpr uint32_t CLIENT_TIMEOUT_MS = 60000;
    // Connections one address may hold at once, so that one machine cannot take every place.
    // Every client on loopback shares 127.0.0.1, so the default leaves room for a test's players
    // and a hostile client or two; a hub serving other machines sets it lower.
    static constexpr size_t DEFAULT_PER_ADDRESS = 64;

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
    // A slow, lossy link for tests of play under bad conditions: every frame the hub sends is
    // held for iDelayMs plus a uniform draw up to iJitterMs (reliable frames to one client still
    // leave in order), and each unreliable frame is lost with the chance fLossPercent / 100.
    // Reliable frames are never lost here: ENet delivers them. The draws come from a generator
    // seeded with iSeed, so a run's link is repeatable.
    void SetLink(uint32_t iDelayMs, uint32_t iJitterMs, float fLossPercent, uint32_t iSeed);
    uint64_t GetLostFrames() const { return m_iLost; }
    // 1 to MAX_CLIENTS; a connection beyond it is closed at once, with a warning.
    void SetMaxConnectionsPerAddress(size_t iMax) { m_iPerAddress = iMax; }
    uint64_t GetRefusedConnections() const { return m_iRefused; }
    // Before Run, when the hub runs on a thread beside other logging code.
    LobbyService& GetService() { return m_Service; }

private:
    using Clock = std::chrono::steady_clock;
    struct Held_s
    {
        Clock::time_point m_Due;
        uint32_t m_iConnection;
        std::vector<uint8_t> m_Frame;
        bool m_bReliable;
    };

    void Send(uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable);
    void SendNow(uint32_t iConnection, const std::vector<uint8_t>& frame, bool bReliable);
    // Sends the held frames that are due; the time until the next one, in milliseconds.
    uint32_t SendDue();

    LobbyService m_Service;
    _ENetHost* m_pHost = nullptr;
    std::map<uint32_t, _ENetPeer*> m_Peers;
    uint32_t m_iNextConnection = 1;
    uint16_t m_iPort = 0;
    std::atomic<bool> m_bStop{false};
    bool m_bInitialised = false;
    uint32_t m_iDelayMs = 0;
    uint32_t m_iJitterMs = 0;
    float m_fLoss = 0.0f;
    std::mt19937 m_Random;
    std::deque<Held_s> m_Held;                            // in the order sent
    std::map<uint32_t, Clock::time_point> m_LastReliable; // per client: reliable frames keep order
    uint64_t m_iLost = 0;
    size_t m_iPerAddress = DEFAULT_PER_ADDRESS;
    uint64_t m_iRefused = 0;
};
