/*
 * Keeps a height field as one row-major grid of samples, with neighbouring sectors sharing their
 * edge samples. A world position becomes a sample coordinate, then a cell of four corners, from
 * which height and normal are interpolated. Traces clip a segment to the terrain or a sector in x
 * and y, step along it until it meets the ground, and narrow the crossing. After heights change,
 * UpdateSectorBoxes must run: it refreshes the sector boxes and moves the height stamp that
 * retires the kept trace. Block edits go through a lock object, and whole terrains through a byte
 * record.
 */
#include "vision/VEditableTerrain.h"

#include "vision/VByteStream.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>

namespace
{
// The traced segment is sampled at a quarter of the finer sample spacing, then the crossing
// is narrowed by bisection; a step count cap keeps a huge segment from stalling a frame.
constexpr float TRACE_STEP_FRACTION = 0.25f;
// With a sample spacing of 1 the step is 0.25, so the cap of 1,048,576 steps is reached at 262,144
// units of horizontal length; longer segments are sampled more coarsely.
constexpr int64_t MAX_TRACE_STEPS = 1 << 20;
// Each step halves the interval; the loop stops sooner once no float lies between its ends.
constexpr int BISECTION_STEPS = 32;

// Clips the parameter range [s0, s1] of the segment to the slab lo <= start + d * s <= hi.
bool ClipSlab(float fStart, float fDelta, float fLo, float fHi, float& s0, float& s1)
{
    // A segment parallel to the slab is wholly inside or wholly outside, so the range stays as it
    // is and the division by zero is avoided.
    if (fDelta == 0.0f)
        return fStart >= fLo && fStart <= fHi;
    // From 30 with a delta of -40 through the slab 0 to 20, a is 0.75 and b is 0.25; they are
    // swapped so that a is the entry.
    float a = (fLo - fStart) / fDelta;
    float b = (fHi - fStart) / fDelta;
    if (a > b)
        std::swap(a, b);
    // The range only ever shrinks, so clipping against x and then y leaves the part inside both.
    s0 = std::max(s0, a);
    s1 = std::min(s1, b);
    return s0 <= s1;
}
} // namespace

VEditableTerrain* VEditableTerrain::Create(const VTerrainConfig& config, float fHeight)
{
    VTerrainConfig checked = config;
    // Finalize works on a copy, which leaves the caller's layout as it was.
    if (!checked.Finalize())
    {
        Vision::Error.Warning("VEditableTerrain: invalid terrain layout (sector counts, sizes or samples out of range)");
        return nullptr;
    }
    VEditableTerrain* terrain = new VEditableTerrain(checked);
    std::fill(terrain->m_Heights.begin(), terrain->m_Heights.end(), std::isfinite(fHeight) ? fHeight : 0.0f);
    // The constructor gives the sectors no height bounds, so the boxes must be worked out before
    // the terrain is handed out.
    terrain->UpdateSectorBoxes(0, 0, terrain->m_iSamplesX - 1, terrain->m_iSamplesY - 1, nullptr);
    return terrain;
}

VEditableTerrain::VEditableTerrain(const VTerrainConfig& config)
    : m_Config(config), m_iSamplesX(config.GetSamplesPerAxis(0)), m_iSamplesY(config.GetSamplesPerAxis(1))
{
    m_Heights.assign(static_cast<size_t>(m_iSamplesX) * static_cast<size_t>(m_iSamplesY), 0.0f);
    // x runs fastest, so sector (x, y) lands at x + y * count x, the index GetSector computes.
    for (int32_t y = 0; y < m_Config.m_iSectorCount[1]; ++y)
        for (int32_t x = 0; x < m_Config.m_iSectorCount[0]; ++x)
            m_Sectors.push_back(std::make_unique<VTerrainSector>(this, x, y));
}

// Outside the grid this answers 0, whereas SampleClamped repeats the nearest edge sample.
float VEditableTerrain::GetHeightSample(int32_t iX, int32_t iY) const
{
    if (iX < 0 || iY < 0 || iX >= m_iSamplesX || iY >= m_iSamplesY)
        return 0.0f;
    return m_Heights[static_cast<size_t>(iY) * m_iSamplesX + iX];
}

float VEditableTerrain::SampleClamped(int32_t iX, int32_t iY) const
{
    iX = std::clamp(iX, 0, m_iSamplesX - 1);
    iY = std::clamp(iY, 0, m_iSamplesY - 1);
    return m_Heights[static_cast<size_t>(iY) * m_iSamplesX + iX];
}

