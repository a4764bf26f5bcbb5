/*
 * Feeds navigation tests with meshes, shapes and outlines, and collects what the code under test
 * reports or writes. The mesh sources store only sizes and work out each index and coordinate when
 * asked, so a builder may ask in any order. Corners run clockwise seen from above throughout, and
 * new geometry here should keep that winding.
 */
#pragma once
// Small fixtures shared by the navigation tests: a recording error handler, a buffer stream,
// a square mesh, and the agent shape the game uses.

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Path.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "navigation/iErrorHandler.h"
#include "navigation/iFaceVertexMesh.h"
#include "navigation/iOutputStream.h"

#include <string>
#include <vector>

namespace NavTest
{
struct RecordingHandler : Navigation::iErrorHandler
{
    std::vector<std::pair<std::string, std::string>> m_Reports;
    int HandleError(const char* szType, const char* szDescription, const char* const*) override
    {
        // Both texts are copied, so the caller's buffers need not outlive the call, but neither
        // may be null.
        m_Reports.emplace_back(szType, szDescription);
        return 0;
    }
};

struct BufferStream : Navigation::iOutputStream
{
    std::string m_Data;
    // Appends by length, so zero bytes in binary output are kept.
    void Put(const char* p, uint32_t n) override { m_Data.append(p, n); }
};

// A flat grid of square cells, two triangles each, like the game's terrain source.
struct GridSource : Navigation::iFaceVertexMesh
{
    int m_iOriginX = 0, m_iOriginY = 0, m_iCell = 2000, m_iNx = 1, m_iNy = 1;
    int Faces() const override { return 2 * m_iNx * m_iNy; }
    int Vertices() const override { return (m_iNx + 1) * (m_iNy + 1); }
    int VertexIndex(int f, int k) const override
    {
        // Vertices are numbered up one column after another, m_iNy + 1 to a column, so b is the
        // cell number plus one for each full column before it. With m_iNx = m_iNy = 2, face 5 lies
        // in cell 2, b is 3 and its corners are 3, 4 and 7. m_iNy must not be zero.
        const int c = f / 2, b = c + c / m_iNy;
        if (f % 2 == 0)
            return k == 0 ? b : (k == 1 ? b + m_iNy + 2 : b + m_iNy + 1);
        return k == 0 ? b : (k == 1 ? b + 1 : b + m_iNy + 2);
    }
    int VertexX(int v) const override { return (v / (m_iNy + 1)) * m_iCell + m_iOriginX; }
    int VertexY(int v) const override { return (v % (m_iNy + 1)) * m_iCell + m_iOriginY; }
    float VertexZ(int) const override { return 0.0f; }
    int FaceAttribute(int, int a) const override { return a == 1 ? 0 : -1; }
};

// One rectangular face from (0, 0) to (w, h).
struct RectSource : Navigation::iFaceVertexMesh
{
    int m_iW, m_iH;
    RectSource(int w, int h) : m_iW(w), m_iH(h) {}
    int Faces() const override { return 1; }
    int Vertices() const override { return 4; }
    int CornersOfFace(int) const override { return 4; }
    int VertexIndex(int, int k) const override { return k; }
    // Corners 0 to 3 are (0, 0), (0, h), (w, h) and (w, 0).
    int VertexX(int v) const override { return (v == 2 || v == 3) ? m_iW : 0; }
    int VertexY(int v) const override { return (v == 1 || v == 2) ? m_iH : 0; }
    float VertexZ(int) const override { return 0.0f; }
    int FaceAttribute(int, int) const override { return -1; }
};

inline std::unique_ptr<Navigation::Mesh> RectangleMesh(Navigation::Root& root, int w, int h)
{
    RectSource src(w, h);
    const Navigation::iFaceVertexMesh* sources[] = {&src};
    return root.BuildMeshFromContent(sources, 1, nullptr);
}

inline std::unique_ptr<Navigation::Shape> AgentShape(Navigation::Root& root, int32_t half = 30)
{
    const int32_t c[] = {half, half, half, -half, -half, -half, -half, half};
    return root.NewShape(4, c);
}

inline std::vector<int32_t> SquareOutline(int32_t cx, int32_t cy, int32_t half)
{
    // Clockwise seen from above (x right, y up).
    return {cx - half, cy - half, cx - half, cy + half, cx + half, cy + half, cx + half, cy - half};
}
} // namespace NavTest
