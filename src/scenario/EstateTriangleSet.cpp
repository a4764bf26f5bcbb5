/*
 * Turns the contours of an estate outline into triangles by running them through the GLU
 * tessellator and collecting what its callbacks deliver. The constructor registers the callbacks,
 * copies the points to doubles and submits all contours as one polygon, along with a work record
 * through which the callbacks reach the triangle lists. GLU holds raw pointers in between, so the
 * copied points and the combined vertices must stay in place until the polygon has ended.
 */
#include "scenario/EstateTriangleSet.h"

#include "vision/VisError.h"

#include <GL/glu.h>

#include <array>
#include <deque>

namespace TorvaneBase
{
namespace
{
// What one triangulation works on: the set it fills and the vertices GLU asked to combine
// (kept until the polygon is done, each triangulation its own).
struct Tessellation_s
{
    std::vector<std::vector<EstatePoint_s>>* m_pTriangles;
    std::deque<std::array<GLdouble, 3>> m_Combined;
};
} // namespace

struct TessellationCallbacks
{
    static void GLAPIENTRY Begin(GLenum, void* pData)
    {
        static_cast<Tessellation_s*>(pData)->m_pTriangles->emplace_back();
    }
    static void GLAPIENTRY Vertex(void* pVertex, void* pData)
    {
        auto& triangles = *static_cast<Tessellation_s*>(pData)->m_pTriangles;
        const auto* v = static_cast<const GLdouble*>(pVertex);
        if (triangles.empty())
            triangles.emplace_back();
        triangles.back().push_back({static_cast<float>(v[0]), static_cast<float>(v[1])});
        // The third corner closes a triangle and opens an empty list for the next one. A square
        // cut in two arrives as six vertices and leaves lists of 3, 3 and 0 points.
        if (triangles.back().size() == 3)
            triangles.emplace_back();
    }
    static void GLAPIENTRY End(void* pData)
    {
        auto& triangles = *static_cast<Tessellation_s*>(pData)->m_pTriangles;
        // Drops the empty list left open after the last full triangle; for the square, two lists
        // remain.
        if (!triangles.empty() && triangles.back().empty())
            triangles.pop_back();
    }
    // Its presence alone makes GLU emit independent triangles.
    static void GLAPIENTRY EdgeFlag(GLboolean, void*) {}
    static void GLAPIENTRY Combine(GLdouble coords[3], void* [4], GLfloat[4], void** ppOut, void* pData)
    {
        auto& combined = static_cast<Tessellation_s*>(pData)->m_Combined;
        // GLU's coords last only for this call, so they are copied. A deque does not move its
        // elements on push_back, which keeps pointers handed out earlier valid; a vector could
        // reallocate and break them.
        combined.push_back({coords[0], coords[1], coords[2]});
        *ppOut = combined.back().data();
    }
    static void GLAPIENTRY Error(GLenum iCode, void*)
    {
        Vision::Error.Warning("Error during estate polygon tesselation (code %d)", static_cast<int>(iCode));
    }
};

EstateTriangleSet::EstateTriangleSet(const EstateVectorOutline& outline)
{
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return;
    using Callback = void(GLAPIENTRY*)();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&TessellationCallbacks::Begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&TessellationCallbacks::Vertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(&TessellationCallbacks::End));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA,
                    reinterpret_cast<Callback>(&TessellationCallbacks::EdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&TessellationCallbacks::Combine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&TessellationCallbacks::Error));
    // A point inside both an outer ring and a hole ring is enclosed twice; 2 is even, so it stays
    // empty whichever way the rings run.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);

    Tessellation_s work{&m_Triangles, {}};
    // GLU keeps pointers to the vertices until the polygon ends.
    std::vector<std::vector<std::array<GLdouble, 3>>> contours;
    for (const EstateVectorShape_s& shape : outline.GetShapes())
    {
        std::vector<std::array<GLdouble, 3>> vertices;
        vertices.reserve(shape.m_Points.size());
        for (const EstatePoint_s& p : shape.m_Points)
            vertices.push_back({static_cast<GLdouble>(p.x), static_cast<GLdouble>(p.y), 0.0});
        contours.push_back(std::move(vertices));
    }
    gluTessBeginPolygon(tess, &work);
    for (std::vector<std::array<GLdouble, 3>>& contour : contours)
    {
        gluTessBeginContour(tess);
        for (std::array<GLdouble, 3>& v : contour)
            gluTessVertex(tess, v.data(), v.data());
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}
} // namespace TorvaneBase