// Each call rescans every sample of the sectors it touches, up to four at a shared corner, so a
// block lock is cheaper for larger edits.
void VEditableTerrain::SetHeightSample(int32_t iX, int32_t iY, float fHeight)
{
    if (iX < 0 || iY < 0 || iX >= m_iSamplesX || iY >= m_iSamplesY)
        return;
    m_Heights[static_cast<size_t>(iY) * m_iSamplesX + iX] = fHeight;
    UpdateSectorBoxes(iX, iY, iX, iY, nullptr);
}

VTerrainSector* VEditableTerrain::GetSector(int32_t iX, int32_t iY) const
{
    // Both axes are tested before they are combined: with 4 sectors per row, (4, 0) would
    // otherwise turn into index 4, which is sector (0, 1).
    if (iX < 0 || iY < 0 || iX >= m_Config.m_iSectorCount[0] || iY >= m_Config.m_iSectorCount[1])
        return nullptr;
    return GetSector(iX + iY * m_Config.m_iSectorCount[0]);
}

namespace
{
// Splits a fractional sample coordinate into a cell index (0 .. samples - 2) and the fraction
// inside that cell, clamping positions beyond the terrain to its edge.
void SplitCoordinate(float fCoord, int32_t iSamples, int32_t& iCell, float& fFrac)
{
    const float last = static_cast<float>(iSamples - 1);
    if (!(fCoord > 0.0f)) // also NaN
        fCoord = 0.0f;
    if (fCoord > last)
        fCoord = last;
    if (iSamples < 2)
    {
        iCell = 0;
        fFrac = 0.0f;
        return;
    }
    // The last cell is samples - 2, so that the corner at iCell + 1 exists. With 65 samples, 10.25
    // gives cell 10 and fraction 0.25, while the far edge at 64 gives cell 63 and fraction 1.
    iCell = std::min(static_cast<int32_t>(fCoord), iSamples - 2);
    fFrac = fCoord - static_cast<float>(iCell);
}
} // namespace

VEditableTerrain::SampleCell_s VEditableTerrain::SampleCellAt(const VLargePosition& pos) const
{
    float fx = 0.0f, fy = 0.0f;
    m_Config.GetSampleCoordinates(pos, fx, fy);
    int32_t ix = 0, iy = 0;
    SampleCell_s cell;
    SplitCoordinate(fx, m_iSamplesX, ix, cell.m_fT);
    SplitCoordinate(fy, m_iSamplesY, iy, cell.m_fU);
    cell.m_fH00 = SampleClamped(ix, iy);
    cell.m_fH10 = SampleClamped(ix + 1, iy);
    cell.m_fH01 = SampleClamped(ix, iy + 1);
    cell.m_fH11 = SampleClamped(ix + 1, iy + 1);
    return cell;
}

// Interpolates along x on both cell edges, then along y between them. Corners 0 and 10 with 20 and
// 30 behind them, at T 0.5 and U 0.25, give a = 5, b = 25 and a height of 10.
float VEditableTerrain::HeightIn(const SampleCell_s& c)
{
    const float a = c.m_fH00 + (c.m_fH10 - c.m_fH00) * c.m_fT;
    const float b = c.m_fH01 + (c.m_fH11 - c.m_fH01) * c.m_fT;
    return a + (b - a) * c.m_fU;
}

float VEditableTerrain::GetHeightAtWorldPos(const VLargePosition& pos) const
{
    return HeightIn(SampleCellAt(pos));
}

VisVector_cl VEditableTerrain::GetNormalAtWorldPos(const VLargePosition& pos) const
{
    return NormalIn(SampleCellAt(pos));
}

void VEditableTerrain::GetHeightAndNormalAtWorldPos(const VLargePosition& pos, float& fHeight,
                                                    VisVector_cl& vNormal) const
{
    // One cell lookup serves both answers, which match the separate calls.
    const SampleCell_s c = SampleCellAt(pos);
    fHeight = HeightIn(c);
    vNormal = NormalIn(c);
}

