// GameEntity: the shapes a static entity blocks path-finding with (obstacles, combined
// obstacles, stairs' sides), its tunnels, and the footprint hulls the shapes were made from.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/Framework.h"
#include "pathfinding/ConvexHull2D.h"
#include "pathfinding/IntegerPolygon2D.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/ShapeCombinator.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VisionEngine.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallPointData.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
// The editor mode in which placed entities block nothing.
constexpr int EDITOR_MODE_WITHOUT_SHAPES = 2;
} // namespace

// Old shapes are removed before anything new is made, so a repeated call does not double them.
// Without a loaded mesh, or in reduced mode, the result is false and the old shapes are already
// gone; the editor's preview mode returns true with no shapes made.
bool GameEntity::CreatePathFindingShape()
{
    if (!m_bStatic)
        return false;
    // A restored entity keeps the tunnels it loaded: saved paths hold references to them.
    RemovePathFindingShapes(!m_bRestoringShapes);
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    if (Nimbral::Framework::InReducedMode() || !finder.IsNavMeshLoaded())
        return false;
    // The editor's animated preview places entities without blocking anything.
    if (Vision::Editor.GetMode() == EDITOR_MODE_WITHOUT_SHAPES)
        return true;
    // RemovePathFindingShapes compares this number with the finder's to tell whether the stored
    // pointers and slots belong to the loaded mesh. Left at an old value, the obstacles added
    // below would be forgotten there without being removed from the finder.
    m_iObstacleGeneration = finder.GetAgentGeneration();
    const VisMatrix4x4_cl world = GetWorldMatrix();
    std::vector<IntegerPoint2D> points;
    // A definition with exactly this name blocks by its mesh's bounding box, and its own list of
    // obstacles is not read. Without a bounding box no quad is made and nothing is blocked.
    if (m_pDefinition && m_pDefinition->GetName() == "Stairs")
    {
        // Stairs block along their sides only: units climb on at either end.
        VisBoundingBox_cl box;
        std::vector<IntegerPolygon2D> quads;
        if (GetMeshBoundingBox(box))
        {
            // The corners go round the box in order: min x to max y, across to max x, and back
            // down to min y. Neighbouring corners therefore share an edge, and heights play no
            // part.
            const float a[2] = {box.m_vMin.x, box.m_vMin.y}, b[2] = {box.m_vMin.x, box.m_vMax.y};
            const float c[2] = {box.m_vMax.x, box.m_vMax.y}, d[2] = {box.m_vMax.x, box.m_vMin.y};
            AppendConvexQuad(a, b, c, d, quads);
        }
        // One flag for each edge, so the table fits obstacles of four points only. Opposite edges
        // carry the same flag, which is how two facing sides are treated apart from the two ends.
        static const uint8_t EDGE_FLAGS[4] = {0, 1, 0, 1};
        for (const IntegerPolygon2D& quad : quads)
        {
            ConvexHull2D hull;
            hull.SetPoints(quad.GetCorners());
            points.clear();
            hull.GetPoints(points, &world);
            const int32_t iSlot = finder.AddCombinedObstacle(int(points.size()), points.data(), EDGE_FLAGS);
            // A negative slot means no obstacle was made, so there is nothing to remember.
            if (iSlot >= 0)
                m_CombinedObstacles.push_back(iSlot);
        }
    }
    else if (m_pDefinition)
    {
        for (const GameEntityDefinition::ObstacleInfo& obstacle : m_pDefinition->GetObstacles())
        {
            points.clear();
            // Outlines are stored in the definition's space and placed with this entity's world
            // matrix; an outline that yields no points is skipped.
            ConvexHull2D::PlaceOutline(obstacle.m_Outline, world, points);
            if (points.empty())
                continue;
            // Results are stored here as they come. A null pointer or a negative slot is skipped
            // on removal and makes HoldsOnlyObstacles return false.
            if (!obstacle.m_bHollowCombined)
                m_Obstacles.push_back(finder.AddObstacle(points.data(), int(points.size())));
            else
                m_CombinedObstacles.push_back(
                    finder.AddCombinedObstacle(int(points.size()), points.data(), nullptr));
        }
    }
    CreateTunnels();
    // The wall sockets of the building tell their owners again what joins them.
    for (const Attachment_s& attachment : GetAttachments())
    {
        VisTypedEngineObject_cl* pObject = attachment.m_spObject;
        if (!pObject || !pObject->IsOfType(WallConnection::GetClassTypeId()))
            continue;
        if (WallPointData* pEmbedded = static_cast<WallConnection*>(pObject)->GetEmbeddedPoint())
            if (WallConnectionPoint* pPoint = pEmbedded->GetConnectionPoint())
                pPoint->ConfirmChanges();
    }
    UpdatePerimeterNodes();
    return true;
}

// A single tunnel component already on the entity is enough to skip them all, so a second call
// adds no duplicates.
void GameEntity::CreateTunnels()
{
    // A restored entity brought its tunnels with it (registered again as they load).
    if (!m_pDefinition || GetComponentOfType<TunnelComponent>())
        return;
    const VisMatrix4x4_cl world = GetWorldMatrix();
    for (const GameEntityDefinition::TunnelInfo& info : m_pDefinition->GetTunnels())
    {
        // This is a copy, because the loop below moves the nodes into world space and the
        // definition's own nodes must stay local for the next entity that uses them.
        std::vector<VisPathNode_cl> nodes = info.m_PathNodes;
        for (VisPathNode_cl& node : nodes)
            node.m_vPosition = world.TransformPoint(node.m_vPosition);
        VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
        AddComponent(spTunnel);
        spTunnel->SetPathNodes(nodes, info.m_Transitions, info.m_iPenalty, info.m_bRestrictedToPlayer);
        spTunnel->SetName(info.m_sName.c_str());
        spTunnel->SetEnabled(info.m_bEnabled);
    }
}

