// A graph worked out from the graph before a change must be the graph a preparation from scratch
// makes, bit for bit: vertex numbering, rows and their order, costs, regions, pockets, landmarks
// and the grids. Each case changes a layout step by step, updates the graph from the last one
// (so differences would pile up) and compares it with one built from scratch.

#include "navigation/NavLayer.h"

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace Navigation;

namespace
{
constexpr int32_t MAP = 20000;

Polygon_s Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    Polygon_s p;
    p.m_Corners = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    p.UpdateBounds();
    return p;
}

Polygon_s Diamond(int32_t cx, int32_t cy, int32_t r)
{
    Polygon_s p;
    p.m_Corners = {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}};
    p.UpdateBounds();
    return p;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything a graph holds, compared; the first difference is named.
::testing::AssertionResult SameGraph(const VisGraph& a, const VisGraph& b)
{
#define TV_SAME(field)                                                                                       \
    if (!(a.field == b.field))                                                                               \
        return ::testing::AssertionFailure() << #field " differs";
    TV_SAME(m_Pos)
    TV_SAME(m_Prev)
    TV_SAME(m_Next)
    TV_SAME(m_Shared)
    TV_SAME(m_AdjStart)
    TV_SAME(m_AdjTo)
    TV_SAME(m_AdjPos)
    TV_SAME(m_Region)
    TV_SAME(m_iRegionCount)
    TV_SAME(m_RegionLand)
    TV_SAME(m_SourcePoly)
    TV_SAME(m_SourceCorner)
    TV_SAME(m_OneEnd)
    TV_SAME(m_Corners.size())
    TV_SAME(m_Steps.size())
    TV_SAME(m_Land.size())
    TV_SAME(m_CellLandLow.size())
    TV_SAME(m_CellLandHigh.size())
    TV_SAME(m_Pockets.size())
    TV_SAME(GridCols())
    TV_SAME(GridRows())
    TV_SAME(GridCellSize())
#undef TV_SAME
    if (a.m_AdjCost.size() != b.m_AdjCost.size())
        return ::testing::AssertionFailure() << "m_AdjCost size differs";
    for (size_t k = 0; k < a.m_AdjCost.size(); ++k)
        if (!SameBits(a.m_AdjCost[k], b.m_AdjCost[k]))
            return ::testing::AssertionFailure() << "m_AdjCost[" << k << "] differs";
    if (!SameBits(a.m_fLandScale, b.m_fLandScale))
        return ::testing::AssertionFailure() << "m_fLandScale differs";
    for (size_t i = 0; i < a.m_Corners.size(); ++i)
    {
        const VisGraph::Corner_s &x = a.m_Corners[i], &y = b.m_Corners[i];
        if (!(x.m_Pos == y.m_Pos && x.m_Prev == y.m_Prev && x.m_Next == y.m_Next &&
              x.m_iFirst == y.m_iFirst && x.m_iEnd == y.m_iEnd && x.m_iShared == y.m_iShared))
            return ::testing::AssertionFailure() << "m_Corners[" << i << "] differs";
    }
    for (size_t k = 0; k < a.m_Steps.size(); ++k)
    {
        const VisGraph::Step_s &x = a.m_Steps[k], &y = b.m_Steps[k];
        if (!(x.m_Pos == y.m_Pos && x.m_iTo == y.m_iTo && SameBits(x.m_fCost, y.m_fCost)))
            return ::testing::AssertionFailure() << "m_Steps[" << k << "] differs";
    }
    auto sameLand = [](const std::vector<VisGraph::Land_s>& x, const std::vector<VisGraph::Land_s>& y)
    { return x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(VisGraph::Land_s)) == 0; };
    if (!sameLand(a.m_Land, b.m_Land) || !sameLand(a.m_CellLandLow, b.m_CellLandLow) ||
        !sameLand(a.m_CellLandHigh, b.m_CellLandHigh))
        return ::testing::AssertionFailure() << "landmark distances differ";
    for (size_t i = 0; i < a.m_Pockets.size(); ++i)
    {
        const VisGraph::Pocket_s &x = a.m_Pockets[i], &y = b.m_Pockets[i];
        if (!(x.m_Lines == y.m_Lines && x.m_Box.m_iMinX == y.m_Box.m_iMinX &&
              x.m_Box.m_iMinY == y.m_Box.m_iMinY && x.m_Box.m_iMaxX == y.m_Box.m_iMaxX &&
              x.m_Box.m_iMaxY == y.m_Box.m_iMaxY))
            return ::testing::AssertionFailure() << "pocket " << i << " differs";
    }
    for (int r = 0; r < a.GridRows(); ++r)
        for (int c = 0; c < a.GridCols(); ++c)
            if (!std::equal(a.GridCellBegin(c, r), a.GridCellEnd(c, r), b.GridCellBegin(c, r),
                            b.GridCellEnd(c, r)))
                return ::testing::AssertionFailure() << "grid cell " << c << ", " << r << " differs";
    return ::testing::AssertionSuccess();
}

