#include "vision/VisDebugRenderer.h"

void VisDebugRenderer_cl::RenderLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VColorRef color,
                                     float fWidth)
{
    VAppendRecord(m_Lines, Line_s{vStart, vEnd, color, fWidth}, MAX_LINES);
}

void VisDebugRenderer_cl::SetScreenSize(int iWidth, int iHeight)
{
    if (iWidth > 0 && iHeight > 0)
    {
        m_iScreenWidth = iWidth;
        m_iScreenHeight = iHeight;
    }
}

namespace Vision
{
VisDebugRenderer_cl DebugRenderer;
} // namespace Vision
