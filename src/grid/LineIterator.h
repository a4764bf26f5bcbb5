#pragma once
// Visits the cells a straight line between two world positions passes through, by sampling
// the line every 12.5 world units (z is ignored). Long stretches inside one cell are crossed
// with jumps of 100 and 62.5 units, so long lines over large cells cost few cell lookups. A
// cell touched only between two samples (a corner, say) is not visited. After the last cell
// the current cell becomes Location::INVALID.

#include "grid/Location.h"
#include "vision/VisVector.h"

namespace TorvaneBase
{
class LineIterator
{
public:
    static constexpr float SAMPLE_STEP = 12.5f;

    LineIterator(const VisVector_cl& vStart, const VisVector_cl& vEnd);

    void Next();
    // Off the map with the whole length travelled. A line that leaves the map in its middle
    // crosses off-map cells without being finished.
    bool IsFinished() const { return !m_Current.IsValidMapLocation() && m_fTravelled == m_fLength; }
    const Location& GetCurrentLocation() const { return m_Current; }
    const Location& GetPrevLocation() const { return m_Previous; }
    // Travelled over length; 0 for a line of length 0.
    float GetFractionTravelled() const { return m_fLength == 0.0f ? 0.0f : m_fTravelled / m_fLength; }
    VisVector_cl GetTestPosition() const { return VisVector_cl(m_fTestX, m_fTestY, 0.0f); }

private:
    static Location CellAt(float fX, float fY) { return Location(VisVector_cl(fX, fY, 0.0f)); }

    Location m_Current;
    Location m_Previous;
    float m_fStartX, m_fStartY;
    float m_fEndX, m_fEndY;
    float m_fStepX = 0.0f, m_fStepY = 0.0f;
    float m_fTestX, m_fTestY;
    float m_fTravelled = 0.0f;
    float m_fLength;
};
} // namespace TorvaneBase