// Takes the slopes of the same bilinear patch HeightIn uses, in height per world unit, and builds
// (-dh/dx, -dh/dy, 1). A rise of 1 over a spacing of 1 along x gives (-1, 0, 1), about (-0.707, 0,
// 0.707) once normalized. The 1 in z keeps the normal pointing up.
VisVector_cl VEditableTerrain::NormalIn(const SampleCell_s& c) const
{
    const float dhdx =
        ((c.m_fH10 - c.m_fH00) * (1.0f - c.m_fU) + (c.m_fH11 - c.m_fH01) * c.m_fU) / m_Config.m_vSampleSpacing[0];
    const float dhdy =
        ((c.m_fH01 - c.m_fH00) * (1.0f - c.m_fT) + (c.m_fH11 - c.m_fH10) * c.m_fT) / m_Config.m_vSampleSpacing[1];
    VisVector_cl normal(-dhdx, -dhdy, 1.0f);
    normal.Normalize();
    return normal;
}

// s0 and s1 are fractions of the whole segment from vStart to vEnd, already clipped to the
// terrain. The result is written only on a hit.
bool VEditableTerrain::TraceRange(const VisVector_cl& vStart, const VisVector_cl& vEnd, float s0, float s1,
                                  VisTraceLineInfo_t& result) const
{
    const VisVector_cl delta = vEnd - vStart;
    auto pointAt = [&](float s) { return vStart + delta * s; };
    auto above = [&](float s)
    {
        const VisVector_cl p = pointAt(s);
        return p.z - GetHeightAtWorldPos(p);
    };
    // Ground height depends on x and y alone, so only the horizontal length sets the step count:
    // 10 units at a spacing of 2 take 20 steps of 0.5. A vertical segment has length 0 and gets
    // the minimum of one step.
    const float lengthXY = std::sqrt(delta.x * delta.x + delta.y * delta.y) * (s1 - s0);
    const float step = TRACE_STEP_FRACTION * std::min(m_Config.m_vSampleSpacing[0], m_Config.m_vSampleSpacing[1]);
    const float stepsF = std::ceil(lengthXY / step);
    const int64_t steps = std::clamp<int64_t>(std::isfinite(stepsF) ? static_cast<int64_t>(stepsF) : MAX_TRACE_STEPS,
                                              1, MAX_TRACE_STEPS);
    float hit = -1.0f;
    // A range that starts on or under the ground hits right at its start.
    if (above(s0) <= 0.0f)
        hit = s0;
    else
    {
        float prev = s0;
        for (int64_t k = 1; k <= steps; ++k)
        {
            // Worked out from k each time instead of added up, so rounding errors do not build up
            // along a long segment.
            const float s = s0 + (s1 - s0) * static_cast<float>(static_cast<double>(k) / static_cast<double>(steps));
            if (above(s) <= 0.0f)
            {
                // Throughout the bisection lo stays above the ground and hi on or below it, so the
                // crossing remains between them.
                float lo = prev, hi = s;
                for (int i = 0; i < BISECTION_STEPS; ++i)
                {
                    const float mid = lo + (hi - lo) * 0.5f;
                    // lo and hi are neighbouring floats by now, and halving again would change
                    // nothing.
                    if (mid <= lo || mid >= hi)
                        break;
                    if (above(mid) <= 0.0f)
                        hi = mid;
                    else
                        lo = mid;
                }
                hit = hi;
                break;
            }
            prev = s;
        }
    }
    // A real hit lies between 0 and 1, so the starting -1 still means none.
    if (hit < 0.0f)
        return false;
    VisVector_cl point = pointAt(hit);
    const VLargePosition large = m_Config.ToLargePosition(point);
    // The bisected point may sit slightly under the surface; its height is taken from the terrain
    // so that it lies on it.
    point.z = GetHeightAtWorldPos(large);
    result.detected = true;
    result.distance = delta.GetLength() * hit;
    result.touchPoint = point;
    result.normal = GetNormalAtWorldPos(large);
    // A hit on the far edge could resolve to a sector beyond the last one, so the index is held in
    // range.
    result.pSector = GetSector(std::clamp(large.m_iSectorX, 0, m_Config.m_iSectorCount[0] - 1),
                               std::clamp(large.m_iSectorY, 0, m_Config.m_iSectorCount[1] - 1));
    return true;
}

