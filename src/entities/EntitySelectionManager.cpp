#include "entities/EntitySelectionManager.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntityTest.h"
#include "entities/MathUtils.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/InputManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VScriptInstance.h"
#include "vision/VTextureObject.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace TorvaneBase
{
EntitySelectionManager EntitySelectionManager::sm_instance;

namespace
{
using Nimbral::InputManager;

constexpr float PI = 3.14159265358979323846f;
// Where the ray starts above the ground when there is no main camera.
constexpr float DEFAULT_EYE_HEIGHT = 10000.0f;

// Set up for rendering: listed by the engine and not on its way out.
bool HasRenderData(const GameEntity* pEntity)
{
    return pEntity->GetUniqueID() != 0 && !pEntity->IsMarkedForRemoval();
}

// Drawn in the framework's base view last frame.
bool WasVisibleInBaseContext(const GameEntity* pEntity)
{
    return pEntity->WasVisibleInAnyLastFrame() && (pEntity->GetVisibleBitmask() & 1u) != 0;
}

bool IsDown(int iID)
{
    return InputManager::Instance().GetState(iID);
}

float Epsilon()
{
    return InputManager::sm_fMouseDeadzoneEpsilon;
}

void CallDirectCommand(GameEntity* pEntity, bool bFlag)
{
    VScriptInstance* script = pEntity ? pEntity->GetScriptInstance() : nullptr;
    if (script && script->HasFunction("OnDirectCommand"))
        script->CallFunction("OnDirectCommand", "*b", bFlag);
}

// The slab test of a segment against a box: the entry fraction along start..end and the face
// normal there; false when the segment misses it or starts inside.
bool SegmentHitsBox(const VisVector_cl& vStart, const VisVector_cl& vEnd, const VisBoundingBox_cl& box,
                    float& fFraction, VisVector_cl& vNormal)
{
    const float start[3] = {vStart.x, vStart.y, vStart.z};
    const float delta[3] = {vEnd.x - vStart.x, vEnd.y - vStart.y, vEnd.z - vStart.z};
    const float lo[3] = {box.m_vMin.x, box.m_vMin.y, box.m_vMin.z};
    const float hi[3] = {box.m_vMax.x, box.m_vMax.y, box.m_vMax.z};
    float enter = 0.0f, leave = 1.0f;
    int axis = -1;
    float sign = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (delta[i] == 0.0f)
        {
            if (start[i] < lo[i] || start[i] > hi[i])
                return false;
            continue;
        }
        float t0 = (lo[i] - start[i]) / delta[i];
        float t1 = (hi[i] - start[i]) / delta[i];
        float faceSign = -1.0f;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            faceSign = 1.0f;
        }
        if (t0 > enter)
        {
            enter = t0;
            axis = i;
            sign = faceSign;
        }
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    if (axis < 0)
        return false;
    fFraction = enter;
    vNormal = VisVector_cl(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
    return true;
}

// Whether the segment may meet the box at all, starting inside included: the slab test above
// with the same operations in the same order, less the refusal of a start inside. Each slab's
// fractions only widen as the box grows (every operation rounds monotonically), so a box that
// holds another is never refused where the other is hit.
bool SegmentMayMeetBox(const VisVector_cl& vStart, const VisVector_cl& vEnd, const VisBoundingBox_cl& box)
{
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float start = vStart[i], delta = vEnd[i] - vStart[i];
        if (delta == 0.0f)
        {
            if (start < box.m_vMin[i] || start > box.m_vMax[i])
                return false;
            continue;
        }
        float t0 = (box.m_vMin[i] - start) / delta;
        float t1 = (box.m_vMax[i] - start) / delta;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > enter)
            enter = t0;
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}
} // namespace

bool EntitySelectionManager::Init()
{
    const Nimbral::Framework* pFramework = Nimbral::Framework::GetInstance();
    if (!(pFramework && pFramework->IsReducedMode()))
    {
        Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
        Vision::Callbacks.OnRenderHook.RegisterCallback(this);
        m_bRegistered = true;
    }
    // "textures/gui/marquee_h.png", "marquee_v.png" and "troop_direction.dds": the headless
    // engine loads no textures, so the quads stay untextured, as with missing files.
    m_spEdgeH = nullptr;
    m_spEdgeV = nullptr;
    m_spArrow = nullptr;
    return true;
}

