#pragma once
// Visits the cells in diamond rings (|dx| + |dy| = r) around a centre: ring r starts at
// (0, -r) and runs through (+r, 0), (0, +r) and (-r, 0). Alongside each cell it names the
// inner cell: a cell of the previous ring sharing an edge with it, which flood-style searches
// use as the cell they came from. Off-map cells are skipped and the walk ends once a whole
// ring lies off the map.

#include "grid/Location.h"

#include <cstdint>

namespace TorvaneBase
{
class DiamondSpread
{
public:
    DiamondSpread(const Location& centre, int iMaxRadius);

    void Reset(const Location& centre, int iMaxRadius);
    void Next();
    bool IsEnd() const { return m_bFinished; }
    const Location& GetLocation() const { return m_Current; }
    const Location& GetInnerLocation() const { return m_Inner; }
    uint32_t GetCurrentRadius() const { return m_iRadius; }

private:
    Location m_Centre;
    Location m_Current;
    Location m_Inner;
    int32_t m_iMaxRadius;
    uint32_t m_iRadius = 0;
    uint32_t m_iStep = 0;
    uint32_t m_iRingLength = 1;
    bool m_bFinished = false;
};
} // namespace TorvaneBase
