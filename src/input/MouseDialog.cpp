/*
 * Keeps a texture and an optional system cursor under one id and forwards input events to a Lua
 * script. AddCursor fills both maps, SetCursor selects from them, and OnWindowNotification uses
 * the two to install a default while no cursor is registered.
 */
#include "input/MouseDialog.h"

#include "nimbral/ScriptTools.h"
#include "os/CursorResources.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
MouseDialog* MouseDialog::s_pInstance = nullptr;
int MouseDialog::s_iNextCursorID = 0;

MouseDialog::MouseDialog()
{
    s_pInstance = this;
}

MouseDialog::~MouseDialog()
{
    m_spCurrentCursor = nullptr;
    m_Cursors.clear();
    m_SystemCursors.clear();
    // A dialog made later has already taken over the pointer, and destroying the older one must
    // not clear it.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

int MouseDialog::AddCursor(const char* szTexture)
{
    VTextureObject* pTexture = szTexture ? Vision::TextureManager.Load2DTexture(szTexture) : nullptr;
    if (!pTexture)
    {
        Vision::Error.Warning("%s: Could not add cursor from texture: '%s'",
                              "TorvaneBase::MouseDialog::AddCursor", szTexture ? szTexture : "[NULL]");
        return -1;
    }
    // The id is taken only after the texture has loaded, so a failed load uses up no number.
    const int iID = s_iNextCursorID++;
    m_Cursors[iID] = pTexture;
    if (HCURSOR hCursor = OS::LoadCursorResource(OS::GetCursorResourceForTexture(szTexture)))
        m_SystemCursors[iID] = hCursor;
    return iID;
}

VTextureObject* MouseDialog::GetCursor(int iID) const
{
    auto it = m_Cursors.find(iID);
    return it == m_Cursors.end() ? nullptr : it->second.GetPtr();
}

bool MouseDialog::SetCursor(int iID)
{
    if (iID == m_iCurrentCursorID)
        return true;
    VTextureObject* pTexture = GetCursor(iID);
    if (pTexture)
        m_spCurrentCursor = pTexture;
    auto it = m_SystemCursors.find(iID);
    if (it == m_SystemCursors.end())
        return false;
    m_iCurrentCursorID = iID;
    ::SetCursor(it->second);
    m_hCurrentSystemCursor = it->second;
    return pTexture != nullptr;
}

void MouseDialog::OnWindowNotification()
{
    if (!m_Cursors.empty())
        return;
    const int iID = AddCursor(DEFAULT_CURSOR);
    if (iID >= 0)
        SetCursor(iID);
}

int MouseDialog::OnKeyPressed(int iKey, int iModifiers)
{
    // Stays 0, and is returned as such, when no script function writes a result.
    int iHandled = 0;
    Nimbral::ScriptTools::RunLuaScript(m_pScript, "OnKeyPressed", "*ii>i", iKey, iModifiers, &iHandled);
    return iHandled;
}

void MouseDialog::OnDragBegin(float fX, float fY, int iButton)
{
    // The script receives the button first and then the coordinates, unlike this method's own
    // parameter order.
    Nimbral::ScriptTools::RunLuaScript(m_pScript, "OnDragBegin", "*iff", iButton, fX, fY);
}

void MouseDialog::OnDragEnd()
{
    Nimbral::ScriptTools::RunLuaScript(m_pScript, "OnDragEnd", "*");
}

void MouseDialog::OnInitDialog()
{
    Nimbral::ScriptTools::RunLuaScript(m_pScript, "OnInitDialog", "*");
}
} // namespace TorvaneBase
