/*
 * Ties an engine object to its components, script, owning estate and the structures that find it
 * in the world: quadtree, occupation grid, groups and path-finding shape. SetDefinition supplies
 * model, script, groups and attachments; AddToWorld then enters those structures, and
 * RemoveFromWorld and DeInit leave them again. Lockstep transform changes reach OnObject3DChanged
 * as a before and an after call, which must take out and put back the same things. Health,
 * ownership and selection changes are stored here and passed to the script by function name. World
 * changes and target angles go through the simulation tick check and the sync trace.
 */
#include "entities/GameEntity.h"

#include "assets/AnimationManager.h"
#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "entities/EntityGroup.h"
#include "entities/EntitySelectionManager.h"
#include "entities/FadeComponent.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/HighlightComponent.h"
#include "entities/MathUtils.h"
#include "entities/QuadTreeNode.h"
#include "entities/ScannerComponent.h"
#include "entities/ShaderAssignmentComponent.h"
#include "entities/TargetIndicatorComponent.h"
#include "entities/VisionPoseDriver.h"
#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "network/SyncLog.h"
#include "nimbral/EventArgs.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LightEntity.h"
#include "nimbral/PoseDriverComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/ConvexHull2D.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamShaderSet.h"
#include "scripting/ScriptEvents.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/IVRender2DInterface.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisLighting.h"
#include "vision/VisionEngine.h"
#include "vision/VolumetricCone.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace TorvaneBase
{
using Nimbral::HeavyEntity;
V_IMPLEMENT_DYNCREATE(GameEntity, HeavyEntity, &g_TorvaneModule)

namespace
{
// Full signatures given to the simulation tick check. AddToWorld and RemoveFromWorld also write
// theirs to the sync trace, so the text is part of what a trace contains.
const char* const SIG_DEINIT = "void __thiscall TorvaneBase::GameEntity::DeInit(void)";
const char* const SIG_ADD_TO_WORLD =
    "void __thiscall TorvaneBase::GameEntity::AddToWorld(class TorvaneBase::Estate *)";
const char* const SIG_REMOVE_FROM_WORLD = "void __thiscall TorvaneBase::GameEntity::RemoveFromWorld(void)";
const char* const SIG_SET_TARGET_ANGLE = "void __thiscall TorvaneBase::GameEntity::SetTargetAngle(float)";
// Joined on entering the world. SetDefinition has to join it again after it clears all groups.
const char* const GROUP_GAME_ENTITY = "GameEntity";

} // namespace

GameEntity::GameEntity() = default;

GameEntity::~GameEntity()
{
    StopAnimationClock();
    // Components point back at their owner: let them go while the entity is whole.
    RemoveAllComponents();
    m_spLockstep = nullptr;
    // An entity freed without DeInit (a failed read) still owns its holder.
    delete m_pAttachments;
    m_pAttachments = nullptr;
}

std::vector<const char*> GameEntity::GetDynamicPropertyNames() const
{
    // SetHealth, SetMaxHealth and SetEstate write to the property list under these same names, so
    // a rename has to be made in each place. SetStringDynamicProperty drops a name the list does
    // not have.
    return {"m_fHealth", "m_fMaxHealth", "m_iEstateID", "m_iPlayerID"};
}

// ---------------------------------------------------------------------------------------------
// Script and trace helpers

VScriptInstance* GameEntity::GetScriptInstance() const
{
    VScriptComponent* pComponent = GetScriptComponent();
    return pComponent ? pComponent->GetScriptInstance() : nullptr;
}

// Returns false without calling when there is no script instance or the script lacks the function,
// so callers can announce things without testing first. A result variable keeps its earlier value
// in that case, which is why callers set theirs to 0 beforehand.
template <class N, class... A> bool GameEntity::CallScript(const N& name, const char* szFormat, A&&... args)
{
    VScriptInstance* pInstance = GetScriptInstance();
    if (!pInstance || !pInstance->HasFunction(name))
        return false;
    // The script may drop the last outside reference to this entity: keep the instance alive.
    VSmartPtr<VScriptInstance> keep(pInstance);
    return pInstance->CallFunction(name, szFormat, std::forward<A>(args)...);
}

namespace
{
// Asked of every entity as a world loads or goes, and of units as they move: found through
// kept names rather than by their text on every call.
const VScriptFunctionName DO_FUNCTION("DoFunction");
const VScriptFunctionName ON_INIT("OnInit");
const VScriptFunctionName ON_POST_INIT("OnPostInit");
const VScriptFunctionName ON_ADD_TO_WORLD("OnAddToWorld");
const VScriptFunctionName ON_REMOVE_FROM_WORLD("OnRemoveFromWorld");
const VScriptFunctionName ON_DE_INIT("OnDeInit");
} // namespace

// The event name travels as the string argument of one script function, DoFunction, and the script
// tells the events apart. A script without that function is passed over silently.
void GameEntity::DoFunction(const char* szEvent)
{
    CallScript(DO_FUNCTION, "*s", szEvent);
}

// Caches the script's answer in a flag, so that FinishMove tests a bool rather than calling the
// script on every step. With no script or no DoFunction the result stays 0, which means not
// attackable; only exactly 1 means yes.
void GameEntity::AskAttackable()
{
    int iResult = 0;
    CallScript(DO_FUNCTION, "*s>i", "IsAttackable", &iResult);
    m_bAttackable = iResult == 1;
}

void GameEntity::Trace(const char* szFormat, ...) const
{
    // Tested first so that nothing is formatted while tracing is off. The caller's arguments are
    // evaluated either way.
    if (!SyncLog::IsTraceActive())
        return;
    char buffer[SyncLog::LINE_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    // A text longer than the buffer is cut, and still ends in a terminator.
    std::vsnprintf(buffer, sizeof(buffer), szFormat, args);
    va_end(args);
    // The finished text is passed as an argument of "%s", because a percent sign inside it must
    // not be read as a format a second time.
    SyncLog::Instance().Log(this, "%s", buffer);
}

bool GameEntity::CallScriptFunction(const char* szFunction)
{
    return CallScript(szFunction, "*");
}

// True means that a non-empty path was handed on for binding; the outcome of the binding itself is
// not reported.
bool GameEntity::SetScript(const char* szPath)
{
    if (!szPath || !*szPath)
        return false;
    Nimbral::ScriptTools::BindScriptToObject(this, szPath, "OnConstruct|OnInit");
    return true;
}

void GameEntity::SetStringDynamicProperty(const char* szName, const char* szValue)
{
    Nimbral::PropertyListComponent* pList = GetPropertyList();
    if (!szName || !pList || !pList->HasProperty(szName))
        return;
    pList->SetFromString(szName, szValue);
}

void GameEntity::RaiseEvent(int iEventID)
{
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        pHandler->RaiseEvent(iEventID);
}

void GameEntity::UpdateLocationFromPosition(const VisVector_cl& vPosition)
{
    m_Location = Location(vPosition);
    // Counts whole level heights, the fraction cut off: a z of 2.7 times LEVEL_HEIGHT gives level
    // 2.
    m_iLevel = static_cast<uint8_t>(static_cast<int>(vPosition.z / LEVEL_HEIGHT));
}

void GameEntity::CopyLastPosition()
{
    const VisVector_cl& p = GetPosition();
    m_vLastPosition[0] = p.x;
    m_vLastPosition[1] = p.y;
    m_vLastPosition[2] = p.z;
    m_vLastPosition[3] = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Components

bool GameEntity::AddComponent(IVObjectComponent* pComponent)
{
    if (!pComponent)
        return false;
    if (pComponent->IsOfType(VisionPoseDriver::GetClassTypeId()))
    {
        // The animation driver is the entity's own: one at a time, and it drives the pose. A
        // shared driver has several users, so it joins the collection directly: its owner stays
        // the first user.
        if (m_spAnimationDriver)
            return false;
        auto* pDriver = static_cast<VisionPoseDriver*>(pComponent);
        m_spAnimationDriver = pDriver;
        // Registers the entity as a user of the driver. RemoveComponent is the counterpart and
        // gives the driver back through PoseManager::ReleasePoseDriver.
        pDriver->AddUser(this);
        AddSharedComponent(pDriver);
        // Fills only an empty slot: a pose driver that is already set stays in charge.
        if (!m_spPoseDriver)
            m_spPoseDriver = pDriver;
        // Has to follow the assignment of m_spAnimationDriver, since ListenToAnimationDriver takes
        // the driver from that member.
        ListenToAnimationDriver();
        return true;
    }
    // The base decides first. The typed shortcuts below are set only for a component it accepted,
    // so none of them refers to one that was refused.
    const bool bAdded = HeavyEntity::AddComponent(pComponent);
    if (!bAdded)
        return false;
    if (pComponent->IsOfType(Nimbral::PhysicsPoseDriverComponent::GetClassTypeId()))
        m_spPhysicsPoseDriver = static_cast<Nimbral::PhysicsPoseDriverComponent*>(pComponent);
    // The first lockstep transform keeps the shortcut; a later one is added but does not replace
    // it.
    if (!m_spLockstep && pComponent->IsOfType(Nimbral::LockstepTransformComponent::GetClassTypeId()))
        m_spLockstep = static_cast<Nimbral::LockstepTransformComponent*>(pComponent);
    // The tests above accept derived types, while these compare the exact type: a class derived
    // from FadeComponent, say, would be added but not found by GetFadeComponent.
    const VType* pType = pComponent->GetTypeId();
    if (pType == ScannerComponent::GetClassTypeId())
        m_spScanner = static_cast<ScannerComponent*>(pComponent);
    else if (pType == ShaderAssignmentComponent::GetClassTypeId())
        m_spShaderAssignment = static_cast<ShaderAssignmentComponent*>(pComponent);
    else if (pType == FadeComponent::GetClassTypeId())
        m_spFade = static_cast<FadeComponent*>(pComponent);
    else if (pType == HighlightComponent::GetClassTypeId())
        m_spHighlight = static_cast<HighlightComponent*>(pComponent);
    return bAdded;
}

// Subscribes the entity's own event handler to the driver's complete and changed events, then
// registers the timed events of the animation definition with the driver. It needs a handler on
// both sides and does nothing if either is missing.
void GameEntity::ListenToAnimationDriver()
{
    VisionPoseDriver* pDriver = m_spAnimationDriver;
    Nimbral::EventHandlerComponent* pHandler = pDriver ? pDriver->GetEventHandler() : nullptr;
    Nimbral::EventHandlerComponent* pOwn = GetEventHandler();
    if (!pHandler || !pOwn)
        return;
    pOwn->ListenForEvent(pDriver, VisionPoseDriver::GetCompleteEventID());
    // This event comes back through MessageFunction, which calls OnAnimationChanged for it.
    pOwn->ListenForEvent(pDriver, VisionPoseDriver::GetChangedEventID());
    const AnimationDefinition* pDef = AnimationManager::sm_singleton.GetDefinition(pDriver->GetAnimationID());
    // Without a definition only the timed events are lost; the driver stays attached and the two
    // subscriptions above stand.
    if (!pDef)
        Log("WARNING", "GameEntity::AddComponent : Unable to find animation definition for newly attached "
                       "animation!");
    else if (pDriver->GetAnimControl())
        for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
            pDriver->AddAnimationEvent(this, *pEvent);
}

void GameEntity::AttachSavedComponent(IVObjectComponent* pComponent)
{
    // A restored animation driver needs all that AddComponent does for a new one: the cached
    // pointers, the user entry and the event subscriptions.
    if (pComponent->IsOfType(VisionPoseDriver::GetClassTypeId()))
        AddComponent(pComponent);
    else
        HeavyEntity::AttachSavedComponent(pComponent);
}

bool GameEntity::RemoveComponent(IVObjectComponent* pComponent)
{
    if (!pComponent)
        return false;
    // Holds the component to the end of the method. Dropping the last other reference would
    // otherwise free it while its address is still being compared and passed on below.
    VSmartPtr<IVObjectComponent> keep(pComponent);
    // Undoes the driver branch of AddComponent: stop listening, leave the shared collection, give
    // up the pose driver role if it had it, and last hand the driver back to the PoseManager. The
    // base's RemoveComponent is not called, because the driver never went through the base's
    // AddComponent.
    if (m_spAnimationDriver && m_spAnimationDriver.GetPtr() == pComponent)
    {
        VSmartPtr<VisionPoseDriver> spDriver = std::move(m_spAnimationDriver);
        if (Nimbral::EventHandlerComponent* pOwn = GetEventHandler())
            pOwn->StopListeningTo(spDriver);
        RemoveSharedComponent(spDriver);
        if (m_spPoseDriver.GetPtr() == pComponent)
            m_spPoseDriver = nullptr;
        PoseManager::Instance().ReleasePoseDriver(spDriver, this);
        return true;
    }
    const bool bRemoved = HeavyEntity::RemoveComponent(pComponent);
    // Each shortcut is a reference of its own, so it is cleared whatever the base returned; one
    // left behind would keep a removed component in use through its getter.
    if (m_spPoseDriver.GetPtr() == pComponent)
        m_spPoseDriver = nullptr;
    if (m_spPhysicsPoseDriver.GetPtr() == pComponent)
        m_spPhysicsPoseDriver = nullptr;
    if (m_spScanner.GetPtr() == pComponent)
        m_spScanner = nullptr;
    // Looked up again rather than cleared, so that another lockstep transform still on the entity
    // can take its place.
    if (m_spLockstep.GetPtr() == pComponent)
        m_spLockstep = GetLockstepTransform();
    if (m_spShaderAssignment.GetPtr() == pComponent)
        m_spShaderAssignment = nullptr;
    if (m_spFade.GetPtr() == pComponent)
        m_spFade = nullptr;
    if (m_spHighlight.GetPtr() == pComponent)
        m_spHighlight = nullptr;
    return bRemoved;
}

ScannerComponent* GameEntity::GetScanner() const
{
    return m_spScanner;
}
ShaderAssignmentComponent* GameEntity::GetShaderAssignment() const
{
    return m_spShaderAssignment;
}
FadeComponent* GameEntity::GetFadeComponent() const
{
    return m_spFade;
}
HighlightComponent* GameEntity::GetHighlightComponent() const
{
    return m_spHighlight;
}
Nimbral::PhysicsPoseDriverComponent* GameEntity::GetPhysicsPoseDriver() const
{
    return m_spPhysicsPoseDriver;
}
VisionPoseDriver* GameEntity::GetAnimationDriver() const
{
    return m_spAnimationDriver;
}

// Swaps the pose driver and removes the old one from the entity. The member is changed before
// RemoveComponent runs, so that method finds the new pointer there and leaves it alone.
void GameEntity::SetPoseDriver(Nimbral::PoseDriverComponent* pDriver)
{
    // Setting the current driver again has to stop here, as the steps below would remove it from
    // the entity first.
    if (m_spPoseDriver.GetPtr() == pDriver)
        return;
    // The old driver is held locally, because the next line may drop the last other reference to
    // it.
    VSmartPtr<Nimbral::PoseDriverComponent> spOld = m_spPoseDriver;
    m_spPoseDriver = pDriver;
    if (spOld)
        RemoveComponent(spOld);
    if (pDriver)
    {
        AddComponent(pDriver);
        // AddComponent fills the pose driver slot only for an animation driver, and only when it
        // is empty. This line makes pDriver the pose driver whatever happened there.
        m_spPoseDriver = pDriver;
        if (pDriver->IsOfType(VisionPoseDriver::GetClassTypeId()))
            if (VisAnimConfig_cl* pConfig = static_cast<VisionPoseDriver*>(pDriver)->GetAnimConfig())
                SetAnimConfig(pConfig);
    }
}

// Only forgets the driver, which remains a component of the entity; SetPoseDriver(nullptr) would
// remove it as well.
void GameEntity::ClearPoseDriver()
{
    m_spPoseDriver = nullptr;
}

Nimbral::PoseDriverComponent* GameEntity::GetPoseDriver() const
{
    return m_spPoseDriver;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool GameEntity::BaseInit()
{
    HeavyEntity::BaseInit();
    // Tested first, so that an entity which already has a scanner does not get a second one; the
    // shader assignment below is handled likewise.
    if (!m_spScanner)
        AddComponent(new ScannerComponent());
    if (!m_spShaderAssignment)
        AddComponent(new ShaderAssignmentComponent());

    if (IsRestored())
    {
        // A record with a holder brings the definition-made objects back (they attach again);
        // an older record without one has them made again from the definition.
        if (m_pAttachments)
            ReattachDefinitionProps();
        else if (m_pDefinition)
            ApplyDefinitionAttachments();
        if (m_iModelID != 0)
            SetModel(m_iModelID);
        if (m_bInWorld)
        {
            // The obstacles stood there when the game was saved: the paths restored with it
            // have nothing new to hear, and the tunnels they hold stay.
            PathFindingManager& finder = PathFindingManager::sm_singleton;
            // Both switches are on for this one call only. The path finding manager is shared, so
            // notices left held would affect other entities' obstacles too.
            m_bRestoringShapes = true;
            finder.SetObstacleNoticesHeld(true);
            m_bHasPathFindingShape = CreatePathFindingShape();
            finder.SetObstacleNoticesHeld(false);
            m_bRestoringShapes = false;
            SetInQuadTree(IsStaticOrLockstep());
        }
        CallScript(ON_INIT, "*");
        if (m_pDefinition)
        {
            // Asked after OnInit, so that the script is set up before it answers.
            AskAttackable();
            CreatePhysicsFromDefinition();
        }
    }
    else
    {
        // The maximum goes first because SetHealth clamps to it; the other way round, 100 could be
        // cut to the earlier maximum. The negative second argument makes the health bar's full
        // length equal the maximum, here 100. The forced SetHealth writes the property and tells
        // the script even if the value is already 100.
        SetMaxHealth(100.0f, -1.0f);
        SetHealth(100.0f, true);
        // -1 means no estate and no player, the same value SetEstate writes for an entity without
        // an owner.
        SetStringDynamicProperty("m_iEstateID", "-1.0");
        SetStringDynamicProperty("m_iPlayerID", "-1.0");
    }
    UpdateLocationFromPosition(GetPosition());
    SetCastShadows(true);
    return true;
}

void GameEntity::PostInit()
{
    CallScript(ON_POST_INIT, "*");
}

// Replaces the definition, or removes it when given null. What the old definition made is taken
// away before the pointer changes, and the new one is applied in the order groups, model,
// attachments, script, so that the script is bound to an entity already fitted out.
void GameEntity::SetDefinition(GameEntityDefinition* pDefinition)
{
    if (pDefinition == m_pDefinition)
        return;
    if (m_pDefinition)
    {
        ClearAnimationProps();
        RemoveAllAttachments();
        RemoveFromAllGroups();
        // Clearing all groups also took the entity out of the world group, which it must stay in
        // as long as it is in the world.
        if (m_bInWorld)
            AddToGroup(GROUP_GAME_ENTITY);
        // Deleted only after the attachments are gone, because MessageFunction still takes
        // detached objects out of this holder.
        delete m_pAttachments;
        m_pAttachments = nullptr;
    }
    m_pDefinition = pDefinition;
    // A listed entity keeps its slot; whether the ground search sees it follows the definition.
    if (m_pQuadTreeEntry)
        static_cast<QuadTreeNode*>(m_pQuadTreeEntry)->RefreshPlanes(this);
    // Without a definition the entity shows the model of its own ID, if it has one, and nothing
    // further is applied.
    if (!m_pDefinition)
    {
        if (m_iModelID != 0)
            SetModel(m_iModelID);
        return;
    }
    for (const std::string& sGroup : m_pDefinition->GetGroups())
        AddToGroup(GameEntityManager::sm_singleton.GetGroup(sGroup.c_str()));
    SetModel(m_pDefinition->GetModelID());
    ApplyDefinitionAttachments();
    SetScript(m_pDefinition->GetScriptPath().c_str());
    UpdatePerimeterNodes();
    SetThinkFunctionStatus(m_pDefinition->GetThink());
    if (m_pDefinition->GetAutoAnimationID() != 0)
    {
        AnimationRequest request;
        request.m_iAnimationID = m_pDefinition->GetAutoAnimationID();
        request.m_bRandomStart = request.m_bShared = request.m_bBlend = true;
        PlayAnimation(request);
    }
    if (m_pDefinition->IsSelectionBoxValid())
    {
        const DefinitionVector_s& vMin = m_pDefinition->GetSelectionBoxMin();
        const DefinitionVector_s& vMax = m_pDefinition->GetSelectionBoxMax();
        SetCustomTraceBBox(
            VisBoundingBox_cl(VisVector_cl(vMin.x, vMin.y, vMin.z), VisVector_cl(vMax.x, vMax.y, vMax.z)));
    }
    // Comes after SetScript, since the answer belongs to the new definition's script.
    AskAttackable();
}

// Enters the entity into what finds it: group, estate, physics, path finding, occupation grid and
// quadtree. The estate comes early because occupation is counted for its player, and OnAddToWorld
// comes last, when the script can rely on all of them.
void GameEntity::AddToWorld(Estate* pEstate)
{
    GameFramework::CheckSimulationTick(SIG_ADD_TO_WORLD);
    Trace("%s", SIG_ADD_TO_WORLD);
    m_bInWorld = true;
    AddToGroup(GROUP_GAME_ENTITY);
    // The estate lists the entity and hands it back through SetEstate.
    if (pEstate)
        pEstate->AddEntity(this);
    if (m_pDefinition)
        CreatePhysicsFromDefinition();
    m_bHasPathFindingShape = CreatePathFindingShape();
    // The lockstep transform takes over the engine object's position here; RemoveFromWorld copies
    // in the opposite direction.
    if (Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform())
        pLockstep->SetPosition(GetPosition(), true, true);
    CopyLastPosition();
    RestartLightFlicker();
    // Each plus needs its minus later, from RemoveFromWorld or from the before half of a transform
    // change, or the grid would keep counting an entity that has gone.
    if (m_pEstate)
        UpdateOccupation(+1);
    // Only static entities and those in lockstep are listed in the quadtree. The entry is tested
    // first because OnObject3DChanged can already have inserted the entity.
    if (IsStaticOrLockstep())
    {
        if (!m_pQuadTreeEntry)
            GameEntityManager::sm_singleton.InsertIntoQuadTree(this);
    }
    else if (m_pQuadTreeEntry)
        GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
    UpdateLocationFromPosition(GetPosition());
    PlaceDetailTextures();
    CallScript(ON_ADD_TO_WORLD, "*");
}

void GameEntity::RemoveFromWorld()
{
    GameFramework::CheckSimulationTick(SIG_REMOVE_FROM_WORLD);
    Trace("%s", SIG_REMOVE_FROM_WORLD);
    // A repeated call ends here, which lets DeInit call this for an entity that has already left
    // the world.
    if (!m_bInWorld)
        return;
    // The event and the script call come before anything is taken apart, so their handlers still
    // find the estate, the quadtree entry and the path-finding shape in place.
    RaiseEvent(GameFramework::s_iEventOnRemoveFromWorld);
    CallScript(ON_REMOVE_FROM_WORLD, "*");
    if (m_pQuadTreeEntry)
        GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
    for (uint32_t iID : m_DetailTextures)
        TerrainManager::sm_singleton.RemoveDetailTexture(iID);
    m_DetailTextures.clear();
    if (!Nimbral::Framework::InReducedMode())
        DeletePathFindingShape();
    if (m_pEstate)
    {
        // Has to precede RemoveEntity, while m_pEstate still names the player whose count goes
        // down.
        UpdateOccupation(-1);
        m_pEstate->RemoveEntity(this);
        m_pEstate = nullptr;
    }
    // While the lockstep transform is enabled, its position is the one that counts, so the engine
    // object is set to it on leaving.
    if (Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform())
        if (pLockstep->IsEnabled())
            SetPosition(pLockstep->GetPosition());
    m_bInWorld = false;
}

// Tears the entity down from the outside in: the world first, then the event and the script, the
// selection, the definition, the components and finally the base. The script hears OnDeInit while
// the definition and the components are still there.
void GameEntity::DeInit()
{
    GameFramework::CheckSimulationTick(SIG_DEINIT);
    StopAnimationClock();
    // A ragdoll in use counts among the physics manager's active ragdolls: it leaves them here.
    if (m_bInRagdoll)
        PhysicsManager::sm_instance.OnRagdollRemoved();
    RemoveFromWorld();
    RaiseEvent(GameFramework::s_iEventOnDeInit);
    if (VScriptInstance* pInstance = GetScriptInstance())
    {
        // OnDeInit may release the script; this reference keeps the instance alive through both
        // calls.
        VSmartPtr<VScriptInstance> keep(pInstance);
        Nimbral::ScriptTools::RemoveAllFor(pInstance);
        CallScript(ON_DE_INIT, "*");
    }
    // The selection lets go of the entity (its list holds plain pointers).
    EntitySelectionManager::Instance().OnEntityRemoved(this);
    // The flag shows whether OnDeselect is still owed, so the script is not told twice if the
    // selection manager has already seen to it.
    if (m_bSelected)
        OnDeselect();
    const unsigned int iNoModel = 0;
    // Done before SetDefinition(nullptr), which sets the model again as long as m_iModelID is not
    // 0.
    SetModel(iNoModel);
    SetDefinition(nullptr);
    RemoveFromAllGroups();
    if (m_spPoseDriver)
    {
        VSmartPtr<Nimbral::PoseDriverComponent> spDriver = m_spPoseDriver;
        RemoveComponent(spDriver);
        m_spPoseDriver = nullptr;
    }
    ClearAnimationProps();
    if (m_spScanner)
    {
        VSmartPtr<ScannerComponent> spScanner = m_spScanner;
        RemoveComponent(spScanner);
    }
    HeavyEntity::DeInit();
    // SetDefinition has already deleted the holder if there was a definition. This covers an
    // entity that had a holder but no definition, and deleting null does nothing.
    delete m_pAttachments;
    m_pAttachments = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Engine hooks

void GameEntity::OnObject3DChanged(int iFlags)
{
    HeavyEntity::OnObject3DChanged(iFlags);
    Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();

    if (iFlags & VIS_OBJECT3D_POSCHANGED)
    {
        // A ragdoll root driven by the position follows here once ragdolls run.
        if (pLockstep && !pLockstep->IsEnabled())
            m_Location = Location(GetPosition());
        CopyLastPosition();
    }
    if (iFlags & VIS_OBJECT3D_ORICHANGED)
    {
        // While the lockstep transform is enabled with its second state flag set, the target angle
        // is left alone. In the other cases it is set to the lockstep yaw, and an entity without
        // that component keeps its target angle.
        if (pLockstep && (!pLockstep->IsEnabled() || !pLockstep->GetSecondStateFlag()))
        {
            const float fYaw = pLockstep->GetOrientation().x;
            Trace("GameEntity::OnObject3DChanged : Orientation set to %f, so target angle (which was %f) has "
                  "been "
                  "modified accordingly.",
                  static_cast<double>(fYaw), static_cast<double>(m_fTargetAngle));
            m_fTargetAngle = fYaw;
        }
    }
    // A lockstep change comes as a before call, with the old transform still in place, and an
    // after call with the new one. Occupation is taken off in the first and added in the second,
    // so that each count lands where the entity stands at that moment.
    constexpr int AFTER = Nimbral::LockstepTransformComponent::CHANGED_POSITION_AFTER |
                          Nimbral::LockstepTransformComponent::CHANGED_ORIENTATION_AFTER;
    constexpr int BEFORE = Nimbral::LockstepTransformComponent::CHANGED_POSITION_BEFORE |
                           Nimbral::LockstepTransformComponent::CHANGED_ORIENTATION_BEFORE;
    if (iFlags & AFTER)
    {
        const bool bPosition = (iFlags & Nimbral::LockstepTransformComponent::CHANGED_POSITION_AFTER) != 0;
        if (bPosition)
            UpdateLocationFromPosition(pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition()
                                                                           : GetPosition());
        // A move that StartMove put off is settled in one step here. Other changes were taken out
        // of the tree and the grid by the before call and are put back below.
        if (m_bMovePending && bPosition)
            FinishMove();
        else if (IsStaticOrLockstep() && m_bInWorld)
        {
            if (!m_pQuadTreeEntry)
                GameEntityManager::sm_singleton.InsertIntoQuadTree(this);
            if (m_pEstate)
            {
                // Turning on the spot changes the occupied cells only when they come from the
                // bounding box. The before half uses the same condition, and the two must stay
                // alike or the plus and minus counts no longer match.
                if (bPosition || m_bUseBoundingBoxForShroud)
                    UpdateOccupation(+1);
                // A static entity that is moved tells its script, lays its detail textures again
                // and, if it had a path-finding shape, has that made anew at the new place.
                if (m_bStatic)
                {
                    DoFunction("OnAfterLockstepChange");
                    PlaceDetailTextures();
                    if (!Nimbral::Framework::InReducedMode() && !m_bInRagdoll && m_bHasPathFindingShape)
                        m_bHasPathFindingShape = CreatePathFindingShape();
                }
            }
        }
    }
    if (iFlags & BEFORE)
    {
        if (IsStaticOrLockstep() && m_bInWorld)
        {
            // True means the move is put off, so the tree and the grid must not be touched until
            // FinishMove.
            if (StartMove(iFlags))
                return;
            if (m_pQuadTreeEntry)
                GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
            if (m_pEstate)
            {
                if ((iFlags & Nimbral::LockstepTransformComponent::CHANGED_POSITION_BEFORE) ||
                    m_bUseBoundingBoxForShroud)
                    UpdateOccupation(-1);
                if (m_bStatic)
                    DoFunction("OnBeforeLockstepChange");
            }
        }
    }
}

bool GameEntity::StartMove(int iFlags)
{
    // A moving unit's quadtree listing and occupation are settled once the move is done, from
    // where it was and where it is: most steps stay in the node and the cell, and then nothing
    // is written. Only where nothing can look at the tree or the grid in between (no script
    // hears of the presented move, no lockstep-change function runs) and for a position.
    if (m_bStatic || m_bUseBoundingBoxForShroud || m_bSeesPresentedMove ||
        !(iFlags & Nimbral::LockstepTransformComponent::CHANGED_POSITION_BEFORE) ||
        (iFlags & Nimbral::LockstepTransformComponent::CHANGED_ORIENTATION_BEFORE))
        return false;
    // Kept now because the transform holds the new position by the time FinishMove runs, and the
    // grid needs both.
    m_vMoveFrom = GetLockstepPosition();
    m_bMovePending = true;
    return true;
}

void GameEntity::FinishMove()
{
    m_bMovePending = false;
    if (!IsStaticOrLockstep() || !m_bInWorld)
    {
        // Left the lockstep or the world on the way: what the start of the move would have done.
        if (m_pQuadTreeEntry)
            GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
        // Uses the saved position, since the count to take off belongs to the place the entity
        // came from.
        if (m_pEstate && m_bAttackable)
            OccupationGrid::ms_instance.UpdatePosition(m_vMoveFrom, -1, m_pEstate->GetPlayer());
        return;
    }
    GameEntityManager::sm_singleton.MoveInQuadTree(this);
    // The count is kept per player, so an entity without an estate has nothing to move; neither
    // has one that is not attackable.
    if (m_pEstate && m_bAttackable)
        OccupationGrid::ms_instance.MovePosition(m_vMoveFrom, GetLockstepPosition(), m_pEstate->GetPlayer());
}

void GameEntity::OnUniqueIDChanged()
{
    for (const VSmartPtr<EntityGroup>& group : m_Groups)
        group->OnMemberIDChanged(this);
}

void GameEntity::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    HeavyEntity::MessageFunction(iID, iParamA, iParamB);
    switch (iID)
    {
    case MESSAGE_EVENT:
    {
        auto* pEvent = reinterpret_cast<Nimbral::Event*>(iParamA);
        if (!pEvent)
            return;
        // A driver's completion comes with the frames: the game counts its own on the ticks.
        if (pEvent->GetEventID() == VisionPoseDriver::GetChangedEventID())
            OnAnimationChanged();
        // Sound and particle events end here; they are not the script's.
        if (HandlePresentationEvent(pEvent->GetEventID()))
            return;
        // Reached only by events that were not taken as presentation events. A result of 0 means
        // the script left the event unhandled, which is logged and has no further effect.
        if (CallOnEvent(GetScriptInstance(), pEvent) == 0)
            Log("WARNING",
                "GameEntity::MessageFunction : Event '%s' was not handled! (GameEntity default class= '%s')",
                pEvent->GetName().c_str(), m_pDefinition ? m_pDefinition->GetDefaultClassName() : "NULL");
        return;
    }
    case MESSAGE_SHADER_CHANGED:
        // The shader assignment is put back before the fade, so that the fade amount is applied to
        // the shader set that results from it.
        if (m_spShaderAssignment)
            m_spShaderAssignment->Reapply();
        if (GetShaderSet() && m_spFade)
            m_spFade->ApplyFadeAmount(GetShaderSet());
        FollowVisibilityWithPoseDriver();
        return;
    case MESSAGE_REMOVE:
        GameEntityManager::sm_singleton.Remove(this, true, 0, true);
        return;
    case MESSAGE_OBJECT_DETACHED:
    {
        // The detached object may be one made from the definition or an animation prop, so both
        // keepers are asked to let go of it. The holder exists only for some entities and is
        // tested first.
        auto* pObject = reinterpret_cast<VisTypedEngineObject_cl*>(iParamA);
        if (m_pAttachments)
            m_pAttachments->Remove(pObject);
        DetachAnimationProp(pObject);
        return;
    }
    case MESSAGE_UPDATE_QUADTREE:
        SetInQuadTree(IsStaticOrLockstep());
        return;
    default:
        return;
    }
}

void GameEntity::ThinkFunction()
{
    HeavyEntity::ThinkFunction();
    // The driver is worked here only when it asks for it. Update has to come first, as
    // ApplyPoseToAnimConfig writes out the pose it leaves.
    if (m_spPoseDriver && m_spPoseDriver->NeedsUpdateAndApplyPoseToAnimConfig())
    {
        m_spPoseDriver->Update();
        m_spPoseDriver->ApplyPoseToAnimConfig();
    }
}

void GameEntity::PreThinkFunction()
{
    // Switches itself off, so a request for this hook does not keep it running frame after frame.
    SetPreThinkFunctionStatus(false);
}

bool GameEntity::IsVisible() const
{
    // The definition has separate flags for the editor, used in reduced mode, and for the game.
    // The entity shows only if that flag, the fade state and the base all agree.
    if (m_pDefinition && !(Nimbral::Framework::InReducedMode() ? m_pDefinition->IsVisibleInEditor()
                                                               : m_pDefinition->IsVisibleInGame()))
        return false;
    return m_bFadeVisible ? HeavyEntity::IsVisible() : false;
}

// ---------------------------------------------------------------------------------------------
// Health and estate

void GameEntity::SetHealth(float fValue, bool bForce)
{
    Trace("GameEntity::SetHealth(%f)", static_cast<double>(fValue));
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow: a maximum of -5 gives the range 0 to 0 and so a health of 0.
    const float fClamped = std::clamp(fValue, 0.0f, std::max(m_fMaxHealth, 0.0f));
    // An unchanged value neither touches the property list nor reaches the script; bForce is for
    // callers such as BaseInit that need both regardless.
    if (fClamped == m_fHealth && !bForce)
        return;
    m_fHealth = fClamped;
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
        pList->SetFloat("m_fHealth", m_fHealth);
    // Told last, so that a script which changes health again from this call is compared with the
    // new value.
    DoFunction("OnHealthChanged");
}

void GameEntity::SetMaxHealth(float fMax, float fBarMax)
{
    // Stored before SetHealth clamps the present health to it. Lowering the maximum to 60 at a
    // health of 80 gives 60 and one OnHealthChanged; raising it leaves the health as it is.
    m_fMaxHealth = fMax;
    SetHealth(m_fHealth, false);
    // A negative fBarMax means the bar has no scale of its own and uses the new maximum.
    m_fHealthBarMax = fBarMax >= 0.0f ? fBarMax : fMax;
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
        pList->SetFloat("m_fMaxHealth", m_fMaxHealth);
}

// Returns true when the health is 0 after the change, which includes an entity that was at 0
// before. The trace line is written even when a later test refuses the change.
bool GameEntity::ModifyHealth(float fDelta)
{
    Trace("GameEntity::ModifyHealth(%f)", static_cast<double>(fDelta));
    // An entity without a positive maximum takes no damage or healing and is never reported as
    // being at 0.
    if (!(m_fMaxHealth > 0.0f))
        return false;
    if (Vision::Editor.IsInEditor() &&
        Vision::Editor.GetMode() != VisEditorManager_cl::EDITORMODE_PLAYING_IN_GAME)
        return false;
    SetHealth(m_fHealth + fDelta, false);
    return m_fHealth == 0.0f;
}

void GameEntity::SetEstate(Estate* pEstate)
{
    // Naming the present estate does nothing. This also stops the callbacks from the estates from
    // going round again once the pointer is set.
    if (pEstate == m_pEstate)
        return;
    // Leaving an estate may drop the last reference to the entity, whose members are still used
    // below.
    VSmartPtr<GameEntity> self(this);
    // The estates call back here while the entity moves: only the outermost call sees the final owner.
    static int s_iSetEstateDepth = 0;
    // Counts the calls under way and takes each off again on every way out. The counter is static,
    // so it is shared by all entities.
    struct Depth_s
    {
        Depth_s() { ++s_iSetEstateDepth; }
        ~Depth_s() { --s_iSetEstateDepth; }
    } depth;
    // Leaving and joining run through the estates, which call back here to confirm; each of
    // those nested calls tells the script as well.
    if (m_pEstate)
        m_pEstate->RemoveEntity(this);
    if (pEstate)
        pEstate->AddEntity(this);
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
    {
        const Player* owner = pEstate ? pEstate->GetPlayer() : nullptr;
        // IDs are stored as floats, which hold whole numbers exactly up to 16777216. -1 stands for
        // none.
        pList->SetFloat("m_iEstateID", pEstate ? static_cast<float>(pEstate->GetID()) : -1.0f);
        pList->SetFloat("m_iPlayerID", owner ? static_cast<float>(owner->GetID()) : -1.0f);
    }
    // Set before the colours and tunnels are dealt with, because UpdateTeamColour finds the owner
    // by way of GetPlayer and so through this pointer.
    m_pEstate = pEstate;
    UpdateTeamColour();
    // A tunnel belongs to the player owning the estate: registered anew for a new owner, by the
    // outermost call alone. The components are copied (registering may change them) only when
    // there is a tunnel among them: the nested calls, and entities without one, take no
    // reference on each component and allocate nothing.
    if (s_iSetEstateDepth == 1 &&
        std::any_of(Components().begin(), Components().end(),
                    [](const VSmartPtr<IVObjectComponent>& spComponent)
                    { return spComponent->IsOfType(TunnelComponent::GetClassTypeId()); }))
        for (const VSmartPtr<IVObjectComponent>& spComponent :
             std::vector<VSmartPtr<IVObjectComponent>>(Components()))
            if (spComponent->IsOfType(TunnelComponent::GetClassTypeId()))
            {
                TunnelComponent* pTunnel = static_cast<TunnelComponent*>(spComponent.GetPtr());
                // Hands the tunnel the value it already has: what matters is the new registration
                // that the call brings, not the flag.
                pTunnel->SetRestrictedToOwner(pTunnel->IsRestricted());
            }
    // CallScript forwards the argument with the type it is given, so the conversion to the engine
    // object type has to be written out here.
    CallScript(DO_FUNCTION, "*so", "OnEstateChanged", static_cast<VisTypedEngineObject_cl*>(pEstate));
}

void GameEntity::UpdateTeamColour()
{
    // Without an owner the colours stay as they were; nothing is reset.
    Player* pOwner = GetPlayer();
    if (!pOwner)
        return;
    ApplyTeamShaderSet(this, pOwner);
    // One level deep: the entities on this entity's bones wear its owner's colours too.
    for (GameEntity* pAttached : GetBoneEntities())
        ApplyTeamShaderSet(pAttached, pOwner);
}

// Collects the game entities attached to a named bone and leaves out attachments without a bone or
// of another type. The pointers are plain ones, good only as long as the attachments hold their
// objects.
std::vector<GameEntity*> GameEntity::GetBoneEntities() const
{
    std::vector<GameEntity*> entities;
    for (const Attachment_s& attachment : GetAttachments())
        if (!attachment.m_sBone.empty() && attachment.m_spObject &&
            attachment.m_spObject->IsOfType(GameEntity::GetClassTypeId()))
            entities.push_back(static_cast<GameEntity*>(attachment.m_spObject.GetPtr()));
    return entities;
}

// ---------------------------------------------------------------------------------------------
// Health bar

void GameEntity::DrawHealthBar(IVRender2DInterface* pRender)
{
    if (!pRender)
        return;
    // Both are shares of the bar's full scale: a for the maximum, b for the present health. With a
    // scale of 100, a health of 50 makes b 0.5; without a positive scale both are 1.
    const float a = m_fHealthBarMax > 0.0f ? m_fMaxHealth / m_fHealthBarMax : 1.0f;
    const float b = m_fHealthBarMax > 0.0f ? m_fHealth / m_fHealthBarMax : 1.0f;
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    const Player* pOwner = GetPlayer();
    // With no local player or no owner the entity is drawn like one of the player's own.
    const bool bOwn = !pLocal || !pOwner || pLocal->GetID() == pOwner->GetID();
    if (!(b > 0.0f))
        return;
    VisBoundingBox_cl box;
    // If there is no bounding box the height counts as 0 and the bar floats 38 units above the
    // position itself.
    const float fHeight = GetBoundingBox(box) ? box.m_vMax.z - box.m_vMin.z : 0.0f;
    const VisVector_cl& p = GetPosition();
    float sx = 0.0f, sy = 0.0f;
    if (!IVRender2DInterface::Project2D(VisVector_cl(p.x, p.y, p.z + fHeight + 38.0f), sx, sy))
        return;
    // 0.9 times 255 is 229.5, which is cut to 229.
    const uint8_t iAlpha = static_cast<uint8_t>(0.9f * 255.0f);
    // Red and green of the bar by the health's share (above 1, up to 0.3, up to 0.7, the rest):
    // own entities' first, then other players'.
    static constexpr uint8_t SHADES[4][4] = {
        {0, 255, 107, 114}, {255, 0, 170, 35}, {255, 203, 183, 142}, {0, 200, 35, 135}};
    // The limits belong to the lower band: 0.3 falls in row 1 and 0.7 in row 2, while exactly 1
    // falls in row 3. Adding 2 skips the own pair, so another player's entity at 0.5 gets red 183
    // and green 142.
    const int iRow = b > 1.0f ? 0 : (b <= 0.3f ? 1 : (b <= 0.7f ? 2 : 3));
    const uint8_t* pShade = SHADES[iRow] + (bOwn ? 0 : 2);
    const VColorRef barColour(pShade[0], pShade[1], 0, iAlpha);
    const VColorRef frameColour = bOwn ? VColorRef(0, 0, 0, iAlpha) : VColorRef(40, 40, 40, iAlpha);
    const float w = bOwn ? 1.0f : 2.0f;
    VSimpleRenderState_t state;
    state.m_iTransparency = 2;
    state.m_iFlags = 0x185;
    const VVertex2f uv0(0.0f, 0.0f), uv1(1.0f, 1.0f);
    pRender->DrawTexturedQuad(VVertex2f(sx - 10.0f - w, sy - 3.0f - w),
                              VVertex2f(sx + 10.0f + w, sy + 3.0f + w), nullptr, uv0, uv1, frameColour,
                              state);
    // Grows from the left edge over a full width of 20: at b = 0.5 it runs from sx - 10 to sx.
    pRender->DrawTexturedQuad(VVertex2f(sx - 10.0f, sy - 3.0f), VVertex2f(sx - 10.0f + 20.0f * b, sy + 3.0f),
                              nullptr, uv0, uv1, barColour, state);
    // A second strip above the bar, drawn only while the health exceeds the bar's scale. Its
    // length shows by how much the maximum exceeds it: a scale of 100 and a maximum of 150 make a
    // 1.5 and the strip 10 wide.
    if (a > 0.0f && m_fHealth > m_fHealthBarMax)
        pRender->DrawTexturedQuad(VVertex2f(sx - 10.0f, sy - 7.5f),
                                  VVertex2f(sx - 10.0f + 20.0f * (a - 1.0f), sy - 3.0f), nullptr, uv0, uv1,
                                  barColour, state);
}

// ---------------------------------------------------------------------------------------------
// Facing, fading, definition-made objects and location

namespace
{
// Degrees of the direction from the reference to the point, 0 along -y turning toward +x;
// NaN-free only for distinct points (callers test the distance).
float YawToward(const VisVector_cl& vReference, const VisVector_cl& vPoint)
{
    const float dx = vPoint.x - vReference.x, dy = vPoint.y - vReference.y;
    // The arctangent counts from +x, so 90 is added to count from -y. A point along -y gives -90 +
    // 90 = 0 and one along +x gives 0 + 90 = 90. The sum is not wrapped: an arctangent of 180
    // becomes 270.
    return FastAtan2(dy, dx) * 360.0f * (1.0f / (2.0f * Math::PI)) + 90.0f;
}
} // namespace

void GameEntity::SetFacing(const VisVector_cl& vPoint)
{
    const VisVector_cl vReference = GetLockstepPosition();
    const float dx = vPoint.x - vReference.x, dy = vPoint.y - vReference.y, dz = vPoint.z - vReference.z;
    // The distance is squared, so 0.0001 stands for 0.01 units. Nearer points are ignored and the
    // orientation stays. Written with a negation, the test also turns away a NaN.
    if (!(dx * dx + dy * dy + dz * dz > 0.0001f))
        return;
    // Takes effect at once and levels the entity, with the other two angles set to 0.
    SetOrientation(VisVector_cl(YawToward(vReference, vPoint), 0.0f, 0.0f));
}

// Works out the same yaw as SetFacing but only records it as the target angle; the orientation
// itself does not change here.
void GameEntity::SetTargetFacing(const VisVector_cl& vPoint)
{
    const VisVector_cl vReference = GetLockstepPosition();
    const float dx = vPoint.x - vReference.x, dy = vPoint.y - vReference.y, dz = vPoint.z - vReference.z;
    if (!(dx * dx + dy * dy + dz * dz > 0.0001f))
        return;
    SetTargetAngle(YawToward(vReference, vPoint));
}

// Stores the angle as given, without wrapping it. The tick check and the trace apply because the
// value belongs to the simulated state.
void GameEntity::SetTargetAngle(float fAngle)
{
    GameFramework::CheckSimulationTick(SIG_SET_TARGET_ANGLE);
    Trace("GameEntity::SetTargetAngle(%f)", static_cast<double>(fAngle));
    m_fTargetAngle = fAngle;
}

void GameEntity::SetFadeVisibility(bool bVisible)
{
    if (m_bFadeVisible == bVisible)
        return;
    m_bFadeVisible = bVisible;
    if (IsVisible() != bVisible)
    {
        const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
        if (bVisible)
            m_iLastFrameUnfaded = iTick;
        else
            m_iLastFrameFaded = iTick;
    }
}

// Adds to the caller's list without clearing it, then goes down through the entities on the bones,
// however deep they are nested, unlike UpdateTeamColour. The caller receives plain pointers and
// owns none of them.
void GameEntity::GetLights(std::vector<VisTypedEngineObject_cl*>& lights)
{
    if (m_pAttachments)
        for (const VSmartPtr<VisLightSource_cl>& spLight : m_pAttachments->GetLights())
            lights.push_back(spLight);
    for (GameEntity* pAttached : GetBoneEntities())
        pAttached->GetLights(lights);
}

// Walks the same tree as GetLights and likewise only appends.
void GameEntity::GetParticles(std::vector<VisTypedEngineObject_cl*>& particles)
{
    if (m_pAttachments)
        for (const VSmartPtr<VisParticleEffect_cl>& spEffect : m_pAttachments->GetParticles())
            particles.push_back(spEffect);
    for (GameEntity* pAttached : GetBoneEntities())
        pAttached->GetParticles(particles);
}

// Reaches only this entity's own cones; those of entities on its bones are not switched.
void GameEntity::SetVolumetricsEnabled(bool bEnabled)
{
    if (m_pAttachments)
        for (const VSmartPtr<VolumetricCone_cl>& spCone : m_pAttachments->GetVolumetricCones())
            spCone->SetEnabled(bEnabled);
}

void GameEntity::SetLocation(const Location& location)
{
    // A location carries no height, so z is read from the terrain at the resulting point. With a
    // divisor of 1, an x of 3 lies at 3 times Location::SIZE.
    const float x = location.x * Location::SIZE / location.GetDivisor();
    const float y = location.y * Location::SIZE / location.GetDivisor();
    SetPosition(
        VisVector_cl(x, y, TerrainManager::sm_singleton.GetHeightAtPosition(VisVector_cl(x, y, 0.0f))));
}

Player* GameEntity::GetPlayer() const
{
    // The owner is not stored but follows from the estate, so an entity outside any estate has no
    // player.
    return m_pEstate ? m_pEstate->GetPlayer() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selection

int GameEntity::CanSelect()
{
    // Stays 0 when the script has no CanSelect function, so such an entity answers 0.
    int iResult = 0;
    CallScript("CanSelect", "*>i", &iResult);
    return iResult;
}

// The flag and the marker are set before the script hears of the selection. OnDeselect goes the
// other way round, so in both calls the script finds the entity marked as selected.
void GameEntity::OnSelect(bool bFlag)
{
    m_bSelected = true;
    if (TargetIndicatorComponent* pIndicator = GetComponentOfType<TargetIndicatorComponent>())
        pIndicator->SetMarkerVisible(true);
    CallScript("OnSelect", "*b", bFlag);
}

void GameEntity::OnDeselect()
{
    // Called while m_bSelected is still true; the flag falls only at the end.
    CallScript("OnDeselect", "*");
    if (TargetIndicatorComponent* pIndicator = GetComponentOfType<TargetIndicatorComponent>())
        pIndicator->SetMarkerVisible(false);
    m_bSelected = false;
}

void GameEntity::OnCommand(bool bFlag)
{
    CallScript("OnCommand", "*b", bFlag);
}

// ---------------------------------------------------------------------------------------------
void GameEntity::Log(const char* szLevel, const char* szFormat, ...)
{
    (void)szLevel;
    (void)szFormat;
}

std::string GameEntity::GetDebugString() const
{
    std::string sText;
    char buffer[256];
    if (m_pDefinition)
        sText += "Definition: " + m_pDefinition->GetName() + "\n";
    // The buffer is used twice, so its text is appended to the result before the second snprintf
    // overwrites it.
    std::snprintf(buffer, sizeof(buffer), "GUID: %llu\nHealth: %f\n",
                  static_cast<unsigned long long>(GetUniqueID()), static_cast<double>(m_fHealth));
    sText += buffer;
    const VisVector_cl p = GetLockstepPosition();
    const Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform();
    // An enabled lockstep transform supplies the yaw; otherwise the engine object's orientation
    // stands in for it.
    const float fYaw =
        pLockstep && pLockstep->IsEnabled() ? pLockstep->GetOrientation().x : GetOrientation().x;
    std::snprintf(buffer, sizeof(buffer),
                  "Lockstep Position: %f,%f,%f\nLockstep Angle: %f\nAnimation Start Tick: %d, Animation Tick "
                  "Length: %d\n",
                  static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                  static_cast<double>(fYaw), m_iAnimationStartTick, m_iAnimationTickLength);
    sText += buffer;
    return sText;
}
} // namespace TorvaneBase
