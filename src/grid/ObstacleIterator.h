#pragma once
// Visits, row by row, the on-map cells under an entity's footprint hulls placed by its lockstep
// transform: cells whose square a hull overlaps (touching included), or, asked for whole
// cells, only cells whose square lies strictly inside one hull. The hulls and the matrix are
// copied at construction, so a later change of the entity does not affect a running walk.

#include "grid/AreaIterator.h"
#include "grid/Location.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VisMatrix.h"

#include <vector>

namespace TorvaneBase
{
class GameEntity;

class ObstacleIterator
{
public:
    // A scale other than exactly 1.0 scales every hull copy about its centre. A null entity,
    // or one without footprint hulls, yields nothing.
    ObstacleIterator(const GameEntity* pEntity, bool bWholeCells, float fScale);

    // Ends by putting the current cell off the map.
    bool IsEnd() const { return !m_Current.IsValidMapLocation(); }
    void Next();
    const Location& GetLocation() const { return m_Current; }

private:
    Location m_Current;
    std::vector<ConvexHull2D> m_Hulls;
    VisMatrix4x4_cl m_Matrix;
    bool m_bWholeCells;
    AreaIterator m_Area;
    ConvexHull2D m_Square;
};
} // namespace TorvaneBase