// A map's walkable square, its border as four thin walls round it, and a changing obstacle list:
// each step updates the graph from the previous one and builds one from scratch.
class GraphUpdate
{
public:
    GraphUpdate()
    {
        m_Border = {Rect(-100, -100, 0, MAP + 100), Rect(-100, MAP, MAP + 100, MAP + 100),
                    Rect(MAP, -100, MAP + 100, MAP + 100), Rect(-100, -100, MAP + 100, 0)};
        m_BorderLayer.Build(m_Border);
    }
    std::vector<Polygon_s> m_Polys;

    ::testing::AssertionResult Step(bool bExpectUpdate = true)
    {
        auto pLayer = std::make_unique<Layer>();
        pLayer->Build(m_Polys);
        Scene scene;
        scene.m_Layers = {&m_BorderLayer, pLayer.get()};
        scene.m_iRingSize = m_Polys.empty() ? 1000 : pLayer->GetCellSize();
        const auto onMesh = [](const Point_s& p)
        { return p.m_iX >= 0 && p.m_iY >= 0 && p.m_iX <= MAP && p.m_iY <= MAP; };
        auto pFresh = std::make_unique<VisGraph>();
        pFresh->Build({&m_BorderLayer.GetPolys(), &pLayer->GetPolys()}, scene, onMesh, 1);
        if (m_pGraph)
        {
            auto pUpdated = std::make_unique<VisGraph>();
            const bool bUpdated =
                pUpdated->BuildFrom(*m_pGraph, {&m_BorderLayer.GetPolys(), &m_pLayer->GetPolys()},
                                    {&m_BorderLayer.GetPolys(), &pLayer->GetPolys()}, scene, onMesh, 1);
            if (bUpdated != bExpectUpdate)
                return ::testing::AssertionFailure() << (bUpdated ? "updated" : "not updated");
            if (bUpdated)
            {
                ::testing::AssertionResult same = SameGraph(*pUpdated, *pFresh);
                if (!same)
                    return same;
                pFresh = std::move(pUpdated); // the next step works from the updated one
            }
        }
        m_pGraph = std::move(pFresh);
        m_pLayer = std::move(pLayer);
        return ::testing::AssertionSuccess();
    }
    const VisGraph& Graph() const { return *m_pGraph; }

private:
    std::vector<Polygon_s> m_Border;
    Layer m_BorderLayer;
    std::unique_ptr<Layer> m_pLayer;
    std::unique_ptr<VisGraph> m_pGraph;
};

// Buildings on a lattice: shared corners, collinear edges and equal directions are common.
std::vector<Polygon_s> Town(std::mt19937& rng, int iCount)
{
    std::vector<Polygon_s> polys;
    for (int i = 0; i < iCount; ++i)
    {
        const int32_t x = int32_t(rng() % 40) * 500, y = int32_t(rng() % 40) * 500;
        const int32_t w = 250 + 250 * int32_t(rng() % 4), h = 250 + 250 * int32_t(rng() % 4);
        polys.push_back(rng() % 5 == 0 ? Diamond(x, y, w) : Rect(x, y, x + w, y + h));
    }
    return polys;
}

struct Change_s
{
    const char* m_szName;
    std::function<void(std::vector<Polygon_s>&)> m_Apply;
};

