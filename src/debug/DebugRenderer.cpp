#include "debug/DebugRenderer.h"

#include "debug/FixedHeightPathingRenderCallback.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/NodeGroup.h"
#include "entities/ScannerComponent.h"
#include "nimbral/EntityManager.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <vector>

namespace TorvaneBase
{
DebugRenderer DebugRenderer::sm_instance;

namespace
{
// Perimeter nodes: a sphere at the node and a short stick along its x axis.
constexpr float NODE_SPHERE_RADIUS = 15.0f;
constexpr int NODE_SPHERE_SEGMENTS = 8;
constexpr float NODE_AXIS_LENGTH = 50.0f;
constexpr float NODE_AXIS_RADIUS = 3.0f;
constexpr int LOCKSTEP_SPACE = 2;
} // namespace

void DebugRenderer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook)
        return;
    const auto* pHook = dynamic_cast<const VisRenderHookDataObject_cl*>(pData);
    if (!pHook || pHook->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    if (m_iFlags & (DRAW_COLLISION_PLANES | DRAW_TUNNELS | DRAW_SCANNERS | DRAW_CLUSTERS))
        DrawEntityOverlays();
    if (m_iFlags & DRAW_OBSTACLES)
    {
        FixedHeightPathingRenderCallback callback;
        PathFindingManager::sm_singleton.DebugRenderObstacles(callback);
        DrawPerimeterNodes();
    }
}

void DebugRenderer::DrawEntityOverlays()
{
    // The engine's entity table, in its order (by GUID).
    for (const auto& entry : Nimbral::EntityManager::Instance().GetEntities())
    {
        VisBaseEntity_cl* pBase = entry.second;
        if (!pBase || !pBase->IsOfType(GameEntity::GetClassTypeId()))
            continue;
        GameEntity* pEntity = static_cast<GameEntity*>(pBase);
        if (!pEntity->IsInWorld())
            continue;
        if (m_iFlags & DRAW_TUNNELS)
            DrawTunnels(*pEntity);
        if (m_iFlags & DRAW_SCANNERS)
            if (const ScannerComponent* pScanner = pEntity->GetScanner())
                pScanner->DebugRender();
    }
}

void DebugRenderer::DrawTunnels(const GameEntity& entity)
{
    for (const VSmartPtr<IVObjectComponent>& spComponent : entity.Components())
        if (spComponent && spComponent->IsOfType(TunnelComponent::GetClassTypeId()))
            static_cast<const TunnelComponent&>(*spComponent).DebugRender();
}

void DebugRenderer::DrawPerimeterNodes()
{
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntities(entities, "GameEntity", test, GameEntityManager::ALL);
    const VColorRef sphereColor(255, 0, 0, 255), axisColor(255, 255, 0, 255);
    for (GameEntity* pEntity : entities)
    {
        const int iCount = pEntity->GetNumNodesInGroup("Perimeter");
        for (int i = 0; i < iCount; ++i)
        {
            VisVector_cl vPosition;
            VisMatrix3x3_cl rotation;
            if (!pEntity->GetNodePosition("Perimeter", i, vPosition, LOCKSTEP_SPACE) ||
                !pEntity->GetNodeRotation("Perimeter", i, rotation, LOCKSTEP_SPACE))
                continue;
            Vision::DebugRenderer.RenderSphere(vPosition, NODE_SPHERE_RADIUS, NODE_SPHERE_SEGMENTS,
                                               sphereColor);
            const VisVector_cl vAxis(rotation.At(0, 0) * NODE_AXIS_LENGTH,
                                     rotation.At(1, 0) * NODE_AXIS_LENGTH,
                                     rotation.At(2, 0) * NODE_AXIS_LENGTH);
            Vision::DebugRenderer.RenderCylinder(vPosition, vAxis, NODE_AXIS_RADIUS, axisColor);
        }
    }
}
} // namespace TorvaneBase
