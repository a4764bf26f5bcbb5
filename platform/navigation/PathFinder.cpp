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
// The copy for the processor is picked by a resolver that the dynamic loader calls while it
// relocates the library, before ThreadSanitizer's runtime has started in the process; the checker
// instruments that resolver too, and its first call of the runtime then crashes the load. Under
// ThreadSanitizer there is a single copy (the answer is the same integer either way).
#if defined(__SANITIZE_THREAD__)
#define TORVANE_LANDTERM_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORVANE_LANDTERM_CLONES
#endif
#endif
#ifndef TORVANE_LANDTERM_CLONES
#define TORVANE_LANDTERM_CLONES __attribute__((target_clones("sse4.1", "default")))
#endif

// The landmark bound at a corner from its landmark columns and the goal's bounds, in landmark
// units. Every corner the search meets asks for it; whole-number maxima come in one instruction
// only past the oldest vector set, so processors that have them get a copy that uses them (the
// answer is the same integer either way).
TORVANE_LANDTERM_CLONES int32_t LandTerm(const int32_t* d, const int32_t* up, const int32_t* low)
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

// What the region test found of a query's ends: the goal's region and a prepared corner each end
// sees (UINT32_MAX when none was found, or when the test was not made).
struct Regions_s
{
    int32_t m_iGoalRegion = -1;
    uint32_t m_iGoalSees = UINT32_MAX, m_iStartSees = UINT32_MAX;
};

std::unique_ptr<Path> StraightPath(const Position_s& from, const Position_s& to)
{
    return std::make_unique<Path>(std::vector<Position_s>{from, to}, std::vector<int32_t>{-1});
}

bool AnyConnectionInUse(const CollisionContext* pContext)
{
    bool bConnections = false;
    if (pContext)
        for (const CollisionContext::Connection_s& k : pContext->GetConnections())
            bConnections = bConnections || k.m_bInUse;
    return bConnections;
}

// Ends in different regions of the prepared graph are apart for good (false): everything else in
// the context only adds obstacles. Only asked when no connection leads across.
bool InOneRegion(const World_s& w, const Point_s& s, const Point_s& g, Regions_s& r)
{
    const int32_t iFrom = w.m_pBase->RegionOf(s, w.m_Base, &r.m_iStartSees);
    const int32_t iTo = iFrom < 0 ? -1 : w.m_pBase->RegionOf(g, w.m_Base, &r.m_iGoalSees);
    r.m_iGoalRegion = iTo;
    return !(iFrom >= 0 && iTo >= 0 && iFrom != iTo);
}

// The overlay cache lives in the context, built again when what the query sees has changed;
// without a context, the local cache serves this query.
const PathCache_s& OverlayCache(const Mesh& mesh, const World_s& w, CollisionContext* pContext,
                                PathCache_s& local)
{
    if (!pContext)
    {
        BuildCache(mesh, w, nullptr, local);
        return local;
    }
    std::unique_ptr<PathCache_s>& slot = pContext->Cache();
    if (!slot || slot->m_Key != w.m_Key)
    {
        if (!slot)
            slot = std::make_unique<PathCache_s>();
        BuildCache(mesh, w, pContext, *slot);
    }
    return *slot;
}

// The distance from a point to a box; 0 inside.
[[gnu::always_inline]] inline double BoxDistance(const Point_s& p, const Bounds_s& b)
{
    const int64_t dx = std::max<int64_t>({int64_t(b.m_iMinX) - p.m_iX, 0, int64_t(p.m_iX) - b.m_iMaxX});
    const int64_t dy = std::max<int64_t>({int64_t(b.m_iMinY) - p.m_iY, 0, int64_t(p.m_iY) - b.m_iMaxY});
    return std::sqrt(double(dx * dx + dy * dy));
}

// Sight lines from the start and to the goal are tested by the dozen on a long query, mostly
// blocked by the few obstacles around their ends: every blocker found is kept with its shadow
// from that end, and later lines into the shadow are tried against it before the full walk.
// The shadow only picks which polygon to try first; the exact test (or the chord, which is
// exact too) decides.

// The remembered polygon that blocks the line from the end 'e' to 'p', if any.
const Polygon_s* Shadowed(const std::vector<Shadow_s>& shadows, const Point_s& e, const Point_s& p)
{
    const int64_t dx = int64_t(p.m_iX) - e.m_iX, dy = int64_t(p.m_iY) - e.m_iY;
    for (const Shadow_s& sh : shadows)
        if (sh.Hides(e, p, dx, dy))
            return sh.m_pPoly;
    return nullptr;
}

// Whether one of the given shadows hides the line from the end 'e' to 'p'.
bool ReachingHides(const std::vector<const Shadow_s*>& reaching, const Point_s& e, const Point_s& p)
{
    const int64_t dx = int64_t(p.m_iX) - e.m_iX, dy = int64_t(p.m_iY) - e.m_iY;
    for (const Shadow_s* sh : reaching)
        if (sh->Hides(e, p, dx, dy))
            return true;
    return false;
}