TEST(NavGraphUpdate, EachKindOfChangeGivesTheGraphBuiltFromScratch)
{
    std::mt19937 rng(7);
    GraphUpdate g;
    g.m_Polys = Town(rng, 90);
    ASSERT_TRUE(g.Step());
    ASSERT_GT(g.Graph().m_Land.size(), 0u) << "the layout must have landmarks to compare";
    const std::vector<Change_s> changes = {
        {"touching an edge", [](auto& p) { p.push_back(Rect(3000, 3000, 3500, 3500)); }},
        {"touching the last one", [](auto& p) { p.push_back(Rect(3500, 3000, 4000, 3250)); }},
        {"overlapping and hiding corners", [](auto& p) { p.push_back(Rect(3200, 3100, 3800, 3400)); }},
        {"inside another", [](auto& p) { p.push_back(Rect(3300, 3150, 3400, 3200)); }},
        {"removing the one that hid corners", [](auto& p) { p.erase(p.end() - 2); }},
        {"equal to another", [](auto& p) { p.push_back(p[10]); }},
        {"removing the first of two equal", [](auto& p) { p.erase(p.begin() + 10); }},
        {"sticking out of the map", [](auto& p) { p.push_back(Rect(-300, 9000, 400, 9600)); }},
        {"along the map edge", [](auto& p) { p.push_back(Rect(12000, MAP - 200, 13000, MAP + 200)); }},
        {"a corner exactly on the edge", [](auto& p) { p.push_back(Diamond(MAP, 5000, 300)); }},
        {"removing the first polygon", [](auto& p) { p.erase(p.begin()); }},
        {"removing from the middle and adding",
         [](auto& p)
         {
             p.erase(p.begin() + 40);
             p.push_back(Diamond(15000, 15000, 700));
         }},
        // A yard walled in by four overlapping walls: a pocket, then open again.
        {"walls round a yard",
         [](auto& p)
         {
             p.push_back(Rect(6000, 14000, 8000, 14200));
             p.push_back(Rect(7800, 12000, 8000, 14200));
             p.push_back(Rect(6000, 12000, 8000, 12200));
             p.push_back(Rect(6000, 12000, 6200, 14200));
         }},
        {"one wall of the yard removed", [](auto& p) { p.erase(p.end() - 3); }},
        {"a long wall across the map", [](auto& p) { p.push_back(Rect(500, 10100, 19500, 10150)); }},
        {"the long wall removed", [](auto& p) { p.pop_back(); }},
        {"nothing", [](auto&) {}},
    };
    for (const Change_s& c : changes)
    {
        c.m_Apply(g.m_Polys);
        ASSERT_TRUE(g.Step()) << c.m_szName;
    }
}

TEST(NavGraphUpdate, RandomChurnStaysTheGraphBuiltFromScratch)
{
    for (uint32_t iSeed : {1u, 2u, 3u})
    {
        std::mt19937 rng(iSeed);
        GraphUpdate g;
        g.m_Polys = Town(rng, 70);
        ASSERT_TRUE(g.Step());
        for (int iStep = 0; iStep < 25; ++iStep)
        {
            const int iRemove = int(rng() % 3), iAdd = int(rng() % 4);
            for (int i = 0; i < iRemove && !g.m_Polys.empty(); ++i)
                g.m_Polys.erase(g.m_Polys.begin() + std::ptrdiff_t(rng() % g.m_Polys.size()));
            for (const Polygon_s& p : Town(rng, iAdd))
                g.m_Polys.push_back(p);
            ASSERT_TRUE(g.Step()) << "seed " << iSeed << " step " << iStep;
        }
    }
}

TEST(NavGraphUpdate, ChangesOfAnotherKindAreLeftToAFullBuild)
{
    std::mt19937 rng(11);
    GraphUpdate g;
    g.m_Polys = Town(rng, 90);
    ASSERT_TRUE(g.Step());
    // Order changed: the first polygon moved to the end counts as one removal and one addition.
    std::rotate(g.m_Polys.begin(), g.m_Polys.begin() + 1, g.m_Polys.end());
    ASSERT_TRUE(g.Step());
    // A removal weighs two additions, and the weight may reach a third of the polygons after the
    // change (the border's four count): with T before, up to T / 2 can be added, or T / 7 taken
    // out.
    auto addTown = [&](size_t n)
    {
        for (const Polygon_s& p : Town(rng, int(n)))
            g.m_Polys.push_back(p);
    };
    auto removeFirst = [&](size_t n)
    { g.m_Polys.erase(g.m_Polys.begin(), g.m_Polys.begin() + std::ptrdiff_t(n)); };
    addTown((g.m_Polys.size() + 4) / 2);
    ASSERT_TRUE(g.Step());
    addTown((g.m_Polys.size() + 4) / 2 + 1);
    ASSERT_TRUE(g.Step(false));
    removeFirst((g.m_Polys.size() + 4) / 7);
    ASSERT_TRUE(g.Step());
    removeFirst((g.m_Polys.size() + 4) / 7 + 1);
    ASSERT_TRUE(g.Step(false));
    // And never a weight above 64.
    addTown(300 - g.m_Polys.size());
    ASSERT_TRUE(g.Step(false));
    addTown(64);
    ASSERT_TRUE(g.Step());
    addTown(65);
    ASSERT_TRUE(g.Step(false));
    removeFirst(32);
    ASSERT_TRUE(g.Step());
    removeFirst(33);
    ASSERT_TRUE(g.Step(false));
    // Reversed: nearly everything differs.
    std::reverse(g.m_Polys.begin(), g.m_Polys.end());
    ASSERT_TRUE(g.Step(false));
}

