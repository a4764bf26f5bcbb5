/*
 * Steps a sample point along a line and stops whenever it enters another cell or reaches the end.
 * The constructor sets the first cell and the step; a Next after the end cell makes the current
 * cell invalid, which finishes the walk.
 */
#include "grid/LineIterator.h"

#include <cmath>

namespace TorvaneBase
{
LineIterator::LineIterator(const VisVector_cl& vStart, const VisVector_cl& vEnd)
    : m_fStartX(vStart.x), m_fStartY(vStart.y), m_fEndX(vEnd.x), m_fEndY(vEnd.y), m_fTestX(vStart.x),
      m_fTestY(vStart.y)
{
    m_Current = CellAt(m_fStartX, m_fStartY);
    m_Previous = m_Current;
    const float dx = m_fEndX - m_fStartX;
    const float dy = m_fEndY - m_fStartY;
    const float squared = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    m_fLength = static_cast<float>(std::sqrt(static_cast<double>(squared)));
    // A line of length 0 never steps: its first Next ends it.
    if (m_fLength > 0.0f)
    {
        // From (0,0) to (30,40) the length is 50, the scale 0.25 and the step (7.5, 10).
        const float scale = (1.0f / m_fLength) * SAMPLE_STEP;
        m_fStepX = dx * scale;
        m_fStepY = dy * scale;
    }
}

void LineIterator::Next()
{
    if (!(m_fLength > m_fTravelled))
    {
        m_Current = Location::INVALID;
        return;
    }
    // Jumps that stay inside the current cell; the shorter one only after the longer.
    if (m_fLength > m_fTravelled + 100.0f &&
        CellAt(m_fTestX + 8.0f * m_fStepX, m_fTestY + 8.0f * m_fStepY) == m_Current)
    {
        m_fTestX = m_fTestX + 8.0f * m_fStepX;
        m_fTestY = m_fTestY + 8.0f * m_fStepY;
        m_fTravelled += 100.0f;
        if (m_fLength > m_fTravelled + 62.5f &&
            CellAt(m_fTestX + 5.0f * m_fStepX, m_fTestY + 5.0f * m_fStepY) == m_Current)
        {
            m_fTestX = m_fTestX + 5.0f * m_fStepX;
            m_fTestY = m_fTestY + 5.0f * m_fStepY;
            m_fTravelled += 62.5f;
        }
    }
    Location cell;
    do
    {
        m_fTravelled += SAMPLE_STEP;
        m_fTestX += m_fStepX;
        m_fTestY += m_fStepY;
        cell = CellAt(m_fTestX, m_fTestY);
    } while (cell == m_Current && m_fLength > m_fTravelled);
    // Snapping to the exact end undoes an overshoot (length 30 is sampled at 37.5) and makes
    // travelled equal length, which IsFinished compares exactly. The end cell may repeat the
    // current one.
    if (!(m_fLength > m_fTravelled + 1.0f))
    {
        m_fTravelled = m_fLength;
        m_fTestX = m_fEndX;
        m_fTestY = m_fEndY;
        cell = CellAt(m_fEndX, m_fEndY);
    }
    m_Previous = m_Current;
    m_Current = cell;
}
} // namespace TorvaneBase
