/*
 * Starts the walk at min, or at max for an area without a full cell, so that IsEnd holds at once.
 */
#include "grid/AreaIterator.h"

namespace TorvaneBase
{
AreaIterator::AreaIterator(const Area& area) : m_Current(area.min), m_Min(area.min), m_Max(area.max)
{
    if (m_Max.x - m_Min.x < 1 || m_Max.y - m_Min.y < 1)
        m_Current = m_Max;
}
} // namespace TorvaneBase