// Through the library's own interface, as the game's double-buffered pair uses it: two sets of
// one mesh, each in turn brought up to date and prepared (from its own last graph or from the
// other's, whichever is nearer), match a set of a mesh of their own prepared from scratch.
TEST(NavGraphUpdate, SetsPreparedInTurnMatchFreshOnes)
{
    Root root(nullptr);
    std::unique_ptr<Mesh> pMesh = NavTest::RectangleMesh(root, MAP, MAP);
    ASSERT_TRUE(pMesh);
    std::unique_ptr<Shape> pAgent = NavTest::AgentShape(root);
    ASSERT_TRUE(pMesh->PreparePathfinding(*pAgent));
    const size_t iSlot = size_t(pMesh->ShapeSlot(*pAgent));
    std::unique_ptr<ObstacleSet> sets[2] = {pMesh->NewObstacleSet(nullptr), pMesh->NewObstacleSet(nullptr)};
    struct Placed_s
    {
        std::vector<int32_t> m_Outline;
        int32_t m_iX, m_iY;
        Obstacle* m_pObstacle;
    };
    std::vector<Placed_s> placed;
    std::mt19937 rng(5);
    auto place = [&]
    {
        const int32_t x = 500 + int32_t(rng() % 38) * 500, y = 500 + int32_t(rng() % 38) * 500;
        const std::vector<int32_t> c = NavTest::SquareOutline(x, y, 150 + 50 * int32_t(rng() % 6));
        Obstacle* o = pMesh->PlaceOutline(4, c.data(), pMesh->PositionFor(x, y));
        ASSERT_TRUE(o);
        placed.push_back({c, x, y, o});
    };
    for (int i = 0; i < 80; ++i)
        place();
    for (int iStep = 0; iStep < 10; ++iStep)
    {
        ObstacleSet& set = *sets[iStep % 2];
        for (const Placed_s& p : placed)
            set.Add(p.m_pObstacle); // refused for those it holds
        ASSERT_TRUE(set.PreparePathfinding(*pAgent));

        std::unique_ptr<Mesh> pFreshMesh = NavTest::RectangleMesh(root, MAP, MAP);
        ASSERT_TRUE(pFreshMesh->PreparePathfinding(*pAgent));
        std::unique_ptr<ObstacleSet> pFresh = pFreshMesh->NewObstacleSet(nullptr);
        for (int i = 0; i < set.Size(); ++i)
            for (const Placed_s& p : placed)
                if (p.m_pObstacle == set.Get(i))
                    pFresh->Add(pFreshMesh->PlaceOutline(4, p.m_Outline.data(),
                                                         pFreshMesh->PositionFor(p.m_iX, p.m_iY)));
        ASSERT_EQ(pFresh->Size(), set.Size());
        ASSERT_TRUE(pFresh->PreparePathfinding(*pAgent));
        ASSERT_TRUE(SameGraph(set.GetPrepared(iSlot)->m_Graph,
                              pFresh->GetPrepared(size_t(pFreshMesh->ShapeSlot(*pAgent)))->m_Graph))
            << "step " << iStep;
        EXPECT_EQ(set.RegionCount(*pAgent), pFresh->RegionCount(*pAgent));
        pFresh.reset();

        // Two destroyed (they leave both sets), three placed.
        for (int i = 0; i < 2; ++i)
        {
            const size_t k = rng() % placed.size();
            placed[k].m_pObstacle->Destroy();
            placed.erase(placed.begin() + std::ptrdiff_t(k));
        }
        for (int i = 0; i < 3; ++i)
            place();
    }
}
} // namespace

