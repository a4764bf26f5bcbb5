#pragma once
// The reference layout the navigation benchmark and its answer check share: a flat
// 51,200-unit map with overlapping rectangles (sides uniform in 300..1,500, centres anywhere on
// the map, half of them turned by a uniform angle, corners rounded), then start/goal pairs drawn
// from the same generator, a pair skipped when an end lies inside an obstacle's outline; and the
// digest of the answers.

#include "navigation/NavGeometry.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace NavReference
{
constexpr int32_t MAP = 51200;

struct Outline
{
    std::vector<Navigation::Point_s> m_Corners; // clockwise with y up
    Navigation::Bounds_s m_Bounds;
    int32_t m_iCentreX = 0, m_iCentreY = 0; // rounded
};

struct Layout
{
    std::mt19937 m_Rng{12345};
    std::uniform_real_distribution<float> m_Side{300.0f, 1500.0f}, m_Coord{0.0f, float(MAP)},
        m_Angle{0.0f, float(M_PI)};
    std::bernoulli_distribution m_Turned{0.5};
    std::vector<Outline> m_Outlines;

    // The obstacles come first from the generator, the pairs continue it.
    explicit Layout(int iObstacles)
    {
        for (int i = 0; i < iObstacles; ++i)
        {
            const double w = m_Side(m_Rng), h = m_Side(m_Rng);
            const double cx = m_Coord(m_Rng), cy = m_Coord(m_Rng);
            const double t = m_Turned(m_Rng) ? double(m_Angle(m_Rng)) : 0.0;
            const double cs = std::cos(t), sn = std::sin(t);
            // Clockwise with y up: up the left side, along the top, down the right.
            const double lx[] = {-w / 2, -w / 2, w / 2, w / 2}, ly[] = {-h / 2, h / 2, h / 2, -h / 2};
            Outline o;
            for (int k = 0; k < 4; ++k)
            {
                const Navigation::Point_s p{int32_t(std::lround(cx + lx[k] * cs - ly[k] * sn)),
                                            int32_t(std::lround(cy + lx[k] * sn + ly[k] * cs))};
                o.m_Corners.push_back(p);
                o.m_Bounds.Add(p);
            }
            o.m_iCentreX = int32_t(std::lround(cx));
            o.m_iCentreY = int32_t(std::lround(cy));
            m_Outlines.push_back(std::move(o));
        }
    }

    // The outline's corners as x, y pairs, as the mesh takes them.
    static std::vector<int32_t> Flat(const Outline& o)
    {
        std::vector<int32_t> c;
        for (const Navigation::Point_s& p : o.m_Corners)
        {
            c.push_back(p.m_iX);
            c.push_back(p.m_iY);
        }
        return c;
    }

    bool InsideAnOutline(const Navigation::Point_s& p) const
    {
        for (const Outline& o : m_Outlines)
            if (o.m_Bounds.Contains(p) && Navigation::PointInsideOrOn(o.m_Corners, p))
                return true;
        return false;
    }

    // The next pair whose ends both lie outside every outline.
    std::pair<Navigation::Point_s, Navigation::Point_s> NextPair()
    {
        for (;;)
        {
            const Navigation::Point_s s{int32_t(m_Coord(m_Rng)), int32_t(m_Coord(m_Rng))};
            const Navigation::Point_s g{int32_t(m_Coord(m_Rng)), int32_t(m_Coord(m_Rng))};
            if (!InsideAnOutline(s) && !InsideAnOutline(g))
                return {s, g};
        }
    }
};

// Lengths enter the digest rounded to a hundredth of a unit (paths of equal length may bend at
// other corners when ties are broken otherwise, and then sum their legs in another order);
// unreachable pairs enter as -1.
inline uint64_t DigestStep(uint64_t h, double fLength)
{
    const int64_t v = fLength < 0.0 ? -1 : int64_t(std::llround(fLength * 100.0));
    for (int i = 0; i < 8; ++i)
    {
        h ^= uint64_t(v >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}
constexpr uint64_t DIGEST_SEED = 0xcbf29ce484222325ull;
} // namespace NavReference
