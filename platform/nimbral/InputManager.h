#pragma once
// The framework's input manager: digital and analog states by input id, edges within the
// current frame, whether a press happened over the GUI, and the application focus. The host
// (the runner, a test) feeds it; the game reads it. Ids 11 to 15, 19 and 21 are the framework's
// own: Alt, Control, Shift, the mouse's x and y movement, left and right mouse button; the
// analog ids 16 and 17 carry the cursor's screen position.
//
// The mouse buttons (any id can act as one) also keep a small state machine: where and when the
// last press began, whether the cursor has left the press's dead zone since (a drag, latched
// until the next press), and whether the press followed the one before it closely enough in
// time and place to make a double click. The queries answer for the press that is held, and in
// the frame of its release for the press just ended. Their bool asks for the application focus:
// with true, nothing is reported while the application has lost it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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
    static constexpr int INPUT_MOUSE_X = 16;
    static constexpr int INPUT_MOUSE_Y = 17;

    // Screen pixels the cursor may wander from the press before the press counts as a drag: a
    // hand's tremble on a click stays inside, a deliberate marquee leaves it at once.
    static float sm_fMouseDeadzoneEpsilon;
    // Seconds from one press to the next that still make a double click (the desktop's usual
    // default).
    static float sm_fMouseDoubleClickTimeoutSecs;

    static InputManager& Instance();

    // Prepares iCount ids (0 to iCount - 1); false when iCount is not in 1..MAX_INPUTS.
    bool Init(int iCount);
    void DeInit();
    bool IsInitialized() const { return m_iCount > 0; }
    int GetInputCount() const { return m_iCount; }

    // Starts a new frame: the edges of the last frame are forgotten.
    void Update(float fDeltaTime);

    // Input the host gathers between frames (a console line, a script of mouse actions): kept
    // until the next Update, which applies it after forgetting the last frame's edges, so the
    // frame that follows sees its presses and releases.
    void QueueState(int iID, bool bDown) { m_Queued.push_back({iID, bDown ? 1.0f : 0.0f, false}); }
    void QueueMousePosition(float fX, float fY)
    {
        m_Queued.push_back({INPUT_MOUSE_X, fX, true});
        m_Queued.push_back({INPUT_MOUSE_Y, fY, true});
    }

    // Fed by the host.
    void SetState(int iID, bool bDown);
    void SetAnalogState(int iID, float fValue);
    void SetMouseOverGUI(bool bOver) { m_bMouseOverGUI = bOver; }

    // Whether anything of the mouse changed since the frame began: the cursor or its movement,
    // a button (ids 19 to 21) or the wheel. A button held still on a still mouse is no change.
    bool HasMouseChanged() const { return m_bMouseChanged; }

    // Bindings: which control of which device drives an input, one per slot (a later binding of
    // the same input and slot replaces the earlier). Devices and controls are the values of the
    // name dictionary (InputEnumDict); key codes bind on the keyboard device. False for an input
    // outside the prepared ids or a negative device or control.
    struct Binding_s
    {
        int m_iDevice = -1;
        int m_iControl = -1;
        int m_iDeviceIndex = 0;
        float m_fThreshold = -1.0f;
    };
    bool MapControl(int iInput, int iDevice, int iControl, int iDeviceIndex, float fThreshold, int iSlot);
    bool MapKey(int iInput, int iKeyCode, int iSlot, float fThreshold, int iFlags);
    // The binding of the input in the slot, or null.
    const Binding_s* GetBinding(int iInput, int iSlot) const;
    size_t GetBindingCount() const { return m_Bindings.size(); }
    // The input's type (0 until set): how the framework reports it active; type 2 reports a
    // press once.
    void SetInputType(int iInput, int iType, bool bFlag);
    int GetInputType(int iInput) const;
    // A release of the input in this frame.
    bool GetSingleHitRelease(int iID) const { return WasReleasedThisFrame(iID); }

    // bConsume clears the state after reading it (a one-shot read).
    bool GetState(int iID, bool bConsume = false);
    float GetAnalogState(int iID) const;
    bool WasPressedThisFrame(int iID) const;
    bool WasReleasedThisFrame(int iID) const;
    // Whether the last press of the id began over the GUI.
    bool WasPressedOverGUI(int iID) const;

    // The cursor's screen position (the analog ids 16 and 17).
    float GetMouseX() const { return m_fAnalog[INPUT_MOUSE_X]; }
    float GetMouseY() const { return m_fAnalog[INPUT_MOUSE_Y]; }
    void SetMousePosition(float fX, float fY)
    {
        SetAnalogState(INPUT_MOUSE_X, fX);
        SetAnalogState(INPUT_MOUSE_Y, fY);
    }
    // Edges and state of a mouse button in this frame.
    bool GetMouseInputPress(int iID, bool bRequireFocus) const;
    bool GetMouseInputRelease(int iID, bool bRequireFocus) const;
    bool GetMouseInputIsPressed(int iID, bool bRequireFocus) const;
    // The held (or just released) press has left the dead zone of fEpsilon pixels around where
    // it began, at any time since it began.
    bool GetMouseInputDragging(int iID, bool bRequireFocus, float fEpsilon) const;
    // The held (or just released) press began within fTimeout seconds and fEpsilon pixels of
    // the press before it. A press that completes a double click does not start another.
    bool GetMouseInputDoubleClicked(int iID, bool bRequireFocus, float fTimeout, float fEpsilon) const;
    bool WasMousePressOverGUI(int iID) const { return WasPressedOverGUI(iID); }
    // Where the last press of the button began and where the cursor is now (screen pixels).
    void GetMouseDragPositions(int iID, float& fStartX, float& fStartY, float& fCurrentX,
                               float& fCurrentY) const;
    // Seconds of frames the manager has seen.
    float GetTime() const { return m_fTime; }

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

    // The game's input switched off (while an overlay such as the in-game browser takes the
    // mouse and keys): GetState reports nothing pressed until it is switched on again.
    void DisableInput() { m_bInputEnabled = false; }
    void EnableInput() { m_bInputEnabled = true; }
    bool IsInputEnabled() const { return m_bInputEnabled; }
    // The mouse cursor in screen pixels, as the host last reported it.
    void GetMousePosition(float& fX, float& fY) const
    {
        fX = GetMouseX();
        fY = GetMouseY();
    }
    // The wheel's movement this frame (in wheel units), fed by the host.
    void SetMouseWheelDelta(float fDelta)
    {
        m_bMouseChanged = m_bMouseChanged || fDelta != m_fWheelDelta || fDelta != 0.0f;
        m_fWheelDelta = fDelta;
    }
    float GetMouseWheelDelta() const { return m_fWheelDelta; }
    // A mouse input (by the framework's mouse input number) held or let go, as any other input.
    void SetMouseInputPressed(int iID, bool bPressed) { SetState(iID, bPressed); }
    bool GetMouseInputIsPressed(int iID) const { return GetMouseInputIsPressed(iID, false); }
    // Holds the cursor where it is (while the view turns with the mouse).
    void SetMousePositionLocked(bool bLocked) { m_bMouseLocked = bLocked; }
    bool IsMousePositionLocked() const { return m_bMouseLocked; }
    // The cancel command (Escape) the framework latches until the game consumes it, so a press
    // between two script updates is not lost.
    void SetLatchedCancelCommand(bool bLatched) { m_bLatchedCancel = bLatched; }
    bool GetLatchedCancelCommand() const { return m_bLatchedCancel; }
    void ClearLatchedCancelCommand() { m_bLatchedCancel = false; }

    void Reset();

