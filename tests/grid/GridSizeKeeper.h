#pragma once
// The grid size is process-wide: a fixture that changes it holds one of these, which puts the
// size back when the fixture goes.

#include "grid/Location.h"

namespace GridTestSupport
{
class GridSizeKeeper
{
public:
    GridSizeKeeper()
        : m_fSize(TorvaneBase::Location::SIZE), m_iDimension(TorvaneBase::Location::DIMENSION),
          m_iArea(TorvaneBase::Location::AREA)
    {
    }
    ~GridSizeKeeper()
    {
        TorvaneBase::Location::SIZE = m_fSize;
        TorvaneBase::Location::DIMENSION = m_iDimension;
        TorvaneBase::Location::AREA = m_iArea;
    }
    GridSizeKeeper(const GridSizeKeeper&) = delete;
    GridSizeKeeper& operator=(const GridSizeKeeper&) = delete;

private:
    float m_fSize;
    int16_t m_iDimension;
    uint32_t m_iArea;
};
} // namespace GridTestSupport
