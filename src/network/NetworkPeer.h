#pragma once
// The lockstep peer of one network game on this machine. So far the part the command code
// reads: the peer's state (0 idle and 8 closed count as no game running), the local player's
// index, the debug-overlay switch and the turn frame each peer last announced. Connection,
// loading, batches, hashes and time-outs arrive with the peer's own issue.

#include "scenario/MapSettings.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <map>
#include <vector>

namespace TorvaneBase
{
class NetworkPeer : public IVisCallbackHandler_cl
{
public:
    static constexpr int32_t STATE_IDLE = 0;
    static constexpr int32_t STATE_IN_GAME = 6;
    static constexpr int32_t STATE_CLOSED = 8;

    NetworkPeer() = default;
    // The peer the lobby's start message creates: the number of players announced and the map.
    NetworkPeer(int32_t iPlayerCount, const MapSettings_s& map)
        : m_iPlayerCount(iPlayerCount), m_MapSettings(map)
    {
    }

    // One player of the game, in the order the lobby adds them (that order is the player index).
    struct PeerRecord_s
    {
        uint64_t m_iSteamID = 0;
        int32_t m_iConnectionState = 0; // 2 and above: connected
    };
    void AddPlayer(uint64_t iSteamID) { m_Players.push_back(PeerRecord_s{iSteamID, 0}); }
    const std::vector<PeerRecord_s>& GetPlayers() const { return m_Players; }
    int32_t GetPlayerCount() const { return m_iPlayerCount; }
    const MapSettings_s& GetMapSettings() const { return m_MapSettings; }
    // Starts the connection round with every player. The lockstep connection itself comes with
    // the network game; until then the peer records that the round was asked for and says so.
    void InitiateConnections();
    bool HasInitiatedConnections() const { return m_bConnectionsInitiated; }

    int32_t GetState() const { return m_iState; }
    void SetState(int32_t iState) { m_iState = iState; }
    // Whether the peer's state counts as a running network game.
    bool IsGameRunning() const { return m_iState != STATE_IDLE && m_iState != STATE_CLOSED; }

    int32_t GetLocalPlayerIndex() const { return m_iLocalPlayerIndex; }
    void SetLocalPlayerIndex(int32_t iIndex) { m_iLocalPlayerIndex = iIndex; }
    bool GetDebugOverlay() const { return m_bDebugOverlay; }
    void SetDebugOverlay(bool bOn) { m_bDebugOverlay = bOn; }

    // Records the turn frame the peer of that Steam ID announced last (a new peer joins the table).
    void SetPeerFrame(uint64_t iSteamID, int32_t iFrame) { m_PeerFrames[iSteamID] = iFrame; }
    // The largest of the current simulation tick and every peer's announced frame, all compared
    // as unsigned numbers.
    uint32_t GetHighestAnnouncedFrame() const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    int32_t m_iState = STATE_IDLE;
    int32_t m_iPlayerCount = 0;
    MapSettings_s m_MapSettings;
    std::vector<PeerRecord_s> m_Players;
    bool m_bConnectionsInitiated = false;
    int32_t m_iLocalPlayerIndex = 0;
    bool m_bDebugOverlay = false;
    // Ordered by Steam ID as an unsigned number.
    std::map<uint64_t, int32_t> m_PeerFrames;
};
} // namespace TorvaneBase