// Whether a whole grid cell lies in the shadows from the end 'e'. A shadow whose chord the
// whole cell lies beyond (the test is convex, so the cell's corners decide) hides every point
// of the cell strictly inside its cone; the cell is hidden when such cones, side by side,
// cover every direction from 'e' to it. Seen from outside, a cell spans less than a half turn,
// so directions compare by one product.
// Otherwise 'reaching' gets the shadows whose cones reach into the cell's directions, in
// their order: the only ones that can hide a point of it.
bool BoxShadowed(const std::vector<Shadow_s>& shadows, const Point_s& e, const Bounds_s& b,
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
                (!pBest || CrossVec(pBest->m_Cone.m_iLeftX, pBest->m_Cone.m_iLeftY, pUse[i]->m_Cone.m_iLeftX,
                                    pUse[i]->m_Cone.m_iLeftY) > 0))
                pBest = pUse[i];
        if (!pBest)
            return false;
        if (StrictlyInsideCone(pBest->m_Cone, dx[iLeft], dy[iLeft]))
            return true;
        cx = pBest->m_Cone.m_iLeftX;
        cy = pBest->m_Cone.m_iLeftY;
    }
    return false;
}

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

// One query's A* search, from the first step to the path found. Its nodes are the prepared
// corners [0, Vb), the overlay's corners and connection ends [Vb, S), the start S and the goal
// G. The steps below share what the query is (the first group of members, fixed once the search
// starts), the bounds its heuristic takes (connections, landmarks) and what the search keeps as
// it goes (held in the thread's scratch, so it costs no allocation).
class Search_s
{
public:
    Search_s(const Mesh& mesh, const World_s& w, const PathCache_s& c, Scratch_s& scratch, const Position_s& from,
             const Position_s& to);

    // The lower bounds of the cost to the goal through connections.
    void BoundConnections();
    // Whether the straight line, free, is also no dearer than any way through a connection.
    bool StraightIsCheapest() const { return Heuristic(m_Start) >= Distance(m_Start, m_Goal); }
    // Empties the scratch and remembers the shadows of the obstacles round the start.
    void Begin(const Polygon_s* pDirectBlocker);
    // Takes the landmark bounds when they promise enough over the straight distance.
    void UseLandmarks(const Regions_s& ends);
    // The queue opened with the start; the connection ends and the direct line's blocker join.
    void Open(const Polygon_s* pDirectBlocker);
    // Settles nodes until the goal is settled (true) or nothing is left (false).
    bool Run();
    // The path settled, start to goal.
    std::unique_ptr<Path> MakePath() const;

private:
    // The heuristic.
    double Heuristic(const Point_s& p) const;
    double BoxBound(const Bounds_s& b) const;
    int32_t LandTermAt(const int32_t* d) const { return LandTerm(d, m_LandUp, m_LandLow); }
    void AddGoalSees(uint32_t v, int64_t* up, int64_t* low);
    double NodeHeuristic(uint32_t v) const;
    double CellLandBound(size_t cell) const;

    // Nodes and sight lines.
    const Point_s& PosOf(uint32_t n) const;
    const Polygon_s* SightFromEnd(std::vector<Shadow_s>& shadows, const Point_s& e, const Point_s& p) const;
    bool DynTangent(const Point_s& p, uint32_t d) const;
    Turn_s TurnAt(uint32_t u) const;

    // Steps.
    void Push(uint32_t u, uint32_t v, double cost, int32_t leg, uint8_t iCheck);
    void PushToDyn(uint32_t u, const Turn_s& turn, uint32_t d);
    void Activate(const Polygon_s* pFirst);

    // The floods from the start and the overlay's corners to the prepared corners.
    std::vector<Shadow_s>& FloodShadowsOf(uint32_t flood);
    std::vector<Shadow_s>* ShadowsOf(uint32_t src);
    void PushCell(uint32_t flood, int col, int row);
    void StartFlood(uint32_t src);
    [[gnu::noinline]] void OpenCell(const HeapEntry_s& cell);

    // The search's round.
    bool CellComesFirst();
    bool SightHolds(const HeapEntry_s& top);
    void Settle(const HeapEntry_s& top);
    void StepAlongGraph(uint32_t u, const Turn_s& turn);
    void StepFromOverlay(uint32_t u, const Turn_s& turn);
    void StepToGoal(uint32_t u, const Turn_s& turn);

    // What the query is.
    const Mesh& m_Mesh;
    const World_s& m_World;
    const PathCache_s& m_Cache;
    const VisGraph& m_Base;
    Scratch_s& m_Scratch;
    const Position_s& m_From;
    const Position_s& m_To;
    const Point_s m_Start, m_Goal;
    const uint32_t m_iVb, m_iVd; // prepared corners; overlay corners and connection ends
    const uint32_t m_iS, m_iG;   // the start's and the goal's nodes
    const bool m_bOverlay, m_bAnyExcluded;
    const Scene& m_Overlay; // every overlay polygon, the loose ones through a grid too
    const int m_iCols, m_iRows;
    const size_t m_iGridCells;

    // The heuristic's bounds: through connections (per connection), and from the landmarks.
    std::vector<double> m_H;
    bool m_bLand = false;
    double m_fLandStart = 0.0; // a lower bound of the whole way, from the landmarks
    alignas(64) int32_t m_LandUp[VisGraph::LANDMARKS], m_LandLow[VisGraph::LANDMARKS];
    const double m_fLandScale, m_fLandMul, m_fLandInv;

