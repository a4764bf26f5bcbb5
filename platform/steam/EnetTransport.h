#pragma once
// The real back end's client side: one UDP connection (ENet) to the hub. Reliable frames go on
// ENet's reliable ordered channel 0, unreliable ones unsequenced on channel 1. Frames larger
// than the largest legitimate frame are refused by ENet itself before it buffers them.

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

    EnetTransport() = default;
    ~EnetTransport() override;

    // Connects to the hub and introduces the user by name; false, with a warning, when the hub
    // does not answer within the time.
    bool Connect(const std::string& sHost, uint16_t iPort, const std::string& sName, uint32_t iTimeoutMs);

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
};

// ENet's global start-up, counted so that clients and a hub in one process share it.
bool EnetAcquire();
void EnetRelease();
