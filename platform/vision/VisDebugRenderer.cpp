#include "vision/VisDebugRenderer.h"

void VisDebugRenderer_cl::RenderLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VColorRef color,
                                     float fWidth)
{
    m_Lines.push_back({vStart, vEnd, color, fWidth});
}

void VisDebugRenderer_cl::DrawText3D(const VisVector_cl& vPosition, const char* szText, VColorRef color)
{
    m_Texts.push_back({vPosition, szText ? szText : "", color});
}

void VisDebugRenderer_cl::RenderSphere(const VisVector_cl& vCentre, float fRadius, int iSegments,
                                       VColorRef color)
{
    m_Spheres.push_back({vCentre, fRadius, iSegments, color});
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