private:
    MouseSetup m_MouseSetup;
    bool m_bInputEnabled = true;
    bool m_bMouseChanged = false;
    std::map<std::pair<int, int>, Binding_s> m_Bindings;
    std::map<int, int> m_InputTypes;
    struct Queued_s
    {
        int m_iID;
        float m_fValue;
        bool m_bAnalog;
    };
    std::vector<Queued_s> m_Queued;
    float m_fWheelDelta = 0.0f;
    bool m_bMouseLocked = false;
    bool m_bLatchedCancel = false;
    static bool IsValid(int iID) { return iID >= 0 && iID < MAX_INPUTS; }

    std::array<bool, MAX_INPUTS> m_bDown{};
    std::array<bool, MAX_INPUTS> m_bPressed{};
    std::array<bool, MAX_INPUTS> m_bReleased{};
    std::array<bool, MAX_INPUTS> m_bPressedOverGUI{};
    std::array<float, MAX_INPUTS> m_fAnalog{};
    struct MousePress_s
    {
        float m_fX = 0.0f, m_fY = 0.0f, m_fTime = 0.0f;
        // The cursor's largest squared distance from the press position while it was held.
        float m_fMaxDistanceSquared = 0.0f;
        bool m_bDoubleClick = false;
        bool m_bValid = false;
    };
    // The current (or last) press of each id, and the one before it.
    std::array<MousePress_s, MAX_INPUTS> m_Press{};
    std::array<MousePress_s, MAX_INPUTS> m_PreviousPress{};
    float m_fTime = 0.0f;
    // The cursor's distance from every held press grows its drag measure.
    void TrackDrags();
    bool HasFocus(bool bRequireFocus) const { return !bRequireFocus || m_bAppFocus; }
    int m_iCount = 0;
    bool m_bMouseOverGUI = false;
    bool m_bAppFocus = true;
    bool m_bCursorMarker = false;
};
} // namespace Nimbral
