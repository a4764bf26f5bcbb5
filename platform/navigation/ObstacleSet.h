#pragma once
// An ordered collection of obstacles of one mesh. The order is insertion order (never pointer
// order), so everything derived from a set is the same on every machine.
//
// Two preparation steps make queries fast for one agent shape: PrepareCollision grids the
// expanded obstacles; PreparePathfinding builds the visibility graph and the connected regions
// of free space (and runs the first step when needed). Any change to the set drops its prepared
// data (kept out of sight only as the basis the next graph is worked out from, in effort that
// follows the change). Queries on an unprepared set still work, by testing every obstacle.
//
// Options (key/value list, see NavOptions.h):
// - "markForPreprocessing" "true": a query that meets the set unprepared prepares it first;
// - "warnOnImplicitStateChanges" "true": such an implicit preparation is reported as a "Warning";
// - "enableConnectedRegionQueries" "true": accepted; regions are always kept with the graph;
// - "preparationThreads" "N": threads the graph is built on (the result never depends on it);
// - "split_with_circumference_below": accepted and ignored (no splitting is needed here).
//
// Threads: a set may be prepared on one thread while other sets of the same mesh are queried
// or changed on another. One set is never used by two threads at once (the caller locks it).

#include "navigation/NavGeometry.h"
#include "navigation/NavLayer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Navigation
{
class CollisionContext;
class Mesh;
class Obstacle;
class Shape;

class ObstacleSet
{
public:
    ~ObstacleSet();
    ObstacleSet(const ObstacleSet&) = delete;
    ObstacleSet& operator=(const ObstacleSet&) = delete;

    // False (nothing done) for null, an obstacle of another mesh, or one already included.
    bool Add(Obstacle* pObstacle);
    // False when it is not included.
    bool Remove(Obstacle* pObstacle);
    bool Includes(const Obstacle* pObstacle) const;
    int Size() const { return int(m_Obstacles.size() - m_iHoles); }
    bool Empty() const { return Size() == 0; }
    // Closes the holes removals leave in the member list (see below), keeping the order. Get
    // does it first; a set that another thread will read in place (a worker preparing it) is
    // compacted before the thread starts, so that no read on this thread writes to it meanwhile.
    void Compact() const;
    // Compacts first.
    Obstacle* Get(int i) const;
    void Clear();
    // Destroys every member, in the set's order, leaving the set empty: as destroying each in
    // turn, but a member leaves this set before it goes, so no hole is left to close (closing
    // them touched every member still to go, again and again as the set emptied).
    void DestroyMembers();
    // The same, where the sets in `going` are about to be destroyed as well: a member only
    // empties its slot in those (their lists go whole with them, so nothing closes the holes),
    // and leaves any other set as Destroy takes it out. Each of those sets, destroyed one by one
    // first, visited every member it held to take it off the member's list of sets.
    void DestroyMembers(std::span<ObstacleSet* const> going);

    bool PrepareCollision(const Shape& shape);
    bool PreparePathfinding(const Shape& shape);
    bool IsPreparedForCollision(const Shape& shape) const;
    bool IsPreparedForPathfinding(const Shape& shape) const;
    // The connected region of free space a position lies in, for this set alone; -1 when the
    // position is off the mesh or obstructed, or the set is not prepared for the shape. A pocket
    // of free ground walled in without a corner of its own is a region too.
    int32_t ConnectedRegion(const Shape& shape, const Position_s& pos) const;
    // Number of regions (vertices of the graph, grouped, then the pockets); -1 when not prepared.
    int32_t RegionCount(const Shape& shape) const;

    Mesh* GetMesh() const { return m_pMesh; }
    uint64_t GetId() const { return m_iId; }
    // Grows by one with every change; with the id it tells caches whether the set moved on.
    uint64_t GetChangeCount() const { return m_iChanges; }
    bool IsMarkedForPreprocessing() const { return m_bMarkForPreprocessing; }

    // Internal: prepared data for a mesh shape slot (null when stale), and the preparation a
    // query may trigger for a marked set.
    struct Prepared_s
    {
        size_t m_iSlot = 0;
        bool m_bCollision = false;
        bool m_bPath = false;
        Layer m_Layer;
        VisGraph m_Graph;
    };
    const Prepared_s* GetPrepared(size_t iSlot) const;
    const Prepared_s* PrepareForQuery(const Shape& shape, size_t iSlot);
    void AttachContext(CollisionContext* pContext);
    void DetachContext(CollisionContext* pContext);

private:
    friend class Mesh;
    ObstacleSet(Mesh* pMesh, uint64_t iId, const char* const* pOptions);
    void Changed();
    Prepared_s* FindOrAdd(size_t iSlot);
    bool DoPrepare(size_t iSlot, bool bPath);

    Mesh* m_pMesh;
    uint64_t m_iId;
    uint64_t m_iChanges = 0;
    // Members in insertion order. A removal leaves a hole (null) rather than moving every later
    // member: removing obstacles one by one from a set of thousands would cost each removal a
    // pass over the list. The holes close (in order) when they outnumber the members or before
    // anything reads the list by position, so readers never see them.
    mutable std::vector<Obstacle*> m_Obstacles;
    mutable size_t m_iHoles = 0;
    // Shared, once prepared for paths, with the mesh (Mesh::KeepPrepared), which may hand them to
    // the next preparation of another set; they never change after that.
    std::vector<std::shared_ptr<Prepared_s>> m_Prepared;
    // Per shape, the last graph prepared before the set changed: the next preparation for that
    // shape works from it (or from the mesh's last graph, when that is nearer) and the change,
    // to the same result as from scratch.
    std::vector<std::shared_ptr<const Prepared_s>> m_Basis;
    std::vector<CollisionContext*> m_Contexts;
    bool m_bMarkForPreprocessing = false;
    bool m_bWarnOnImplicit = false;
    int m_iThreads = 1;
};
} // namespace Navigation
