#pragma once
// Watches one peer of a network game for silence. A silent peer holds everyone back (nobody runs
// more than 20 ticks beyond the slowest announced frame), so after WAIT_SECONDS the player is
// told that the game waits, and after GIVE_UP_SECONDS the peer is given up: every machine
// proposes an elimination tick (the silent peer's last frame + 300) to every record, itself
// included, and once every active peer that is not itself timing out has proposed, all agree on
// the largest proposal, so every machine eliminates the player on the same tick.
//
// States: 0 inactive (heard from), 1 waiting for the player (dialog open), 2 coordinating the
// frame (given up, collecting proposals), 3 agreed, 4 finished (eliminated).

#include "vision/VisCallback.h"

#include <cstdint>
#include <map>

namespace TorvaneBase
{
class NetworkPeer;

class NetworkTimeout : public IVisCallbackHandler_cl
{
public:
    enum State_e : int32_t
    {
        NET_TIMEOUT_INACTIVE = 0,
        NET_TIMEOUT_WAITING_FOR_PLAYER = 1,
        NET_TIMEOUT_COORDINATING_FRAME = 2,
        NET_TIMEOUT_AGREED = 3,
        NET_TIMEOUT_FINISHED = 4,
    };
    // Silence before the waiting dialog opens.
    static constexpr double WAIT_SECONDS = 5.0;
    // Silence before the peer is given up.
    static constexpr double GIVE_UP_SECONDS = 30.0;
    // How far beyond the silent peer's last frame the elimination is proposed: far enough that
    // every remaining peer hears the agreement before it gets there.
    static constexpr int32_t ELIMINATION_DELAY = 300;

    NetworkTimeout(NetworkPeer* pOwner, uint64_t iWatched);
    ~NetworkTimeout() override;

    void SetState(int32_t iState);
    int32_t GetState() const { return m_iState; }
    void Step();
    void Refresh();
    void SetInactive();
    void ReceiveTimeoutFrame(int32_t iFrame, uint64_t iSender);
    void CheckAgreement();
    int32_t GetAgreedTick() const { return m_iAgreedTick; }
    const std::map<uint64_t, int32_t>& GetTimeoutFrames() const { return m_TimeoutFrames; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    double m_fLastHeard = 0.0;

private:
    NetworkPeer* m_pOwner;
    uint64_t m_iWatched;
    std::map<uint64_t, int32_t> m_TimeoutFrames; // by proposing Steam ID
    int32_t m_iAgreedTick = -1;
    int32_t m_iState = NET_TIMEOUT_INACTIVE;
};
} // namespace TorvaneBase
