#pragma once
// How one client's frames reach the lobby service and back: the in-process network or a UDP
// connection to the hub. Reliable frames arrive complete and in order; unreliable ones may not
// arrive at all.

#include "steam/SteamTypes.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class SteamTransport
{
public:
    virtual ~SteamTransport() = default;
    // The ID the service gave this user; 0 until it has answered.
    virtual CSteamID GetLocalID() const = 0;
    virtual bool IsConnected() const = 0;
    virtual void Send(std::vector<uint8_t>&& frame, bool bReliable) = 0;
    // Appends every frame that has arrived since the last call, in arrival order.
    virtual void Poll(std::vector<std::vector<uint8_t>>& frames) = 0;
    // False only when Poll would surely find nothing (and has no other work to do in it): a
    // client with nothing arrived and nothing waiting then skips its callback round.
    virtual bool MayHaveFrames() const { return true; }
    // Lets time pass for an answer to arrive, for a caller that waits for one: a short sleep on a
    // real link (Poll then takes what came); the in-process network moves one step instead.
    virtual void Wait(uint32_t iMs) { std::this_thread::sleep_for(std::chrono::milliseconds(iMs)); }
};