// Remembers the last segment and its outcome, misses included, and answers a repeat from there
// while the height stamp is unchanged. On a miss the caller's result is left alone. The kept trace
// is written although the method is const, so calls on one terrain must not run side by side.
bool VEditableTerrain::GetAccurateTraceIntersection(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                                    VisTraceLineInfo_t& result) const
{
    KeptTrace_s& kept = m_KeptTrace;
    if (kept.m_bValid && kept.m_iHeightStamp == m_iHeightStamp && SameBits(kept.m_vStart, vStart) &&
        SameBits(kept.m_vEnd, vEnd))
    {
        if (kept.m_bHit)
            result = kept.m_Result;
        return kept.m_bHit;
    }
    VisTraceLineInfo_t traced;
    const bool bHit = TraceSegment(vStart, vEnd, traced);
    kept.m_bValid = true;
    kept.m_iHeightStamp = m_iHeightStamp;
    kept.m_vStart = vStart;
    kept.m_vEnd = vEnd;
    kept.m_bHit = bHit;
    kept.m_Result = traced;
    if (bHit)
        result = traced;
    return bHit;
}

bool VEditableTerrain::TraceSegment(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                    VisTraceLineInfo_t& result) const
{
    const VisVector_cl delta = vEnd - vStart;
    float s0 = 0.0f, s1 = 1.0f;
    const VisVector_cl& origin = m_Config.m_vTerrainPos;
    const float maxX = origin.x + m_Config.m_vSectorSize[0] * static_cast<float>(m_Config.m_iSectorCount[0]);
    const float maxY = origin.y + m_Config.m_vSectorSize[1] * static_cast<float>(m_Config.m_iSectorCount[1]);
    // Only x and y are clipped; height is left to the stepping in TraceRange.
    if (!ClipSlab(vStart.x, delta.x, origin.x, maxX, s0, s1) || !ClipSlab(vStart.y, delta.y, origin.y, maxY, s0, s1))
        return false;
    return TraceRange(vStart, vEnd, s0, s1, result);
}

// Gives at most one hit per listed sector, in list order and not by distance, and stops at
// iMaxResults. Null entries and sectors of other terrains are skipped.
int VEditableTerrain::TraceLineSectors(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                       VTerrainSector* const* ppSectors, int iSectorCount,
                                       VisTraceLineInfo_t* pResults, int iMaxResults) const
{
    int hits = 0;
    const VisVector_cl delta = vEnd - vStart;
    for (int i = 0; i < iSectorCount && hits < iMaxResults; ++i)
    {
        const VTerrainSector* sector = ppSectors[i];
        if (!sector || sector->GetTerrain() != this)
            continue;
        const VisBoundingBox_cl& box = sector->GetDefaultBoundingBox();
        float s0 = 0.0f, s1 = 1.0f;
        if (!ClipSlab(vStart.x, delta.x, box.m_vMin.x, box.m_vMax.x, s0, s1) ||
            !ClipSlab(vStart.y, delta.y, box.m_vMin.y, box.m_vMax.y, s0, s1))
            continue;
        VisTraceLineInfo_t info;
        if (TraceRange(vStart, vEnd, s0, s1, info))
        {
            // On a shared edge TraceRange may name the neighbour, so the sector being tested is
            // put in its place.
            info.pSector = const_cast<VTerrainSector*>(sector);
            pResults[hits++] = info;
        }
    }
    return hits;
}

// Copies the rectangle into the lock object. The terrain itself is not held: samples changed in
// the meantime are overwritten when a write lock is released.
bool VEditableTerrain::LockHeightValues(VTerrainLockObject& lock) const
{
    lock.m_Data.clear();
    lock.m_bLocked = false;
    // Subtracting the size avoids overflow in x + width: of 65 samples, a lock 10 wide may start
    // at 55 but not at 56.
    if (lock.m_iWidth <= 0 || lock.m_iHeight <= 0 || lock.m_iX < 0 || lock.m_iY < 0 ||
        lock.m_iX > m_iSamplesX - lock.m_iWidth || lock.m_iY > m_iSamplesY - lock.m_iHeight)
    {
        Vision::Error.Warning("VEditableTerrain: height lock (%d, %d, %d x %d) outside the %d x %d samples",
                              lock.m_iX, lock.m_iY, lock.m_iWidth, lock.m_iHeight, m_iSamplesX, m_iSamplesY);
        return false;
    }
    lock.m_Data.resize(static_cast<size_t>(lock.m_iWidth) * static_cast<size_t>(lock.m_iHeight));
    for (int32_t row = 0; row < lock.m_iHeight; ++row)
        for (int32_t col = 0; col < lock.m_iWidth; ++col)
            lock.At(col, row) = m_Heights[static_cast<size_t>(lock.m_iY + row) * m_iSamplesX + lock.m_iX + col];
    lock.m_bLocked = true;
    return true;
}