    // What the search keeps (in the scratch).
    StepQueue_s& m_Heap;
    std::vector<HeapEntry_s>& m_Cells; // the floods' cells, least bound first
    std::vector<uint32_t>& m_Floods;   // each flood's source node
    std::vector<std::vector<Shadow_s>>& m_FloodShadows;
    std::vector<Shadow_s>& m_StartShadows;
    std::vector<Shadow_s>& m_GoalShadows;
    std::vector<uint8_t>& m_PolyActive; // by overlay polygon: its corners have joined
    std::vector<uint32_t>& m_ActiveDyn; // the overlay corners and connection ends that joined
    std::vector<uint32_t>& m_Settled;
    std::vector<const PathCache_s::PolyCorners_s*>& m_Joining;
};

Scene& OverlayScene(Scratch_s& scratch, const World_s& w, const PathCache_s& c)
{
    // Every prepared edge is tested against the overlay: its loose polygons go through a grid too.
    Scene& overlay = scratch.m_OverlayScene;
    overlay.m_Layers.assign(w.m_Overlay.m_Layers.begin(), w.m_Overlay.m_Layers.end());
    overlay.m_Layers.push_back(&c.m_LooseLayer);
    return overlay;
}

Search_s::Search_s(const Mesh& mesh, const World_s& w, const PathCache_s& c, Scratch_s& scratch,
                   const Position_s& from, const Position_s& to)
    : m_Mesh(mesh), m_World(w), m_Cache(c), m_Base(*w.m_pBase), m_Scratch(scratch), m_From(from), m_To(to),
      m_Start(from.ToPoint()), m_Goal(to.ToPoint()), m_iVb(uint32_t(m_Base.Size())),
      m_iVd(uint32_t(c.m_DynPos.size())), m_iS(m_iVb + m_iVd), m_iG(m_iS + 1), m_bOverlay(!OverlayEmpty(w.m_Overlay)),
      m_bAnyExcluded(c.m_bAnyExcluded), m_Overlay(OverlayScene(scratch, w, c)), m_iCols(m_Base.GridCols()),
      m_iRows(m_Base.GridRows()), m_iGridCells(size_t(m_iCols) * size_t(m_iRows)), m_fLandScale(m_Base.m_fLandScale),
      m_fLandMul(1.0 - 4.0 / m_fLandScale), m_fLandInv(1.0 / m_fLandScale), m_Heap(scratch.m_Steps),
      m_Cells(scratch.m_Cells), m_Floods(scratch.m_FloodSource), m_FloodShadows(scratch.m_FloodShadows),
      m_StartShadows(scratch.m_StartShadows), m_GoalShadows(scratch.m_GoalShadows), m_PolyActive(scratch.m_PolyActive),
      m_ActiveDyn(scratch.m_ActiveDyn), m_Settled(scratch.m_Settled), m_Joining(scratch.m_Joining)
{
}

// Lower bounds of the cost to the goal through connections (chains of them included), so the
// heuristic stays admissible when a connection is cheaper than its straight length.
void Search_s::BoundConnections()
{
    const std::vector<PathCache_s::Connection_s>& k = m_Cache.m_Connections;
    m_H.resize(k.size());
    for (size_t i = 0; i < m_H.size(); ++i)
        m_H[i] = k[i].m_fCost + Distance(k[i].m_To, m_Goal);
    for (size_t iter = 0; iter < m_H.size(); ++iter)
    {
        bool bChanged = false;
        for (size_t i = 0; i < m_H.size(); ++i)
            for (size_t j = 0; j < m_H.size(); ++j)
            {
                const double v = k[i].m_fCost + Distance(k[i].m_To, k[j].m_From) + m_H[j];
                if (v < m_H[i])
                {
                    m_H[i] = v;
                    bChanged = true;
                }
            }
        if (!bChanged)
            break;
    }
}

double Search_s::Heuristic(const Point_s& p) const
{
    double h = Distance(p, m_Goal);
    for (size_t i = 0; i < m_H.size(); ++i)
        h = std::min(h, Distance(p, m_Cache.m_Connections[i].m_From) + m_H[i]);
    return h;
}

// The same terms with distances to a box: never more than the heuristic of a point in it,
// since every step (square root of an exact square, sums, minimum) rounds monotonically.
double Search_s::BoxBound(const Bounds_s& b) const
{
    double h = BoxDistance(m_Goal, b);
    for (size_t i = 0; i < m_H.size(); ++i)
        h = std::min(h, BoxDistance(m_Cache.m_Connections[i].m_From, b) + m_H[i]);
    return h;
}

const Point_s& Search_s::PosOf(uint32_t n) const
{
    if (n < m_iVb)
        return m_Base.m_Corners[n].m_Pos;
    if (n < m_iS)
        return m_Cache.m_DynPos[n - m_iVb];
    return n == m_iS ? m_Start : m_Goal;
}

