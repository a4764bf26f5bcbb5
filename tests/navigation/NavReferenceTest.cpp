// The answers on the reference layout of the benchmark (2,000 overlapping rectangles on a
// 51,200-unit map, pairs from the same generator, both ends snapped to free ground) must not
// change while the search is made faster: the first pairs' reachability and lengths (to a
// hundredth of a unit) are checked against their digest, taken from the first exact search.

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Navigation;
using namespace NavTest;

namespace
{
constexpr int32_t MAP = 51200;
constexpr size_t PAIRS = 300;
constexpr uint64_t FIRST_PAIRS_DIGEST = 0xee103f85cbd2b94full;

uint64_t DigestStep(uint64_t h, double fLength)
{
    const int64_t v = fLength < 0.0 ? -1 : int64_t(std::llround(fLength * 100.0));
    for (int i = 0; i < 8; ++i)
    {
        h ^= uint64_t(v >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t ReferenceDigest(int iThreads, size_t& iReachable)
{
    RecordingHandler handler;
    Root root(&handler);
    std::unique_ptr<Mesh> mesh = RectangleMesh(root, MAP, MAP);
    std::unique_ptr<Shape> agent = AgentShape(root);
    mesh->PreparePathfinding(*agent);
    const std::string sThreads = std::to_string(iThreads);
    const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(), nullptr};
    std::unique_ptr<ObstacleSet> set = mesh->NewObstacleSet(options);
    std::unique_ptr<CollisionContext> context = mesh->NewContext();
    context->AddSet(set.get());
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> side(300.0f, 1500.0f), coord(0.0f, float(MAP)),
        angle(0.0f, float(M_PI));
    std::bernoulli_distribution turned(0.5);
    std::vector<std::vector<Point_s>> outlines;
    for (int i = 0; i < 2000; ++i)
    {
        const double w = side(rng), h = side(rng);
        const double cx = coord(rng), cy = coord(rng);
        const double t = turned(rng) ? double(angle(rng)) : 0.0;
        const double cs = std::cos(t), sn = std::sin(t);
        const double lx[] = {-w / 2, -w / 2, w / 2, w / 2}, ly[] = {-h / 2, h / 2, h / 2, -h / 2};
        std::vector<int32_t> c;
        std::vector<Point_s> outline;
        for (int k = 0; k < 4; ++k)
        {
            const int32_t x = int32_t(std::lround(cx + lx[k] * cs - ly[k] * sn));
            const int32_t y = int32_t(std::lround(cy + lx[k] * sn + ly[k] * cs));
            c.push_back(x);
            c.push_back(y);
            outline.push_back(Point_s{x, y});
        }
        const Position_s at =
            mesh->PositionForOutline(4, c.data(), int32_t(std::lround(cx)), int32_t(std::lround(cy)));
        Obstacle* o = mesh->PlaceOutline(4, c.data(), at);
        EXPECT_NE(o, nullptr);
        set->Add(o);
        outlines.push_back(std::move(outline));
    }
    set->PreparePathfinding(*agent);
    auto inside = [&](const Point_s& p)
    {
        for (const std::vector<Point_s>& o : outlines)
            if (PointInsideOrOn(o, p))
                return true;
        return false;
    };
    uint64_t iDigest = 0xcbf29ce484222325ull;
    iReachable = 0;
    for (size_t n = 0; n < PAIRS;)
    {
        const Point_s s{int32_t(coord(rng)), int32_t(coord(rng))};
        const Point_s g{int32_t(coord(rng)), int32_t(coord(rng))};
        if (inside(s) || inside(g))
            continue;
        ++n;
        const Position_s a = mesh->ClosestUnobstructedPosition(*agent, context.get(),
                                                               mesh->PositionFor(s.m_iX, s.m_iY), 1000000);
        const Position_s b = mesh->ClosestUnobstructedPosition(*agent, context.get(),
                                                               mesh->PositionFor(g.m_iX, g.m_iY), 1000000);
        std::unique_ptr<Path> p =
            a.m_iCell >= 0 && b.m_iCell >= 0 ? mesh->ShortestPath(*agent, context.get(), a, b) : nullptr;
        iReachable += p != nullptr;
        iDigest = DigestStep(iDigest, p ? p->GetLength() : -1.0);
    }
    return iDigest;
}
} // namespace

TEST(NavReference, FirstPairsKeepTheirAnswers)
{
    size_t iOne = 0, iFour = 0;
    const uint64_t one = ReferenceDigest(1, iOne);
    EXPECT_EQ(one, FIRST_PAIRS_DIGEST) << std::hex << one;
    EXPECT_EQ(ReferenceDigest(4, iFour), one);
    // Most pairs are reachable, some are not.
    EXPECT_GT(iOne, PAIRS * 8 / 10);
    EXPECT_LT(iOne, PAIRS);
}
