#pragma once
// Starts and stops the game's input: sizes the framework's input manager for the game's own
// inputs and, outside the reduced mode, creates the dialog that owns the mouse cursors. It also
// keeps the flags other parts read: the scripted-input-mode update and mouse visibility.

#include "input/MouseDialog.h"
#include "vision/VRefCounter.h"

namespace TorvaneBase
{
class InputUtils
{
public:
    // False when the framework's input manager cannot be sized for INP_TR_MAX (163) inputs.
    static bool Init();
    // Drops the dialog, then shuts the input manager down.
    static void DeInit();

    // While on, the framework raises "OnScriptedInputModeUpdate" every frame.
    static bool IsScriptedInputMode() { return s_bScriptedInputModeUpdate; }
    static void EnableScriptedInputModeUpdate(bool bEnabled) { s_bScriptedInputModeUpdate = bEnabled; }
    static bool IsMouseVisible() { return s_bMouseVisible; }
    static void SetMouseVisible(bool bVisible) { s_bMouseVisible = bVisible; }
    // Scrolling the view at the screen edge with the mouse.
    static bool IsMouseViewScrollEnabled() { return s_bMouseViewScroll; }
    static void SetMouseViewScroll(bool bEnabled) { s_bMouseViewScroll = bEnabled; }

    // The cursor dialog, or null (reduced mode, or before Init).
    static MouseDialog* GetMouseDialog() { return s_spMouseDialog; }
    // The dialog's current system cursor, or null.
    static HCURSOR GetSystemCursor();

    // Back to the state at load.
    static void Reset();

private:
    static VSmartPtr<MouseDialog> s_spMouseDialog;
    static bool s_bScriptedInputModeUpdate;
    static bool s_bMouseVisible;
    static bool s_bMouseViewScroll;
};
} // namespace TorvaneBase