// Lines to the goal already known to be blocked are not even pushed. The obstacles right round
// the start cast the widest shadows, and its spread of grid cells stops early only where shadows
// are known: they are all taken at once. (Only with no overlay: a remembered shadow is tried
// before the full test, and with an overlay the polygon a blocked line names decides which
// overlay corners join.)
void Search_s::Begin(const Polygon_s* pDirectBlocker)
{
    m_Scratch.Begin(size_t(m_iG) + 1);
    const Point_s& s = m_Start;
    Cone_s directCone;
    if (pDirectBlocker && ShadowCone(s, *pDirectBlocker, directCone))
        m_StartShadows.push_back({directCone, MakeConeChord(s, *pDirectBlocker, directCone), pDirectBlocker});
    if (m_bOverlay || m_iVb == 0)
        return;
    const Bounds_s cell0 = m_Base.GridCellBox(0, 0);
    const int64_t r = (int64_t(cell0.m_iMaxX) - cell0.m_iMinX + 1) * 3 / 4;
    Bounds_s near;
    near.m_iMinX = int32_t(std::max<int64_t>(int64_t(s.m_iX) - r, INT32_MIN));
    near.m_iMaxX = int32_t(std::min<int64_t>(int64_t(s.m_iX) + r, INT32_MAX));
    near.m_iMinY = int32_t(std::max<int64_t>(int64_t(s.m_iY) - r, INT32_MIN));
    near.m_iMaxY = int32_t(std::min<int64_t>(int64_t(s.m_iY) + r, INT32_MAX));
    for (const Layer* l : m_World.m_All.m_Layers)
        l->ForEachInBox(near,
                        [&](uint32_t i)
                        {
                            const Polygon_s* q = &l->GetPolys()[i];
                            for (const Shadow_s& sh : m_StartShadows)
                                if (sh.m_pPoly == q)
                                    return;
                            Cone_s cone;
                            if (ShadowCone(s, *q, cone))
                                m_StartShadows.push_back({cone, MakeConeChord(s, *q, cone), q});
                        });
}

const Polygon_s* Search_s::SightFromEnd(std::vector<Shadow_s>& shadows, const Point_s& e, const Point_s& p) const
{
    if (const Polygon_s* pKnown = Shadowed(shadows, e, p))
        return pKnown;
    const Polygon_s* pHit = m_World.m_All.SegmentBlocker(e, p);
    Cone_s cone;
    if (pHit && ShadowCone(e, *pHit, cone))
        shadows.push_back({cone, MakeConeChord(e, *pHit, cone), pHit});
    return pHit;
}

// Landmarks, when the prepared graph is all there is to the query. A few corners the goal sees
// bound the goal's own distance to each landmark from above and below (the triangle inequality
// through the goal), and those bound any corner's distance to the goal from below, in whole
// units of the landmark scale. The rounding is paid for by a factor a hair below one and a
// margin of two units: the bound then never drops along an edge by more than the edge's
// length (an edge is at least a unit long, or zero long between corners at one point, which
// hold equal values) and never exceeds the last straight leg to the goal, so the search keeps
// settling every corner at its least cost.
void Search_s::UseLandmarks(const Regions_s& ends)
{
    constexpr int LANDMARKS = VisGraph::LANDMARKS;
    if (m_bOverlay || !m_H.empty() || !m_Base.HasLandmarks(ends.m_iGoalRegion) || ends.m_iGoalSees == UINT32_MAX ||
        ends.m_iStartSees == UINT32_MAX)
        return;
    int64_t up[LANDMARKS], low[LANDMARKS];
    std::fill(std::begin(up), std::end(up), INT64_MAX);
    std::fill(std::begin(low), std::end(low), INT64_MIN);
    // The corner the region test found the goal to see gives a first bound. Where the
    // landmarks add little to the straight distance at the corner the start sees (open
    // ground, a short way), the plain search costs less.
    AddGoalSees(ends.m_iGoalSees, up, low);
    const uint32_t iStartSees = ends.m_iStartSees;
    const double fAtStart =
        (double(LandTermAt(m_Base.m_Land[iStartSees].m_D)) * m_fLandMul - 2.0) * m_fLandInv;
    if (!(fAtStart > Distance(m_Base.m_Pos[iStartSees], m_Goal) * LAND_GAIN))
        return;
    m_bLand = true;
    m_fLandStart = fAtStart - Distance(m_Start, m_Base.m_Pos[iStartSees]);
    // A few more of the nearest corners in the goal's cell tighten it.
    std::vector<std::pair<int64_t, uint32_t>>& near = m_Scratch.m_Near;
    near.clear();
    const int c0 = m_Base.GridColOf(m_Goal.m_iX), r0 = m_Base.GridRowOf(m_Goal.m_iY);
    for (const uint32_t* it = m_Base.GridCellBegin(c0, r0); it != m_Base.GridCellEnd(c0, r0); ++it)
        if (*it != ends.m_iGoalSees)
            near.push_back({DistanceSquared(m_Goal, m_Base.m_Pos[*it]), *it});
    std::sort(near.begin(), near.end());
    int iSeen = 1, iTried = 0;
    for (const auto& [d2, v] : near)
    {
        if (iSeen == LAND_WANTED || iTried == LAND_TRIES)
            break;
        ++iTried;
        if (m_Base.m_Region[v] != ends.m_iGoalRegion || SightFromEnd(m_GoalShadows, m_Goal, m_Base.m_Pos[v]))
            continue;
        ++iSeen;
        AddGoalSees(v, up, low);
    }
}

