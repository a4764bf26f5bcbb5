/*
 * Supplies the two ring hooks of RingSpread: StartRing puts the current cell on the ring's corner
 * and returns the ring's step count, and StepAlongRing moves it one cell along the current side.
 */
#include "grid/SquareSpreadEx.h"

namespace TorvaneBase
{
namespace
{
// Ring start corner per mode, as multiples of the radius.
constexpr int START_DX[4] = {-1, 1, 1, -1};
constexpr int START_DY[4] = {-1, -1, 1, 1};
// Step per side: 0 +x, 1 +y, 2 -x, 3 -y.
constexpr int SIDE_DX[4] = {1, 0, -1, 0};
constexpr int SIDE_DY[4] = {0, 1, 0, -1};
} // namespace

SquareSpreadEx::SquareSpreadEx(const Location& centre, int iMaxRadius, uint32_t iMode)
    : RingSpread(centre, iMaxRadius), m_iMode(iMode & 3u)
{
}

void SquareSpreadEx::Reset(const Location& centre, int iMaxRadius, uint32_t iMode)
{
    *this = SquareSpreadEx(centre, iMaxRadius, iMode);
}

uint32_t SquareSpreadEx::StartRing()
{
    m_iSideLength = 2 * m_iRadius;
    const int r = static_cast<int>(m_iRadius);
    m_Current.x = static_cast<int16_t>(m_Centre.x + START_DX[m_iMode] * r);
    m_Current.y = static_cast<int16_t>(m_Centre.y + START_DY[m_iMode] * r);
    return 8 * m_iRadius;
}

void SquareSpreadEx::StepAlongRing()
{
    // Needs m_iStep of at least 1. At radius 2 a side has 4 steps, so in mode 1 steps 1 to 4 take
    // side 1 and steps 13 to 16 wrap to side 0.
    const uint32_t side = ((m_iStep - 1) / m_iSideLength + m_iMode) % 4u;
    m_Current.x = static_cast<int16_t>(m_Current.x + SIDE_DX[side]);
    m_Current.y = static_cast<int16_t>(m_Current.y + SIDE_DY[side]);
}
} // namespace TorvaneBase
