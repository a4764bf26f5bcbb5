#pragma once
// Visits, row by row, the cells under an entity's footprint boxes (scaled, then placed by its
// lockstep transform): in centre-test mode the cells whose centre lies inside a box, otherwise
// the cells whose square meets a box in the ground plane (touching included). The cells tried
// are those of the rectangle bounding the boxes, which is not clamped to the map: a box on the
// map's edge yields off-map cells, and users skip them. The boxes and the matrix are copied at
// construction.

#include "grid/AreaIterator.h"
#include "grid/Location.h"
#include "nimbral/OrientedBoundingBox.h"
#include "vision/VisMatrix.h"

#include <vector>

namespace TorvaneBase
{
class GameEntity;

class FootprintIterator
{
public:
    // The scale multiplies every box's extents. A null entity, or one without footprint boxes,
    // yields nothing.
    FootprintIterator(const GameEntity* pEntity, bool bCentreTest, float fScale);

    // At the end the current cell stays the last one yielded.
    bool IsEnd() const { return m_bFinished; }
    void Next();
    const Location& GetLocation() const { return m_Current; }

private:
    bool Accepts(const Location& cell) const;

    Location m_Current;
    std::vector<Nimbral::OrientedBoundingBox> m_Boxes;
    VisMatrix4x4_cl m_Matrix;
    bool m_bCentreTest;
    bool m_bFinished = false;
    AreaIterator m_Area;
};
} // namespace TorvaneBase
