#pragma once
// A headless heightfield terrain: a grid of float height samples over sectors (see
// VTerrainConfig), read with bilinear interpolation, traced against with line segments, and
// edited through lock objects. It is the terrain resource a loaded scene holds.
//
// Heights between samples are bilinear: along x first, then along y, so a position on a
// sample gives exactly that sample. Positions beyond the terrain read the nearest edge.

#include "vision/VRefCounter.h"
#include "vision/VTerrainConfig.h"
#include "vision/VTerrainSector.h"
#include "vision/VisShaders.h"
#include "vision/VisTraceLineInfo.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A rectangle of height samples handed out for reading or writing: row-major, row by row.
struct VTerrainLockObject
{
    static constexpr int LOCK_WRITE = 1;
    static constexpr int LOCK_READ = 2;

    VTerrainLockObject() = default;
    VTerrainLockObject(int32_t iX, int32_t iY, int32_t iWidth, int32_t iHeight, int iMode)
        : m_iX(iX), m_iY(iY), m_iWidth(iWidth), m_iHeight(iHeight), m_iMode(iMode)
    {
    }
    float& At(int32_t iColumn, int32_t iRow)
    {
        return m_Data[static_cast<size_t>(iRow) * m_iWidth + iColumn];
    }

    int32_t m_iX = 0, m_iY = 0, m_iWidth = 0, m_iHeight = 0;
    int m_iMode = LOCK_READ;
    std::vector<float> m_Data;
    bool m_bLocked = false;
};

class VEditableTerrain : public VRefCounter
{
public:
    // A terrain of the given layout, every sample at fHeight; null with a warning when the
    // layout is out of range.
    static VEditableTerrain* Create(const VTerrainConfig& config, float fHeight = 0.0f);

    const VTerrainConfig& GetConfig() const { return m_Config; }

    // Engine settings the game writes at world load: the detail level and two budgets.
    float m_fDetailLevel = 1.0f;
    int16_t m_iSectorLoadBudget = 8;
    int32_t m_iDecorationBudget = 16;
    // The shader effect the sectors draw with unless they have their own.
    VSmartPtr<VCompiledTechnique> m_spDefaultEffect;

    int32_t GetSamplesX() const { return m_iSamplesX; }
    int32_t GetSamplesY() const { return m_iSamplesY; }
    float GetHeightSample(int32_t iX, int32_t iY) const;
    // Writes one sample (ignored off the terrain) and refreshes the sector boxes around it.
    void SetHeightSample(int32_t iX, int32_t iY, float fHeight);
    const std::vector<float>& GetHeights() const { return m_Heights; }

    float GetHeightAtWorldPos(const VLargePosition& pos) const;
    float GetHeightAtWorldPos(const VisVector_cl& vWorld) const
    {
        return GetHeightAtWorldPos(m_Config.ToLargePosition(vWorld));
    }
    // The unit normal of the bilinear surface there.
    VisVector_cl GetNormalAtWorldPos(const VLargePosition& pos) const;
    // Both of the above from one look at the samples (a top-down read-back shades each pixel
    // with both).
    void GetHeightAndNormalAtWorldPos(const VLargePosition& pos, float& fHeight, VisVector_cl& vNormal) const;

    // The first place where the segment from start to end meets the surface, coming from
    // above (a start at or below the surface hits at once). Only the part of the segment over
    // the terrain is traced. False and an untouched result on a miss.
    // The cursor's ray is traced on every frame and seldom moves: the last trace is kept until
    // the segment or a height changes (the marching trace is hundreds of height samples), so
    // this is for the main thread only.
    bool GetAccurateTraceIntersection(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                      VisTraceLineInfo_t& result) const;
    // The same against the given sectors only, one hit per sector at most, in the sectors'
    // order; returns the number of hits written (at most iMaxResults).
    int TraceLineSectors(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                         VTerrainSector* const* ppSectors, int iSectorCount, VisTraceLineInfo_t* pResults,
                         int iMaxResults) const;

    // Hands out a copy of a rectangle of samples (read) or a buffer to fill (write, holding
    // the current values). False with a warning, nothing handed out, when the rectangle does
    // not lie inside the samples or is empty.
    bool LockHeightValues(VTerrainLockObject& lock) const;
    // Ends a lock; a write lock stores its buffer into the samples. The sectors whose samples
    // changed are returned (in sector order) so the caller can tell listeners.
    std::vector<VTerrainSector*> UnlockHeightValues(VTerrainLockObject& lock);

    int32_t GetSectorCount() const { return static_cast<int32_t>(m_Sectors.size()); }
    // Sector x + y * sector count x.
    VTerrainSector* GetSector(int32_t iIndex) const
    {
        return iIndex >= 0 && iIndex < GetSectorCount() ? m_Sectors[static_cast<size_t>(iIndex)].get()
                                                        : nullptr;
    }
    VTerrainSector* GetSector(int32_t iX, int32_t iY) const;

    // The terrain's record inside a scene file (chunk "VTRN"); see the reader for the layout.
    void WriteRecord(std::vector<uint8_t>& out) const;
    // A terrain from a record, or null with sError set when the record is malformed.
    static VEditableTerrain* ReadRecord(const uint8_t* pData, size_t iSize, std::string& sError);

private:
    explicit VEditableTerrain(const VTerrainConfig& config);
    float SampleClamped(int32_t iX, int32_t iY) const;
    // The four samples around a position and its fractions (t along x, u along y) between them.
    struct SampleCell_s
    {
        float m_fH00 = 0.0f, m_fH10 = 0.0f, m_fH01 = 0.0f, m_fH11 = 0.0f;
        float m_fT = 0.0f, m_fU = 0.0f;
    };
    SampleCell_s SampleCellAt(const VLargePosition& pos) const;
    static float HeightIn(const SampleCell_s& c);
    VisVector_cl NormalIn(const SampleCell_s& c) const;
    void UpdateSectorBox(VTerrainSector& sector);
    void UpdateSectorBoxes(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1,
                           std::vector<VTerrainSector*>* pChanged);
    // The trace itself, without the kept one.
    bool TraceSegment(const VisVector_cl& vStart, const VisVector_cl& vEnd, VisTraceLineInfo_t& result) const;
    // First hit between the segment parameters s0 and s1 (0..1), or false.
    bool TraceRange(const VisVector_cl& vStart, const VisVector_cl& vEnd, float s0, float s1,
                    VisTraceLineInfo_t& result) const;

    VTerrainConfig m_Config;
    int32_t m_iSamplesX;
    int32_t m_iSamplesY;
    std::vector<float> m_Heights;
    std::vector<std::unique_ptr<VTerrainSector>> m_Sectors;
    // Moves whenever a height sample may have changed (every write ends in UpdateSectorBoxes).
    uint64_t m_iHeightStamp = 0;
    struct KeptTrace_s
    {
        bool m_bValid = false;
        uint64_t m_iHeightStamp = 0;
        VisVector_cl m_vStart, m_vEnd;
        bool m_bHit = false;
        VisTraceLineInfo_t m_Result;
    };
    mutable KeptTrace_s m_KeptTrace;
};
