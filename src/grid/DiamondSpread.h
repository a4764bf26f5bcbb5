#pragma once
// Visits the cells in diamond rings (|dx| + |dy| = r) around a centre: ring r starts at
// (0, -r) and runs through (+r, 0), (0, +r) and (-r, 0). Alongside each cell it names the
// inner cell: a cell of the previous ring sharing an edge with it, which flood-style searches
// use as the cell they came from. Off-map cells are skipped and the walk ends once a whole
// ring lies off the map (the walk itself is RingSpread's).

#include "grid/Location.h"
#include "grid/RingSpread.h"

#include <cstdint>

namespace TorvaneBase
{
class DiamondSpread : public RingSpread<DiamondSpread>
{
public:
    DiamondSpread(const Location& centre, int iMaxRadius);

    void Reset(const Location& centre, int iMaxRadius);
    const Location& GetInnerLocation() const { return m_Inner; }

private:
    friend class RingSpread<DiamondSpread>;
    uint32_t StartRing();
    void StepAlongRing();

    Location m_Inner;
};
} // namespace TorvaneBase