void EntitySelectionManager::DeInit()
{
    // Leave exactly what Init joined, even if the reduced mode was switched since.
    if (m_bRegistered)
    {
        Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
        m_bRegistered = false;
    }
    m_spEdgeH = nullptr;
    m_spEdgeV = nullptr;
    m_spArrow = nullptr;
    ClearWithoutEvents();
    // The kept boxes name entities of the game that ends: let their memory go with it.
    for (TracedList_s& traced : m_TracedGroups)
        traced = TracedList_s();
    m_TracedAll = TracedList_s();
    m_bSelectedThisFrame = false;
    m_bDeselectedThisFrame = false;
    m_bHoverChanged = false;
    m_bCommandIssued = false;
}

void EntitySelectionManager::ClearWithoutEvents()
{
    m_Selection.clear();
    m_Candidates.clear();
    m_pHovered = nullptr;
    m_iHoveredGUID = 0;
    m_pMouseDownEntity = nullptr;
    m_bMarqueeActive = false;
    m_bDecal = false;
    m_Overlay.Clear();
}

void EntitySelectionManager::AddSelected(GameEntity* pEntity, bool bFlag)
{
    m_bSelectedThisFrame = true;
    m_Selection.push_back(pEntity);
    pEntity->OnSelect(bFlag);
}

void EntitySelectionManager::SelectEntity(GameEntity* pEntity, bool bClearFirst, bool bFlag)
{
    if (bClearFirst)
        DeSelectAllEntities();
    if (!pEntity || pEntity->IsDying() || !HasRenderData(pEntity) || IsEntitySelected(pEntity))
        return;
    AddSelected(pEntity, bFlag);
}

void EntitySelectionManager::DeSelectEntity(GameEntity* pEntity)
{
    if (!pEntity)
        return;
    m_Candidates.erase(std::remove(m_Candidates.begin(), m_Candidates.end(), pEntity), m_Candidates.end());
    auto it = std::find(m_Selection.begin(), m_Selection.end(), pEntity);
    if (it == m_Selection.end())
        return;
    m_Selection.erase(it);
    m_bDeselectedThisFrame = true;
    pEntity->OnDeselect();
}

void EntitySelectionManager::OnEntityRemoved(GameEntity* pEntity)
{
    if (!pEntity)
        return;
    if (pEntity == m_pHovered)
        m_pHovered = nullptr;
    if (pEntity == m_pMouseDownEntity)
        m_pMouseDownEntity = nullptr;
    DeSelectEntity(pEntity);
}

void EntitySelectionManager::DeSelectAllEntities()
{
    while (!m_Selection.empty())
        DeSelectEntity(m_Selection.front());
}

void EntitySelectionManager::SelectEntityType(const char* szExpression, bool bVisibleOnly, int iPlayerID)
{
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntities(entities, szExpression, test, GameEntityManager::ALL);
    for (GameEntity* entity : entities)
    {
        if (bVisibleOnly && !entity->WasVisibleInAnyLastFrame())
            continue;
        const Player* owner = entity->GetEstate() ? entity->GetEstate()->GetPlayer() : nullptr;
        if (iPlayerID != -1 && owner && static_cast<int64_t>(owner->GetID()) != iPlayerID)
            continue;
        if (entity->CanSelect() == 0 || entity->IsDying() || !HasRenderData(entity) ||
            IsEntitySelected(entity))
            continue;
        AddSelected(entity, true);
    }
}

void EntitySelectionManager::DeSelectEntityType(const char* szName, bool bVisibleOnly, int iPlayerID,
                                                bool bInvert)
{
    const std::string name = szName ? szName : "";
    std::vector<GameEntity*> leaving;
    for (GameEntity* entity : m_Selection)
    {
        if (bVisibleOnly && !entity->WasVisibleInAnyLastFrame())
            continue;
        const Player* owner = entity->GetEstate() ? entity->GetEstate()->GetPlayer() : nullptr;
        if (iPlayerID != -1 && owner && static_cast<int64_t>(owner->GetID()) != iPlayerID)
            continue;
        const GameEntityDefinition* definition = entity->GetDefinition();
        const bool same = definition && definition->GetName() == name;
        if (same != bInvert)
            leaving.push_back(entity);
    }
    for (GameEntity* entity : leaving)
        DeSelectEntity(entity);
}

bool EntitySelectionManager::IsEntitySelected(const GameEntity* pEntity) const
{
    return std::find(m_Selection.begin(), m_Selection.end(), pEntity) != m_Selection.end();
}