// A corner v the goal sees bounds the goal's distance to each landmark by v's own, give or take
// the leg between them.
void Search_s::AddGoalSees(uint32_t v, int64_t* up, int64_t* low)
{
    constexpr int LANDMARKS = VisGraph::LANDMARKS;
    const int64_t leg = int64_t(std::ceil(Distance(m_Goal, m_Base.m_Pos[v]) * m_fLandScale)) + 1;
    const int32_t* d = m_Base.m_Land[v].m_D;
    for (int j = 0; j < LANDMARKS; ++j)
    {
        up[j] = std::min(up[j], int64_t(d[j]) + leg);
        low[j] = std::max(low[j], int64_t(d[j]) - leg);
    }
    for (int j = 0; j < LANDMARKS; ++j)
    {
        // Out of range, a term is below zero anyway.
        m_LandUp[j] = int32_t(std::min<int64_t>(up[j], INT32_MAX));
        m_LandLow[j] = int32_t(std::max<int64_t>(low[j], -1));
    }
}

double Search_s::NodeHeuristic(uint32_t v) const
{
    if (!m_bLand || v >= m_iVb)
        return Heuristic(PosOf(v));
    // (Landmarks only come with no connections: the straight distance is the plain bound.)
    return std::max(Distance(m_Base.m_Corners[v].m_Pos, m_Goal),
                    (double(LandTermAt(m_Base.m_Land[v].m_D)) * m_fLandMul - 2.0) * m_fLandInv);
}

// The same for every corner of a grid cell at once, from the cell's ranges; 0 when empty.
double Search_s::CellLandBound(size_t cell) const
{
    const int32_t* lo = m_Base.m_CellLandLow[cell].m_D;
    const int32_t* hi = m_Base.m_CellLandHigh[cell].m_D;
    if (lo[0] > hi[0])
        return 0.0;
    // (In range: columns hold at most 2^30, the goal's bounds lie in [-1, 2^31).)
    int32_t m = 0;
    for (int j = 0; j < VisGraph::LANDMARKS; ++j)
        m = std::max(m, std::max(lo[j] - m_LandUp[j], m_LandLow[j] - hi[j]));
    return (double(m) * m_fLandMul - 2.0) * m_fLandInv;
}

// Pushes a step to v unless v is closed or a checked step already reaches it as cheaply.
void Search_s::Push(uint32_t u, uint32_t v, double cost, int32_t leg, uint8_t iCheck)
{
    Scratch_s& scratch = m_Scratch;
    scratch.Touch(v);
    if (scratch.Closed(v))
        return;
    const double ng = scratch.m_Nodes[u].m_fG + cost;
    if (!(ng < scratch.m_Nodes[v].m_fG))
        return;
    if (iCheck == CHECK_NONE)
        scratch.m_Nodes[v].m_fG = ng;
    if (scratch.m_Nodes[v].m_fH < 0.0)
        scratch.m_Nodes[v].m_fH = v == m_iG ? 0.0 : NodeHeuristic(v);
    m_Heap.Push(HeapEntry_s{ng + scratch.m_Nodes[v].m_fH, ng, v, u, leg, iCheck});
}

// Steps from the start and from the overlay's corners to the prepared corners are made cell
// by cell of the graph's grid (one flood per such source), a cell when the search reaches the
// lowest cost any step into it could have. The points below any cost are a union of ellipses
// with a focus at the source, so the cells they touch form one 4-connected patch around the
// source and a flood from there meets them in order. Every flood's source remembers the polygons
// that blocked its lines, as the start does.
std::vector<Shadow_s>& Search_s::FloodShadowsOf(uint32_t flood)
{
    return m_Floods[flood] == m_iS ? m_StartShadows : m_FloodShadows[flood];
}

std::vector<Shadow_s>* Search_s::ShadowsOf(uint32_t src)
{
    if (src == m_iS)
        return &m_StartShadows;
    for (size_t f = 0; f < m_Floods.size(); ++f)
        if (m_Floods[f] == src)
            return &m_FloodShadows[f];
    return nullptr;
}

void Search_s::PushCell(uint32_t flood, int col, int row)
{
    if (col < 0 || row < 0 || col >= m_iCols || row >= m_iRows)
        return;
    uint8_t& seen = m_Scratch.m_CellSeen[flood * m_iGridCells + size_t(row) * size_t(m_iCols) + size_t(col)];
    if (seen)
        return;
    seen = 1;
    const uint32_t src = m_Floods[flood];
    const Bounds_s box = m_Base.GridCellBox(col, row);
    const double key = m_Scratch.m_Nodes[src].m_fG + BoxDistance(PosOf(src), box) + BoxBound(box);
    m_Cells.push_back({key, 0.0, uint32_t(col), uint32_t(row), int32_t(flood), CHECK_NONE});
    std::push_heap(m_Cells.begin(), m_Cells.end(), After);
}

void Search_s::StartFlood(uint32_t src)
{
    if (m_iVb == 0)
        return;
    const uint32_t flood = uint32_t(m_Floods.size());
    m_Floods.push_back(src);
    if (m_FloodShadows.size() < m_Floods.size())
        m_FloodShadows.resize(m_Floods.size());
    m_Scratch.m_CellSeen.resize(m_Floods.size() * m_iGridCells, 0);
    const Point_s& p = PosOf(src);
    const int col = m_Base.GridColOf(p.m_iX), row = m_Base.GridRowOf(p.m_iY);
    if (m_Base.GridCellBox(col, row).Contains(p))
        PushCell(flood, col, row);
    else // from outside the grid the patch may touch the grid's edge in pieces: seed them all
        for (int i = 0; i < m_iCols + m_iRows; ++i)
        {
            PushCell(flood, std::min(i, m_iCols - 1), 0);
            PushCell(flood, std::min(i, m_iCols - 1), m_iRows - 1);
            PushCell(flood, 0, std::min(i, m_iRows - 1));
            PushCell(flood, m_iCols - 1, std::min(i, m_iRows - 1));
        }
}

