// The shortest-path search: the overlay cache of a collision context, the landmark bounds, and the
// A* search over the prepared graph and the overlay.

#include "navigation/PathFinder.h"

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/NavLayer.h"
#include "navigation/Path.h"
#include "navigation/PathFinderWorld.h"
#include "navigation/PathStepQueue.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Navigation
{
namespace
{
constexpr double INF = std::numeric_limits<double>::infinity();
// How many corners the goal sees to bound its own distances to the landmarks, and how many
// nearest corners are tried for that.
constexpr int LAND_WANTED = 4, LAND_TRIES = 8;
// Landmarks are used when they promise at least this much more than the straight distance.
constexpr double LAND_GAIN = 1.02;

bool OverlayEmpty(const Scene& s)
{
    if (!s.m_Loose.empty())
        return false;
    for (const Layer* l : s.m_Layers)
        if (!l->GetPolys().empty())
            return false;
    return true;
}

// The free corners the overlay adds, the prepared corners it covers, and the connection ends
// with their legs. Sight lines to and from these corners are found by the search itself.
void BuildCache(const Mesh& mesh, const World_s& w, CollisionContext* pContext, PathCache_s& c)
{
    const VisGraph& base = *w.m_pBase;
    const size_t Vb = base.Size();
    c = PathCache_s();
    c.m_Key = w.m_Key;
    c.m_BaseCoveredBy.assign(Vb, nullptr);
    auto addOverlayPoly = [&](const Polygon_s& poly)
    {
        c.m_PolyCorners.push_back({&poly, c.m_iPolyCount++, uint32_t(c.m_DynPos.size()), 0});
        const size_t n = poly.m_Corners.size();
        for (size_t i = 0; i < n; ++i)
        {
            // A corner inside another overlay polygon is kept, with that polygon: the search
            // has to know what hides it.
            const Point_s& p = poly.m_Corners[i];
            if (mesh.CellAt(p) < 0 || w.m_Base.PointBlocked(p))
                continue;
            c.m_DynPos.push_back(p);
            c.m_DynPrev.push_back(poly.m_Corners[(i + n - 1) % n]);
            c.m_DynNext.push_back(poly.m_Corners[(i + 1) % n]);
            c.m_DynTangent.push_back(1);
            c.m_DynCoveredBy.push_back(w.m_Overlay.PointBlocker(p));
        }
        c.m_PolyCorners.back().m_iEnd = uint32_t(c.m_DynPos.size());
        // Base vertices the overlay covers.
        const Bounds_s& b = poly.m_Bounds;
        const int64_t cx = (int64_t(b.m_iMinX) + b.m_iMaxX) / 2, cy = (int64_t(b.m_iMinY) + b.m_iMaxY) / 2;
        const int64_t rx = int64_t(b.m_iMaxX) - cx + 1, ry = int64_t(b.m_iMaxY) - cy + 1;
        std::vector<uint32_t> near;
        base.VerticesNear(Point_s{int32_t(cx), int32_t(cy)}, rx * rx + ry * ry, near);
        for (uint32_t v : near)
            if (!c.m_BaseCoveredBy[v] && PointInside(poly, base.m_Pos[v]))
            {
                c.m_BaseCoveredBy[v] = &poly;
                c.m_bAnyExcluded = true;
            }
    };
    for (const Layer* l : w.m_Overlay.m_Layers)
        for (const Polygon_s& poly : l->GetPolys())
            addOverlayPoly(poly);
    std::vector<Polygon_s> loose;
    for (const Polygon_s* poly : w.m_Overlay.m_Loose)
    {
        addOverlayPoly(*poly);
        loose.push_back(*poly);
    }
    c.m_LooseLayer.Build(std::move(loose));
    const size_t iLooseFirst = c.m_PolyCorners.size() - w.m_Overlay.m_Loose.size();
    for (size_t i = 0; i < w.m_Overlay.m_Loose.size(); ++i)
    {
        PathCache_s::PolyCorners_s copy = c.m_PolyCorners[iLooseFirst + i];
        copy.m_pPoly = &c.m_LooseLayer.GetPolys()[i];
        c.m_PolyCorners.push_back(copy);
    }
    std::sort(c.m_PolyCorners.begin(), c.m_PolyCorners.end(),
              [](const PathCache_s::PolyCorners_s& a, const PathCache_s::PolyCorners_s& b)
              { return std::less<const Polygon_s*>()(a.m_pPoly, b.m_pPoly); });
    c.m_DynAdj.assign(c.m_DynPos.size(), {});
    if (pContext)
        for (const CollisionContext::Connection_s& k : pContext->GetConnections())
        {
            if (!k.m_bInUse)
                continue;
            const uint32_t a = uint32_t(Vb + c.m_DynPos.size()), b = a + 1;
            for (const Point_s& p : {k.m_From.ToPoint(), k.m_To.ToPoint()})
            {
                c.m_DynPos.push_back(p);
                c.m_DynPrev.push_back(Point_s{});
                c.m_DynNext.push_back(Point_s{});
                c.m_DynTangent.push_back(0);
                c.m_DynCoveredBy.push_back(nullptr);
                c.m_DynAdj.emplace_back();
            }
            c.m_DynAdj[a - Vb].push_back({b, double(k.m_iCostForward), k.m_iIdForward});
            c.m_DynAdj[b - Vb].push_back({a, double(k.m_iCostBack), k.m_iIdBack});
            c.m_Connections.push_back({k.m_From.ToPoint(), k.m_To.ToPoint(), double(k.m_iCostForward)});
            c.m_Connections.push_back({k.m_To.ToPoint(), k.m_From.ToPoint(), double(k.m_iCostBack)});
        }
}

} // namespace

const PathCache_s::PolyCorners_s* PathCache_s::FindCorners(const Polygon_s* pPoly) const
{
    auto it = std::lower_bound(m_PolyCorners.begin(), m_PolyCorners.end(), pPoly,
                               [](const PolyCorners_s& a, const Polygon_s* p)
                               { return std::less<const Polygon_s*>()(a.m_pPoly, p); });
    return it != m_PolyCorners.end() && it->m_pPoly == pPoly ? &*it : nullptr;
}

namespace
{
// The landmark bound at a corner from its landmark columns and the goal's bounds, in landmark
// units. Every corner the search meets asks for it; whole-number maxima come in one instruction
// only past the oldest vector set, so processors that have them get a copy that uses them (the
// answer is the same integer either way).
__attribute__((target_clones("sse4.1", "default"))) int32_t LandTerm(const int32_t* d, const int32_t* up,
                                                                     const int32_t* low)
{
    int32_t m = 0;
    for (int j = 0; j < VisGraph::LANDMARKS; ++j)
        m = std::max(m, std::max(d[j] - up[j], low[j] - d[j]));
    return m;
}

// Per-thread search scratch, stamped so it never needs clearing between queries.
struct Scratch_s
{
    // What the search keeps per node, side by side. Whether a node was touched or closed in this
    // search is asked far more often, of every neighbour: that sits apart in a small array,
    // m_iCurrent for touched and m_iCurrent + 1 for closed.
    struct Node_s
    {
        double m_fG;
        double m_fH;
        uint32_t m_iParent;
        int32_t m_iLeg;
    };
    std::vector<Node_s> m_Nodes;
    std::vector<uint32_t> m_Mark;
    StepQueue_s m_Steps;
    std::vector<HeapEntry_s> m_Cells;
    std::vector<uint8_t> m_CellSeen; // per flood, per grid cell
    std::vector<uint32_t> m_FloodSource;
    std::vector<Shadow_s> m_StartShadows, m_GoalShadows;
    std::vector<const Shadow_s*> m_Reaching;
    std::vector<std::vector<Shadow_s>> m_FloodShadows; // of the overlay corners' floods, by flood
    std::vector<uint8_t> m_PolyActive;
    std::vector<uint32_t> m_ActiveDyn, m_Settled, m_PathNodes;
    std::vector<const PathCache_s::PolyCorners_s*> m_Joining;
    std::vector<std::pair<int64_t, uint32_t>> m_Near;
    World_s m_World;
    Scene m_OverlayScene;
    uint32_t m_iCurrent = 0;

    void Begin(size_t n)
    {
        if (m_Nodes.size() < n)
        {
            m_Nodes.resize(n, Node_s{0.0, 0.0, 0, 0});
            m_Mark.resize(n, 0);
        }
        m_iCurrent += 2;
        if (m_iCurrent > UINT32_MAX - 4)
        {
            std::fill(m_Mark.begin(), m_Mark.end(), 0);
            m_iCurrent = 2;
        }
        m_Cells.clear();
        m_CellSeen.clear();
        m_FloodSource.clear();
        m_StartShadows.clear();
        m_GoalShadows.clear();
        for (std::vector<Shadow_s>& shadows : m_FloodShadows)
            shadows.clear();
        m_ActiveDyn.clear();
        m_Settled.clear();
    }
    void Touch(uint32_t n)
    {
        if (m_Mark[n] - m_iCurrent > 1u)
        {
            m_Mark[n] = m_iCurrent;
            m_Nodes[n].m_fG = INF;
            m_Nodes[n].m_fH = -1.0;
        }
    }
    bool Closed(uint32_t n) const { return m_Mark[n] == m_iCurrent + 1; }
    void Close(uint32_t n) { m_Mark[n] = m_iCurrent + 1; }
};

// Out of line, so the search holds a plain reference instead of looking the thread's copy up on
// every access.
[[gnu::noinline]] Scratch_s& ThreadScratch()
{
    thread_local Scratch_s scratch;
    return scratch;
}
} // namespace

std::unique_ptr<Path> PathFinder::Shortest(const Mesh& mesh, const Shape& shape, CollisionContext* pContext,
                                           const Position_s& from, const Position_s& to)
{
    Scratch_s& scratch = ThreadScratch();
    World_s& w = scratch.m_World;
    w.Clear();
    if (!MakeWorld(mesh, shape, pContext, w))
        return nullptr;
    if (!mesh.PositionIsValid(from) || !mesh.PositionIsValid(to))
        return nullptr;
    const Point_s s = from.ToPoint(), g = to.ToPoint();
    if (w.m_All.PointBlocked(s) || w.m_All.PointBlocked(g))
        return nullptr;
    if (s == g)
        return std::make_unique<Path>(std::vector<Position_s>{from}, std::vector<int32_t>{});
    // Ends in different regions of the prepared graph are apart for good: everything else in the
    // context only adds obstacles, unless a connection leads across.
    bool bConnections = false;
    if (pContext)
        for (const CollisionContext::Connection_s& k : pContext->GetConnections())
            bConnections = bConnections || k.m_bInUse;
    // The straight line first: nothing beats it when it is free and no connection is cheaper.
    const Polygon_s* pDirectBlocker = w.m_All.SegmentBlocker(s, g);
    if (!bConnections && !pDirectBlocker)
        return std::make_unique<Path>(std::vector<Position_s>{from, to}, std::vector<int32_t>{-1});
    int32_t iGoalRegion = -1;
    uint32_t iGoalSees = UINT32_MAX, iStartSees = UINT32_MAX; // prepared corners the ends see
    if (!bConnections)
    {
        const int32_t iFrom = w.m_pBase->RegionOf(s, w.m_Base, &iStartSees);
        const int32_t iTo = iFrom < 0 ? -1 : w.m_pBase->RegionOf(g, w.m_Base, &iGoalSees);
        iGoalRegion = iTo;
        if (iFrom >= 0 && iTo >= 0 && iFrom != iTo)
            return nullptr;
    }

    // The overlay cache lives in the context; without one, a local cache serves this query.
    PathCache_s localCache;
    PathCache_s* pCache = &localCache;
    if (pContext)
    {
        std::unique_ptr<PathCache_s>& slot = pContext->Cache();
        if (!slot || slot->m_Key != w.m_Key)
        {
            if (!slot)
                slot = std::make_unique<PathCache_s>();
            BuildCache(mesh, w, pContext, *slot);
        }
        pCache = slot.get();
    }
    else
        BuildCache(mesh, w, nullptr, localCache);
    const PathCache_s& c = *pCache;
    const VisGraph& base = *w.m_pBase;
    const uint32_t Vb = uint32_t(base.Size());
    const uint32_t Vd = uint32_t(c.m_DynPos.size());
    const uint32_t S = Vb + Vd, G = S + 1;
    const bool bOverlay = !OverlayEmpty(w.m_Overlay);
    const bool bAnyExcluded = c.m_bAnyExcluded;
    // Every prepared edge is tested against the overlay: its loose polygons go through a grid too.
    Scene& overlay = scratch.m_OverlayScene;
    overlay.m_Layers.assign(w.m_Overlay.m_Layers.begin(), w.m_Overlay.m_Layers.end());
    overlay.m_Layers.push_back(&c.m_LooseLayer);

    // Lower bounds of the cost to the goal through connections (chains of them included), so the
    // heuristic stays admissible when a connection is cheaper than its straight length.
    std::vector<double> H(c.m_Connections.size());
    for (size_t i = 0; i < H.size(); ++i)
        H[i] = c.m_Connections[i].m_fCost + Distance(c.m_Connections[i].m_To, g);
    for (size_t iter = 0; iter < H.size(); ++iter)
    {
        bool bChanged = false;
        for (size_t i = 0; i < H.size(); ++i)
            for (size_t j = 0; j < H.size(); ++j)
            {
                const double v = c.m_Connections[i].m_fCost +
                                 Distance(c.m_Connections[i].m_To, c.m_Connections[j].m_From) + H[j];
                if (v < H[i])
                {
                    H[i] = v;
                    bChanged = true;
                }
            }
        if (!bChanged)
            break;
    }
    auto heuristic = [&](const Point_s& p)
    {
        double h = Distance(p, g);
        for (size_t i = 0; i < H.size(); ++i)
            h = std::min(h, Distance(p, c.m_Connections[i].m_From) + H[i]);
        return h;
    };
    // The same terms with distances to a box: never more than the heuristic of a point in it,
    // since every step (square root of an exact square, sums, minimum) rounds monotonically.
    auto boxDistance = [](const Point_s& p, const Bounds_s& b)
    {
        const int64_t dx = std::max<int64_t>({int64_t(b.m_iMinX) - p.m_iX, 0, int64_t(p.m_iX) - b.m_iMaxX});
        const int64_t dy = std::max<int64_t>({int64_t(b.m_iMinY) - p.m_iY, 0, int64_t(p.m_iY) - b.m_iMaxY});
        return std::sqrt(double(dx * dx + dy * dy));
    };
    auto boxBound = [&](const Bounds_s& b)
    {
        double h = boxDistance(g, b);
        for (size_t i = 0; i < H.size(); ++i)
            h = std::min(h, boxDistance(c.m_Connections[i].m_From, b) + H[i]);
        return h;
    };
    auto posOf = [&](uint32_t n) -> const Point_s&
    {
        if (n < Vb)
            return base.m_Corners[n].m_Pos;
        if (n < S)
            return c.m_DynPos[n - Vb];
        return n == S ? s : g;
    };

    if (!pDirectBlocker && heuristic(s) >= Distance(s, g))
        return std::make_unique<Path>(std::vector<Position_s>{from, to}, std::vector<int32_t>{-1});

    // Sight lines from the start and to the goal are tested by the dozen on a long query, mostly
    // blocked by the few obstacles around their ends: every blocker found is kept with its shadow
    // from that end, and later lines into the shadow are tried against it before the full walk.
    // The shadow only picks which polygon to try first; the exact test (or the chord, which is
    // exact too) decides. Lines to the goal already known to be blocked are not even pushed.
    scratch.Begin(size_t(G) + 1);
    std::vector<Shadow_s>& startShadows = scratch.m_StartShadows;
    std::vector<Shadow_s>& goalShadows = scratch.m_GoalShadows;
    Cone_s directCone;
    if (pDirectBlocker && ShadowCone(s, *pDirectBlocker, directCone))
        startShadows.push_back({directCone, MakeConeChord(s, *pDirectBlocker, directCone), pDirectBlocker});
    // The obstacles right round the start cast the widest shadows, and its spread of grid cells
    // stops early only where shadows are known: they are all taken at once. (Only with no
    // overlay: a remembered shadow is tried before the full test, and with an overlay the
    // polygon a blocked line names decides which overlay corners join.)
    if (!bOverlay && Vb > 0)
    {
        const Bounds_s cell0 = base.GridCellBox(0, 0);
        const int64_t r = (int64_t(cell0.m_iMaxX) - cell0.m_iMinX + 1) * 3 / 4;
        Bounds_s near;
        near.m_iMinX = int32_t(std::max<int64_t>(int64_t(s.m_iX) - r, INT32_MIN));
        near.m_iMaxX = int32_t(std::min<int64_t>(int64_t(s.m_iX) + r, INT32_MAX));
        near.m_iMinY = int32_t(std::max<int64_t>(int64_t(s.m_iY) - r, INT32_MIN));
        near.m_iMaxY = int32_t(std::min<int64_t>(int64_t(s.m_iY) + r, INT32_MAX));
        for (const Layer* l : w.m_All.m_Layers)
            l->ForEachInBox(near,
                            [&](uint32_t i)
                            {
                                const Polygon_s* q = &l->GetPolys()[i];
                                for (const Shadow_s& sh : startShadows)
                                    if (sh.m_pPoly == q)
                                        return;
                                Cone_s cone;
                                if (ShadowCone(s, *q, cone))
                                    startShadows.push_back({cone, MakeConeChord(s, *q, cone), q});
                            });
    }
    // The remembered polygon that blocks the line from the end 'e' to 'p', if any.
    auto shadowed = [](const std::vector<Shadow_s>& shadows, const Point_s& e,
                       const Point_s& p) -> const Polygon_s*
    {
        const int64_t dx = int64_t(p.m_iX) - e.m_iX, dy = int64_t(p.m_iY) - e.m_iY;
        for (const Shadow_s& sh : shadows)
            if (sh.Hides(e, p, dx, dy))
                return sh.m_pPoly;
        return nullptr;
    };
    // Whether one of the given shadows hides the line from the end 'e' to 'p'.
    auto reachingHides = [](const std::vector<const Shadow_s*>& reaching, const Point_s& e, const Point_s& p)
    {
        const int64_t dx = int64_t(p.m_iX) - e.m_iX, dy = int64_t(p.m_iY) - e.m_iY;
        for (const Shadow_s* sh : reaching)
            if (sh->Hides(e, p, dx, dy))
                return true;
        return false;
    };
    // Whether a whole grid cell lies in the shadows from the end 'e'. A shadow whose chord the
    // whole cell lies beyond (the test is convex, so the cell's corners decide) hides every point
    // of the cell strictly inside its cone; the cell is hidden when such cones, side by side,
    // cover every direction from 'e' to it. Seen from outside, a cell spans less than a half turn,
    // so directions compare by one product.
    // Otherwise 'reaching' gets the shadows whose cones reach into the cell's directions, in
    // their order: the only ones that can hide a point of it.
    auto boxShadowed = [](const std::vector<Shadow_s>& shadows, const Point_s& e, const Bounds_s& b,
                          std::vector<const Shadow_s*>& reaching)
    {
        reaching.clear();
        if (shadows.empty())
            return false;
        if (b.Contains(e))
        {
            for (const Shadow_s& sh : shadows)
                reaching.push_back(&sh);
            return false;
        }
        const Point_s corners[4] = {
            {b.m_iMinX, b.m_iMinY}, {b.m_iMaxX, b.m_iMinY}, {b.m_iMinX, b.m_iMaxY}, {b.m_iMaxX, b.m_iMaxY}};
        int64_t dx[4], dy[4];
        for (int i = 0; i < 4; ++i)
        {
            dx[i] = int64_t(corners[i].m_iX) - e.m_iX;
            dy[i] = int64_t(corners[i].m_iY) - e.m_iY;
        }
        int iRight = 0, iLeft = 0;
        for (int i = 1; i < 4; ++i)
        {
            if (CrossVec(dx[iRight], dy[iRight], dx[i], dy[i]) < 0)
                iRight = i;
            if (CrossVec(dx[iLeft], dy[iLeft], dx[i], dy[i]) > 0)
                iLeft = i;
        }
        const Shadow_s* pUse[16];
        int n = 0;
        for (const Shadow_s& sh : shadows)
        {
            // A cone reaches into the cell's directions when it holds one of the outermost, or
            // its right side lies between them.
            const bool bHoldsRight = StrictlyInsideCone(sh.m_Cone, dx[iRight], dy[iRight]);
            const bool bHoldsLeft = StrictlyInsideCone(sh.m_Cone, dx[iLeft], dy[iLeft]);
            if (!bHoldsRight && !bHoldsLeft &&
                !(CrossVec(dx[iRight], dy[iRight], sh.m_Cone.m_iRightX, sh.m_Cone.m_iRightY) >= 0 &&
                  CrossVec(sh.m_Cone.m_iRightX, sh.m_Cone.m_iRightY, dx[iLeft], dy[iLeft]) >= 0))
                continue;
            reaching.push_back(&sh);
            if (sh.m_Chord.m_iOriginSide == 0)
                continue;
            bool bBeyond = true;
            for (const Point_s& q : corners)
                bBeyond = bBeyond && BeyondChord(sh.m_Chord, q);
            if (!bBeyond)
                continue;
            if (bHoldsRight && bHoldsLeft)
                return true;
            if (n < 16)
                pUse[n++] = &sh;
        }
        // From the cell's rightmost direction on, each step takes the cone that holds the
        // direction reached and reaches furthest to the left, until one holds the leftmost.
        int64_t cx = dx[iRight], cy = dy[iRight];
        for (int iStep = 0; iStep < n; ++iStep)
        {
            const Shadow_s* pBest = nullptr;
            for (int i = 0; i < n; ++i)
                if (StrictlyInsideCone(pUse[i]->m_Cone, cx, cy) &&
                    (!pBest || CrossVec(pBest->m_Cone.m_iLeftX, pBest->m_Cone.m_iLeftY,
                                        pUse[i]->m_Cone.m_iLeftX, pUse[i]->m_Cone.m_iLeftY) > 0))
                    pBest = pUse[i];
            if (!pBest)
                return false;
            if (StrictlyInsideCone(pBest->m_Cone, dx[iLeft], dy[iLeft]))
                return true;
            cx = pBest->m_Cone.m_iLeftX;
            cy = pBest->m_Cone.m_iLeftY;
        }
        return false;
    };
    auto sightFromEnd = [&](std::vector<Shadow_s>& shadows, const Point_s& e, const Point_s& p)
    {
        if (const Polygon_s* pKnown = shadowed(shadows, e, p))
            return pKnown;
        const Polygon_s* pHit = w.m_All.SegmentBlocker(e, p);
        Cone_s cone;
        if (pHit && ShadowCone(e, *pHit, cone))
            shadows.push_back({cone, MakeConeChord(e, *pHit, cone), pHit});
        return pHit;
    };
    // Landmarks, when the prepared graph is all there is to the query. A few corners the goal sees
    // bound the goal's own distance to each landmark from above and below (the triangle inequality
    // through the goal), and those bound any corner's distance to the goal from below, in whole
    // units of the landmark scale. The rounding is paid for by a factor a hair below one and a
    // margin of two units: the bound then never drops along an edge by more than the edge's
    // length (an edge is at least a unit long, or zero long between corners at one point, which
    // hold equal values) and never exceeds the last straight leg to the goal, so the search keeps
    // settling every corner at its least cost.
    constexpr int LANDMARKS = VisGraph::LANDMARKS;
    bool bLand = false;
    double fLandStart = 0.0; // a lower bound of the whole way, from the landmarks
    alignas(64) int32_t landUp[LANDMARKS], landLow[LANDMARKS];
    const double fScale = base.m_fLandScale;
    const double fLandMul = 1.0 - 4.0 / fScale, fLandInv = 1.0 / fScale;
    // The bound at a corner from the landmark columns, in landmark units.
    auto landTerm = [&](const int32_t* d) { return LandTerm(d, landUp, landLow); };
    if (!bOverlay && H.empty() && base.HasLandmarks(iGoalRegion) && iGoalSees != UINT32_MAX &&
        iStartSees != UINT32_MAX)
    {
        int64_t up[LANDMARKS], low[LANDMARKS];
        std::fill(std::begin(up), std::end(up), INT64_MAX);
        std::fill(std::begin(low), std::end(low), INT64_MIN);
        auto addSeen = [&](uint32_t v)
        {
            const int64_t leg = int64_t(std::ceil(Distance(g, base.m_Pos[v]) * fScale)) + 1;
            const int32_t* d = base.m_Land[v].m_D;
            for (int j = 0; j < LANDMARKS; ++j)
            {
                up[j] = std::min(up[j], int64_t(d[j]) + leg);
                low[j] = std::max(low[j], int64_t(d[j]) - leg);
            }
            for (int j = 0; j < LANDMARKS; ++j)
            {
                // Out of range, a term is below zero anyway.
                landUp[j] = int32_t(std::min<int64_t>(up[j], INT32_MAX));
                landLow[j] = int32_t(std::max<int64_t>(low[j], -1));
            }
        };
        // The corner the region test found the goal to see gives a first bound. Where the
        // landmarks add little to the straight distance at the corner the start sees (open
        // ground, a short way), the plain search costs less.
        addSeen(iGoalSees);
        const double fAtStart = (double(landTerm(base.m_Land[iStartSees].m_D)) * fLandMul - 2.0) * fLandInv;
        if (fAtStart > Distance(base.m_Pos[iStartSees], g) * LAND_GAIN)
        {
            bLand = true;
            fLandStart = fAtStart - Distance(s, base.m_Pos[iStartSees]);
            // A few more of the nearest corners in the goal's cell tighten it.
            std::vector<std::pair<int64_t, uint32_t>>& near = scratch.m_Near;
            near.clear();
            const int c0 = base.GridColOf(g.m_iX), r0 = base.GridRowOf(g.m_iY);
            for (const uint32_t* it = base.GridCellBegin(c0, r0); it != base.GridCellEnd(c0, r0); ++it)
                if (*it != iGoalSees)
                    near.push_back({DistanceSquared(g, base.m_Pos[*it]), *it});
            std::sort(near.begin(), near.end());
            int iSeen = 1, iTried = 0;
            for (const auto& [d2, v] : near)
            {
                if (iSeen == LAND_WANTED || iTried == LAND_TRIES)
                    break;
                ++iTried;
                if (base.m_Region[v] != iGoalRegion || sightFromEnd(goalShadows, g, base.m_Pos[v]))
                    continue;
                ++iSeen;
                addSeen(v);
            }
        }
    }
    auto nodeHeuristic = [&](uint32_t v)
    {
        if (!bLand || v >= Vb)
            return heuristic(posOf(v));
        // (Landmarks only come with no connections: the straight distance is the plain bound.)
        return std::max(Distance(base.m_Corners[v].m_Pos, g),
                        (double(landTerm(base.m_Land[v].m_D)) * fLandMul - 2.0) * fLandInv);
    };
    // The same for every corner of a grid cell at once, from the cell's ranges; 0 when empty.
    auto cellLandBound = [&](size_t cell)
    {
        const int32_t* lo = base.m_CellLandLow[cell].m_D;
        const int32_t* hi = base.m_CellLandHigh[cell].m_D;
        if (lo[0] > hi[0])
            return 0.0;
        // (In range: columns hold at most 2^30, the goal's bounds lie in [-1, 2^31).)
        int32_t m = 0;
        for (int j = 0; j < LANDMARKS; ++j)
            m = std::max(m, std::max(lo[j] - landUp[j], landLow[j] - hi[j]));
        return (double(m) * fLandMul - 2.0) * fLandInv;
    };
    StepQueue_s& heap = scratch.m_Steps;
    const double fLeast = heuristic(s);
    heap.Begin(std::max(fLeast, fLandStart));
    // Pushes a step to v unless v is closed or a checked step already reaches it as cheaply.
    auto push = [&](uint32_t u, uint32_t v, double cost, int32_t leg, uint8_t iCheck)
    {
        scratch.Touch(v);
        if (scratch.Closed(v))
            return;
        const double ng = scratch.m_Nodes[u].m_fG + cost;
        if (!(ng < scratch.m_Nodes[v].m_fG))
            return;
        if (iCheck == CHECK_NONE)
            scratch.m_Nodes[v].m_fG = ng;
        if (scratch.m_Nodes[v].m_fH < 0.0)
            scratch.m_Nodes[v].m_fH = v == G ? 0.0 : nodeHeuristic(v);
        heap.Push(HeapEntry_s{ng + scratch.m_Nodes[v].m_fH, ng, v, u, leg, iCheck});
    };
    // Steps from the start and from the overlay's corners to the prepared corners are made cell
    // by cell of the graph's grid (one flood per such source), a cell when the search reaches the
    // lowest cost any step into it could have. The points below any cost are a union of ellipses
    // with a focus at the source, so the cells they touch form one 4-connected patch around the
    // source and a flood from there meets them in order.
    const int cols = base.GridCols(), rows = base.GridRows();
    const size_t iGridCells = size_t(cols) * size_t(rows);
    std::vector<HeapEntry_s>& cells = scratch.m_Cells;
    std::vector<uint32_t>& floods = scratch.m_FloodSource;
    // Every flood's source remembers the polygons that blocked its lines, as the start does.
    std::vector<std::vector<Shadow_s>>& floodShadows = scratch.m_FloodShadows;
    auto floodShadowsOf = [&](uint32_t flood) -> std::vector<Shadow_s>&
    { return floods[flood] == S ? startShadows : floodShadows[flood]; };
    auto shadowsOf = [&](uint32_t src) -> std::vector<Shadow_s>*
    {
        if (src == S)
            return &startShadows;
        for (size_t f = 0; f < floods.size(); ++f)
            if (floods[f] == src)
                return &floodShadows[f];
        return nullptr;
    };
    auto pushCell = [&](uint32_t flood, int col, int row)
    {
        if (col < 0 || row < 0 || col >= cols || row >= rows)
            return;
        uint8_t& seen = scratch.m_CellSeen[flood * iGridCells + size_t(row) * size_t(cols) + size_t(col)];
        if (seen)
            return;
        seen = 1;
        const uint32_t src = floods[flood];
        const Bounds_s box = base.GridCellBox(col, row);
        const double key = scratch.m_Nodes[src].m_fG + boxDistance(posOf(src), box) + boxBound(box);
        cells.push_back({key, 0.0, uint32_t(col), uint32_t(row), int32_t(flood), CHECK_NONE});
        std::push_heap(cells.begin(), cells.end(), After);
    };
    auto startFlood = [&](uint32_t src)
    {
        if (Vb == 0)
            return;
        const uint32_t flood = uint32_t(floods.size());
        floods.push_back(src);
        if (floodShadows.size() < floods.size())
            floodShadows.resize(floods.size());
        scratch.m_CellSeen.resize(floods.size() * iGridCells, 0);
        const Point_s& p = posOf(src);
        const int col = base.GridColOf(p.m_iX), row = base.GridRowOf(p.m_iY);
        if (base.GridCellBox(col, row).Contains(p))
            pushCell(flood, col, row);
        else // from outside the grid the patch may touch the grid's edge in pieces: seed them all
            for (int i = 0; i < cols + rows; ++i)
            {
                pushCell(flood, std::min(i, cols - 1), 0);
                pushCell(flood, std::min(i, cols - 1), rows - 1);
                pushCell(flood, 0, std::min(i, rows - 1));
                pushCell(flood, cols - 1, std::min(i, rows - 1));
            }
    };
    // Whether a shortest path may run straight between a node and an overlay corner or
    // connection end d, tangent wherever it bends.
    auto dynTangent = [&](const Point_s& p, uint32_t d)
    { return !c.m_DynTangent[d] || IsTangentAt(p, c.m_DynPos[d], c.m_DynPrev[d], c.m_DynNext[d]); };
    // A shortest path bends at a corner only around the corner's own obstacle: a turn away from it
    // could be cut short right there. Only when another corner shares the point may that other
    // obstacle be what the path bends around.
    struct Turn_s
    {
        int m_iSide = 0; // which side of the way in the corner's obstacle lies, +1 left
        Point_s m_In, m_At;
        bool Away(const Point_s& pv) const
        {
            if (m_iSide == 0)
                return false;
            const int64_t t = Cross(m_In, m_At, pv);
            return m_iSide > 0 ? t < 0 : t > 0;
        }
    };
    auto turnAt = [&](uint32_t u)
    {
        Turn_s t;
        t.m_At = t.m_In = posOf(u);
        if (u < Vb && !base.m_Corners[u].m_iShared)
        {
            t.m_In = posOf(scratch.m_Nodes[u].m_iParent);
            const int64_t a = Cross(t.m_In, t.m_At, base.m_Corners[u].m_Prev),
                          b = Cross(t.m_In, t.m_At, base.m_Corners[u].m_Next);
            t.m_iSide = (a < 0 || b < 0) ? -1 : ((a > 0 || b > 0) ? 1 : 0);
        }
        return t;
    };
    // A straight step from a settled node to an overlay corner or connection end d, where a
    // shortest path could take it.
    auto pushToDyn = [&](uint32_t u, const Turn_s& turn, uint32_t d)
    {
        const Point_s& pu = posOf(u);
        const Point_s& pd = c.m_DynPos[d];
        if (u < Vb)
        {
            if (turn.Away(pd) || !IsTangentAt(pd, pu, base.m_Prev[u], base.m_Next[u]) || !dynTangent(pu, d))
                return;
        }
        else if (Vb + d == u || !dynTangent(pu, d) || (u < S && !dynTangent(pd, u - Vb)))
            return;
        push(u, Vb + d, Distance(pu, pd), -1, CHECK_ALL);
    };
    // The overlay's corners join the search only when their polygon is found blocking a line the
    // search tried, and then as if they had been there from the start: every node settled so far
    // takes its steps to them. Until a polygon blocks a tried line, the cheapest way to any node
    // passes it by, so its corners could only have added steps no path takes.
    std::vector<uint8_t>& polyActive = scratch.m_PolyActive;
    std::vector<uint32_t>& activeDyn = scratch.m_ActiveDyn;
    std::vector<uint32_t>& settled = scratch.m_Settled;
    polyActive.assign(c.m_iPolyCount, 0);
    for (uint32_t d = 0; d < Vd; ++d)
        if (!c.m_DynTangent[d]) // connection ends are always there
            activeDyn.push_back(d);
    // A corner inside another overlay polygon is no node; that polygon joins at once instead, as a
    // line to the corner would have found it.
    std::vector<const PathCache_s::PolyCorners_s*>& joining = scratch.m_Joining;
    auto activate = [&](const Polygon_s* pFirst)
    {
        joining.clear();
        const PathCache_s::PolyCorners_s* pc = c.FindCorners(pFirst);
        if (!pc || polyActive[pc->m_iPoly])
            return;
        polyActive[pc->m_iPoly] = 1;
        joining.push_back(pc);
        const size_t iNewFrom = activeDyn.size();
        for (size_t k = 0; k < joining.size(); ++k)
            for (uint32_t d = joining[k]->m_iFirst; d < joining[k]->m_iEnd; ++d)
            {
                if (!c.m_DynCoveredBy[d])
                    activeDyn.push_back(d);
                else if (const PathCache_s::PolyCorners_s* q = c.FindCorners(c.m_DynCoveredBy[d]);
                         q && !polyActive[q->m_iPoly])
                {
                    polyActive[q->m_iPoly] = 1;
                    joining.push_back(q);
                }
            }
        for (uint32_t u : settled)
        {
            const Turn_s turn = turnAt(u);
            for (size_t k = iNewFrom; k < activeDyn.size(); ++k)
                pushToDyn(u, turn, activeDyn[k]);
        }
    };
    if (pDirectBlocker)
        activate(pDirectBlocker);
    // With landmarks, a cell's corners may lie well beyond the cost at which the flood reaches
    // it: the flood spreads on (its order needs the plain bound), and the corners wait in the
    // same heap under the landmark bound (flagged), to be met when the search gets there.
    auto openCell = [&](const HeapEntry_s& cell) __attribute__((noinline))
    {
        const int col = int(cell.m_iNode), row = int(cell.m_iParent);
        const uint32_t flood = uint32_t(cell.m_iLeg), src = floods[flood];
        const Point_s& ps = posOf(src);
        const bool bDyn = src >= Vb && src < S;
        const std::vector<Shadow_s>& shadows = floodShadowsOf(flood);
        const Bounds_s box = base.GridCellBox(col, row);
        // Cells the source cannot see are not flooded at all: what it sees is star-shaped around
        // it, so the cells that touch it stay one 4-connected patch. (Tested here rather than when
        // the cell is queued: by now more shadows are known, and most queued cells come up.)
        std::vector<const Shadow_s*>& reaching = scratch.m_Reaching;
        if (boxShadowed(shadows, ps, box, reaching))
            return;
        if (bLand && cell.m_iCheck == 0)
        {
            const double key = scratch.m_Nodes[src].m_fG + boxDistance(ps, box) +
                               std::max(boxBound(box), cellLandBound(base.GridCellIndex(col, row)));
            if (key > cell.m_fF)
            {
                cells.push_back({key, 0.0, uint32_t(col), uint32_t(row), int32_t(flood), 1});
                std::push_heap(cells.begin(), cells.end(), After);
                pushCell(flood, col - 1, row);
                pushCell(flood, col + 1, row);
                pushCell(flood, col, row - 1);
                pushCell(flood, col, row + 1);
                return;
            }
        }
        for (const uint32_t* it = base.GridCellBegin(col, row); it != base.GridCellEnd(col, row); ++it)
        {
            const VisGraph::Corner_s& cv = base.m_Corners[*it];
            const Point_s& pv = cv.m_Pos;
            if (bAnyExcluded && c.m_BaseCoveredBy[*it])
            {
                activate(c.m_BaseCoveredBy[*it]);
                continue;
            }
            if (IsTangentAt(ps, pv, cv.m_Prev, cv.m_Next) && (!bDyn || dynTangent(pv, src - Vb)) &&
                !reachingHides(reaching, ps, pv))
                push(src, *it, Distance(ps, pv), -1, CHECK_ALL);
        }
        if (cell.m_iCheck != 0)
            return;
        pushCell(flood, col - 1, row);
        pushCell(flood, col + 1, row);
        pushCell(flood, col, row - 1);
        pushCell(flood, col, row + 1);
    };
    scratch.Touch(S);
    scratch.m_Nodes[S].m_fG = 0.0;
    heap.Push({fLeast, 0.0, S, S, -1, CHECK_NONE});
    bool bFound = false;
    for (;;)
    {
        if (heap.Empty() && cells.empty())
            break;
        if (!cells.empty() && (heap.Empty() || !(heap.Front().m_fF < cells.front().m_fF)))
        {
            std::pop_heap(cells.begin(), cells.end(), After);
            const HeapEntry_s cell = cells.back();
            cells.pop_back();
            openCell(cell);
            continue;
        }
        const HeapEntry_s top = heap.Pop();
        // The next node up is likely settled next: its corner and search record are fetched
        // while this one is worked.
        if (const uint32_t next = heap.PeekNode(); next < Vb)
        {
            __builtin_prefetch(&base.m_Corners[next]);
            __builtin_prefetch(&scratch.m_Nodes[next]);
        }
        const uint32_t u = top.m_iNode;
        if (scratch.Closed(u))
            continue;
        const Point_s& pu = posOf(u);
        if (top.m_iCheck != CHECK_NONE)
        {
            const uint32_t p = top.m_iParent;
            const Polygon_s* pBlocker = nullptr;
            if (top.m_iCheck == CHECK_OVERLAY)
                pBlocker = overlay.SegmentBlocker(posOf(p), pu);
            else if (u == G)
                pBlocker = sightFromEnd(goalShadows, g, posOf(p));
            else if (std::vector<Shadow_s>* pShadows = p >= Vb ? shadowsOf(p) : nullptr)
                pBlocker = sightFromEnd(*pShadows, posOf(p), pu);
            else
                pBlocker = w.m_All.SegmentBlocker(posOf(p), pu);
            if (pBlocker)
            {
                activate(pBlocker);
                continue;
            }
        }
        scratch.Close(u);
        scratch.m_Nodes[u].m_fG = top.m_fG;
        scratch.m_Nodes[u].m_iParent = top.m_iParent;
        scratch.m_Nodes[u].m_iLeg = top.m_iLeg;
        if (u == G)
        {
            bFound = true;
            break;
        }
        settled.push_back(u);
        const Turn_s turn = turnAt(u);
        const int iSide = turn.m_iSide;
        auto bendsAway = [&](const Point_s& pv) { return turn.Away(pv); };
        if (u < Vb)
        {
            const VisGraph::Step_s* const row = base.m_Steps.data();
            auto step = [&](uint32_t k) __attribute__((always_inline))
            {
                const uint32_t v = row[k].m_iTo;
                if (bAnyExcluded && c.m_BaseCoveredBy[v])
                {
                    activate(c.m_BaseCoveredBy[v]);
                    return;
                }
                if (scratch.Closed(v))
                    return;
                push(u, v, row[k].m_fCost, -1, bOverlay ? CHECK_OVERLAY : CHECK_NONE);
            };
            const uint32_t k0 = base.m_Corners[u].m_iFirst, k1 = base.m_Corners[u].m_iEnd;
            if (iSide == 0)
                for (uint32_t k = k0; k < k1; ++k)
                    step(k);
            else
            {
                // The neighbours the path may turn to lie in the closed half plane on the
                // obstacle's side of the way in. Each step pushes a different node, so the order
                // of the pushes changes nothing; the one product per neighbour is cheaper than
                // finding where that half of the row (in angle order) begins.
                for (uint32_t k = k0; k < k1; ++k)
                    if (!bendsAway(row[k].m_Pos)) // neighbours at this very point included
                        step(k);
            }
            for (uint32_t d : activeDyn)
                pushToDyn(u, turn, d);
        }
        else
        {
            // The start or an overlay corner: prepared corners by flood, overlay corners directly.
            startFlood(u);
            const bool bDyn = u < S;
            for (uint32_t d : activeDyn)
                pushToDyn(u, turn, d);
            if (bDyn)
                for (const PathCache_s::Edge_s& e : c.m_DynAdj[u - Vb])
                    push(u, e.m_iTo, e.m_fCost, e.m_iId, CHECK_NONE);
        }
        // The goal, when a shortest path could leave this node straight for it.
        if (u < Vb &&
            (!IsTangentAt(g, pu, base.m_Corners[u].m_Prev, base.m_Corners[u].m_Next) || bendsAway(g)))
            continue;
        if (u >= Vb && u < S && !dynTangent(g, u - Vb))
            continue;
        // A corner that sees the goal lies no further from it over free ground than in a straight
        // line, and the landmark bound never exceeds that: a bound beyond the straight distance
        // means the line is blocked.
        const double fStraight = Distance(pu, g);
        if (bLand && u < Vb && scratch.m_Nodes[u].m_fH > fStraight)
            continue;
        // A line into a remembered shadow of the goal would only be thrown away when it comes up.
        if (shadowed(goalShadows, g, pu) != nullptr)
            continue;
        push(u, G, fStraight, -1, CHECK_ALL);
    }
    if (!bFound)
        return nullptr;
    // (The chain back from the goal goes in the thread's scratch, the path's own lists are
    // allocated once at their full size.)
    std::vector<uint32_t>& nodes = scratch.m_PathNodes;
    nodes.clear();
    for (uint32_t n = G; n != S; n = scratch.m_Nodes[n].m_iParent)
        nodes.push_back(n);
    nodes.push_back(S);
    std::reverse(nodes.begin(), nodes.end());
    std::vector<Position_s> positions;
    std::vector<int32_t> legs;
    positions.reserve(nodes.size());
    legs.reserve(nodes.size() - 1);
    positions.push_back(from);
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        const uint32_t n = nodes[i];
        const int32_t leg = scratch.m_Nodes[n].m_iLeg;
        const Point_s& p = posOf(n);
        // A plain leg of length zero (the start on a connection end, say) adds nothing.
        if (leg == -1 && p == positions.back().ToPoint())
            continue;
        positions.push_back(n == G ? to : mesh.PositionFor(p.m_iX, p.m_iY));
        legs.push_back(leg);
    }
    return std::make_unique<Path>(std::move(positions), std::move(legs));
}
} // namespace Navigation