void EntitySelectionManager::GetMouseRay(float fScreenX, float fScreenY, VisVector_cl& vStart,
                                         VisVector_cl& vEnd)
{
    float eye = DEFAULT_EYE_HEIGHT;
    if (const Nimbral::Camera* camera = GameFramework::Instance().GetMainCamera())
        eye = std::max(camera->GetPosition().z, 1.0f);
    // Every point (x, y + z, z) projects to the screen point (x, y).
    vStart = VisVector_cl(fScreenX, fScreenY + eye, eye);
    const float step = TRACE_LENGTH / std::sqrt(2.0f);
    vEnd = VisVector_cl(vStart.x, vStart.y - step, vStart.z - step);
}

const VisBoundingBox_cl& EntitySelectionManager::WorldBox(GameEntity* pEntity) const
{
    if (!m_bCacheBoxes)
    {
        pEntity->GetWorldBoundingBox(m_Scratch);
        return m_Scratch;
    }
    auto [it, added] = m_BoxCache.try_emplace(pEntity);
    if (added)
        pEntity->GetWorldBoundingBox(it->second);
    return it->second;
}

void EntitySelectionManager::TraceEntities(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                           const GameEntity* pIgnore, Hit_s& hit) const
{
    // The pick and the ground point of one update trace every entity along the same ray.
    const bool bSameRay = m_bMemoTrace && m_TraceMemo.m_bValid && m_TraceMemo.m_vStart == vStart &&
                          m_TraceMemo.m_vEnd == vEnd && m_TraceMemo.m_pIgnore == pIgnore;
    if (!bSameRay)
    {
        m_TraceMemo = TraceMemo_s();
        TraceGroup("GameEntity", false, vStart, vEnd, pIgnore, m_TraceMemo.m_Hit, m_TracedAll);
        m_TraceMemo.m_bValid = m_bMemoTrace;
        m_TraceMemo.m_vStart = vStart;
        m_TraceMemo.m_vEnd = vEnd;
        m_TraceMemo.m_pIgnore = pIgnore;
    }
    // The first nearest of those nearer than the hit given is the first nearest of all.
    if (m_TraceMemo.m_Hit.m_pEntity && m_TraceMemo.m_Hit.m_fFraction < hit.m_fFraction)
        hit = m_TraceMemo.m_Hit;
    if (!m_TraceMemo.m_bValid)
        m_TraceMemo = TraceMemo_s();
}

inline EntitySelectionManager::TracedBoxState_e
EntitySelectionManager::CompareTracedBox(TracedBox_s& entry, const GameEntity* pEntity)
{
    // Walked for every entity on every frame, while a change is rare: stops at the first one.
    // Everything but the poses first: while it holds, so does the bound's reach.
    // The class by its C++ type, read without a call: finer than the type record, so a new
    // object in a kept entity's place is never taken for it.
    if (entry.m_pEntity != pEntity || entry.m_pType != &typeid(*pEntity))
        return TRACED_BOX_CHANGED;
    const VDynamicMesh* pMesh = pEntity->GetMesh();
    if (entry.m_pMesh != pMesh || entry.m_iMeshStamp != (pMesh ? pMesh->GetShapeStamp() : 0))
        return TRACED_BOX_CHANGED;
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    const bool bEnabled = pLockstep && pLockstep->IsEnabled();
    if (entry.m_pLockstep != pLockstep || entry.m_bLockstepEnabled != bEnabled)
        return TRACED_BOX_CHANGED;
    const bool bCustom = pEntity->HasCustomTraceBBox();
    if (entry.m_bCustomBox != bCustom)
        return TRACED_BOX_CHANGED;
    if (bCustom && entry.m_iCustomBoxStamp != pEntity->GetCustomTraceBBoxStamp())
    {
        const VisBoundingBox_cl& custom = pEntity->GetCustomTraceBBox();
        if (!SameBits(entry.m_CustomBox.m_vMin, custom.m_vMin) || !SameBits(entry.m_CustomBox.m_vMax, custom.m_vMax))
            return TRACED_BOX_CHANGED;
        entry.m_iCustomBoxStamp = pEntity->GetCustomTraceBBoxStamp();
    }
    // An enabled lockstep pose is the only pose the box is made from; otherwise both count (a
    // wall piece takes the lockstep pose even while it is off). As with the custom box, a pose
    // whose stamp is the one kept is the pose kept, and one written again with the same bits
    // has its new stamp kept.
    if (!bEnabled && entry.m_iPoseStamp != pEntity->GetPoseStamp())
    {
        if (!(SameBits(entry.m_vPosition, pEntity->GetPosition()) &&
              SameBits(entry.m_vOrientation, pEntity->GetOrientation())))
            return TRACED_BOX_CHANGED;
        entry.m_iPoseStamp = pEntity->GetPoseStamp();
    }
    if (pLockstep && entry.m_iLockstepPoseStamp != pLockstep->GetPoseStamp())
    {
        if (!(SameBits(entry.m_vLockstepPosition, pLockstep->GetPosition()) &&
              SameBits(entry.m_vLockstepOrientation, pLockstep->GetOrientation())))
            return bEnabled ? TRACED_BOX_LOCKSTEP_MOVED : TRACED_BOX_CHANGED;
        entry.m_iLockstepPoseStamp = pLockstep->GetPoseStamp();
    }
    return TRACED_BOX_CURRENT;
}

