#pragma once
// The wall changes the wall tests build, as a command carries them: a point change, a line
// change, and one line committed between two new points.

#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"

#include <cstdint>

namespace WallTest
{
// A point change at (x, y) on the ground, on the line of lineId (-1: none).
inline TorvaneBase::WallChanges::PointChange PC(int64_t id, float x, float y, int64_t lineId = -1,
                                                bool bAllowConnectionPoint = true)
{
    TorvaneBase::WallChanges::PointChange c;
    c.m_iID = id;
    c.m_iLineID = lineId;
    c.m_vPosition = TorvaneBase::WallVector_s(x, y, 0.0f);
    c.m_bAllowConnectionPoint = bAllowConnectionPoint;
    return c;
}

// A line change between the points of ids a and b.
inline TorvaneBase::WallChanges::LineChange LC(int64_t id, int64_t a, int64_t b)
{
    TorvaneBase::WallChanges::LineChange c;
    c.m_iID = id;
    c.m_iFirstPoint = a;
    c.m_iSecondPoint = b;
    return c;
}

// Commits one line (x0, y0) -> (x1, y1) drawn with the definition between two new points, each
// allowing a connection point or not; the new line's data.
inline TorvaneBase::WallLineData* CommitLine(const TorvaneBase::WallDefinition* pDefinition, float x0,
                                             float y0, float x1, float y1, bool bAllowA = true,
                                             bool bAllowB = true)
{
    using namespace TorvaneBase;
    WallChanges set;
    set.SetDefinition(pDefinition);
    set.AddPointChange(PC(900001, x0, y0, -1, bAllowA));
    set.AddPointChange(PC(900002, x1, y1, -1, bAllowB));
    set.AddLineChange(LC(900003, 900001, 900002));
    const int64_t iNext = WallLineData::m_sIDCounter;
    WallManager::m_sInstance.CommitChanges(set, nullptr, true);
    return WallManager::m_sInstance.FindWallLine(iNext);
}
} // namespace WallTest
