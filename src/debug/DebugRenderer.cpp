/*
 * Draws the developer overlays chosen by the flag byte when the engine's render hook reaches one
 * stage. OnHandleCallback filters the callbacks and spreads the work: one walk over the entity
 * table serves planes, tunnels, scanners and clusters, while obstacles and the quadtree have
 * passes of their own. The flags are the only state kept between calls; the rest is fetched anew
 * from the managers each time, so nothing here has to be told when an entity goes.
 */
#include "debug/DebugRenderer.h"

#include "actors/Actor.h"
#include "actors/Cluster.h"
#include "debug/FixedHeightPathingRenderCallback.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/NodeGroup.h"
#include "entities/QuadTreeNode.h"
#include "entities/ScannerComponent.h"
#include "entities/SpatialTestInfo.h"
#include "nimbral/EntityManager.h"
#include "nimbral/InputManager.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "terrain/TerrainManager.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisTraceLineInfo.h"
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
// Collision planes: see-through blue, blended with the renderer's transparency type 2.
constexpr int PLANE_TRANSPARENCY = 2;
// The probe under the mouse: its cube's edge, and how far around it entities show their nodes.
constexpr float PROBE_SIZE = 1500.0f;
constexpr float PROBE_TRACE_LENGTH = 100000.0f;

// Draws the node and then everything below it, by recursion down to the leaves; started at an
// entity's own node, it outlines that branch alone.
void DrawQuadTreeNode(const QuadTreeNode& node, VColorRef color)
{
    Vision::DebugRenderer.DrawBoundingBox(node.GetBox().m_vMin, node.GetBox().m_vMax, color, 1.0f);
    if (node.IsLeaf())
        return;
    for (int i = 0; i < 4; ++i)
        if (const QuadTreeNode* pChild = node.GetChild(i))
            DrawQuadTreeNode(*pChild, color);
}
} // namespace

void DebugRenderer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook)
        return;
    // The hook fires at several stages of a frame, told apart by the entry constant; without this
    // test the overlays would be drawn at each of them.
    const auto* pHook = dynamic_cast<const VisRenderHookDataObject_cl*>(pData);
    if (!pHook || pHook->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    // The mask is 0x36: flags 0x09, obstacles and quadtree, give 0x09 & 0x36 = 0, and this walk of
    // the entity table is saved.
    if (m_iFlags & (DRAW_COLLISION_PLANES | DRAW_TUNNELS | DRAW_SCANNERS | DRAW_CLUSTERS))
        DrawEntityOverlays();
    if (m_iFlags & DRAW_OBSTACLES)
    {
        FixedHeightPathingRenderCallback callback;
        PathFindingManager::sm_singleton.DebugRenderObstacles(callback);
        DrawPerimeterNodes();
    }
    if (m_iFlags & DRAW_QUADTREE)
        DrawQuadTree();
}

void DebugRenderer::DrawEntityOverlays()
{
    // The engine's entity table, in its order (by GUID).
    for (const auto& entry : Nimbral::EntityManager::Instance().GetEntities())
    {
        VisBaseEntity_cl* pBase = entry.second;
        // The table may hold engine entities of other types; the type test is what makes the cast
        // below valid.
        if (!pBase || !pBase->IsOfType(GameEntity::GetClassTypeId()))
            continue;
        GameEntity* pEntity = static_cast<GameEntity*>(pBase);
        if (!pEntity->IsInWorld())
            continue;
        if ((m_iFlags & DRAW_COLLISION_PLANES) && pEntity->GetDefinitionAttachments())
            DrawCollisionPlanes(*pEntity);
        if (m_iFlags & DRAW_TUNNELS)
            DrawTunnels(*pEntity);
        if (m_iFlags & DRAW_SCANNERS)
            if (const ScannerComponent* pScanner = pEntity->GetScanner())
                pScanner->DebugRender();
        // Clusters are reached through their actors, so one shared by five actors in the world is
        // drawn five times.
        if (m_iFlags & DRAW_CLUSTERS)
            if (pEntity->IsOfType(Actor::GetClassTypeId()))
                if (const Cluster* pCluster = static_cast<Actor*>(pEntity)->GetCluster())
                    pCluster->DebugRender();
    }
}

