/*
 * Sorts complete wall lines into square buckets by bounding rectangle and answers square queries
 * from the buckets touched. Rebuild numbers the lines in map order, and the buckets hold these
 * ranks instead of pointers, so sorting ranks restores ascending ids. The index holds plain
 * pointers and keeps no line alive. GetCandidates does not check for staleness, so the caller must
 * rebuild a stale index first.
 */
#include "walls/WallLineIndex.h"

#include "grid/Location.h"
#include "walls/WallLineData.h"
#include "walls/WallPointData.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
void WallLineIndex::Rebuild(const std::map<int64_t, VSmartPtr<WallLineData>>& lines)
{
    m_Lines.clear();
    m_Overflow.clear();
    m_fBucketSize = Location::SIZE * static_cast<float>(BUCKET_CELLS);
    // Rounds up so that a partial bucket covers the map's edge: 100 cells would need (100 + 7) / 8
    // = 13 buckets.
    m_iBucketsPerSide = (static_cast<int>(Location::DIMENSION) + BUCKET_CELLS - 1) / BUCKET_CELLS;
    m_Buckets.assign(static_cast<size_t>(m_iBucketsPerSide) * m_iBucketsPerSide, {});
    const float fMapSize = static_cast<float>(m_iBucketsPerSide) * m_fBucketSize;
    for (const auto& [iID, spLine] : lines)
    {
        WallLineData* pLine = spLine;
        if (!pLine || !pLine->GetPoint(0) || !pLine->GetPoint(1))
            continue;
        const uint32_t iRank = static_cast<uint32_t>(m_Lines.size());
        m_Lines.push_back(pLine);
        const WallVector_s& a = pLine->GetPoint(0)->GetPosition();
        const WallVector_s& b = pLine->GetPoint(1)->GetPosition();
        const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        const float y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        // NaN fails every comparison and lands here too.
        if (!(x0 >= 0.0f && y0 >= 0.0f && x1 < fMapSize && y1 < fMapSize))
        {
            m_Overflow.push_back(iRank);
            continue;
        }
        // With buckets 800 units wide, a line from x 700 to x 900 is listed in columns 0 and 1.
        const int bx0 = static_cast<int>(x0 / m_fBucketSize), bx1 = static_cast<int>(x1 / m_fBucketSize);
        const int by0 = static_cast<int>(y0 / m_fBucketSize), by1 = static_cast<int>(y1 / m_fBucketSize);
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
                m_Buckets[static_cast<size_t>(by) * m_iBucketsPerSide + bx].push_back(iRank);
    }
    m_bStale = false;
}

void WallLineIndex::GetCandidates(float x, float y, float fHalf, std::vector<WallLineData*>& out) const
{
    // The buffer is reused to spare an allocation per query, so two queries on one index must not
    // run at the same time.
    std::vector<uint32_t>& ranks = m_Scratch;
    ranks.assign(m_Overflow.begin(), m_Overflow.end());
    const float fLast = static_cast<float>(m_iBucketsPerSide - 1);
    // The square clamped to the map's buckets; a square wholly off the map reads none of them.
    const float fx0 = std::floor((x - fHalf) / m_fBucketSize), fx1 = std::floor((x + fHalf) / m_fBucketSize);
    const float fy0 = std::floor((y - fHalf) / m_fBucketSize), fy1 = std::floor((y + fHalf) / m_fBucketSize);
    // Tested as floats, before any conversion to int, so far-off coordinates cannot overflow. With
    // 800-unit buckets, x = -300 and half size 200 give fx1 = -1, and the buckets are skipped.
    if (m_iBucketsPerSide > 0 && fx1 >= 0.0f && fy1 >= 0.0f && fx0 <= fLast && fy0 <= fLast)
    {
        const int bx0 = static_cast<int>(std::max(fx0, 0.0f)), bx1 = static_cast<int>(std::min(fx1, fLast));
        const int by0 = static_cast<int>(std::max(fy0, 0.0f)), by1 = static_cast<int>(std::min(fy1, fLast));
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
            {
                const std::vector<uint32_t>& bucket =
                    m_Buckets[static_cast<size_t>(by) * m_iBucketsPerSide + bx];
                ranks.insert(ranks.end(), bucket.begin(), bucket.end());
            }
    }
    // A line spanning several buckets was collected once for each, and unique only removes
    // neighbours, so the sort must come first.
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    // Results are appended; whatever the caller already had in the vector stays.
    for (uint32_t iRank : ranks)
        out.push_back(m_Lines[iRank]);
}
} // namespace TorvaneBase