void EntitySelectionManager::RefreshTracedBox(TracedBox_s& entry, GameEntity* pEntity, TracedBoxState_e eState)
{
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    // A unit walking on its lockstep pose: only that pose is new, and the bound is the kept
    // reach around its new position. The entity's own pose is not kept here: it counts again
    // only after the lockstep pose is switched off, which works everything out afresh.
    if (eState == TRACED_BOX_LOCKSTEP_MOVED && entry.m_bHasReach)
    {
        entry.m_vLockstepPosition = pLockstep->GetPosition();
        entry.m_vLockstepOrientation = pLockstep->GetOrientation();
        entry.m_iLockstepPoseStamp = pLockstep->GetPoseStamp();
        entry.m_bBoxExact = !GameEntity::BoundAround(entry.m_vLockstepPosition, entry.m_fReach, entry.m_Box);
        if (entry.m_bBoxExact)
            pEntity->GetWorldBoundingBox(entry.m_Box);
        entry.m_iRay = 0;
        return;
    }
    const std::type_info* pType = &typeid(*pEntity);
    const VDynamicMesh* pMesh = pEntity->GetMesh();
    const uint64_t iMeshStamp = pMesh ? pMesh->GetShapeStamp() : 0;
    const bool bEnabled = pLockstep && pLockstep->IsEnabled();
    const bool bCustom = pEntity->HasCustomTraceBBox();
    const VisVector_cl& vPosition = pEntity->GetPosition();
    const VisVector_cl& vOrientation = pEntity->GetOrientation();
    entry.m_pEntity = pEntity;
    entry.m_pType = pType;
    entry.m_pMesh = pMesh;
    entry.m_iMeshStamp = iMeshStamp;
    entry.m_pLockstep = pLockstep;
    entry.m_bLockstepEnabled = bEnabled;
    entry.m_bCustomBox = bCustom;
    entry.m_CustomBox = bCustom ? pEntity->GetCustomTraceBBox() : VisBoundingBox_cl();
    entry.m_iCustomBoxStamp = bCustom ? pEntity->GetCustomTraceBBoxStamp() : 0;
    entry.m_vPosition = vPosition;
    entry.m_vOrientation = vOrientation;
    entry.m_iPoseStamp = pEntity->GetPoseStamp();
    entry.m_vLockstepPosition = pLockstep ? pLockstep->GetPosition() : VisVector_cl();
    entry.m_vLockstepOrientation = pLockstep ? pLockstep->GetOrientation() : VisVector_cl();
    entry.m_iLockstepPoseStamp = pLockstep ? pLockstep->GetPoseStamp() : 0;
    // A unit walks on every tick: its cheap bound is enough to see the ray pass it by, and the
    // world box is worked out only for a ray that may meet it.
    entry.m_bHasReach = pEntity->GetWorldBoundReach(entry.m_fReach);
    if (entry.m_bHasReach)
        entry.m_bBoxExact = !GameEntity::BoundAround(bEnabled ? entry.m_vLockstepPosition : vPosition,
                                                     entry.m_fReach, entry.m_Box);
    else
        entry.m_bBoxExact = !pEntity->GetWorldBoundingBoxBound(entry.m_Box);
    if (entry.m_bBoxExact)
        pEntity->GetWorldBoundingBox(entry.m_Box);
    entry.m_iRay = 0;
}

