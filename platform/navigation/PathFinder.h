#pragma once
// The queries of the navigation library (internal; Mesh forwards to them): point and line
// collision, closest unobstructed position, and shortest paths by A* over the reduced
// visibility graph of the expanded obstacles.
//
// Without connections in the context, a path query whose ends lie in different connected
// regions of the prepared graph is refused before any search: the other sets only add obstacles.
//
// A query sees the mesh border and every set of its context. The largest set prepared for
// pathfinding supplies the prepared graph; everything else (small unprepared sets, other
// prepared sets, connection ends) is an overlay cached in the context: its free corners, the
// prepared corners it covers, the connection legs. Sight lines that are not in the prepared
// graph (from the start, to the goal, to and from overlay corners, and prepared edges crossing
// the overlay) are tested only when the search is about to settle a node through them; the
// start's and overlay corners' candidates are met cell by cell in order of their least
// possible cost, skipping cells wholly behind an obstacle that already blocked one of their
// lines, so a query touches the corners near its best path, not the whole map. An overlay
// polygon's corners join a search only once the polygon blocks a line the search tried.
// Costs are doubles built only from correctly rounded operations in a fixed order, and every
// tie goes to the lower cost, then node, parent and leg index, so answers are identical on
// every machine.
//
// The point and line queries are in PathFinderCollision.cpp, the search in PathFinder.cpp; both
// gather what a query respects as PathFinderWorld.h says.

#include "navigation/NavGeometry.h"
#include "navigation/NavLayer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Navigation
{
class CollisionContext;
class Mesh;
class Path;
class Shape;

struct PathCache_s
{
    struct Edge_s
    {
        uint32_t m_iTo;
        double m_fCost;
        int32_t m_iId; // connection id, -1 for a plain leg
    };
    struct Connection_s
    {
        Point_s m_From, m_To;
        double m_fCost;
    };
    std::vector<uint64_t> m_Key;
    std::vector<const Polygon_s*> m_BaseCoveredBy; // an overlay polygon holding the prepared corner
    bool m_bAnyExcluded = false;
    std::vector<Point_s> m_DynPos, m_DynPrev, m_DynNext;
    std::vector<uint8_t> m_DynTangent;
    std::vector<const Polygon_s*> m_DynCoveredBy; // another overlay polygon holding the corner
    std::vector<std::vector<Edge_s>> m_DynAdj;    // connection legs only
    Layer m_LooseLayer;                           // the overlay's unprepared polygons, gridded
    std::vector<Connection_s> m_Connections;      // one per direction
    // The free corners [first, end) of each overlay polygon, by the polygon's address (a loose
    // one under both its own address and its copy's in the grid): a lookup only, so the order of
    // addresses never shows in a result.
    struct PolyCorners_s
    {
        const Polygon_s* m_pPoly;
        uint32_t m_iPoly; // the polygon's number in the overlay
        uint32_t m_iFirst, m_iEnd;
    };
    std::vector<PolyCorners_s> m_PolyCorners;
    uint32_t m_iPolyCount = 0;
    const PolyCorners_s* FindCorners(const Polygon_s* pPoly) const;
};

namespace PathFinder
{
bool PointCollides(const Mesh& mesh, const Shape& shape, CollisionContext* pContext, const Position_s& pos);
bool FirstCollision(const Mesh& mesh, const Shape& shape, CollisionContext* pContext, const Position_s& from,
                    const Point_s& to, BlockingEdge_s& edge);
Position_s Closest(const Mesh& mesh, const Shape& shape, CollisionContext* pContext, const Position_s& pos,
                   int32_t iMaxDistance);
std::unique_ptr<Path> Shortest(const Mesh& mesh, const Shape& shape, CollisionContext* pContext,
                               const Position_s& from, const Position_s& to);
} // namespace PathFinder
} // namespace Navigation