// Whether a shortest path may run straight between a node and an overlay corner or
// connection end d, tangent wherever it bends.
[[gnu::always_inline]] inline bool Search_s::DynTangent(const Point_s& p, uint32_t d) const
{
    return !m_Cache.m_DynTangent[d] ||
           IsTangentAt(p, m_Cache.m_DynPos[d], m_Cache.m_DynPrev[d], m_Cache.m_DynNext[d]);
}

[[gnu::always_inline]] inline Turn_s Search_s::TurnAt(uint32_t u) const
{
    Turn_s t;
    t.m_At = t.m_In = PosOf(u);
    if (u < m_iVb && !m_Base.m_Corners[u].m_iShared)
    {
        t.m_In = PosOf(m_Scratch.m_Nodes[u].m_iParent);
        const int64_t a = Cross(t.m_In, t.m_At, m_Base.m_Corners[u].m_Prev),
                      b = Cross(t.m_In, t.m_At, m_Base.m_Corners[u].m_Next);
        t.m_iSide = (a < 0 || b < 0) ? -1 : ((a > 0 || b > 0) ? 1 : 0);
    }
    return t;
}

// A straight step from a settled node to an overlay corner or connection end d, where a
// shortest path could take it.
void Search_s::PushToDyn(uint32_t u, const Turn_s& turn, uint32_t d)
{
    const Point_s& pu = PosOf(u);
    const Point_s& pd = m_Cache.m_DynPos[d];
    if (u < m_iVb)
    {
        if (turn.Away(pd) || !IsTangentAt(pd, pu, m_Base.m_Prev[u], m_Base.m_Next[u]) || !DynTangent(pu, d))
            return;
    }
    else if (m_iVb + d == u || !DynTangent(pu, d) || (u < m_iS && !DynTangent(pd, u - m_iVb)))
        return;
    Push(u, m_iVb + d, Distance(pu, pd), -1, CHECK_ALL);
}

// The overlay's corners join the search only when their polygon is found blocking a line the
// search tried, and then as if they had been there from the start: every node settled so far
// takes its steps to them. Until a polygon blocks a tried line, the cheapest way to any node
// passes it by, so its corners could only have added steps no path takes.
// A corner inside another overlay polygon is no node; that polygon joins at once instead, as a
// line to the corner would have found it.
void Search_s::Activate(const Polygon_s* pFirst)
{
    const PathCache_s& c = m_Cache;
    m_Joining.clear();
    const PathCache_s::PolyCorners_s* pc = c.FindCorners(pFirst);
    if (!pc || m_PolyActive[pc->m_iPoly])
        return;
    m_PolyActive[pc->m_iPoly] = 1;
    m_Joining.push_back(pc);
    const size_t iNewFrom = m_ActiveDyn.size();
    for (size_t k = 0; k < m_Joining.size(); ++k)
        for (uint32_t d = m_Joining[k]->m_iFirst; d < m_Joining[k]->m_iEnd; ++d)
        {
            if (!c.m_DynCoveredBy[d])
                m_ActiveDyn.push_back(d);
            else if (const PathCache_s::PolyCorners_s* q = c.FindCorners(c.m_DynCoveredBy[d]);
                     q && !m_PolyActive[q->m_iPoly])
            {
                m_PolyActive[q->m_iPoly] = 1;
                m_Joining.push_back(q);
            }
        }
    for (uint32_t u : m_Settled)
    {
        const Turn_s turn = TurnAt(u);
        for (size_t k = iNewFrom; k < m_ActiveDyn.size(); ++k)
            PushToDyn(u, turn, m_ActiveDyn[k]);
    }
}

void Search_s::Open(const Polygon_s* pDirectBlocker)
{
    const double fLeast = Heuristic(m_Start);
    m_Heap.Begin(std::max(fLeast, m_fLandStart));
    m_PolyActive.assign(m_Cache.m_iPolyCount, 0);
    for (uint32_t d = 0; d < m_iVd; ++d)
        if (!m_Cache.m_DynTangent[d]) // connection ends are always there
            m_ActiveDyn.push_back(d);
    if (pDirectBlocker)
        Activate(pDirectBlocker);
    m_Scratch.Touch(m_iS);
    m_Scratch.m_Nodes[m_iS].m_fG = 0.0;
    m_Heap.Push({fLeast, 0.0, m_iS, m_iS, -1, CHECK_NONE});
}

