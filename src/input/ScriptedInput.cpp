/*
 * Ties Lua strings to a fixed block of input ids and runs them as those inputs go down and up.
 * GetNextDedicatedScriptInputID picks an id from s_iCounter and hands it to ConnectInputToScript,
 * which appends an entry to s_Entries; Update then walks that map against the live input state.
 * Several entries may share one id, each with its own modifiers and pressed flag.
 */
#include "input/ScriptedInput.h"

#include "input/InputUtils.h"
#include "input/trInputDefinitions.h"
#include "nimbral/InputManager.h"
#include "nimbral/ScriptTools.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
std::map<int, std::vector<ScriptedInput::Entry_s>> ScriptedInput::s_Entries;
int ScriptedInput::s_iCounter = 0;

const char* ScriptedInput::GetNextDedicatedScriptInputID(const char* szPressCode, const char* szReleaseCode,
                                                         bool bControl, bool bAlt, bool bShift)
{
    // With INP_TR_SCRIPTED_000 at 62, counters 0 to 99 give ids 62 to 161; counter 100 gives 162
    // and is refused below. An id is used up even when ConnectInputToScript then rejects two null
    // codes.
    const int iInput = INP_TR_SCRIPTED_000 + s_iCounter;
    // Saturates instead of wrapping: a script asking in a loop must not come round to ids again.
    if (s_iCounter <= MAX_SCRIPTED_INPUTS)
        ++s_iCounter;
    if (iInput > INP_TR_SCRIPTED_099)
    {
        Vision::Error.SystemMessage("Warning: %s: Already assigned maximum number of Scripted Inputs (%d) -- "
                                    "Edit trInputDefinitions to "
                                    "increase.",
                                    "TorvaneBase::ScriptedInput::GetNextDedicatedScriptInputID",
                                    MAX_SCRIPTED_INPUTS);
        return nullptr;
    }
    return ConnectInputToScript(szPressCode, szReleaseCode, iInput, bControl, bAlt, bShift);
}

const char* ScriptedInput::ConnectInputToScript(const char* szPressCode, const char* szReleaseCode,
                                                int iInput, bool bControl, bool bAlt, bool bShift)
{
    const char* const FUNCTION = "TorvaneBase::ScriptedInput::ConnectInputToScript";
    if (!szPressCode && !szReleaseCode)
    {
        Vision::Error.SystemMessage("Warning: %s: NULL passed for both script code fields; aborting.",
                                    FUNCTION);
        return nullptr;
    }
    if (iInput < INP_TR_SCRIPTED_000 || iInput > INP_TR_SCRIPTED_099)
    {
        Vision::Error.SystemMessage(
            "Warning: %s: Input ID: %d is outside of valid Scripted input range of %d to %d.  Aborting.",
            FUNCTION, iInput, static_cast<int>(INP_TR_SCRIPTED_000), static_cast<int>(INP_TR_SCRIPTED_MAX));
        return nullptr;
    }
    Entry_s entry;
    entry.m_bControl = bControl;
    entry.m_bAlt = bAlt;
    entry.m_bShift = bShift;
    // A null code is stored as an empty string, which Update takes as nothing to run, so a script
    // may supply just one of the two.
    entry.m_sPressCode = szPressCode ? szPressCode : "";
    entry.m_sReleaseCode = szReleaseCode ? szReleaseCode : "";
    s_Entries[iInput].push_back(entry);
    const char* szName = InputUtils::GetInputName(iInput);
    return szName ? szName : "[Enum value is invalid]";
}

void ScriptedInput::Update()
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    const bool bControl = input.GetState(Nimbral::InputManager::INPUT_CONTROL, false);
    const bool bAlt = input.GetState(Nimbral::InputManager::INPUT_ALT, false);
    const bool bShift = input.GetState(Nimbral::InputManager::INPUT_SHIFT, false);
    for (auto& [iInput, entries] : s_Entries)
    {
        if (input.GetState(iInput, false))
        {
            for (Entry_s& entry : entries)
            {
                // The match is exact both ways: an entry that asks for no modifiers stays quiet
                // while Shift is held, so a plain and a Shift entry can share one id without both
                // firing.
                if (!entry.m_bEnabled || entry.m_bControl != bControl || entry.m_bAlt != bAlt ||
                    entry.m_bShift != bShift)
                    continue;
                // Set again on each frame the input stays down, and the press code runs again with
                // it; nothing here waits for a fresh press.
                entry.m_bPressed = true;
                if (!entry.m_sPressCode.IsEmpty())
                    Nimbral::ScriptTools::DoGlobalLuaString(entry.m_sPressCode.AsChar());
            }
        }
        else if (input.GetSingleHitRelease(iInput))
        {
            for (Entry_s& entry : entries)
            {
                // Modifiers are not compared here. If Control is let go before the key itself,
                // m_bPressed still lets the release code run.
                if (!entry.m_bPressed)
                    continue;
                entry.m_bPressed = false;
                if (entry.m_bEnabled && !entry.m_sReleaseCode.IsEmpty())
                    Nimbral::ScriptTools::DoGlobalLuaString(entry.m_sReleaseCode.AsChar());
            }
        }
    }
}

void ScriptedInput::Reset()
{
    // Both go together: restarting the counter alone would hand out id 62 again while its old
    // entries still ran.
    s_Entries.clear();
    s_iCounter = 0;
}
} // namespace TorvaneBase
