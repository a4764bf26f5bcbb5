#pragma once
// Visits the cells in square rings around a centre: the centre, then ring r = 1, 2, ... up
// to the max radius, each ring starting at its corner (-r, -r) and running along +x, +y, -x
// and -y. Off-map cells are skipped; the walk ends early once a whole ring lies off the map,
// since every larger ring does too. Searches that stop at the first suitable cell depend on
// this exact order.

#include "grid/Location.h"

#include <cstdint>

namespace TorvaneBase
{
class SquareSpread
{
public:
    SquareSpread(const Location& centre, int iMaxRadius);

    // The same state as a fresh walk with these arguments.
    void Reset(const Location& centre, int iMaxRadius);
    void Next();
    bool IsEnd() const { return m_bFinished; }
    const Location& GetLocation() const { return m_Current; }
    uint32_t GetCurrentRadius() const { return m_iRadius; }

private:
    Location m_Centre;
    Location m_Current;
    int32_t m_iMaxRadius;
    uint32_t m_iRadius = 0;
    uint32_t m_iStep = 0;
    uint32_t m_iRingLength = 1;
    uint32_t m_iSideLength = 0;
    bool m_bFinished = false;
};
} // namespace TorvaneBase
