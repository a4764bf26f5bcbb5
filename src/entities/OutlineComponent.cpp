/*
 * Passes the outline colour to its technique and counts a draw on each matching render-hook call,
 * provided the owner is an entity that was recently visible. The join flag keeps registering and
 * deregistering paired, however often either is called.
 */
#include "entities/OutlineComponent.h"

#include "framework/LibraryStartup.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(OutlineComponent, IVObjectComponent, &g_TorvaneModule)

OutlineComponent::OutlineComponent()
{
    m_spTechnique = VCompiledShaderPass::CreateFromLibrary(SHADER_LIBRARY, "Outline");
}

OutlineComponent::~OutlineComponent()
{
    // The hook must not keep a pointer to a destroyed component.
    LeaveRenderHook();
}

void OutlineComponent::JoinRenderHook()
{
    if (m_bOnRenderHook)
        return;
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    m_bOnRenderHook = true;
}

void OutlineComponent::LeaveRenderHook()
{
    if (!m_bOnRenderHook)
        return;
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    m_bOnRenderHook = false;
}

void OutlineComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The sender is checked before the cast, since only render-hook data has the entry field.
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook || !m_spTechnique ||
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(VisBaseEntity_cl::GetClassTypeId()) ||
        !static_cast<VisBaseEntity_cl*>(pOwner)->WasVisibleInAnyLastFrame())
        return;
    // Blue is written first and red third. Alpha is fixed at 1, so the colour's own alpha has no
    // effect.
    m_spTechnique->SetConstant4("OutlineColor", m_Color.b / 255.0f, m_Color.g / 255.0f, m_Color.r / 255.0f,
                                1.0f);
    m_spTechnique->CountDraw();
}
} // namespace TorvaneBase
