#pragma once
// The framework's dictionary of input device and control names: the device models the input
// map names ("INPUT_DEVICE_KEYBOARD_PC", "INPUT_DEVICE_MOUSE_PC", "INPUT_DEVICE_GAMEPAD_PC") and
// the controls ("CT_KB_" keys, "CT_MOUSE_" buttons and axes, "CT_PAD_" buttons and sticks).
// Names match exactly; an unknown name gives -1.

namespace Nimbral
{
class InputEnumDict
{
public:
    enum Device_e
    {
        DEVICE_KEYBOARD_PC = 0,
        DEVICE_MOUSE_PC = 1,
        DEVICE_GAMEPAD_PC = 2
    };

    static void Init();
    static int GetValue_VInputDeviceModel(const char* szName);
    // The device-independent controls (the gamepad's).
    static int GetValue_VInputDeviceControl(const char* szName);
    // The controls of the PC's keyboard and mouse.
    static int GetValue_VInputDeviceControlPC(const char* szName);
};
} // namespace Nimbral
