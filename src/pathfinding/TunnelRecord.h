#pragma once
// One tunnel the path finder keeps: a two-way off-mesh connection between two mesh positions.
// Tunnel index i is walked start to end through connection id i + 2 and back through
// -(i + 2); ids 0, 1 and -1 never name a tunnel (-1 is a plain path leg).

#include "navigation/NavGeometry.h"

#include <cstdint>

namespace TorvaneBase
{
struct TunnelRecord
{
    static int32_t ConnectionIdFor(int32_t iIndex) { return iIndex + 2; }
    // The tunnel index a connection id of either direction names; -1 for none.
    static int32_t IndexFor(int32_t iConnectionId)
    {
        const int32_t iAbs = iConnectionId < 0 ? -iConnectionId : iConnectionId;
        return iAbs >= 2 ? iAbs - 2 : -1;
    }

    bool m_bInUse = false;
    Navigation::Position_s m_Start, m_End;
    int32_t m_iStartRegion = -1, m_iEndRegion = -1; // -1: not known yet
    bool m_bRestricted = false;
    int32_t m_iOwnerPlayerID = 0;
    int32_t m_iCost = 0;
    int32_t m_iHandleA = -1, m_iHandleB = -1; // in the agents' contexts A and B; -1: not added
    uint32_t m_iSearchStamp = 0;
};
} // namespace TorvaneBase