// With landmarks, a cell's corners may lie well beyond the cost at which the flood reaches
// it: the flood spreads on (its order needs the plain bound), and the corners wait in the
// same heap under the landmark bound (flagged), to be met when the search gets there.
void Search_s::OpenCell(const HeapEntry_s& cell)
{
    const int col = int(cell.m_iNode), row = int(cell.m_iParent);
    const uint32_t flood = uint32_t(cell.m_iLeg), src = m_Floods[flood];
    const Point_s& ps = PosOf(src);
    const bool bDyn = src >= m_iVb && src < m_iS;
    const std::vector<Shadow_s>& shadows = FloodShadowsOf(flood);
    const Bounds_s box = m_Base.GridCellBox(col, row);
    // Cells the source cannot see are not flooded at all: what it sees is star-shaped around
    // it, so the cells that touch it stay one 4-connected patch. (Tested here rather than when
    // the cell is queued: by now more shadows are known, and most queued cells come up.)
    std::vector<const Shadow_s*>& reaching = m_Scratch.m_Reaching;
    if (BoxShadowed(shadows, ps, box, reaching))
        return;
    if (m_bLand && cell.m_iCheck == 0)
    {
        const double key = m_Scratch.m_Nodes[src].m_fG + BoxDistance(ps, box) +
                           std::max(BoxBound(box), CellLandBound(m_Base.GridCellIndex(col, row)));
        if (key > cell.m_fF)
        {
            m_Cells.push_back({key, 0.0, uint32_t(col), uint32_t(row), int32_t(flood), 1});
            std::push_heap(m_Cells.begin(), m_Cells.end(), After);
            PushCell(flood, col - 1, row);
            PushCell(flood, col + 1, row);
            PushCell(flood, col, row - 1);
            PushCell(flood, col, row + 1);
            return;
        }
    }
    for (const uint32_t* it = m_Base.GridCellBegin(col, row); it != m_Base.GridCellEnd(col, row); ++it)
    {
        const VisGraph::Corner_s& cv = m_Base.m_Corners[*it];
        const Point_s& pv = cv.m_Pos;
        if (m_bAnyExcluded && m_Cache.m_BaseCoveredBy[*it])
        {
            Activate(m_Cache.m_BaseCoveredBy[*it]);
            continue;
        }
        if (IsTangentAt(ps, pv, cv.m_Prev, cv.m_Next) && (!bDyn || DynTangent(pv, src - m_iVb)) &&
            !ReachingHides(reaching, ps, pv))
            Push(src, *it, Distance(ps, pv), -1, CHECK_ALL);
    }
    if (cell.m_iCheck != 0)
        return;
    PushCell(flood, col - 1, row);
    PushCell(flood, col + 1, row);
    PushCell(flood, col, row - 1);
    PushCell(flood, col, row + 1);
}

// A flood's cell is opened before the least step when no step costs less.
bool Search_s::CellComesFirst()
{
    return !m_Cells.empty() && (m_Heap.Empty() || !(m_Heap.Front().m_fF < m_Cells.front().m_fF));
}

// The sight line of a step pushed unchecked; a polygon that blocks it has its corners join.
bool Search_s::SightHolds(const HeapEntry_s& top)
{
    const uint32_t u = top.m_iNode, p = top.m_iParent;
    const Point_s& pu = PosOf(u);
    const Polygon_s* pBlocker = nullptr;
    if (top.m_iCheck == CHECK_OVERLAY)
        pBlocker = m_Overlay.SegmentBlocker(PosOf(p), pu);
    else if (u == m_iG)
        pBlocker = SightFromEnd(m_GoalShadows, m_Goal, PosOf(p));
    else if (std::vector<Shadow_s>* pShadows = p >= m_iVb ? ShadowsOf(p) : nullptr)
        pBlocker = SightFromEnd(*pShadows, PosOf(p), pu);
    else
        pBlocker = m_World.m_All.SegmentBlocker(PosOf(p), pu);
    if (!pBlocker)
        return true;
    Activate(pBlocker);
    return false;
}

void Search_s::Settle(const HeapEntry_s& top)
{
    const uint32_t u = top.m_iNode;
    m_Scratch.Close(u);
    m_Scratch.m_Nodes[u].m_fG = top.m_fG;
    m_Scratch.m_Nodes[u].m_iParent = top.m_iParent;
    m_Scratch.m_Nodes[u].m_iLeg = top.m_iLeg;
}

bool Search_s::Run()
{
    for (;;)
    {
        if (m_Heap.Empty() && m_Cells.empty())
            return false;
        if (CellComesFirst())
        {
            std::pop_heap(m_Cells.begin(), m_Cells.end(), After);
            const HeapEntry_s cell = m_Cells.back();
            m_Cells.pop_back();
            OpenCell(cell);
            continue;
        }
        const HeapEntry_s top = m_Heap.Pop();
        // The next node up is likely settled next: its corner and search record are fetched
        // while this one is worked.
        if (const uint32_t next = m_Heap.PeekNode(); next < m_iVb)
        {
            __builtin_prefetch(&m_Base.m_Corners[next]);
            __builtin_prefetch(&m_Scratch.m_Nodes[next]);
        }
        const uint32_t u = top.m_iNode;
        if (m_Scratch.Closed(u))
            continue;
        if (top.m_iCheck != CHECK_NONE && !SightHolds(top))
            continue;
        Settle(top);
        if (u == m_iG)
            return true;
        m_Settled.push_back(u);
        const Turn_s turn = TurnAt(u);
        if (u < m_iVb)
            StepAlongGraph(u, turn);
        else
            StepFromOverlay(u, turn);
        StepToGoal(u, turn);
    }
}

