#include "network/NetworkPeer.h"

#include "vision/VisError.h"

#include "nimbral/SimulationManager.h"

namespace TorvaneBase
{
uint32_t NetworkPeer::GetHighestAnnouncedFrame() const
{
    uint32_t iHighest = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (const auto& [iSteamID, iFrame] : m_PeerFrames)
        if (static_cast<uint32_t>(iFrame) > iHighest)
            iHighest = static_cast<uint32_t>(iFrame);
    return iHighest;
}

void NetworkPeer::InitiateConnections()
{
    m_bConnectionsInitiated = true;
    Vision::Error.SystemMessage(
        "NetworkPeer::InitiateConnections : %d players; the lockstep game is not built yet, "
        "the network game stops here",
        static_cast<int>(m_Players.size()));
}
} // namespace TorvaneBase