void EntitySelectionManager::TraceGroup(const char* szGroup, bool bSeenOnly, const VisVector_cl& vStart,
                                        const VisVector_cl& vEnd, const GameEntity* pIgnore, Hit_s& hit,
                                        TracedList_s& traced) const
{
    // The group's members that a search for living entities in the world returns, walked in
    // place: the pick runs every frame, and a list of them made first cost as much as the trace.
    // Found again only after the groups changed: the pick asks for the same three every frame.
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    if (traced.m_iGroupRevision != manager.GetGroupRevision())
    {
        traced.m_pGroup = manager.GetGroup(szGroup);
        traced.m_iGroupRevision = manager.GetGroupRevision();
    }
    EntityGroup* pGroup = traced.m_pGroup;
    if (!pGroup)
        return;
    pGroup->Update();
    // A ray met before keeps its number, so the hits kept for it still hold.
    if (traced.m_iRay == 0 || !SameBits(traced.m_vStart, vStart) || !SameBits(traced.m_vEnd, vEnd))
    {
        ++traced.m_iRay;
        traced.m_vStart = vStart;
        traced.m_vEnd = vEnd;
    }
    const EntityGroup::MemberView members = pGroup->GetMembers();
    if (traced.m_Boxes.size() < members.size())
        traced.m_Boxes.resize(members.size());
    size_t i = 0;
    for (const VSmartPtr<GameEntity>& member : members)
    {
        GameEntity* entity = member.GetPtr();
        if (!entity || !entity->IsInWorld() || entity->IsDying() ||
            (bSeenOnly && !WasVisibleInBaseContext(entity)))
            continue;
        // Entry i for the i-th entity taken, as a list of them would number it.
        TracedBox_s& entry = traced.m_Boxes[i++];
        if (entity == pIgnore || !HasRenderData(entity))
            continue;
        if (const TracedBoxState_e eState = CompareTracedBox(entry, entity); eState != TRACED_BOX_CURRENT)
            RefreshTracedBox(entry, entity, eState);
        if (entry.m_iRay != traced.m_iRay)
        {
            entry.m_iRay = traced.m_iRay;
            entry.m_fFraction = 1.0f;
            entry.m_bHit = false;
            if (!entry.m_bBoxExact && SegmentMayMeetBox(vStart, vEnd, entry.m_Box))
            {
                entity->GetWorldBoundingBox(entry.m_Box);
                entry.m_bBoxExact = true;
            }
            if (entry.m_bBoxExact)
                entry.m_bHit = SegmentHitsBox(vStart, vEnd, entry.m_Box, entry.m_fFraction, entry.m_vNormal);
        }
        // The nearest wins; at the same distance the entity met first in GUID order.
        if (entry.m_bHit && entry.m_fFraction < hit.m_fFraction)
        {
            hit.m_bHit = true;
            hit.m_fFraction = entry.m_fFraction;
            hit.m_vPoint = vStart + (vEnd - vStart) * entry.m_fFraction;
            hit.m_vNormal = entry.m_vNormal;
            hit.m_pEntity = entity;
        }
    }
}

GameEntity* EntitySelectionManager::GetEntityUnderMouse(GameEntity* pIgnore, float fScreenX,
                                                        float fScreenY) const
{
    VisVector_cl start, end;
    GetMouseRay(fScreenX, fScreenY, start, end);
    const char* const groups[2] = {"PitchDitch", "Actor"};
    for (size_t g = 0; g < 2; ++g)
    {
        Hit_s hit;
        TraceGroup(groups[g], true, start, end, nullptr, hit, m_TracedGroups[g]);
        if (hit.m_pEntity)
            return hit.m_pEntity;
    }
    Hit_s hit;
    TraceEntities(start, end, pIgnore, hit);
    return hit.m_pEntity;
}

EntitySelectionManager::Hit_s EntitySelectionManager::TraceUnderMouse() const
{
    const InputManager& input = InputManager::Instance();
    VisVector_cl start, end;
    GetMouseRay(input.GetMouseX(), input.GetMouseY(), start, end);
    Hit_s hit;
    TraceEntities(start, end, nullptr, hit);
    VisVector_cl ground, normal;
    if (TerrainManager::sm_singleton.TraceLine(start, end, ground, normal))
    {
        const VisVector_cl along = ground - start;
        const VisVector_cl whole = end - start;
        const float fraction = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z) /
                               std::sqrt(whole.x * whole.x + whole.y * whole.y + whole.z * whole.z);
        if (fraction < hit.m_fFraction)
        {
            hit = Hit_s();
            hit.m_bHit = true;
            hit.m_fFraction = fraction;
            hit.m_vPoint = ground;
            hit.m_vNormal = normal;
        }
    }
    if (!hit.m_bHit)
    {
        // No terrain under the ray: the ground plane z = 0.
        const float fraction = start.z / (start.z - end.z);
        hit.m_vPoint = start + (end - start) * fraction;
        hit.m_vNormal = VisVector_cl(0.0f, 0.0f, 1.0f);
    }
    return hit;
}

