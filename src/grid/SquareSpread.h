#pragma once
// Visits the cells in square rings around a centre: the centre, then ring r = 1, 2, ... up
// to the max radius, each ring starting at its corner (-r, -r) and running along +x, +y, -x
// and -y. Off-map cells are skipped; the walk ends early once a whole ring lies off the map,
// since every larger ring does too. Searches that stop at the first suitable cell depend on
// this exact order. It is the extended spread's mode 0, which does the walking.

#include "grid/SquareSpreadEx.h"

namespace TorvaneBase
{
class SquareSpread : public SquareSpreadEx
{
public:
    SquareSpread(const Location& centre, int iMaxRadius) : SquareSpreadEx(centre, iMaxRadius, 0) {}

    // The same state as a fresh walk with these arguments.
    void Reset(const Location& centre, int iMaxRadius) { SquareSpreadEx::Reset(centre, iMaxRadius, 0); }
};
} // namespace TorvaneBase