void GameEntity::SetTunnelsEnabled(bool bEnabled)
{
    // The loop runs over a copy of the component list that holds a reference to each one, so a
    // change to the list during SetEnabled cannot upset the iteration.
    for (const VSmartPtr<IVObjectComponent>& spComponent :
         std::vector<VSmartPtr<IVObjectComponent>>(Components()))
        if (spComponent->IsOfType(TunnelComponent::GetClassTypeId()))
            static_cast<TunnelComponent*>(spComponent.GetPtr())->SetEnabled(bEnabled);
}

TunnelComponent* GameEntity::GetTunnelComponentByName(const char* szName) const
{
    for (const VSmartPtr<IVObjectComponent>& spComponent : Components())
        if (spComponent->IsOfType(TunnelComponent::GetClassTypeId()) &&
            static_cast<TunnelComponent*>(spComponent.GetPtr())->GetName() == (szName ? szName : ""))
            return static_cast<TunnelComponent*>(spComponent.GetPtr());
    return nullptr;
}

// One generation number covers all stored obstacles, plain and combined. Whatever is already in
// the two lists must therefore belong to the current mesh as well when this is called.
void GameEntity::KeepObstacle(Navigation::Obstacle* pObstacle)
{
    m_iObstacleGeneration = PathFindingManager::sm_singleton.GetAgentGeneration();
    m_Obstacles.push_back(pObstacle);
}

void GameEntity::KeepCombinedObstacle(int32_t iSlot)
{
    m_iObstacleGeneration = PathFindingManager::sm_singleton.GetAgentGeneration();
    m_CombinedObstacles.push_back(iSlot);
}

// True only if the counts match exactly, every entry is valid and there is no tunnel. For example,
// asking for 2 plain and 1 combined fails when one of the two stored pointers is null, although
// the sizes agree.
bool GameEntity::HoldsOnlyObstacles(size_t nPlain, size_t nCombined) const
{
    return m_iObstacleGeneration == PathFindingManager::sm_singleton.GetAgentGeneration() &&
           m_Obstacles.size() == nPlain && m_CombinedObstacles.size() == nCombined &&
           std::none_of(m_Obstacles.begin(), m_Obstacles.end(), [](const auto* p) { return p == nullptr; }) &&
           std::none_of(m_CombinedObstacles.begin(), m_CombinedObstacles.end(),
                        [](int32_t i) { return i < 0; }) &&
           !GetComponentOfType<TunnelComponent>();
}

void GameEntity::DeletePathFindingShape()
{
    RemovePathFindingShapes(true);
}

// With bTunnels false the tunnel components stay and only the obstacles and hulls go.
void GameEntity::RemovePathFindingShapes(bool bTunnels)
{
    // From here GetFootprintHulls falls back to the definition's hulls.
    m_FootprintHulls.clear();
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    // Obstacles of a mesh that was unloaded went with it: nothing of theirs may be touched.
    if (m_iObstacleGeneration == finder.GetAgentGeneration())
    {
        for (Navigation::Obstacle* pObstacle : m_Obstacles)
            if (pObstacle)
            {
                finder.RemoveObstacle(pObstacle, false);
                finder.SetRemovalFlag(true);
            }
        if (ShapeCombinator* pCombinator = finder.GetShapeCombinator())
            for (int32_t iSlot : m_CombinedObstacles)
                if (iSlot >= 0)
                {
                    pCombinator->RemovePolygon(iSlot);
                    finder.SetRemovalFlag(true);
                }
    }
    // The lists are emptied even when the generation did not match, so pointers into an unloaded
    // mesh cannot be used later, after a new generation has been recorded.
    m_Obstacles.clear();
    m_CombinedObstacles.clear();
    if (!bTunnels)
        return;
    // Each removal changes the component list, so the next tunnel is looked up afresh instead of
    // iterating.
    while (TunnelComponent* pTunnel = GetComponentOfType<TunnelComponent>())
    {
        // Holds the tunnel alive through RemoveComponent, which may drop the last other reference.
        // It is disabled first, while it still belongs to the entity.
        VSmartPtr<TunnelComponent> keep(pTunnel);
        pTunnel->SetEnabled(false);
        RemoveComponent(pTunnel);
    }
}

// The entity's own hulls replace the definition's; the two are not merged. The pointers are
// borrowed: they end with the next removal of the shapes or with the definition's obstacles, so
// callers should not store them.
std::vector<const ConvexHull2D*> GameEntity::GetFootprintHulls() const
{
    std::vector<const ConvexHull2D*> hulls;
    if (!m_FootprintHulls.empty())
    {
        for (const FootprintHull_s& hull : m_FootprintHulls)
            hulls.push_back(hull.m_pHull.get());
        return hulls;
    }
    if (m_pDefinition)
        for (const GameEntityDefinition::ObstacleInfo& obstacle : m_pDefinition->GetObstacles())
            hulls.push_back(obstacle.m_pHull.get());
    return hulls;
}
} // namespace TorvaneBase
