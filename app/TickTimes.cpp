#include "TickTimes.h"

#include <algorithm>
#include <cmath>

namespace Runner
{
namespace
{
// Bucket 0 holds everything below the first edge; bucket i (i >= 1) runs from FIRST_EDGE *
// GROWTH^(i-1) to FIRST_EDGE * GROWTH^i milliseconds.
constexpr double FIRST_EDGE = 1e-4;
constexpr double GROWTH = 1.01;
constexpr size_t BUCKETS = 2400;

size_t BucketOf(double fMilliseconds)
{
    if (!(fMilliseconds >= FIRST_EDGE))
        return 0;
    const double fIndex = std::floor(std::log(fMilliseconds / FIRST_EDGE) / std::log(GROWTH)) + 1.0;
    return static_cast<size_t>(std::min(fIndex, static_cast<double>(BUCKETS - 1)));
}

double UpperEdge(size_t iBucket)
{
    return FIRST_EDGE * std::pow(GROWTH, static_cast<double>(iBucket));
}
} // namespace

TickTimes::TickTimes() : m_Buckets(BUCKETS, 0)
{
}

void TickTimes::AddFrame(double fMilliseconds, uint32_t iTicks)
{
    if (iTicks == 0)
        return;
    const double fTick = fMilliseconds / iTicks;
    m_Buckets[BucketOf(fTick)] += iTicks;
    m_iTicks += iTicks;
    m_fLongest = std::max(m_fLongest, fTick);
}

double TickTimes::Percentile(double fShare) const
{
    if (m_iTicks == 0)
        return 0.0;
    // The nearest rank: the smallest time that at least that share of the ticks do not exceed.
    const auto iRank = static_cast<uint64_t>(
        std::max(1.0, std::ceil(std::clamp(fShare, 0.0, 1.0) * static_cast<double>(m_iTicks))));
    uint64_t iSeen = 0;
    for (size_t i = 0; i < m_Buckets.size(); ++i)
    {
        iSeen += m_Buckets[i];
        if (iSeen >= iRank)
            return std::min(UpperEdge(i), m_fLongest);
    }
    return m_fLongest;
}
} // namespace Runner
