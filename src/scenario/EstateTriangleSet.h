#pragma once
// An estate outline cut into triangles by GLU's tessellator, with the odd winding rule, so a
// contour inside another is a hole. The edge-flag callback makes the tessellator hand out
// independent triangles only (no fans or strips). Points are map units, as in the outline.
// Record: the outline's form (lists of points, here three points a triangle).

#include "scenario/EstateVectorOutline.h"

#include <vector>

namespace TorvaneBase
{
class EstateTriangleSet
{
public:
    EstateTriangleSet() = default;
    explicit EstateTriangleSet(const EstateVectorOutline& outline);

    const std::vector<std::vector<EstatePoint_s>>& GetTriangles() const { return m_Triangles; }
    void Serialize(VArchive& ar) { SerializePointLists(ar, m_Triangles); }

private:
    friend struct TessellationCallbacks;
    std::vector<std::vector<EstatePoint_s>> m_Triangles;
};
} // namespace TorvaneBase
