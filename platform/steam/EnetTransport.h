#pragma once
// The real back end's client side: one UDP connection (ENet) to the hub. Reliable frames go on
// ENet's reliable ordered channel 0, unreliable ones unsequenced on channel 1. Frames larger
// than the largest legitimate frame are refused by ENet itself before it buffers them.
//
// Losing the hub: ENet's own time-out would also end the connection when this process has been
// stopped for a while (a debugger, a suspended laptop), since it counts from the last
// acknowledgement, before anything that arrived meanwhile is read. So ENet is told to wait very
// long, and the connection is judged here instead: it is lost when the hub has sent nothing for
// HUB_SILENCE_MS while this process ran. A stall of this process gives the hub that time again.
// The limit is below a peer's give-up (30 s): a runner that loses the hub ends on that, not by
// putting the other players out and playing on alone.

#include "steam/PlayerIdentity.h"
#include "steam/SteamTransport.h"

#include <cstdint>
#include <string>

struct _ENetHost;
struct _ENetPeer;

class EnetTransport : public SteamTransport
{
public:
    // Closing waits this long at most for what was sent to be acknowledged.
    static constexpr uint32_t CLOSE_WAIT_MS = 2000;
    // The hub pings and acknowledges every half second or so; this long without a word means it
    // is gone (or the link is down), as long as this process was running all that time.
    static constexpr uint32_t HUB_SILENCE_MS = 20000;
    // A gap between two polls longer than this is a stall of this process, not of the hub.
    static constexpr uint32_t STALL_MS = 2000;
    // ENet's own limit, far beyond any pause the game survives: the judgement above decides.
    static constexpr uint32_t ENET_TIMEOUT_MS = 600000;

    EnetTransport() = default;
    ~EnetTransport() override;

    // Connects to the hub and introduces the user by name, proving the identity's key when the
    // hub challenges it (a fresh identity of this connection alone when none is given); false,
    // with a warning, when the hub does not answer within the time. A local address binds the
    // connection's end to it (tests: strangers on other loopback addresses than the players').
    bool Connect(const std::string& sHost, uint16_t iPort, const std::string& sName, uint32_t iTimeoutMs,
                 const PlayerIdentity* pIdentity = nullptr, const std::string& sLocalAddress = std::string());

    CSteamID GetLocalID() const override { return m_ID; }
    bool IsConnected() const override { return m_pPeer != nullptr; }
    void Send(std::vector<uint8_t>&& frame, bool bReliable) override;
    void Poll(std::vector<std::vector<uint8_t>>& frames) override;

private:
    void Close();

    _ENetHost* m_pHost = nullptr;
    _ENetPeer* m_pPeer = nullptr;
    CSteamID m_ID = 0;
    bool m_bInitialised = false;
    // Milliseconds of the steady clock: the last poll, and the last time the hub was heard
    // (or this process resumed from a stall).
    int64_t m_iLastPollMs = 0;
    int64_t m_iHeardMs = 0;
    uint32_t m_iLastReceive = 0;
};

// ENet's global start-up, counted so that clients and a hub in one process share it.
bool EnetAcquire();
void EnetRelease();
