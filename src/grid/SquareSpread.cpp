/*
 * Walks the map cells around a centre in square rings of growing radius, one cell per Next call.
 * The constructor or Reset starts it at the centre; a centre off the map ends it at once.
 */
#include "grid/SquareSpread.h"

namespace TorvaneBase
{
SquareSpread::SquareSpread(const Location& centre, int iMaxRadius)
    : m_Centre(centre), m_Current(centre), m_iMaxRadius(iMaxRadius), m_bFinished(!centre.IsValidMapLocation())
{
}

void SquareSpread::Reset(const Location& centre, int iMaxRadius)
{
    *this = SquareSpread(centre, iMaxRadius);
}

void SquareSpread::Next()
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
            // A count of 2 means the ring begun in this same call had no cell on the map, so no
            // larger ring can have one.
            ++ringsAdvanced;
            // Compared as signed numbers: a negative max radius means the centre alone.
            if (static_cast<int64_t>(m_iRadius) > m_iMaxRadius || ringsAdvanced >= 2)
            {
                m_bFinished = true;
                return;
            }
            m_iRingLength = 8 * m_iRadius;
            m_iSideLength = 2 * m_iRadius;
            const int r = static_cast<int>(m_iRadius);
            m_Current.x = static_cast<int16_t>(m_Centre.x - r);
            m_Current.y = static_cast<int16_t>(m_Centre.y - r);
            m_iStep = 0;
        }
        else
        {
            // Ring 1 has 8 cells and a side length of 2: from offset (-1,-1), steps 1-2 raise x,
            // 3-4 raise y, 5-6 lower x, and 7 lowers y to finish at (-1,0).
            switch ((m_iStep - 1) / m_iSideLength)
            {
            case 0:
                ++m_Current.x;
                break;
            case 1:
                ++m_Current.y;
                break;
            case 2:
                --m_Current.x;
                break;
            default:
                --m_Current.y;
                break;
            }
        }
    } while (!m_Current.IsValidMapLocation());
}
} // namespace TorvaneBase
