#pragma once
// The framework's input manager: digital and analog states by input id, edges within the
// current frame, whether a press happened over the GUI, and the application focus. The host
// (the runner, a test) feeds it; the game reads it. Ids 11 to 15, 19 and 21 are the framework's
// own: Alt, Control, Shift, the mouse's x and y movement, left and right mouse button.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Nimbral
{
class InputManager
{
public:
    static constexpr int MAX_INPUTS = 256;
    static constexpr int INPUT_ALT = 11;
    static constexpr int INPUT_CONTROL = 12;
    static constexpr int INPUT_SHIFT = 13;
    static constexpr int INPUT_MOUSE_DELTA_X = 14;
    static constexpr int INPUT_MOUSE_DELTA_Y = 15;
    static constexpr int INPUT_MOUSE_LEFT = 19;
    static constexpr int INPUT_MOUSE_RIGHT = 21;

    static InputManager& Instance();

    // Prepares iCount ids (0 to iCount - 1); false when iCount is not in 1..MAX_INPUTS.
    bool Init(int iCount);
    void DeInit();
    bool IsInitialized() const { return m_iCount > 0; }
    int GetInputCount() const { return m_iCount; }

    // Starts a new frame: the edges of the last frame are forgotten.
    void Update(float fDeltaTime);

    // Fed by the host.
    void SetState(int iID, bool bDown);
    void SetAnalogState(int iID, float fValue);
    void SetMouseOverGUI(bool bOver) { m_bMouseOverGUI = bOver; }

    // bConsume clears the state after reading it (a one-shot read).
    bool GetState(int iID, bool bConsume = false);
    float GetAnalogState(int iID) const;
    bool WasPressedThisFrame(int iID) const;
    bool WasReleasedThisFrame(int iID) const;
    // Whether the last press of the id began over the GUI.
    bool WasPressedOverGUI(int iID) const;

    void SetAppFocusEnabled(bool bEnabled) { m_bAppFocus = bEnabled; }
    bool IsAppFocusEnabled() const { return m_bAppFocus; }
    bool IsCursorMarkerShown() const { return m_bCursorMarker; }
    void SetCursorMarkerShown(bool bShown) { m_bCursorMarker = bShown; }

    // (Re)initialises the mouse: exclusive capture, hidden cursor, and a third switch of the
    // framework's; kept for the host to read.
    void InitMouse(bool bExclusive, bool bHideCursor, bool bThird)
    {
        m_MouseSetup = {bExclusive, bHideCursor, bThird};
    }
    struct MouseSetup
    {
        bool m_bExclusive = false, m_bHideCursor = false, m_bThird = false;
    };
    const MouseSetup& GetMouseSetup() const { return m_MouseSetup; }

    // The mouse in screen pixels, the wheel's movement this frame (in wheel units) and the
    // mouse inputs held (by the framework's mouse input number), fed by the host.
    void SetMousePosition(float fX, float fY)
    {
        m_fMouseX = fX;
        m_fMouseY = fY;
    }
    void GetMousePosition(float& fX, float& fY) const
    {
        fX = m_fMouseX;
        fY = m_fMouseY;
    }
    void SetMouseWheelDelta(float fDelta) { m_fWheelDelta = fDelta; }
    float GetMouseWheelDelta() const { return m_fWheelDelta; }
    void SetMouseInputPressed(int iID, bool bPressed)
    {
        if (IsValid(iID))
            m_bMouseInputs[static_cast<size_t>(iID)] = bPressed;
    }
    bool GetMouseInputIsPressed(int iID) const { return IsValid(iID) && m_bMouseInputs[static_cast<size_t>(iID)]; }
    // Holds the cursor where it is (while the view turns with the mouse).
    void SetMousePositionLocked(bool bLocked) { m_bMouseLocked = bLocked; }
    bool IsMousePositionLocked() const { return m_bMouseLocked; }

    void Reset();

private:
    MouseSetup m_MouseSetup;
    float m_fMouseX = 0.0f, m_fMouseY = 0.0f, m_fWheelDelta = 0.0f;
    std::array<bool, MAX_INPUTS> m_bMouseInputs{};
    bool m_bMouseLocked = false;
    static bool IsValid(int iID) { return iID >= 0 && iID < MAX_INPUTS; }

    std::array<bool, MAX_INPUTS> m_bDown{};
    std::array<bool, MAX_INPUTS> m_bPressed{};
    std::array<bool, MAX_INPUTS> m_bReleased{};
    std::array<bool, MAX_INPUTS> m_bPressedOverGUI{};
    std::array<float, MAX_INPUTS> m_fAnalog{};
    int m_iCount = 0;
    bool m_bMouseOverGUI = false;
    bool m_bAppFocus = true;
    bool m_bCursorMarker = false;
};
} // namespace Nimbral
