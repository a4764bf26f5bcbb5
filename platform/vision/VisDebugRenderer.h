#pragma once
// The engine's debug line drawing and the size of the screen it draws on. Nothing is drawn:
// the newest MAX_LINES lines are kept until Clear, so tests can read back what the game asked
// for while a debug view that draws every frame holds a bounded amount.

#include "vision/VColor.h"
#include "vision/VRecordList.h"
#include "vision/VisVector.h"

#include <vector>

class VisDebugRenderer_cl
{
public:
    // A debug view of a whole layer draws a line per cell edge of a large map in one frame.
    static constexpr size_t MAX_LINES = 1 << 18;
    struct Line_s
    {
        VisVector_cl m_vStart;
        VisVector_cl m_vEnd;
        VColorRef m_Color;
        float m_fWidth;
    };

    void RenderLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VColorRef color,
                    float fWidth = 1.0f);
    const std::vector<Line_s>& GetLines() const { return m_Lines; }
    // An alpha-blended triangle, kept likewise.
    struct Triangle_s
    {
        VisVector_cl m_vCorners[3];
        VColorRef m_Color;
    };
    void RenderTriangle(const VisVector_cl& vA, const VisVector_cl& vB, const VisVector_cl& vC,
                        VColorRef color)
    {
        m_Triangles.push_back({{vA, vB, vC}, color});
    }
    const std::vector<Triangle_s>& GetTriangles() const { return m_Triangles; }
    void Clear()
    {
        m_Lines.clear();
        m_Triangles.clear();
    }

    // In pixels; a size below 1 is refused.
    int GetScreenWidth() const { return m_iScreenWidth; }
    int GetScreenHeight() const { return m_iScreenHeight; }
    void SetScreenSize(int iWidth, int iHeight);

private:
    std::vector<Line_s> m_Lines;
    std::vector<Triangle_s> m_Triangles;
    int m_iScreenWidth = 1280;
    int m_iScreenHeight = 720;
};

namespace Vision
{
extern VisDebugRenderer_cl DebugRenderer;
} // namespace Vision
