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
    : m_Centre(centre), m_Current(centre), m_Inner(centre), m_iMaxRadius(iMaxRadius),
      m_bFinished(!centre.IsValidMapLocation())
{
}

void DiamondSpread::Reset(const Location& centre, int iMaxRadius)
{
    *this = DiamondSpread(centre, iMaxRadius);
}

void DiamondSpread::Next()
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
            m_iRingLength = 4 * m_iRadius;
            m_Current = Moved(m_Centre, 0, -static_cast<int>(m_iRadius));
            m_Inner = Moved(m_Current, 0, 1);
            m_iStep = 0;
        }
        else
        {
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
    } while (!m_Current.IsValidMapLocation());
}
} // namespace TorvaneBase