std::vector<VTerrainSector*> VEditableTerrain::UnlockHeightValues(VTerrainLockObject& lock)
{
    std::vector<VTerrainSector*> changed;
    if (!lock.m_bLocked)
        return changed;
    // Cleared first, so releasing the same lock again changes nothing.
    lock.m_bLocked = false;
    if (lock.m_iMode != VTerrainLockObject::LOCK_WRITE)
        return changed;
    // The range is not tested again, so the lock's position and size must be as they were when it
    // was taken.
    for (int32_t row = 0; row < lock.m_iHeight; ++row)
        for (int32_t col = 0; col < lock.m_iWidth; ++col)
            m_Heights[static_cast<size_t>(lock.m_iY + row) * m_iSamplesX + lock.m_iX + col] = lock.At(col, row);
    UpdateSectorBoxes(lock.m_iX, lock.m_iY, lock.m_iX + lock.m_iWidth - 1, lock.m_iY + lock.m_iHeight - 1, &changed);
    return changed;
}

void VEditableTerrain::UpdateSectorBox(VTerrainSector& sector)
{
    const int32_t spsX = m_Config.m_iHeightSamplesPerSector[0];
    const int32_t spsY = m_Config.m_iHeightSamplesPerSector[1];
    float lo = m_Heights[static_cast<size_t>(sector.GetIndexY() * spsY) * m_iSamplesX + sector.GetIndexX() * spsX];
    float hi = lo;
    // The upper bound is included because the edge samples are shared: at 64 samples per sector,
    // sector 1 covers 64 to 128. The grid's one extra row and column make this valid for the last
    // sector too.
    for (int32_t y = sector.GetIndexY() * spsY; y <= (sector.GetIndexY() + 1) * spsY; ++y)
        for (int32_t x = sector.GetIndexX() * spsX; x <= (sector.GetIndexX() + 1) * spsX; ++x)
        {
            const float h = m_Heights[static_cast<size_t>(y) * m_iSamplesX + x];
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    const VisVector_cl& origin = m_Config.m_vTerrainPos;
    const float x0 = origin.x + m_Config.m_vSectorSize[0] * static_cast<float>(sector.GetIndexX());
    const float y0 = origin.y + m_Config.m_vSectorSize[1] * static_cast<float>(sector.GetIndexY());
    sector.SetDefaultBoundingBox(VisBoundingBox_cl(VisVector_cl(x0, y0, lo),
                                                   VisVector_cl(x0 + m_Config.m_vSectorSize[0],
                                                                y0 + m_Config.m_vSectorSize[1], hi)));
}

void VEditableTerrain::UpdateSectorBoxes(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1,
                                         std::vector<VTerrainSector*>* pChanged)
{
    // The stamp moves on every call, which makes GetAccurateTraceIntersection trace afresh.
    ++m_iHeightStamp;
    // A sample on a sector edge belongs to the sectors on both sides.
    const int32_t spsX = m_Config.m_iHeightSamplesPerSector[0];
    const int32_t spsY = m_Config.m_iHeightSamplesPerSector[1];
    // With 64 samples per sector, sample 64 gives 63 / 64 = 0 here and 64 / 64 = 1 for sx1, so
    // both neighbours are refreshed. The limits matter at the borders: sample 0 with one sample
    // per sector gives -1, and the last sample gives an index one past the last sector.
    const int32_t sx0 = std::max(0, (iX0 - 1) / spsX);
    const int32_t sy0 = std::max(0, (iY0 - 1) / spsY);
    const int32_t sx1 = std::min(m_Config.m_iSectorCount[0] - 1, iX1 / spsX);
    const int32_t sy1 = std::min(m_Config.m_iSectorCount[1] - 1, iY1 / spsY);
    for (int32_t sy = sy0; sy <= sy1; ++sy)
        for (int32_t sx = sx0; sx <= sx1; ++sx)
        {
            // Only sectors whose samples (edges included) meet the rectangle.
            if ((sx + 1) * spsX < iX0 || sx * spsX > iX1 || (sy + 1) * spsY < iY0 || sy * spsY > iY1)
                continue;
            VTerrainSector* sector = GetSector(sx, sy);
            UpdateSectorBox(*sector);
            if (pChanged)
                pChanged->push_back(sector);
        }
}

// The terrain record (little-endian), version 1:
//   uint32  version (1)
//   float   origin x, y, z
//   int32   sector count x, y            1 .. 256
//   float   sector size x, y             finite, > 0
//   int32   height samples per sector x, y   1 .. 1024
//   int32   tiles per sector x, y        1 .. samples, dividing the samples
//   float   heights, (count x * samples x + 1) * (count y * samples y + 1) of them, row by row
//           (y rows, x columns), every one finite
// Nothing may follow the heights. A record that breaks any rule is refused whole.
static constexpr uint32_t TERRAIN_RECORD_VERSION = 1;

// Replaces whatever out held. The field order must match ReadRecord exactly, since the record
// carries no field names.
void VEditableTerrain::WriteRecord(std::vector<uint8_t>& out) const
{
    VByteWriter w;
    w.U32(TERRAIN_RECORD_VERSION);
    w.F32(m_Config.m_vTerrainPos.x);
    w.F32(m_Config.m_vTerrainPos.y);
    w.F32(m_Config.m_vTerrainPos.z);
    for (int axis = 0; axis < 2; ++axis)
        w.I32(m_Config.m_iSectorCount[axis]);
    for (int axis = 0; axis < 2; ++axis)
        w.F32(m_Config.m_vSectorSize[axis]);
    for (int axis = 0; axis < 2; ++axis)
        w.I32(m_Config.m_iHeightSamplesPerSector[axis]);
    for (int axis = 0; axis < 2; ++axis)
        w.I32(m_Config.m_iTilesPerSector[axis]);
    for (float h : m_Heights)
        w.F32(h);
    out = std::move(w.Data());
}

// Returns a new terrain, or null with the reason in sError; on success sError is not touched.
VEditableTerrain* VEditableTerrain::ReadRecord(const uint8_t* pData, size_t iSize, std::string& sError)
{
    VByteReader r(pData, iSize);
    const uint32_t version = r.U32();
    if (r.IsFailed() || version != TERRAIN_RECORD_VERSION)
    {
        sError = r.IsFailed() ? "terrain record truncated" : "unsupported terrain record version " + std::to_string(version);
        return nullptr;
    }
    VTerrainConfig config;
    config.m_vTerrainPos.x = r.F32();
    config.m_vTerrainPos.y = r.F32();
    config.m_vTerrainPos.z = r.F32();
    for (int axis = 0; axis < 2; ++axis)
        config.m_iSectorCount[axis] = r.I32();
    for (int axis = 0; axis < 2; ++axis)
        config.m_vSectorSize[axis] = r.F32();
    for (int axis = 0; axis < 2; ++axis)
        config.m_iHeightSamplesPerSector[axis] = r.I32();
    for (int axis = 0; axis < 2; ++axis)
        config.m_iTilesPerSector[axis] = r.I32();
    // One test covers all the layout fields, since a failed reader stays failed and yields zeros.
    if (r.IsFailed())
    {
        sError = "terrain record truncated";
        return nullptr;
    }
    if (!config.Finalize())
    {
        sError = "terrain layout out of range";
        return nullptr;
    }
    const size_t count = static_cast<size_t>(config.GetSamplesPerAxis(0)) * static_cast<size_t>(config.GetSamplesPerAxis(1));
    // Compared before the heights are allocated, so a short record with a large layout is refused
    // cheaply. One sector of 2 x 2 samples needs 3 * 3 heights, 36 bytes.
    if (r.GetBytesLeft() != count * 4)
    {
        sError = r.GetBytesLeft() < count * 4 ? "terrain heights truncated" : "unexpected bytes after the terrain heights";
        return nullptr;
    }
    std::vector<float> heights(count);
    for (float& h : heights)
    {
        h = r.F32();
        if (!std::isfinite(h))
        {
            sError = "terrain height not a finite number";
            return nullptr;
        }
    }
    VEditableTerrain* terrain = new VEditableTerrain(config);
    terrain->m_Heights = std::move(heights);
    // The constructor filled the grid with zeros; the boxes have to follow the heights just moved
    // in.
    terrain->UpdateSectorBoxes(0, 0, terrain->m_iSamplesX - 1, terrain->m_iSamplesY - 1, nullptr);
    return terrain;
}
