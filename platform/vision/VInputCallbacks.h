#pragma once
// The engine's raw input callbacks (keys and mouse buttons as the window system reports them)
// and the mouse wheel. The host (the runner, a test) triggers them; handlers read the data object.

#include "vision/VisCallback.h"

struct VKeyCallbackData : public IVisCallbackDataObject_cl
{
    VKeyCallbackData(VisCallback_cl* pSender, int iKeyCode, int iScanCode)
        : IVisCallbackDataObject_cl(pSender), m_iKeyCode(iKeyCode), m_iScanCode(iScanCode)
    {
    }
    int m_iKeyCode;  // the virtual key
    int m_iScanCode; // the keyboard's scan code
};

struct VMouseButtonCallbackData : public IVisCallbackDataObject_cl
{
    VMouseButtonCallbackData(VisCallback_cl* pSender, unsigned int iButton)
        : IVisCallbackDataObject_cl(pSender), m_iButton(iButton)
    {
    }
    unsigned int m_iButton; // 0 left, 1 right, 2 middle
};

struct VInputCallbacks
{
    static VisCallback_cl OnKeyDown;
    static VisCallback_cl OnKeyUp;
    static VisCallback_cl OnMouseButtonDown;
    static VisCallback_cl OnMouseButtonUp;
};

// The engine's mouse: the wheel's running value (notches count up and down).
struct VisMouse_cl
{
    int GetWheelValue() const { return m_iWheel; }
    void SetWheelValue(int iValue) { m_iWheel = iValue; }
    int m_iWheel = 0;
};

namespace Vision
{
extern VisMouse_cl Mouse;
}
