#pragma once
// A bucket grid over the registered wall lines, so that the radius queries of gatehouse
// placement and the wall builder look at the lines near a point instead of every line of the
// map. A bucket is a square of BUCKET_CELLS by BUCKET_CELLS map cells; each line is listed in
// every bucket its bounding rectangle touches (a line is short next to the map, so the
// rectangle wastes little). Lines reaching beyond the map go to one overflow list that every
// query reads, so a query never misses a line whatever its coordinates.
//
// The index is a view of the wall manager's line map: CommitChanges rebuilds it, and every
// other change of the graph's geometry (a line registered or dropped, an end attached or
// moved) only marks it stale, so a query after such a change rebuilds it first. Candidates
// come back in ascending line id, the order of the line map, so every peer walks them alike.

#include <cstdint>
#include <map>
#include <vector>

#include "vision/VRefCounter.h"

namespace TorvaneBase
{
class WallLineData;

class WallLineIndex
{
public:
    // 8 cells of 100 units: a gatehouse's circle touches one to four buckets, and a bucket
    // rarely holds more than a handful of lines.
    static constexpr int BUCKET_CELLS = 8;

    void MarkStale() { m_bStale = true; }
    bool IsStale() const { return m_bStale; }
    // Lists every complete line of the map (ascending id) in its buckets.
    void Rebuild(const std::map<int64_t, VSmartPtr<WallLineData>>& lines);
    // The lines whose rectangle may meet the axis-aligned square around (x, y) of half size
    // fHalf, ascending id, each once. Exact tests are the caller's.
    void GetCandidates(float x, float y, float fHalf, std::vector<WallLineData*>& out) const;
    size_t GetLineCount() const { return m_Lines.size(); }

private:
    std::vector<WallLineData*> m_Lines;           // ascending id; an entry's index is its rank
    std::vector<std::vector<uint32_t>> m_Buckets; // ranks, ascending
    std::vector<uint32_t> m_Overflow;             // ranks of lines reaching beyond the map
    int m_iBucketsPerSide = 0;
    float m_fBucketSize = 0.0f;
    bool m_bStale = true;
    mutable std::vector<uint32_t> m_Scratch;
};
} // namespace TorvaneBase
