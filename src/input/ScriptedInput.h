#pragma once
// Inputs that scripts create at run time: each call takes the next free scripted input id (62 to
// 161), attaches a Lua string to run when the input goes down with the required modifier keys
// (Control, Alt, Shift) and one to run when it is released, and returns the input's name for the
// script to bind to a control. Ids are never reused and entries live for the whole process; a
// release runs its text only after a matching press.

#include "vision/VString.h"

#include <map>
#include <vector>

namespace TorvaneBase
{
class ScriptedInput
{
public:
    // The number of scripted inputs the input ids leave room for.
    static constexpr int MAX_SCRIPTED_INPUTS = 100;

    struct Entry_s
    {
        bool m_bEnabled = true;
        bool m_bControl = false;
        bool m_bAlt = false;
        bool m_bShift = false;
        bool m_bPressed = false;
        VString m_sPressCode;
        VString m_sReleaseCode;
    };

    // The next scripted input's name, or null (with the system message) past the hundredth; the
    // counter advances on every call.
    static const char* GetNextDedicatedScriptInputID(const char* szPressCode, const char* szReleaseCode,
                                                     bool bControl, bool bAlt, bool bShift);
    // Appends an entry for a scripted input id; its name, or null (with the system message) for
    // two null codes or an id outside 62 to 161.
    static const char* ConnectInputToScript(const char* szPressCode, const char* szReleaseCode, int iInput,
                                            bool bControl, bool bAlt, bool bShift);
    // Once per frame: the press texts of inputs that are down with their modifiers, the release
    // texts of pressed ones released this frame.
    static void Update();

    static const std::map<int, std::vector<Entry_s>>& GetEntries() { return s_Entries; }
    // Back to the state at load (tests).
    static void Reset();

private:
    static std::map<int, std::vector<Entry_s>> s_Entries;
    static int s_iCounter;
};
} // namespace TorvaneBase
