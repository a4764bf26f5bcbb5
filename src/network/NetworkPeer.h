#pragma once
// The lockstep peer of one network game on this machine. So far the part the command code
// reads: the peer's state (0 idle and 8 closed count as no game running), the local player's
// index, the debug-overlay switch and the turn frame each peer last announced. Connection,
// loading, batches, hashes and time-outs arrive with the peer's own issue.

#include "vision/VisCallback.h"

#include <cstdint>
#include <map>

namespace TorvaneBase
{
class NetworkPeer : public IVisCallbackHandler_cl
{
public:
    static constexpr int32_t STATE_IDLE = 0;
    static constexpr int32_t STATE_IN_GAME = 6;
    static constexpr int32_t STATE_CLOSED = 8;

    NetworkPeer() = default;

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
    int32_t m_iLocalPlayerIndex = 0;
    bool m_bDebugOverlay = false;
    // Ordered by Steam ID as an unsigned number.
    std::map<uint64_t, int32_t> m_PeerFrames;
};
} // namespace TorvaneBase