void EntitySelectionManager::StoreMouseDown()
{
    const Hit_s hit = TraceUnderMouse();
    m_vMouseDown = hit.m_vPoint;
    m_pMouseDownEntity = hit.m_pEntity;
    m_bWallSideClicked = false;
    if (hit.m_pEntity && hit.m_pEntity->IsInGroup("Wall"))
    {
        // Walls turn about the vertical only: the height above the wall's base is its frame's z.
        const float localZ = hit.m_vPoint.z - hit.m_pEntity->GetLockstepPosition().z;
        m_bWallSideClicked = localZ < WALL_SIDE_HEIGHT || hit.m_vNormal.z == 0.0f;
    }
}

void EntitySelectionManager::RemoveDecal()
{
    if (!m_bDecal)
        return;
    m_bDecal = false;
    m_bRotationChosen = true;
}

void EntitySelectionManager::Update()
{
    if (!m_bEnabled)
        return;
    // Emptied only when it holds something: clearing wipes every bucket, and a marquee over a
    // crowd once leaves many.
    if (!m_BoxCache.empty())
        m_BoxCache.clear();
    m_bCacheBoxes = true;
    m_bMemoTrace = true;
    UpdateFrame();
    EndTraceMemo();
    m_bCacheBoxes = false;
    if (!m_BoxCache.empty())
        m_BoxCache.clear();
}

void EntitySelectionManager::EndTraceMemo()
{
    m_bMemoTrace = false;
    m_TraceMemo = TraceMemo_s();
}

void EntitySelectionManager::UpdateFrame()
{
    m_bCommandIssued = false;
    m_bSelectedThisFrame = false;
    m_bDeselectedThisFrame = false;
    m_bHoverChanged = false;

    InputManager& input = InputManager::Instance();
    m_pHovered = GetEntityUnderMouse(nullptr, input.GetMouseX(), input.GetMouseY());
    const int64_t guid = m_pHovered ? static_cast<int64_t>(m_pHovered->GetUniqueID()) : 0;
    m_bHoverChanged = guid != m_iHoveredGUID;
    m_iHoveredGUID = guid;

    if (BuilderManager::sm_singleton.IsBuilding())
        return;
    UpdateRightButton();
    if (!UpdateLeftButton())
        return;
    if (m_bCommandIssued)
    {
        if (VScriptInstance* script = GameFramework::Instance().GetInputModeScript())
            script->CallFunction("OnEntitySelectionCommand", "");
        m_fRotationAngle = 0.0f;
        m_bRotationChosen = false;
    }
}

void EntitySelectionManager::UpdateRightButton()
{
    InputManager& input = InputManager::Instance();
    if (input.GetMouseInputPress(INPUT_COMMAND, true))
        StoreMouseDown();
    const bool released = input.GetMouseInputRelease(INPUT_COMMAND, true);
    const bool dragging = input.GetMouseInputDragging(INPUT_COMMAND, true, Epsilon());
    if (!dragging)
    {
        // The order's ground point follows the cursor until a drag starts.
        if (!released)
            StoreMouseDown();
        RemoveDecal();
    }
    else if (!m_Selection.empty())
    {
        const Hit_s hit = TraceUnderMouse();
        const VisVector_cl v = hit.m_vPoint - m_vMouseDown;
        if (v.x * v.x + v.y * v.y + v.z * v.z > DIRECTION_DRAG_MIN * DIRECTION_DRAG_MIN)
        {
            const float g = std::atan2(v.y, v.x);
            const VisVector_cl lift(0.0f, 0.0f, 1500.0f);
            if (!m_bDecal)
            {
                m_Decal = DirectionDecal_s();
                m_Decal.m_vStart = m_vMouseDown - lift;
                m_Decal.m_vEnd = m_vMouseDown + lift;
                m_Decal.m_vPosition = m_vMouseDown;
                m_Decal.m_fCreationAngle = m_fRotationAngle;
                m_bDecal = true;
            }
            else
            {
                m_Decal.m_fTurnRadians = PI - g;
                m_Decal.m_bTurned = true;
                m_Decal.m_vPosition = m_vMouseDown + lift;
            }
            m_fRotationAngle = g * 360.0f / (2.0f * PI) + 90.0f;
        }
    }
    // Scripts may run from here on.
    EndTraceMemo();
    if (released)
    {
        Vision::Error.SystemMessage("DEBUG: EntitySelectionManager RMB detected, frameTime=%f",
                                    static_cast<double>(Vision::Timer.GetTimeDifference()));
        RemoveDecal();
        CallDirectCommand(m_pHovered, false);
        if (!m_Selection.empty())
            m_bCommandIssued = true;
    }
}

