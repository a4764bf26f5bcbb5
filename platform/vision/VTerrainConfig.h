#pragma once
// The layout of a heightfield terrain: where it starts, how it is cut into sectors and how
// densely each sector is sampled. Every sector holds samples-per-sector cells of height
// samples per axis; neighbouring sectors share their edge samples, so the whole terrain has
// (sector count x samples per sector) + 1 samples per axis. Sample (i, j) lies at
// origin + (i x spacing x, j x spacing y).

#include "vision/VisVector.h"

#include <cstdint>

// A world position in the engine's large-position form: a whole sector index plus an offset
// inside that sector, relative to the terrain origin.
struct VLargePosition
{
    int32_t m_iSectorX = 0;
    int32_t m_iSectorY = 0;
    VisVector_cl m_vSectorOfs;
};

class VTerrainConfig
{
public:
    // Limits that keep a terrain (and a terrain read from a file) to a sane size.
    static constexpr int32_t MAX_SECTORS_PER_AXIS = 256;
    static constexpr int32_t MAX_SAMPLES_PER_SECTOR = 1024;
    static constexpr int64_t MAX_TOTAL_SAMPLES = 16 * 1024 * 1024;

    VisVector_cl m_vTerrainPos;
    int32_t m_iSectorCount[2] = {1, 1};
    float m_vSectorSize[2] = {1.0f, 1.0f};
    int32_t m_iHeightSamplesPerSector[2] = {1, 1};
    int32_t m_iTilesPerSector[2] = {1, 1};
    // Derived by Finalize.
    float m_vInvSectorSize[2] = {1.0f, 1.0f};
    float m_vSampleSpacing[2] = {1.0f, 1.0f};

    // Checks the layout and derives the reciprocal sizes and the sample spacing. False (and
    // nothing derived) when a count, size or sample density is out of range.
    bool Finalize();

    int32_t GetSamplesPerAxis(int iAxis) const { return m_iSectorCount[iAxis] * m_iHeightSamplesPerSector[iAxis] + 1; }
    int32_t GetHeightSamplesPerTile(int iAxis) const
    {
        return m_iHeightSamplesPerSector[iAxis] / m_iTilesPerSector[iAxis];
    }
    int32_t GetSectorCount() const { return m_iSectorCount[0] * m_iSectorCount[1]; }

    // The large-position form of a world position: the offset from the origin, normalised
    // into a sector index and an offset inside it (the division uses the reciprocal).
    VLargePosition ToLargePosition(const VisVector_cl& vWorld) const;
    // The fractional sample coordinates of a large position.
    void GetSampleCoordinates(const VLargePosition& pos, float& fX, float& fY) const;
    // The height sample nearest below and left of a world position (truncated toward zero),
    // clamped to the samples that exist.
    void GetHeightSampleIndicesAtPos(const VisVector_cl& vWorld, int32_t& iX, int32_t& iY) const;
};
