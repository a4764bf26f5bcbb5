#pragma once
// The in-process back end: several clients and the lobby service in one process, for tests.
// Nothing moves until the test advances the clock (or a client that waits for the service's
// answer, as for an authentication ticket, advances it step by step until the answer is in); every
// frame then arrives at a step fixed by the latency, in the order it was sent, so a run is the
// same every time.
//
// Knobs: the latency of each hop in steps (client -> service and service -> client, so a
// packet between two clients takes two hops); the share of unreliable packets lost (drawn from
// a fixed-seed generator); and cutting one client off, which the service sees as that client
// vanishing. Reliable frames are never lost and never overtake each other, even when the
// latency is lowered while frames are under way.

#include "steam/LobbyService.h"
#include "steam/SteamClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SimNetwork
{
public:
    SimNetwork();
    ~SimNetwork();

    // A new user with its own ID, known to the service at once. Owned by the network. The address
    // is where the service takes it to come from (none: not paced at a password lobby's gate).
    SteamClient* AddClient(const std::string& sName, const std::string& sAddress = std::string());

    void SetLatency(uint32_t iSteps) { m_iLatency = iSteps; }
    // Percent (0..100) of unreliable frames lost on each hop.
    void SetUnreliableLoss(uint32_t iPercent) { m_iLossPercent = iPercent > 100 ? 100 : iPercent; }
    // The client's link goes dead both ways; the service treats it as gone.
    void CutOff(const SteamClient* pClient);

    // Moves the clock on and delivers every frame due by then.
    void Advance(uint32_t iSteps = 1);
    // Advances until nothing is under way (at most iMaxSteps steps); then runs every client's
    // callbacks. Returns the steps taken.
    uint32_t Settle(uint32_t iMaxSteps = 1000);
    uint64_t GetNow() const { return m_iNow; }
    size_t GetInFlight() const { return m_Queue.size(); }
    LobbyService& GetService() { return m_Service; }
    // Shown every frame sent either way, as it goes on the link (for tests of what crosses it).
    void SetTap(std::function<void(const std::vector<uint8_t>&)> fnTap) { m_fnTap = std::move(fnTap); }

private:
    class Transport;
    struct Frame_s
    {
        uint32_t m_iFrom; // connection, or SERVICE
        uint32_t m_iTo;
        std::vector<uint8_t> m_Data;
    };
    static constexpr uint32_t SERVICE = 0;

    void Enqueue(uint32_t iFrom, uint32_t iTo, std::vector<uint8_t>&& data, bool bReliable);
    // Runs the callbacks of every client that has something to do, in the order they were added.
    // Returns false when one of them left a frame under way (the queue was not empty after it).
    bool RunReadyCallbacks();
    bool Lose();

    LobbyService m_Service;
    std::vector<std::unique_ptr<SteamClient>> m_Clients;
    // By client: a frame has reached it since its callbacks last ran (or they left work behind).
    // A settled step runs only these: a crowd of idle clients costs a byte each, not a visit.
    std::vector<uint8_t> m_Ready;
    std::map<uint32_t, Transport*> m_Transports;                 // by connection
    std::map<std::pair<uint64_t, uint64_t>, Frame_s> m_Queue;    // (due step, sequence)
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> m_LastDue; // per link
    uint64_t m_iNow = 0;
    uint64_t m_iSequence = 0;
    uint32_t m_iLatency = 0;
    uint32_t m_iLossPercent = 0;
    uint32_t m_iRandom = 12345;
    uint32_t m_iNextConnection = 1;
    std::function<void(const std::vector<uint8_t>&)> m_fnTap;
};
