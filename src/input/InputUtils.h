#pragma once
// Starts and stops the game's input: sizes the framework's input manager for the game's own
// inputs, names every game input, sets the default key bindings, reads the input map
// "gameplay_config/input_map.xml" over them and, outside the reduced mode, creates the dialog
// that owns the mouse cursors. It also keeps the flags other parts read every frame: the
// scripted-input-mode update, mouse visibility and scrolling the view at the screen edge.
//
// Bindings accumulate: the defaults, then the file, then the scripts'; a later binding of the
// same input and slot replaces the earlier one. Every problem in the input map is a system
// message, counted and skipped; reading goes on with the next element.
//
// The input map ("inputmap" root; each "input" child names a game input, without regard to
// case, in its "name" attribute; each of its children is one binding whose text is the
// control's name in the framework's dictionary):
//   tag (any case)  slot  device
//   key             0     INPUT_DEVICE_KEYBOARD_PC
//   key2            1     INPUT_DEVICE_KEYBOARD_PC
//   mouse           2     INPUT_DEVICE_MOUSE_PC
//   joystick        3     INPUT_DEVICE_GAMEPAD_PC   (attribute "id": the gamepad, 0 or 1)
//   joystick2       4     INPUT_DEVICE_GAMEPAD_PC   (likewise)

#include "input/MouseDialog.h"
#include "vision/VRefCounter.h"

namespace TorvaneBase
{
class InputUtils
{
public:
    static constexpr const char* INPUT_MAP_FILE = "gameplay_config/input_map.xml";
    // The largest gamepad index a binding may name.
    static constexpr unsigned int MAX_GAMEPAD_INDEX = 1;

    // False when the framework's input manager cannot be sized for INP_TR_MAX (163) inputs.
    static bool Init();
    // Drops the dialog, then shuts the input manager down.
    static void DeInit();

    // The id of a game input's name (any case), -1 when unknown.
    static int GetInputID(const char* szName);
    // The name of a game input id (33 to 163), or null.
    static const char* GetInputName(int iID);

    // Reads an input map file over the current bindings. False when the file cannot be read
    // (silently), is not well-formed or lacks the root (both with the summary at zero counts);
    // nothing is bound in those cases.
    static bool ReadInputMapXML(const char* szPath);
    // One binding through the framework; false (with the messages) for an unknown input, device
    // or control.
    static bool MapInput(const char* szInput, const char* szDevice, const char* szControl, int iDeviceIndex,
                         float fThreshold, int iSlot);
    // One binding whose device is guessed from the control name's prefix, slot -1.
    static bool MapControl(const char* szControl, const char* szInput);

    // While on, the framework raises "OnScriptedInputModeUpdate" every frame.
    static bool IsScriptedInputMode() { return s_bScriptedInputModeUpdate; }
    static void EnableScriptedInputModeUpdate(bool bEnabled) { s_bScriptedInputModeUpdate = bEnabled; }
    static bool IsMouseVisible() { return s_bMouseVisible; }
    // Shows or hides the pointer (the framework's mouse set-up follows).
    static void SetMouseVisible(bool bVisible);
    // Scrolling the view at the screen edge with the mouse.
    static bool IsMouseViewScrollEnabled() { return s_bMouseViewScroll; }
    static void SetMouseViewScroll(bool bEnabled) { s_bMouseViewScroll = bEnabled; }

    // The cursor dialog, or null (reduced mode, or before Init).
    static MouseDialog* GetMouseDialog() { return s_spMouseDialog; }
    // The dialog's current system cursor, or null.
    static HCURSOR GetSystemCursor();
    // The dialog's cursors: -1, null or false without a dialog.
    static int AddMouseCursor(const char* szTexture);
    static VTextureObject* GetMouseCursor(int iID);
    static bool SetMouseCursor(int iID);

    // Back to the state at load.
    static void Reset();

private:
    static void ApplyInputTypes();
    static void ApplyDefaultBindings();

    static VSmartPtr<MouseDialog> s_spMouseDialog;
    static bool s_bScriptedInputModeUpdate;
    static bool s_bMouseVisible;
    static bool s_bMouseViewScroll;
};
} // namespace TorvaneBase