namespace
{
// The graph a build from scratch makes for what a set holds, for one shape slot of its mesh.
std::unique_ptr<VisGraph> ScratchGraph(const Mesh& mesh, size_t iSlot,
                                       const ObstacleSet::Prepared_s& prepared)
{
    const Layer& border = mesh.GetBorderLayer(iSlot);
    Scene scene;
    scene.m_Layers = {&border, &prepared.m_Layer};
    scene.m_iRingSize = mesh.RingSize(prepared.m_Layer);
    auto pGraph = std::make_unique<VisGraph>();
    pGraph->Build(
        {&border.GetPolys(), &prepared.m_Layer.GetPolys()}, scene,
        [&](const Point_s& p) { return mesh.CellAt(p) >= 0; }, 1);
    return pGraph;
}
} // namespace

// A set prepared with the polygons of the graph it starts from (the mesh's own for a set without
// obstacles, or another set's) takes that graph as it is: it must be the one a build from
// scratch makes, and every change of what it depends on (the polygons, their order, the shape)
// must lead to a graph of its own.
TEST(NavGraphUpdate, UnchangedSetsTakeTheGraphBuiltFromScratch)
{
    Root root(nullptr);
    std::unique_ptr<Mesh> pMesh = NavTest::RectangleMesh(root, MAP, MAP);
    ASSERT_TRUE(pMesh);
    std::unique_ptr<Shape> pSmall = NavTest::AgentShape(root, 30);
    std::unique_ptr<Shape> pLarge = NavTest::AgentShape(root, 90);
    ASSERT_TRUE(pMesh->PreparePathfinding(*pSmall));
    const size_t iSmall = size_t(pMesh->ShapeSlot(*pSmall));
    std::vector<Obstacle*> placed;
    for (int i = 0; i < 12; ++i)
    {
        const int32_t x = 1500 + 1500 * (i % 4), y = 2000 + 5000 * (i / 4);
        const std::vector<int32_t> c = NavTest::SquareOutline(x, y, 300 + 40 * i);
        placed.push_back(pMesh->PlaceOutline(4, c.data(), pMesh->PositionFor(x, y)));
        ASSERT_TRUE(placed.back());
    }
    auto check = [&](ObstacleSet& set, const Shape& shape, const char* szStep)
    {
        ASSERT_TRUE(set.PreparePathfinding(shape)) << szStep;
        const size_t iSlot = size_t(pMesh->ShapeSlot(shape));
        const ObstacleSet::Prepared_s* p = set.GetPrepared(iSlot);
        ASSERT_TRUE(p && p->m_bPath) << szStep;
        EXPECT_TRUE(SameGraph(p->m_Graph, *ScratchGraph(*pMesh, iSlot, *p))) << szStep;
    };

    std::unique_ptr<ObstacleSet> pA = pMesh->NewObstacleSet(nullptr);
    check(*pA, *pSmall, "no obstacles");
    EXPECT_EQ(pA->GetPrepared(iSmall)->m_Graph.Size(), pMesh->GetBorderGraph(iSmall)->Size());
    for (size_t i = 0; i < 6; ++i)
        pA->Add(placed[i]);
    check(*pA, *pSmall, "obstacles added");

    std::unique_ptr<ObstacleSet> pB = pMesh->NewObstacleSet(nullptr);
    for (size_t i = 0; i < 6; ++i)
        pB->Add(placed[i]);
    check(*pB, *pSmall, "the same obstacles as the last set prepared");
    pB->Add(placed[6]);
    check(*pB, *pSmall, "one more than the last set prepared");

    std::unique_ptr<ObstacleSet> pC = pMesh->NewObstacleSet(nullptr);
    for (size_t i = 6; i-- > 0;)
        pC->Add(placed[i]);
    check(*pC, *pSmall, "the same obstacles in another order");

    std::unique_ptr<ObstacleSet> pD = pMesh->NewObstacleSet(nullptr);
    check(*pD, *pSmall, "no obstacles after sets with some");

    // Another shape: its own border, its own graphs.
    ASSERT_TRUE(pMesh->PreparePathfinding(*pLarge));
    std::unique_ptr<ObstacleSet> pE = pMesh->NewObstacleSet(nullptr);
    check(*pE, *pLarge, "no obstacles, a larger shape");
    for (size_t i = 0; i < 6; ++i)
        pE->Add(placed[i]);
    check(*pE, *pLarge, "the first set's obstacles, a larger shape");
}
