#pragma once
// The walk the ring spreads share: the centre first, then ring r = 1, 2, ... up to the max
// radius, each ring visited cell by cell from its first cell. Off-map cells are skipped, and the
// walk ends early once one step has had to pass a whole ring, since every larger ring lies off
// the map too. The shape (where a ring starts, how long it is, how a step moves along it) is the
// derived spread's: it provides
//   uint32_t StartRing()   places m_Current on the first cell of ring m_iRadius, returns its length
//   void StepAlongRing()   moves m_Current to the ring's next cell (m_iStep counts from 1)
// Searches that stop at the first suitable cell depend on this exact order.

#include "grid/Location.h"

#include <cstdint>

namespace TorvaneBase
{
template <class Shape> class RingSpread
{
public:
    void Next()
    {
        if (m_bFinished)
            return;
        int ringsAdvanced = 0;
        do
        {
            ++m_iStep;
            if (m_iStep == m_iRingLength)
            {
                ++m_iRadius;
                ++ringsAdvanced;
                if (static_cast<int64_t>(m_iRadius) > m_iMaxRadius || ringsAdvanced >= 2)
                {
                    m_bFinished = true;
                    return;
                }
                m_iRingLength = static_cast<Shape*>(this)->StartRing();
                m_iStep = 0;
            }
            else
                static_cast<Shape*>(this)->StepAlongRing();
        } while (!m_Current.IsValidMapLocation());
    }
    bool IsEnd() const { return m_bFinished; }
    const Location& GetLocation() const { return m_Current; }
    uint32_t GetCurrentRadius() const { return m_iRadius; }

protected:
    // At the centre, ring 0; a centre off the map is a walk already ended.
    RingSpread(const Location& centre, int iMaxRadius)
        : m_Centre(centre), m_Current(centre), m_iMaxRadius(iMaxRadius),
          m_bFinished(!centre.IsValidMapLocation())
    {
    }

    Location m_Centre;
    Location m_Current;
    int32_t m_iMaxRadius;
    uint32_t m_iRadius = 0;
    // The cell's place on its ring, 0 being the ring's first cell.
    uint32_t m_iStep = 0;
    uint32_t m_iRingLength = 1;
    bool m_bFinished = false;
};
} // namespace TorvaneBase
