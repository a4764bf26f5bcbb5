#pragma once
// An obstacle placed on a mesh: an absolute convex outline at a position. It remembers the
// outline expanded by every agent shape the mesh is prepared for (computed once, when it is
// placed or when the mesh is prepared for a new shape, and never changed afterwards), and the
// obstacle sets that hold it, so that Destroy takes it out of all of them.

#include "navigation/NavGeometry.h"

#include <cstdint>
#include <vector>

namespace Navigation
{
class Mesh;
class ObstacleSet;

class Obstacle
{
public:
    Obstacle(const Obstacle&) = delete;
    Obstacle& operator=(const Obstacle&) = delete;

    // Leaves every set, then frees the obstacle; the pointer is dangling afterwards.
    void Destroy();

    Mesh* GetMesh() const { return m_pMesh; }
    // Placement order on its mesh; unique per mesh.
    uint64_t GetSerial() const { return m_iSerial; }
    const Position_s& GetPosition() const { return m_Position; }
    // The absolute outline, clockwise.
    const std::vector<Point_s>& GetOutline() const { return m_Outline; }
    // Whether it was placed from a shape (else from a raw outline).
    bool HasShape() const { return m_bHasShape; }
    // The outline relative to the position: the shape's corners for a shape obstacle.
    int GetShapeCornerCount() const { return int(m_Outline.size()); }
    Point_s GetShapeCorner(int i) const;

    // The expanded outline for the mesh's shape slot (internal).
    const Polygon_s& GetExpanded(size_t iSlot) const { return m_Expanded[iSlot]; }
    const std::vector<ObstacleSet*>& GetSets() const { return m_Sets; }

private:
    friend class Mesh;
    friend class ObstacleSet;
    Obstacle(Mesh* pMesh, uint64_t iSerial, std::vector<Point_s> outline, const Position_s& pos, bool bHasShape);
    ~Obstacle() = default;

    Mesh* m_pMesh;
    uint64_t m_iSerial;
    std::vector<Point_s> m_Outline;
    Position_s m_Position;
    bool m_bHasShape;
    std::vector<Polygon_s> m_Expanded;
    std::vector<ObstacleSet*> m_Sets; // in the order it joined them
    std::vector<size_t> m_SetSlots;   // its index in each of those sets' lists
};
} // namespace Navigation