void DebugRenderer::DrawCollisionPlanes(const GameEntity& entity)
{
    const GameEntityDefinitionAttachments* pAttachments = entity.GetDefinitionAttachments();
    if (!pAttachments)
        return;
    const VisMatrix4x4_cl matrix = entity.GetWorldMatrix();
    const VColorRef color(0, 0, 255, 127);
    // Taken by value on purpose: each box is moved to world space below, and the definition's own
    // must stay in local space for the next entity and frame.
    for (Nimbral::OrientedBoundingBox box : pAttachments->GetCollisionBoxes())
    {
        box *= matrix;
        // Two edge vectors span the quad: with unit axes, extents (200, 50, 10) give vectors of
        // 200 and 50, and the third extent is not used.
        Vision::DebugRenderer.RenderPlane(box.GetCenter(), box.GetBasis(0) * box.GetExtents().x,
                                          box.GetBasis(1) * box.GetExtents().y, color, PLANE_TRANSPARENCY);
    }
}

void DebugRenderer::DrawQuadTree()
{
    GameEntityManager& entities = GameEntityManager::sm_singleton;
    if (const QuadTreeNode* pRoot = entities.GetQuadTreeRoot())
        DrawQuadTreeNode(*pRoot, VColorRef(255, 255, 255, 255));
    // From the entry down, not from the root: blue marks a selected entity's node with its
    // subtree. An entity without an entry is passed over.
    for (const GameEntity* pSelected : EntitySelectionManager::Instance().GetSelection())
        if (pSelected && pSelected->GetQuadTreeEntry())
            DrawQuadTreeNode(*static_cast<const QuadTreeNode*>(pSelected->GetQuadTreeEntry()),
                             VColorRef(0, 0, 255, 255));

    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    VisVector_cl vStart, vEnd;
    EntitySelectionManager::GetMouseRay(input.GetMouseX(), input.GetMouseY(), vStart, vEnd);
    VisVector_cl vDirection = vEnd - vStart;
    const float fLength = vDirection.GetLength();
    // A ray without length has no direction, and the division below would be by zero.
    if (fLength <= 0.0f)
        return;
    vDirection = vDirection * (1.0f / fLength);
    VisTraceLineInfo_t hit;
    if (TerrainManager::sm_singleton.TraceLineFromMouse(PROBE_TRACE_LENGTH, &hit, vStart, vDirection, 1) < 1)
        return;
    Vision::DebugRenderer.DrawCube(hit.touchPoint, PROBE_SIZE, VColorRef(0, 255, 255, 255));
    std::vector<GameEntity*> nearby;
    SpatialTestInfo info;
    // Collects the entities from 0 to 1500 units around the point hit; the distance is taken in
    // three dimensions, so height counts.
    info.m_vPoint = hit.touchPoint;
    info.m_iDimension = SpatialTestInfo::TEST_3D;
    info.SetMinRange(0.0f);
    info.SetMaxRange(PROBE_SIZE);
    GameEntityTest test;
    entities.GetEntitiesSpatial(nearby, "GameEntity", info, test, GameEntityManager::ALL);
    for (const GameEntity* pEntity : nearby)
        if (pEntity->GetQuadTreeEntry())
            DrawQuadTreeNode(*static_cast<const QuadTreeNode*>(pEntity->GetQuadTreeEntry()),
                             VColorRef(255, 0, 0, 255));
}

void DebugRenderer::DrawTunnels(const GameEntity& entity)
{
    for (const VSmartPtr<IVObjectComponent>& spComponent : entity.Components())
        if (spComponent && spComponent->IsOfType(TunnelComponent::GetClassTypeId()))
            static_cast<const TunnelComponent&>(*spComponent).DebugRender();
}

// Takes its entities from the game's manager, not the engine's table, and makes no in-world test
// of its own.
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
            // The x axis is the rotation's column 0, stretched to 50: an identity rotation gives
            // (50, 0, 0), and one with only At(1, 0) = 1 in that column gives (0, 50, 0).
            const VisVector_cl vAxis(rotation.At(0, 0) * NODE_AXIS_LENGTH,
                                     rotation.At(1, 0) * NODE_AXIS_LENGTH,
                                     rotation.At(2, 0) * NODE_AXIS_LENGTH);
            Vision::DebugRenderer.RenderCylinder(vPosition, vAxis, NODE_AXIS_RADIUS, axisColor);
        }
    }
}
} // namespace TorvaneBase
