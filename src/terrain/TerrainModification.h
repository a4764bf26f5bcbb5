#pragma once
// One recorded height edit: a rectangle of height samples set to one height. The terrain
// manager keeps every edit made through its box and point edits, in order, saves them with
// the game and applies them again when the game is loaded.

#include "vision/VArchive.h"

#include <cstdint>

namespace TorvaneBase
{
class TerrainModification
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    TerrainModification() = default;
    TerrainModification(int32_t iX, int32_t iY, int32_t iWidth, int32_t iHeight, float fValue)
        : m_iX(iX), m_iY(iY), m_iWidth(iWidth), m_iHeight(iHeight), m_fValue(fValue)
    {
    }
    virtual ~TerrainModification() = default;
    TerrainModification(const TerrainModification&) = default;
    TerrainModification& operator=(const TerrainModification&) = default;

    // int32 version (1), int32 x, int32 y, int32 width, int32 height, float value. A version
    // below 1 ends the read with the fields zero.
    virtual void Serialize(VArchive& ar);

    bool operator==(const TerrainModification& o) const
    {
        return m_iX == o.m_iX && m_iY == o.m_iY && m_iWidth == o.m_iWidth && m_iHeight == o.m_iHeight &&
               m_fValue == o.m_fValue;
    }

    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    float m_fValue = 0.0f;
};
} // namespace TorvaneBase