// A prepared corner's steps: its edges in the graph, and the overlay corners that joined.
void Search_s::StepAlongGraph(uint32_t u, const Turn_s& turn)
{
    const VisGraph::Step_s* const row = m_Base.m_Steps.data();
    auto step = [&](uint32_t k) __attribute__((always_inline))
    {
        const uint32_t v = row[k].m_iTo;
        if (m_bAnyExcluded && m_Cache.m_BaseCoveredBy[v])
        {
            Activate(m_Cache.m_BaseCoveredBy[v]);
            return;
        }
        if (m_Scratch.Closed(v))
            return;
        Push(u, v, row[k].m_fCost, -1, m_bOverlay ? CHECK_OVERLAY : CHECK_NONE);
    };
    const uint32_t k0 = m_Base.m_Corners[u].m_iFirst, k1 = m_Base.m_Corners[u].m_iEnd;
    if (turn.m_iSide == 0)
        for (uint32_t k = k0; k < k1; ++k)
            step(k);
    else
    {
        // The neighbours the path may turn to lie in the closed half plane on the
        // obstacle's side of the way in. Each step pushes a different node, so the order
        // of the pushes changes nothing; the one product per neighbour is cheaper than
        // finding where that half of the row (in angle order) begins.
        for (uint32_t k = k0; k < k1; ++k)
            if (!turn.Away(row[k].m_Pos)) // neighbours at this very point included
                step(k);
    }
    for (uint32_t d : m_ActiveDyn)
        PushToDyn(u, turn, d);
}

// The start's or an overlay corner's steps: prepared corners by flood, overlay corners
// directly, and a connection end's legs.
void Search_s::StepFromOverlay(uint32_t u, const Turn_s& turn)
{
    StartFlood(u);
    const bool bDyn = u < m_iS;
    for (uint32_t d : m_ActiveDyn)
        PushToDyn(u, turn, d);
    if (bDyn)
        for (const PathCache_s::Edge_s& e : m_Cache.m_DynAdj[u - m_iVb])
            Push(u, e.m_iTo, e.m_fCost, e.m_iId, CHECK_NONE);
}

// The goal, when a shortest path could leave this node straight for it.
void Search_s::StepToGoal(uint32_t u, const Turn_s& turn)
{
    const Point_s& pu = PosOf(u);
    if (u < m_iVb &&
        (!IsTangentAt(m_Goal, pu, m_Base.m_Corners[u].m_Prev, m_Base.m_Corners[u].m_Next) || turn.Away(m_Goal)))
        return;
    if (u >= m_iVb && u < m_iS && !DynTangent(m_Goal, u - m_iVb))
        return;
    // A corner that sees the goal lies no further from it over free ground than in a straight
    // line, and the landmark bound never exceeds that: a bound beyond the straight distance
    // means the line is blocked.
    const double fStraight = Distance(pu, m_Goal);
    if (m_bLand && u < m_iVb && m_Scratch.m_Nodes[u].m_fH > fStraight)
        return;
    // A line into a remembered shadow of the goal would only be thrown away when it comes up.
    if (Shadowed(m_GoalShadows, m_Goal, pu) != nullptr)
        return;
    Push(u, m_iG, fStraight, -1, CHECK_ALL);
}

// (The chain back from the goal goes in the thread's scratch, the path's own lists are
// allocated once at their full size.)
std::unique_ptr<Path> Search_s::MakePath() const
{
    std::vector<uint32_t>& nodes = m_Scratch.m_PathNodes;
    nodes.clear();
    for (uint32_t n = m_iG; n != m_iS; n = m_Scratch.m_Nodes[n].m_iParent)
        nodes.push_back(n);
    nodes.push_back(m_iS);
    std::reverse(nodes.begin(), nodes.end());
    std::vector<Position_s> positions;
    std::vector<int32_t> legs;
    positions.reserve(nodes.size());
    legs.reserve(nodes.size() - 1);
    positions.push_back(m_From);
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        const uint32_t n = nodes[i];
        const int32_t leg = m_Scratch.m_Nodes[n].m_iLeg;
        const Point_s& p = PosOf(n);
        // A plain leg of length zero (the start on a connection end, say) adds nothing.
        if (leg == -1 && p == positions.back().ToPoint())
            continue;
        positions.push_back(n == m_iG ? m_To : m_Mesh.PositionFor(p.m_iX, p.m_iY));
        legs.push_back(leg);
    }
    return std::make_unique<Path>(std::move(positions), std::move(legs));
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
    // The straight line first: nothing beats it when it is free and no connection is cheaper.
    const bool bConnections = AnyConnectionInUse(pContext);
    const Polygon_s* pDirectBlocker = w.m_All.SegmentBlocker(s, g);
    if (!bConnections && !pDirectBlocker)
        return StraightPath(from, to);
    // Unless a connection leads across, ends in different regions have no path.
    Regions_s ends;
    if (!bConnections && !InOneRegion(w, s, g, ends))
        return nullptr;
    PathCache_s localCache;
    Search_s search(mesh, w, OverlayCache(mesh, w, pContext, localCache), scratch, from, to);
    search.BoundConnections();
    if (!pDirectBlocker && search.StraightIsCheapest())
        return StraightPath(from, to);
    search.Begin(pDirectBlocker);
    search.UseLandmarks(ends);
    search.Open(pDirectBlocker);
    if (!search.Run())
        return nullptr;
    return search.MakePath();
}
} // namespace Navigation
