#include "network/NetworkPeer.h"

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
} // namespace TorvaneBase