bool EntitySelectionManager::UpdateLeftButton()
{
    InputManager& input = InputManager::Instance();
    if (input.GetMouseInputRelease(INPUT_SELECT, true) && !IsDown(INPUT_ADD_MODIFIER) &&
        !input.GetMouseInputDragging(INPUT_SELECT, false, Epsilon()))
        DeSelectAllEntities();

    if (m_bMarqueeActive)
    {
        // The far corner follows the cursor (the overlay draws it there too).
        m_fMarquee[2] = input.GetMouseX();
        m_fMarquee[3] = input.GetMouseY();
        UpdateMarquee();
    }
    else if (input.GetMouseInputIsPressed(INPUT_SELECT, true) &&
             input.GetMouseInputDragging(INPUT_SELECT, true, Epsilon()))
    {
        input.GetMouseDragPositions(INPUT_SELECT, m_fMarquee[0], m_fMarquee[1], m_fMarquee[2], m_fMarquee[3]);
        m_bMarqueeActive = true;
        m_Candidates.clear();
    }

    if (!input.GetMouseInputRelease(INPUT_SELECT, false))
        return true;
    if (m_bMarqueeActive)
    {
        const std::vector<GameEntity*> candidates = m_Candidates;
        if (!IsDown(INPUT_REMOVE_MODIFIER) && !IsDown(INPUT_ADD_MODIFIER))
            DeSelectAllEntities();
        for (GameEntity* entity : candidates)
            if (!entity->IsDying() && HasRenderData(entity) && !IsEntitySelected(entity))
                AddSelected(entity, true);
        m_Candidates.clear();
    }
    else if (!input.GetMouseInputDragging(INPUT_SELECT, true, Epsilon()))
    {
        GameEntity* hovered = m_pHovered;
        if (input.WasMousePressOverGUI(INPUT_SELECT) || !hovered || hovered->CanSelect() == 0)
            return false;
        const bool doubleClick = input.GetMouseInputDoubleClicked(
            INPUT_SELECT, true, InputManager::sm_fMouseDoubleClickTimeoutSecs, Epsilon());
        if (!doubleClick && !IsDown(INPUT_TYPE_MODIFIER))
        {
            if (IsDown(INPUT_ADD_MODIFIER))
                SelectEntity(hovered, false, true);
            else if (IsDown(INPUT_REMOVE_MODIFIER))
            {
                if (IsEntitySelected(hovered))
                    DeSelectEntity(hovered);
            }
            else
                SelectEntity(hovered, true, false);
            return false;
        }
        const Player* local = PlayerManager::sm_singleton.GetLocalPlayer();
        const Player* owner = hovered->GetEstate() ? hovered->GetEstate()->GetPlayer() : nullptr;
        if (local && owner && local->GetID() == owner->GetID())
        {
            const std::string name = hovered->GetDefinition() ? hovered->GetDefinition()->GetName() : "";
            const int localID = static_cast<int>(local->GetID());
            if (IsDown(INPUT_REMOVE_MODIFIER))
                DeSelectEntityType(name.c_str(), true, localID, false);
            else
                SelectEntityType(name.c_str(), true, localID);
            CallDirectCommand(hovered, true);
        }
        return false;
    }
    m_bMarqueeActive = false;
    return true;
}

