/*
 * Turns input names into the integers that bindings use, through three maps built once and only
 * read afterwards. Each lookup chooses its map and goes through Find, so a gamepad name is unknown
 * to the keyboard and mouse lookup and the other way round. Both control maps count from 0, so a
 * control number has a meaning only together with its map.
 */
#include "nimbral/InputEnumDict.h"

#include <cstring>
#include <map>
#include <string>

namespace Nimbral
{
namespace
{
struct Tables
{
    std::map<std::string, int> m_Devices;
    std::map<std::string, int> m_Controls;
    std::map<std::string, int> m_ControlsPC;
};

// Control numbers follow from list order alone: a name inserted in the middle shifts every number
// after it in that map, so append new names at the end to keep the others.
Tables BuildTables()
{
    Tables t;
    t.m_Devices = {{"INPUT_DEVICE_KEYBOARD_PC", InputEnumDict::DEVICE_KEYBOARD_PC},
                   {"INPUT_DEVICE_MOUSE_PC", InputEnumDict::DEVICE_MOUSE_PC},
                   {"INPUT_DEVICE_GAMEPAD_PC", InputEnumDict::DEVICE_GAMEPAD_PC}};
    // The pad runs from CT_PAD_A = 0 to CT_PAD_LEFT_THUMB_STICK_RIGHT = 17.
    int iNext = 0;
    for (const char* szPad :
         {"CT_PAD_A", "CT_PAD_B", "CT_PAD_X", "CT_PAD_Y", "CT_PAD_START", "CT_PAD_BACK",
          "CT_PAD_LEFT_SHOULDER", "CT_PAD_RIGHT_SHOULDER", "CT_PAD_LEFT_TRIGGER", "CT_PAD_RIGHT_TRIGGER",
          "CT_PAD_UP", "CT_PAD_DOWN", "CT_PAD_LEFT", "CT_PAD_RIGHT", "CT_PAD_LEFT_THUMB_STICK_UP",
          "CT_PAD_LEFT_THUMB_STICK_DOWN", "CT_PAD_LEFT_THUMB_STICK_LEFT", "CT_PAD_LEFT_THUMB_STICK_RIGHT"})
        t.m_Controls[szPad] = iNext++;
    // Keys: letters, digits and the function keys, then the named keys; the mouse after them.
    iNext = 0;
    // Letters take 0 to 25, digits 26 to 35, F1 to F12 36 to 47, the named keys 48 to 72 and the
    // mouse 73 to 81. The letter key CT_KB_F (5) and CT_KB_F1 (36) are separate entries.
    for (char c = 'A'; c <= 'Z'; ++c)
        t.m_ControlsPC[std::string("CT_KB_") + c] = iNext++;
    for (char c = '0'; c <= '9'; ++c)
        t.m_ControlsPC[std::string("CT_KB_") + c] = iNext++;
    for (int i = 1; i <= 12; ++i)
        t.m_ControlsPC["CT_KB_F" + std::to_string(i)] = iNext++;
    for (const char* szKey :
         {"CT_KB_ESC",    "CT_KB_SPACE",  "CT_KB_ENTER", "CT_KB_TAB",     "CT_KB_BACKSP",
          "CT_KB_UP",     "CT_KB_DOWN",   "CT_KB_LEFT",  "CT_KB_RIGHT",   "CT_KB_PGUP",
          "CT_KB_PGDN",   "CT_KB_HOME",   "CT_KB_END",   "CT_KB_INS",     "CT_KB_DEL",
          "CT_KB_LSHIFT", "CT_KB_RSHIFT", "CT_KB_LCTRL", "CT_KB_RCTRL",   "CT_KB_LALT",
          "CT_KB_RALT",   "CT_KB_PAUSE",  "CT_KB_GRAVE", "CT_KB_KP_PLUS", "CT_KB_KP_MINUS"})
        t.m_ControlsPC[szKey] = iNext++;
    for (const char* szMouse :
         {"CT_MOUSE_LEFT_BUTTON", "CT_MOUSE_RIGHT_BUTTON", "CT_MOUSE_MIDDLE_BUTTON", "CT_MOUSE_WHEEL_UP",
          "CT_MOUSE_WHEEL_DOWN", "CT_MOUSE_ABS_X", "CT_MOUSE_ABS_Y", "CT_MOUSE_DELTA_X", "CT_MOUSE_DELTA_Y"})
        t.m_ControlsPC[szMouse] = iNext++;
    return t;
}

const Tables& GetTables()
{
    // Built on the first call, whichever lookup makes it; Init merely brings that moment forward.
    static const Tables s_tables = BuildTables();
    return s_tables;
}

int Find(const std::map<std::string, int>& table, const char* szName)
{
    // Null must be caught here, because find would build a std::string from it.
    if (!szName)
        return -1;
    auto it = table.find(szName);
    return it == table.end() ? -1 : it->second;
}
} // namespace

void InputEnumDict::Init()
{
    GetTables();
}

int InputEnumDict::GetValue_VInputDeviceModel(const char* szName)
{
    return Find(GetTables().m_Devices, szName);
}

int InputEnumDict::GetValue_VInputDeviceControl(const char* szName)
{
    return Find(GetTables().m_Controls, szName);
}

int InputEnumDict::GetValue_VInputDeviceControlPC(const char* szName)
{
    return Find(GetTables().m_ControlsPC, szName);
}
} // namespace Nimbral
