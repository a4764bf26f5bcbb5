#pragma once
// Where the path finder's debug drawing goes: one line at a time, integer world coordinates
// on the ground plane and an 8-bit colour with alpha.

namespace TorvaneBase
{
class PathingRenderCallback
{
public:
    virtual ~PathingRenderCallback() = default;
    virtual void DrawLine(int iStartX, int iStartY, int iEndX, int iEndY, int iRed, int iGreen, int iBlue,
                          int iAlpha) = 0;
};
} // namespace TorvaneBase
