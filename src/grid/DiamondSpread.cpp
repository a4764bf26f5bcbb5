/*
 * Supplies the diamond-shaped rings for RingSpread. StartRing places the walk on a ring's lowest-y
 * corner and returns its cell count, and StepAlongRing then moves along the four sides, keeping
 * m_Inner on a neighbouring cell one step nearer the centre.
 */
#include "grid/DiamondSpread.h"

namespace TorvaneBase
{
namespace
{
Location Moved(const Location& cell, int dx, int dy)
{
    return Location(static_cast<int16_t>(cell.x + dx), static_cast<int16_t>(cell.y + dy));
}
} // namespace

DiamondSpread::DiamondSpread(const Location& centre, int iMaxRadius)
    : RingSpread(centre, iMaxRadius), m_Inner(centre)
{
}

void DiamondSpread::Reset(const Location& centre, int iMaxRadius)
{
    *this = DiamondSpread(centre, iMaxRadius);
}

uint32_t DiamondSpread::StartRing()
{
    m_Current = Moved(m_Centre, 0, -static_cast<int>(m_iRadius));
    m_Inner = Moved(m_Current, 0, 1);
    return 4 * m_iRadius;
}

void DiamondSpread::StepAlongRing()
{
    // The radius must be at least 1. At radius 2, steps 1 and 2 take the first side from (0, -2)
    // to (2, 0), and step 3 starts the second at (1, 1) with inner cell (1, 0).
    switch ((m_iStep - 1) / m_iRadius)
    {
    case 0:
        m_Current = Moved(m_Current, 1, 1);
        m_Inner = Moved(m_Current, -1, 0);
        break;
    case 1:
        m_Current = Moved(m_Current, -1, 1);
        m_Inner = Moved(m_Current, 0, -1);
        break;
    case 2:
        m_Current = Moved(m_Current, -1, -1);
        m_Inner = Moved(m_Current, 1, 0);
        break;
    default:
        m_Current = Moved(m_Current, 1, -1);
        m_Inner = Moved(m_Current, 0, 1);
        break;
    }
}
} // namespace TorvaneBase
