#pragma once
// A navigation mesh: walkable ground as convex integer faces (clockwise) with their
// neighbours, fast location of a point's face, the border of the walkable ground, and the
// obstacles placed on it. Queries take an agent shape and a collision context (null: only the
// mesh border counts) and answer exactly and deterministically.
//
// Preparation: PrepareCollision(shape) and then PreparePathfinding(shape) must have run for a
// shape before any query or set preparation for it. They change the mesh, so they must not
// run while another thread prepares or queries anything on the same mesh; everything else of
// the mesh is read-only for queries, so different sets and contexts of one mesh may be used
// from different threads at the same time. Obstacles are placed and destroyed on one thread.

#include "navigation/NavGeometry.h"
#include "navigation/NavLayer.h"
#include "navigation/ObstacleSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Navigation
{
class CollisionContext;
class Obstacle;
class ObstacleSet;
class Path;
class Root;
class Shape;
class iOutputStream;

class Mesh
{
public:
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    Root& GetRoot() const { return *m_pRoot; }

    // Faces.
    int GetFaceCount() const { return int(m_Faces.size()); }
    const std::vector<Point_s>& GetFace(int i) const { return m_Faces[size_t(i)]; }
    // Faces sharing a stretch of edge with face i, ascending.
    const std::vector<int32_t>& GetFaceNeighbours(int i) const { return m_Neighbours[size_t(i)]; }
    // The border of the walkable ground as directed segments, walkable side on the right.
    const std::vector<std::pair<Point_s, Point_s>>& GetBorder() const { return m_Border; }
    const Bounds_s& GetBounds() const { return m_Bounds; }

    // The face a point lies in (the lowest-numbered one when it is on a shared edge); -1 off the mesh.
    int32_t CellAt(const Point_s& p) const;
    Position_s PositionFor(int32_t x, int32_t y) const;
    // True when the cell is a face of this mesh and the point lies in it.
    bool PositionIsValid(const Position_s& pos) const;
    // A position drawn from the root's generator, within 'radius' of the centre and on the mesh
    // (obstacles are not considered); the centre itself when 64 draws find none.
    Position_s RandomPositionWithin(const Position_s& centre, int32_t radius) const;

    // Preparation for an agent shape: border expansion and the expansions of every obstacle
    // (collision), then the border's own visibility graph (pathfinding).
    bool PrepareCollision(const Shape& shape);
    bool PreparePathfinding(const Shape& shape);
    bool IsPreparedFor(const Shape& shape) const { return ShapeSlot(shape) >= 0; }

    // Obstacles. The mesh owns them until Obstacle::Destroy; those left are freed with the mesh.
    Obstacle* PlaceObstacle(const Shape& shape, const Position_s& pos);
    // A raw outline of absolute corners (see Root::OutlineIsValid), placed at a position.
    Obstacle* PlaceOutline(int iCount, const int32_t* pCoords, const Position_s& pos);
    // A position on the mesh for an outline whose centre is off it: the centre, else the mean
    // of the corners, else the first corner that is on the mesh; cell -1 when none is.
    Position_s PositionForOutline(int iCount, const int32_t* pCoords, int32_t iCentreX, int32_t iCentreY) const;
    int GetStoredObstacleCount() const { return int(m_Stored.size()); }
    // Obstacles that came with the mesh (from its "tok" file), by index; null once destroyed.
    Obstacle* GetStoredObstacle(int i) const;
    // Turns obstacles into stored ones, saved with the mesh.
    bool StoreObstacle(Obstacle* pObstacle);

    std::unique_ptr<ObstacleSet> NewObstacleSet(const char* const* pOptions = nullptr);
    std::unique_ptr<CollisionContext> NewContext();

    // Writes the mesh (faces and stored obstacles) in the "tok" format.
    bool Save(const char* szFormat, iOutputStream& stream) const;

    // Queries.
    bool TestPointCollision(const Shape& shape, CollisionContext* pContext, const Position_s& pos) const;
    // True when the shape moving from 'from' to (x, y) collides; 'edge' is then the expanded
    // edge it first meets. A start off the mesh counts as a collision with a zero-length edge there.
    bool FirstCollision(const Shape& shape, CollisionContext* pContext, const Position_s& from, int32_t iToX,
                        int32_t iToY, BlockingEdge_s& edge) const;
    // The nearest unobstructed position on the mesh within 'maxDistance'; cell -1 when none.
    Position_s ClosestUnobstructedPosition(const Shape& shape, CollisionContext* pContext, const Position_s& pos,
                                           int32_t iMaxDistance) const;
    std::unique_ptr<Path> ShortestPath(const Shape& shape, CollisionContext* pContext, const Position_s& from,
                                       const Position_s& to) const;
    // Curved paths are not made here: the straight path is returned as it is (a copy).
    std::unique_ptr<Path> CurvedPath(const Shape& shape, CollisionContext* pContext, const Path& basePath,
                                     int32_t iSectionLength, float fTurnRatio1, float fTurnRatio2) const;
    // A path from given positions and leg connection ids (null: all plain); null when a position
    // is invalid or fewer than one is given.
    std::unique_ptr<Path> PathFromPositions(const Position_s* pPositions, int iCount,
                                            const int32_t* pLegIds) const;

    // Internal.
    int ShapeSlot(const Shape& shape) const;
    const std::vector<Point_s>& GetSlotShape(size_t iSlot) const { return m_Slots[iSlot].m_Shape; }
    const Layer& GetBorderLayer(size_t iSlot) const { return m_Slots[iSlot].m_Border; }
    const VisGraph* GetBorderGraph(size_t iSlot) const
    {
        return m_Slots[iSlot].m_bPath ? &m_Slots[iSlot].m_Graph : nullptr;
    }
    int32_t RingSize(const Layer& layer) const;
    // The last graph any set of this mesh prepared for each shape (at first the mesh's own border
    // graph, which is that of a set without obstacles): a set's next preparation may start from
    // it. Only a starting point (the result is the same from any), kept under a lock of its own
    // because sets of one mesh are prepared on different threads.
    void KeepPrepared(std::shared_ptr<const ObstacleSet::Prepared_s> pPrepared);
    std::shared_ptr<const ObstacleSet::Prepared_s> LastPrepared(size_t iSlot) const;
    void ForgetObstacle(Obstacle* pObstacle);
    uint64_t NextSerial() { return ++m_iSerial; }

    // Builds a mesh from faces (any winding; degenerate faces dropped when 'bTolerant', refused
    // otherwise). Null with a report when the faces are unusable.
    static std::unique_ptr<Mesh> Create(Root& root, std::vector<std::vector<Point_s>> faces, bool bTolerant);

private:
    explicit Mesh(Root& root);
    void BuildTopology();
    void BuildLocator();
    Obstacle* Place(std::vector<Point_s> outline, const Position_s& pos, bool bHasShape);
    // The expansions of a shape's corners (about its own centre) by every slot's shape, in slot
    // order, made once per corner list: a game places thousands of obstacles from a handful of
    // building shapes, and each placement is then a translation of these. The hull of a
    // translated point set is the translated hull (exact integer geometry), so the obstacle is
    // the one expanding its own outline would give.
    const std::vector<Polygon_s>& ShapeExpansions(const std::vector<Point_s>& corners);

    struct Slot_s
    {
        uint32_t m_iShapeId = 0;
        std::vector<Point_s> m_Shape;
        Layer m_Border;
        bool m_bPath = false;
        VisGraph m_Graph;
    };

    Root* m_pRoot;
    std::vector<std::vector<Point_s>> m_Faces;
    std::vector<Bounds_s> m_FaceBounds;
    std::vector<std::vector<int32_t>> m_Neighbours;
    std::vector<std::pair<Point_s, Point_s>> m_Border;
    Bounds_s m_Bounds;
    int32_t m_iLocCell = 1;
    int m_iLocCols = 0, m_iLocRows = 0;
    std::vector<uint32_t> m_LocStart, m_LocItems;

    std::vector<Slot_s> m_Slots;
    mutable std::mutex m_LastPreparedLock;
    std::vector<std::shared_ptr<const ObstacleSet::Prepared_s>> m_LastPrepared; // by shape slot
    struct PointsLess_s
    {
        bool operator()(const std::vector<Point_s>& a, const std::vector<Point_s>& b) const;
    };
    // Kept at most MAX_SHAPE_EXPANSIONS corner lists (turned buildings each have their own),
    // then started afresh.
    static constexpr size_t MAX_SHAPE_EXPANSIONS = 1024;
    std::map<std::vector<Point_s>, std::vector<Polygon_s>, PointsLess_s> m_ShapeExpansions;
    std::map<uint64_t, Obstacle*> m_Obstacles; // live obstacles by serial
    std::vector<Obstacle*> m_Stored;
    uint64_t m_iSerial = 0;
};
} // namespace Navigation