void EntitySelectionManager::UpdateMarquee()
{
    const float x0 = std::min(m_fMarquee[0], m_fMarquee[2]);
    const float x1 = std::max(m_fMarquee[0], m_fMarquee[2]);
    const float y0 = std::min(m_fMarquee[1], m_fMarquee[3]);
    const float y1 = std::max(m_fMarquee[1], m_fMarquee[3]);
    m_Candidates.clear();
    int best = 0;
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntities(entities, "GameEntity", test, GameEntityManager::ALL);
    for (GameEntity* entity : entities)
    {
        if (!entity->GetMesh() || !HasRenderData(entity) || !WasVisibleInBaseContext(entity))
            continue;
        // The screen bounds: the projections of the world box's eight corners.
        const VisBoundingBox_cl& box = WorldBox(entity);
        float sx0 = FLT_MAX, sy0 = FLT_MAX, sx1 = -FLT_MAX, sy1 = -FLT_MAX;
        for (int corner = 0; corner < 8; ++corner)
        {
            const VisVector_cl p((corner & 1) ? box.m_vMax.x : box.m_vMin.x,
                                 (corner & 2) ? box.m_vMax.y : box.m_vMin.y,
                                 (corner & 4) ? box.m_vMax.z : box.m_vMin.z);
            float sx = 0.0f, sy = 0.0f;
            IVRender2DInterface::Project2D(p, sx, sy);
            sx0 = std::min(sx0, sx);
            sy0 = std::min(sy0, sy);
            sx1 = std::max(sx1, sx);
            sy1 = std::max(sy1, sy);
        }
        if (sx1 < x0 || sx0 > x1 || sy1 < y0 || sy0 > y1)
            continue;
        RankMarqueeCandidate(entity, best, m_Candidates);
    }
}

void EntitySelectionManager::RankMarqueeCandidate(GameEntity* pEntity, int& iBest,
                                                  std::vector<GameEntity*>& candidates)
{
    if (!pEntity)
        return;
    const int iPriority = pEntity->CanSelect();
    if (iPriority == 0)
        return;
    // A script may answer INT_MIN, whose magnitude has no int: it ranks as -INT_MAX.
    const int iMagnitude = iPriority < 0 ? (iPriority == INT_MIN ? INT_MAX : -iPriority) : iPriority;
    if (iMagnitude < iBest)
        return;
    if (iMagnitude > iBest)
    {
        iBest = iMagnitude;
        candidates.clear();
        candidates.push_back(pEntity);
        return;
    }
    if (iPriority > 0 || candidates.empty())
        candidates.push_back(pEntity);
}

void EntitySelectionManager::DrawOverlay()
{
    m_Overlay.Clear();
    InputManager& input = InputManager::Instance();
    if (m_bMarqueeActive)
    {
        for (GameEntity* entity : m_Candidates)
            entity->DrawHealthBar(&m_Overlay);
        if (IsDown(INPUT_ADD_MODIFIER))
            for (GameEntity* entity : m_Selection)
                entity->DrawHealthBar(&m_Overlay);
    }
    else
        for (GameEntity* entity : m_Selection)
            entity->DrawHealthBar(&m_Overlay);
    if (!m_bMarqueeActive)
        return;
    m_fMarquee[2] = input.GetMouseX();
    m_fMarquee[3] = input.GetMouseY();
    const float x0 = std::min(m_fMarquee[0], m_fMarquee[2]);
    const float x1 = std::max(m_fMarquee[0], m_fMarquee[2]);
    const float y0 = std::min(m_fMarquee[1], m_fMarquee[3]);
    const float y1 = std::max(m_fMarquee[1], m_fMarquee[3]);
    const float w = x1 - x0;
    const float h = y1 - y0;
    const VColorRef grey(127, 127, 127, 127);
    VSimpleRenderState_t state;
    state.m_iTransparency = 3;
    state.m_iFlags = 389;
    m_Overlay.DrawTexturedQuad(VVertex2f(x0, y0), VVertex2f(x0 + 2.0f, y1), m_spEdgeV, VVertex2f(0, 0),
                               VVertex2f(1.0f, h / 16.0f), grey, state);
    m_Overlay.DrawTexturedQuad(VVertex2f(x1, y0), VVertex2f(x1 + 2.0f, y1), m_spEdgeV, VVertex2f(0, 0),
                               VVertex2f(1.0f, h / 16.0f), grey, state);
    m_Overlay.DrawTexturedQuad(VVertex2f(x0, y0), VVertex2f(x1, y0 + 2.0f), m_spEdgeH, VVertex2f(0, 0),
                               VVertex2f(w / 16.0f, 1.0f), grey, state);
    m_Overlay.DrawTexturedQuad(VVertex2f(x0, y1), VVertex2f(x1, y1 + 2.0f), m_spEdgeH, VVertex2f(0, 0),
                               VVertex2f(w / 16.0f, 1.0f), grey, state);
}

void EntitySelectionManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        ClearWithoutEvents();
        return;
    }
    if (pData->m_pSender == &Vision::Callbacks.OnRenderHook &&
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst == OVERLAY_RENDER_STAGE)
        DrawOverlay();
}
} // namespace TorvaneBase
