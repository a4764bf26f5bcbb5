/*
 * Prints a line of text on the screen where the entity's position projects to. The constructor
 * loads the font and joins the render hook, each hook call projects and prints, and the destructor
 * leaves the hook. Only the text is saved after the light entity's own record; the font is loaded
 * anew by the constructor.
 */
#include "entities/TextEntity.h"

#include "framework/LibraryStartup.h"
#include "vision/IVRender2DInterface.h"
#include "vision/VArchive.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
using Nimbral::LightEntity;
V_IMPLEMENT_DYNCREATE(TextEntity, LightEntity, &g_TorvaneModule)

TextEntity::TextEntity() : m_spFont(Vision::Fonts.LoadFont(FONT_FILE))
{
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

TextEntity::~TextEntity()
{
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
}

void TextEntity::Serialize(VArchive& ar)
{
    LightEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_sText;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (!ar.IsFailed() && iVersion > 0)
        ar >> m_sText;
}

void TextEntity::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    LightEntity::OnHandleCallback(pData);
    // The sender is compared before the cast, because only the render hook's data object has an
    // entry number to read.
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook ||
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst != RENDER_HOOK_ENTRY || m_sText.empty() ||
        !m_spFont)
        return;
    float fX = 0.0f, fY = 0.0f;
    // A position that cannot be projected prints nothing, and returning here comes before the
    // overlay is begun, so Begin and End stay paired.
    if (!IVRender2DInterface::Project2D(GetPosition(), fX, fY))
        return;
    IVRender2DInterface* pRI = Vision::RenderLoopHelper.BeginOverlayRendering();
    m_spFont->PrintText(pRI, VVertex2f(fX, fY), m_sText.c_str(), VColorRef(255, 255, 255, 255),
                        VisFont_cl::GetDefaultRenderState(), 1.0f, nullptr, -1.0f);
    Vision::RenderLoopHelper.EndOverlayRendering();
}
} // namespace TorvaneBase
