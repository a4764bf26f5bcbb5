#pragma once
// The wall time of the run's simulation ticks, for the summary line: a player sees from the
// 99th percentile and the longest tick whether the game kept up with 40 ticks a second (a
// tick's share of the 25 ms between ticks) or fell behind in places. A frame that runs several
// ticks counts each at the frame's time divided among them.
//
// Ticks are counted in buckets 1 % wide on a logarithmic scale from 0.1 microseconds to well
// over a minute, so a run of any length holds the same few kilobytes; a percentile is the upper
// edge of its bucket (never above the longest tick, which is kept exactly).

#include <cstdint>
#include <vector>

namespace Runner
{
class TickTimes
{
public:
    TickTimes();
    // One frame of the given milliseconds that ran iTicks ticks (none: nothing is counted).
    void AddFrame(double fMilliseconds, uint32_t iTicks);
    // The time that the given share of ticks (0 to 1) did not exceed; 0 without ticks.
    double Percentile(double fShare) const;
    double Longest() const { return m_fLongest; }

private:
    std::vector<uint64_t> m_Buckets;
    uint64_t m_iTicks = 0;
    double m_fLongest = 0.0;
};
} // namespace Runner
