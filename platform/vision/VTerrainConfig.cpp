/*
 * Checks a terrain layout and converts world positions to sectors, sample coordinates and sample
 * indices. Finalize has to succeed first, because the conversions use the reciprocal sizes and
 * sample spacing it derives. An index lookup runs through the other two conversions: the world
 * position becomes a sector and offset, then fractional coordinates, which are clamped and
 * truncated.
 */
#include "vision/VTerrainConfig.h"

#include <algorithm>
#include <cmath>

bool VTerrainConfig::Finalize()
{
    int64_t total = 1;
    for (int axis = 0; axis < 2; ++axis)
    {
        const int32_t sectors = m_iSectorCount[axis];
        const int32_t samples = m_iHeightSamplesPerSector[axis];
        const int32_t tiles = m_iTilesPerSector[axis];
        // Tiles must divide the samples evenly, so that GetHeightSamplesPerTile loses no
        // remainder.
        if (sectors < 1 || sectors > MAX_SECTORS_PER_AXIS || samples < 1 || samples > MAX_SAMPLES_PER_SECTOR ||
            tiles < 1 || tiles > samples || samples % tiles != 0)
            return false;
        if (!std::isfinite(m_vSectorSize[axis]) || !(m_vSectorSize[axis] > 0.0f))
            return false;
        // Two sectors of 4 samples give 9 samples on the axis, as the shared edges count once. At
        // the limits the product of both axes passes 32 bits, hence the 64-bit total.
        total *= static_cast<int64_t>(sectors) * samples + 1;
    }
    if (total > MAX_TOTAL_SAMPLES || !std::isfinite(m_vTerrainPos.x) || !std::isfinite(m_vTerrainPos.y) ||
        !std::isfinite(m_vTerrainPos.z))
        return false;
    for (int axis = 0; axis < 2; ++axis)
    {
        m_vInvSectorSize[axis] = 1.0f / m_vSectorSize[axis];
        m_vSampleSpacing[axis] = m_vSectorSize[axis] / static_cast<float>(m_iHeightSamplesPerSector[axis]);
    }
    return true;
}

namespace
{
// Scene files can place things anywhere: a count of sectors beyond any terrain saturates
// instead of overflowing the conversion.
int32_t WholeSectors(float fSectors)
{
    constexpr float LIMIT = 1073741824.0f; // 2^30
    // 2^30 is exact as a float and leaves room for the extra step NormaliseAxis adds on the
    // negative side.
    if (fSectors <= -LIMIT)
        return -(1 << 30);
    if (fSectors >= LIMIT)
        return 1 << 30;
    return static_cast<int32_t>(fSectors);
}

void NormaliseAxis(float& fOffset, int32_t& iSector, float fSize, float fInvSize)
{
    if (fOffset < 0.0f)
    {
        // Truncation goes toward zero, so a negative offset needs one step more. With a size of
        // 10, an offset of -13 truncates to -1 sector, takes 2 steps and ends as sector -2, offset
        // 7.
        const int32_t steps = 1 - WholeSectors(fOffset * fInvSize);
        iSector -= steps;
        fOffset += static_cast<float>(steps) * fSize;
    }
    else if (fOffset >= fSize)
    {
        const int32_t steps = WholeSectors(fOffset * fInvSize);
        iSector += steps;
        fOffset -= static_cast<float>(steps) * fSize;
    }
}
} // namespace

VLargePosition VTerrainConfig::ToLargePosition(const VisVector_cl& vWorld) const
{
    VLargePosition pos;
    pos.m_vSectorOfs = vWorld - m_vTerrainPos;
    NormaliseAxis(pos.m_vSectorOfs.x, pos.m_iSectorX, m_vSectorSize[0], m_vInvSectorSize[0]);
    NormaliseAxis(pos.m_vSectorOfs.y, pos.m_iSectorY, m_vSectorSize[1], m_vInvSectorSize[1]);
    return pos;
}

void VTerrainConfig::GetSampleCoordinates(const VLargePosition& pos, float& fX, float& fY) const
{
    // The product in double is exact, so it rounds as the whole-number product did, and a far-off
    // sector cannot overflow it.
    fX = static_cast<float>(double(pos.m_iSectorX) * double(m_iHeightSamplesPerSector[0])) +
         pos.m_vSectorOfs.x / m_vSampleSpacing[0];
    fY = static_cast<float>(double(pos.m_iSectorY) * double(m_iHeightSamplesPerSector[1])) +
         pos.m_vSectorOfs.y / m_vSampleSpacing[1];
}

void VTerrainConfig::GetHeightSampleIndicesAtPos(const VisVector_cl& vWorld, int32_t& iX, int32_t& iY) const
{
    float fX = 0.0f, fY = 0.0f;
    GetSampleCoordinates(ToLargePosition(vWorld), fX, fY);
    // NaN passes through the normalising and clamping unchanged, and converting it to an integer
    // is undefined, so it has to be caught here.
    if (!std::isfinite(fX) || !std::isfinite(fY))
    {
        iX = iY = 0;
        return;
    }
    const float maxX = static_cast<float>(GetSamplesPerAxis(0) - 1);
    const float maxY = static_cast<float>(GetSamplesPerAxis(1) - 1);
    iX = static_cast<int32_t>(std::clamp(fX, 0.0f, maxX));
    iY = static_cast<int32_t>(std::clamp(fY, 0.0f, maxY));
}
