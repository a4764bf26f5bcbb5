// The answers on the reference layout of the benchmark (2,000 overlapping rectangles on a
// 51,200-unit map, pairs from the same generator, both ends snapped to free ground) must not
// change while the search is made faster: the first pairs' reachability and lengths (to a
// hundredth of a unit) are checked against their digest, taken from the first exact search.

#include "../../bench/support/NavReferenceLayout.h"
#include "NavTestSupport.h"

#include <gtest/gtest.h>

using namespace Navigation;
using namespace NavTest;

namespace
{
constexpr size_t PAIRS = 300;
constexpr uint64_t FIRST_PAIRS_DIGEST = 0xee103f85cbd2b94full;

uint64_t ReferenceDigest(int iThreads, size_t& iReachable)
{
    RecordingHandler handler;
    Root root(&handler);
    std::unique_ptr<Mesh> mesh = RectangleMesh(root, NavReference::MAP, NavReference::MAP);
    std::unique_ptr<Shape> agent = AgentShape(root);
    mesh->PreparePathfinding(*agent);
    const std::string sThreads = std::to_string(iThreads);
    const char* options[] = {"markForPreprocessing", "true", "preparationThreads", sThreads.c_str(), nullptr};
    std::unique_ptr<ObstacleSet> set = mesh->NewObstacleSet(options);
    std::unique_ptr<CollisionContext> context = mesh->NewContext();
    context->AddSet(set.get());
    NavReference::Layout layout(2000);
    for (const NavReference::Outline& outline : layout.m_Outlines)
    {
        const std::vector<int32_t> c = NavReference::Layout::Flat(outline);
        const Position_s at = mesh->PositionForOutline(4, c.data(), outline.m_iCentreX, outline.m_iCentreY);
        Obstacle* o = mesh->PlaceOutline(4, c.data(), at);
        EXPECT_NE(o, nullptr);
        set->Add(o);
    }
    set->PreparePathfinding(*agent);
    uint64_t iDigest = NavReference::DIGEST_SEED;
    iReachable = 0;
    for (size_t n = 0; n < PAIRS; ++n)
    {
        const auto [s, g] = layout.NextPair();
        const Position_s a = mesh->ClosestUnobstructedPosition(*agent, context.get(),
                                                               mesh->PositionFor(s.m_iX, s.m_iY), 1000000);
        const Position_s b = mesh->ClosestUnobstructedPosition(*agent, context.get(),
                                                               mesh->PositionFor(g.m_iX, g.m_iY), 1000000);
        std::unique_ptr<Path> p =
            a.m_iCell >= 0 && b.m_iCell >= 0 ? mesh->ShortestPath(*agent, context.get(), a, b) : nullptr;
        iReachable += p != nullptr;
        iDigest = NavReference::DigestStep(iDigest, p ? p->GetLength() : -1.0);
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
