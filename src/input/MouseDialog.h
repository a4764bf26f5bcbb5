#pragma once
// The full-screen dialog that owns the game's mouse cursors: each cursor id has the engine's
// pointer texture and, beside it, a system cursor of the game executable's resources. There is
// at most one, made by InputUtils outside the reduced mode. It also turns the dialog's key and
// drag notifications into events of its script ("OnKeyPressed", "OnDragBegin", "OnDragEnd",
// "OnInitDialog").
//
// Ids are handed out in order from a process-wide counter and never reused. A cursor whose
// system resource is missing can be registered but never made current.

#include "os/WinApi.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"

#include <map>

class VScriptInstance;

namespace TorvaneBase
{
class MouseDialog : public VRefCounter
{
public:
    // The cursor installed when the dialog first needs one.
    static constexpr const char* DEFAULT_CURSOR = "basedata/mouseNorm.TGA";

    MouseDialog();
    ~MouseDialog() override;

    // The dialog, or null while none exists.
    static MouseDialog* GetInstance() { return s_pInstance; }

    // Registers the cursor texture (and its system cursor, when the executable has it): the new
    // id, or -1 with a warning when the texture cannot be loaded.
    int AddCursor(const char* szTexture);
    // Makes a registered cursor current: true when it is already current, or when its system
    // cursor is set and it has a texture; false for an id never registered.
    bool SetCursor(int iID);
    // The cursor texture of an id, or null.
    VTextureObject* GetCursor(int iID) const;
    VTextureObject* GetCurrentCursor() const { return m_spCurrentCursor; }
    int GetCurrentCursorID() const { return m_iCurrentCursorID; }
    // The system cursor last set, or null.
    HCURSOR GetCurrentSystemCursor() const { return m_hCurrentSystemCursor; }

    // The dialog's notifications. The first window notification that finds no cursor installs
    // the default one as current.
    void OnWindowNotification();
    int OnKeyPressed(int iKey, int iModifiers);
    void OnDragBegin(float fX, float fY, int iButton);
    void OnDragEnd();
    void OnInitDialog();
    // The script whose functions receive the dialog's events (none: nobody hears them).
    void SetScript(VScriptInstance* pScript) { m_pScript = pScript; }

    // Back to the id counter at load (tests).
    static void ResetIDs() { s_iNextCursorID = 0; }

private:
    static MouseDialog* s_pInstance;
    static int s_iNextCursorID;
    VSmartPtr<VTextureObject> m_spCurrentCursor;
    int m_iCurrentCursorID = -1;
    std::map<int, VSmartPtr<VTextureObject>> m_Cursors;
    std::map<int, HCURSOR> m_SystemCursors;
    HCURSOR m_hCurrentSystemCursor = nullptr;
    VScriptInstance* m_pScript = nullptr;
};
} // namespace TorvaneBase
