#include "debug/DebugRenderer.h"

#include "entities/GameEntity.h"
#include "nimbral/EntityManager.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
DebugRenderer DebugRenderer::sm_instance;

void DebugRenderer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook)
        return;
    const auto* pHook = dynamic_cast<const VisRenderHookDataObject_cl*>(pData);
    if (!pHook || pHook->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    if (m_iFlags & DRAW_TUNNELS)
    {
        // The engine's table of entities, in its order (ascending GUID).
        for (const auto& [iGUID, pEntity] : Nimbral::EntityManager::Instance().GetEntities())
        {
            (void)iGUID;
            if (!pEntity || !pEntity->IsOfType(GameEntity::GetClassTypeId()))
                continue;
            const GameEntity& entity = static_cast<const GameEntity&>(*pEntity);
            if (entity.IsInWorld())
                DrawTunnels(entity);
        }
    }
}

void DebugRenderer::DrawTunnels(const GameEntity& entity)
{
    for (const VSmartPtr<IVObjectComponent>& spComponent : entity.Components())
        if (spComponent && spComponent->IsOfType(TunnelComponent::GetClassTypeId()))
            static_cast<const TunnelComponent&>(*spComponent).DebugRender();
}
} // namespace TorvaneBase
