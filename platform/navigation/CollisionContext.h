#pragma once
// What one query respects: an ordered list of obstacle sets of one mesh, plus two-way off-mesh
// connections (tunnels) between mesh positions, each way with its own cost and id.
//
// Connection costs are in world units of path length (>= 0); ids are the caller's, reported on
// the path legs that use them (a plain leg reports -1, so -1 is refused as an id). Handles are
// small integers, reused after removal, lowest first.
//
// A context keeps a cache for the path finder (the graph pieces its small, unprepared sets and
// connection ends add to the prepared sets' graphs); any change of a set or connection renews it.
// Like a set, a context is used by one thread at a time.

#include "navigation/NavGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Navigation
{
class Mesh;
class ObstacleSet;
class Shape;
struct PathCache_s;

class CollisionContext
{
public:
    struct Connection_s
    {
        bool m_bInUse = false;
        Position_s m_From, m_To;
        int32_t m_iCostForward = 0, m_iCostBack = 0;
        int32_t m_iIdForward = -1, m_iIdBack = -1;
    };

    ~CollisionContext();
    CollisionContext(const CollisionContext&) = delete;
    CollisionContext& operator=(const CollisionContext&) = delete;

    // False for null, a set of another mesh or one already added.
    bool AddSet(ObstacleSet* pSet);
    bool RemoveSet(ObstacleSet* pSet);
    bool IncludesSet(const ObstacleSet* pSet) const;
    int GetSetCount() const { return int(m_Sets.size()); }
    ObstacleSet* GetSet(int i) const { return m_Sets[size_t(i)]; }

    // Makes sure the mesh and every set marked for preprocessing are ready for the shape;
    // queries do the same on demand, so this only moves the work earlier.
    bool Prepare(const Shape& shape);

    // A two-way connection; -1 (with a report) when an end is off the mesh, a cost is negative
    // or an id is -1.
    int AddConnection(const Position_s& from, const Position_s& to, int32_t iCostForward, int32_t iCostBack,
                      int32_t iIdForward, int32_t iIdBack);
    bool RemoveConnection(int iHandle);
    const std::vector<Connection_s>& GetConnections() const { return m_Connections; }
    uint64_t GetConnectionChanges() const { return m_iConnectionChanges; }

    Mesh* GetMesh() const { return m_pMesh; }
    // Internal: the path finder's cache.
    std::unique_ptr<PathCache_s>& Cache() { return m_pCache; }

private:
    friend class Mesh;
    explicit CollisionContext(Mesh* pMesh);

    Mesh* m_pMesh;
    std::vector<ObstacleSet*> m_Sets;
    std::vector<Connection_s> m_Connections;
    uint64_t m_iConnectionChanges = 0;
    std::unique_ptr<PathCache_s> m_pCache;
};
} // namespace Navigation
