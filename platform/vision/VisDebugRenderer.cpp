/*
 * Records debug drawing calls in one bounded list per kind and holds the screen size, all in the
 * shared Vision::DebugRenderer.
 */
#include "vision/VisDebugRenderer.h"

void VisDebugRenderer_cl::RenderLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VColorRef color,
                                     float fWidth)
{
    VAppendRecord(m_Lines, Line_s{vStart, vEnd, color, fWidth}, MAX_LINES);
}

void VisDebugRenderer_cl::DrawText3D(const VisVector_cl& vPosition, const char* szText, VColorRef color)
{
    // A null text is kept as an empty one, since std::string can't be built from null.
    VAppendRecord(m_Texts, Text_s{vPosition, szText ? szText : "", color}, MAX_LINES);
}

void VisDebugRenderer_cl::RenderSphere(const VisVector_cl& vCentre, float fRadius, int iSegments,
                                       VColorRef color)
{
    VAppendRecord(m_Spheres, Sphere_s{vCentre, fRadius, iSegments, color}, MAX_LINES);
}

void VisDebugRenderer_cl::SetScreenSize(int iWidth, int iHeight)
{
    // Both sizes change or neither: 1920 by 0 leaves the default 1280 by 720.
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
