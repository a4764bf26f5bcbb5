#include "entities/GameEntity.h"

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "entities/CompositeEntityGroup.h"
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
#include "nimbral/Camera.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventArgs.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/LightEntity.h"
#include "nimbral/PhysicsModule.h"
#include "nimbral/PoseDriverComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/StringUtils.h"
#include "pathfinding/ConvexHull2D.h"
#include "pathfinding/IntegerPolygon2D.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/ShapeCombinator.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamShaderSet.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/IVRender2DInterface.h"
#include "vision/VArchive.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisMatrix.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"
#include "vision/VolumetricCone.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallPointData.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace TorvaneBase
{
using Nimbral::HeavyEntity;
V_IMPLEMENT_DYNCREATE(GameEntity, HeavyEntity, &g_TorvaneModule)

namespace
{
const char* const SIG_DEINIT = "void __thiscall TorvaneBase::GameEntity::DeInit(void)";
const char* const SIG_ADD_TO_WORLD =
    "void __thiscall TorvaneBase::GameEntity::AddToWorld(class TorvaneBase::Estate *)";
const char* const SIG_REMOVE_FROM_WORLD = "void __thiscall TorvaneBase::GameEntity::RemoveFromWorld(void)";
const char* const SIG_SET_TARGET_ANGLE = "void __thiscall TorvaneBase::GameEntity::SetTargetAngle(float)";
const char* const GROUP_GAME_ENTITY = "GameEntity";
// The editor mode in which placed entities block nothing.
constexpr int EDITOR_MODE_WITHOUT_SHAPES = 2;

bool IsReducedMode()
{
    return GameFramework::Instance().IsReducedMode();
}

// A definition box in entity space: the rectangle from its minimum to its maximum, turned by
// its rotation and moved to its position.

// Definition names written for ids: an id that names no definition writes "".
const std::string s_sNoName;

const std::string& AnimationName(uint32_t iID)
{
    const AnimationDefinition* pDef = AnimationManager::sm_singleton.GetDefinition(iID);
    return pDef ? pDef->m_sName : s_sNoName;
}

const std::string& ModelName(uint32_t iID)
{
    const ModelDefinition* pDef = ModelManager::Instance().GetDefinition(iID);
    return pDef ? pDef->m_sFullName : s_sNoName;
}

uint32_t AnimationID(const std::string& sName)
{
    return sName.empty() ? 0 : AnimationManager::sm_singleton.GetDefinitionID(sName.c_str());
}

uint32_t ModelID(const std::string& sName)
{
    return sName.empty() ? 0 : ModelManager::Instance().GetDefinitionID(sName.c_str());
}

// The first component of exactly that class.
template <class T> T* ExactComponent(const VisTypedEngineObject_cl& object)
{
    for (const VSmartPtr<IVObjectComponent>& component : object.Components())
        if (component->GetTypeId() == T::GetClassTypeId())
            return static_cast<T*>(component.GetPtr());
    return nullptr;
}

template <class T> void Refind(VSmartPtr<T>& spReference, T* pFound)
{
    if (spReference.GetPtr() != pFound)
        spReference = pFound;
}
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
    return {"m_fHealth", "m_fMaxHealth", "m_iEstateID", "m_iPlayerID"};
}

// ---------------------------------------------------------------------------------------------
// Script and trace helpers

VScriptInstance* GameEntity::GetScriptInstance() const
{
    VScriptComponent* pComponent = GetScriptComponent();
    return pComponent ? pComponent->GetScriptInstance() : nullptr;
}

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
const VScriptFunctionName ON_EVENT("OnEvent");
} // namespace

void GameEntity::DoFunction(const char* szEvent)
{
    CallScript(DO_FUNCTION, "*s", szEvent);
}

void GameEntity::AskAttackable()
{
    int iResult = 0;
    CallScript(DO_FUNCTION, "*s>i", "IsAttackable", &iResult);
    m_bAttackable = iResult == 1;
}

void GameEntity::Trace(const char* szFormat, ...) const
{
    if (!SyncLog::IsTraceActive())
        return;
    char buffer[SyncLog::LINE_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buffer, sizeof(buffer), szFormat, args);
    va_end(args);
    SyncLog::Instance().Log(this, "%s", buffer);
}

bool GameEntity::CallScriptFunction(const char* szFunction)
{
    return CallScript(szFunction, "*");
}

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
        pDriver->AddUser(this);
        AddSharedComponent(pDriver);
        if (!m_spPoseDriver)
            m_spPoseDriver = pDriver;
        ListenToAnimationDriver();
        return true;
    }
    const bool bAdded = HeavyEntity::AddComponent(pComponent);
    if (!bAdded)
        return false;
    if (pComponent->IsOfType(Nimbral::PhysicsPoseDriverComponent::GetClassTypeId()))
        m_spPhysicsPoseDriver = static_cast<Nimbral::PhysicsPoseDriverComponent*>(pComponent);
    if (!m_spLockstep && pComponent->IsOfType(Nimbral::LockstepTransformComponent::GetClassTypeId()))
        m_spLockstep = static_cast<Nimbral::LockstepTransformComponent*>(pComponent);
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

void GameEntity::ListenToAnimationDriver()
{
    VisionPoseDriver* pDriver = m_spAnimationDriver;
    Nimbral::EventHandlerComponent* pHandler = pDriver ? pDriver->GetEventHandler() : nullptr;
    Nimbral::EventHandlerComponent* pOwn = GetEventHandler();
    if (!pHandler || !pOwn)
        return;
    pOwn->ListenForEvent(pDriver, VisionPoseDriver::GetCompleteEventID());
    pOwn->ListenForEvent(pDriver, VisionPoseDriver::GetChangedEventID());
    const AnimationDefinition* pDef = AnimationManager::sm_singleton.GetDefinition(pDriver->GetAnimationID());
    if (!pDef)
        Log("WARNING", "GameEntity::AddComponent : Unable to find animation definition for newly attached "
                       "animation!");
    else if (pDriver->GetAnimControl())
        for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
            pDriver->AddAnimationEvent(this, *pEvent);
}

void GameEntity::AttachSavedComponent(IVObjectComponent* pComponent)
{
    if (pComponent->IsOfType(VisionPoseDriver::GetClassTypeId()))
        AddComponent(pComponent);
    else
        HeavyEntity::AttachSavedComponent(pComponent);
}

bool GameEntity::RemoveComponent(IVObjectComponent* pComponent)
{
    if (!pComponent)
        return false;
    VSmartPtr<IVObjectComponent> keep(pComponent);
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
    if (m_spPoseDriver.GetPtr() == pComponent)
        m_spPoseDriver = nullptr;
    if (m_spPhysicsPoseDriver.GetPtr() == pComponent)
        m_spPhysicsPoseDriver = nullptr;
    if (m_spScanner.GetPtr() == pComponent)
        m_spScanner = nullptr;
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

void GameEntity::SetPoseDriver(Nimbral::PoseDriverComponent* pDriver)
{
    if (m_spPoseDriver.GetPtr() == pDriver)
        return;
    VSmartPtr<Nimbral::PoseDriverComponent> spOld = m_spPoseDriver;
    m_spPoseDriver = pDriver;
    if (spOld)
        RemoveComponent(spOld);
    if (pDriver)
    {
        AddComponent(pDriver);
        m_spPoseDriver = pDriver;
        if (pDriver->IsOfType(VisionPoseDriver::GetClassTypeId()))
            if (VisAnimConfig_cl* pConfig = static_cast<VisionPoseDriver*>(pDriver)->GetAnimConfig())
                SetAnimConfig(pConfig);
    }
}

void GameEntity::ClearPoseDriver()
{
    m_spPoseDriver = nullptr;
}

Nimbral::PoseDriverComponent* GameEntity::GetPoseDriver() const
{
    return m_spPoseDriver;
}

// ---------------------------------------------------------------------------------------------
// Save games

void GameEntity::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        // Runs of plain fields go in one write each (see VArchive::WriteValues).
        ar << ARCHIVE_VERSION << (m_pDefinition ? m_pDefinition->GetName() : s_sNoName);
        HeavyEntity::Serialize(ar);
        ar.WriteValues(m_bInWorld, m_fHealth, m_fMaxHealth, m_iModelID, m_iPreviousAnimationID);
        if (m_iPreviousAnimationID != 0)
            ar << AnimationName(m_iPreviousAnimationID);
        ar.WriteValues(m_iAnimationStartTick, m_iAnimationTickLength, m_iAnimationCompletions,
                       m_fAnimationStartTime, static_cast<uint32_t>(m_AnimationProps.size()));
        for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
            SerializeProp(ar, *entry);
        ar.WriteCount(static_cast<uint32_t>(m_AnimationQueue.size()));
        for (AnimationRequest& request : m_AnimationQueue)
            SerializeRequest(ar, request);
        ar << m_fTargetAngle;
        if (m_iModelID != 0)
            ar << ModelName(m_iModelID);
        ar.WriteValues(m_bInRagdoll, m_bAnimationQueueLooping);
        ar.WriteObject(m_pEstate);
        ar.WriteObject(m_pAttachments);
        // Fading is this machine's view of the entity: left out when states are compared.
        const bool bComparing = ar.IsComparing();
        ar.WriteValues(m_fHealthBarMax, m_bUseBoundingBoxForShroud, m_bStatic,
                       bComparing ? decltype(m_iLastFrameFaded){} : m_iLastFrameFaded,
                       bComparing ? decltype(m_iLastFrameUnfaded){} : m_iLastFrameUnfaded,
                       static_cast<uint32_t>(m_Groups.size()));
        for (const VSmartPtr<EntityGroup>& group : m_Groups)
            ar.WriteObject(group.GetPtr());
        ar.WriteValues(m_bAnimationQueueRandom, !bComparing && m_bFadeVisible,
                       static_cast<uint32_t>(m_DetailTextures.size()));
        for (uint32_t iID : m_DetailTextures)
            ar << iID;
        ar.WriteValues(m_iAnimationPlayTick, m_iAnimationPlayTickLength);
        return;
    }

    int32_t iVersion = 0;
    std::string sDefinition;
    ar >> iVersion >> sDefinition;
    // Stored directly: SetDefinition's work is either in this record or redone by BaseInit.
    m_pDefinition =
        sDefinition.empty() ? nullptr : GameEntityManager::sm_singleton.GetDefinition(sDefinition);
    HeavyEntity::Serialize(ar);
    ar >> m_bInWorld >> m_fHealth >> m_fMaxHealth;
    SetHealth(m_fHealth, false);
    if (iVersion == 2)
    {
        float fDropped = 0.0f;
        ar >> fDropped;
    }
    ar >> m_iModelID >> m_iPreviousAnimationID;
    if (m_iPreviousAnimationID != 0)
    {
        std::string sName;
        ar >> sName;
        m_iPreviousAnimationID = AnimationID(sName);
    }
    ar >> m_iAnimationStartTick >> m_iAnimationTickLength >> m_iAnimationCompletions >> m_fAnimationStartTime;

    ClearAnimationProps();
    // A prop is at least its object tag; a modern one its version too.
    const uint32_t iProps = ar.ReadCount(iVersion < 5 ? 1 : 5);
    for (uint32_t i = 0; i < iProps && !ar.IsFailed(); ++i)
    {
        auto entry = std::make_unique<AnimationPropEntry>();
        if (iVersion < 5)
        {
            GameEntity* pProp = ar.ReadObject<GameEntity>();
            entry->m_spProp = pProp;
            if (pProp)
            {
                entry->m_bAttached = true;
                entry->m_iModelID = pProp->m_iModelID;
                entry->m_iAnimationID =
                    pProp->m_spAnimationDriver ? pProp->m_spAnimationDriver->GetAnimationID() : 0;
            }
        }
        else
            SerializeProp(ar, *entry);
        m_AnimationProps.push_back(std::move(entry));
    }

    m_AnimationQueue.clear();
    // A request is at least its version, id, two flags and marker (17 bytes).
    const uint32_t iRequests = ar.ReadCount(17);
    for (uint32_t i = 0; i < iRequests && !ar.IsFailed(); ++i)
    {
        AnimationRequest request;
        request.m_bRandomStart = request.m_bShared = request.m_bBlend = true;
        request.m_fQueuedMarker = 1.0f;
        SerializeRequest(ar, request);
        m_AnimationQueue.push_back(request);
    }

    ar >> m_fTargetAngle;
    if (m_iModelID != 0)
    {
        std::string sName;
        ar >> sName;
        m_iModelID = ModelID(sName);
    }
    ar >> m_bInRagdoll >> m_bAnimationQueueLooping;
    // Stored directly: the estate's own record lists its members again.
    m_pEstate = ar.ReadObject<Estate>();
    // The holder of definition-made objects; an older record has none (BaseInit makes them).
    delete m_pAttachments;
    m_pAttachments = ar.ReadObject<GameEntityDefinitionAttachments>();
    ar >> m_fHealthBarMax >> m_bUseBoundingBoxForShroud >> m_bStatic >> m_iLastFrameFaded >>
        m_iLastFrameUnfaded;

    m_Groups.clear();
    const uint32_t iGroups = ar.ReadCount(1);
    for (uint32_t i = 0; i < iGroups && !ar.IsFailed(); ++i)
        if (EntityGroup* pGroup = ar.ReadObject<EntityGroup>())
            m_Groups.emplace_back(pGroup);
    if (iVersion >= 4)
        ar >> m_bAnimationQueueRandom;
    if (iVersion >= 6)
        ar >> m_bFadeVisible;
    m_DetailTextures.clear();
    if (iVersion >= 7)
    {
        const uint32_t iTextures = ar.ReadCount(4);
        for (uint32_t i = 0; i < iTextures && !ar.IsFailed(); ++i)
        {
            uint32_t iID = 0;
            ar >> iID;
            m_DetailTextures.push_back(iID);
        }
    }
    StopAnimationClock();
    if (iVersion >= 8)
    {
        ar >> m_iAnimationPlayTick >> m_iAnimationPlayTickLength;
        if (!ar.IsFailed() && m_iAnimationPlayTickLength > 0)
            JoinAnimationClocks(this);
    }
    FindTypedComponents();
}

void GameEntity::SerializeRequest(VArchive& ar, AnimationRequest& request)
{
    if (ar.IsSaving())
    {
        ar << REQUEST_ARCHIVE_VERSION << request.m_iAnimationID;
        if (request.m_iAnimationID != 0)
            ar << AnimationName(request.m_iAnimationID);
        ar << request.m_bRandomStart << request.m_bShared << request.m_fQueuedMarker << request.m_bBlend;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion >> request.m_iAnimationID;
    if (request.m_iAnimationID != 0)
    {
        std::string sName;
        ar >> sName;
        request.m_iAnimationID = AnimationID(sName);
    }
    ar >> request.m_bRandomStart >> request.m_bShared >> request.m_fQueuedMarker;
    if (iVersion >= 2)
        ar >> request.m_bBlend;
}

void GameEntity::SerializeProp(VArchive& ar, AnimationPropEntry& entry)
{
    if (ar.IsSaving())
    {
        ar << PROP_ARCHIVE_VERSION;
        ar.WriteObject(entry.m_spProp.GetPtr());
        ar << entry.m_sBone << entry.m_iModelID << entry.m_iAnimationID << entry.m_bAttached
           << entry.m_iLastUsedTick;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    entry.m_spProp = ar.ReadObject<GameEntity>();
    ar >> entry.m_sBone >> entry.m_iModelID >> entry.m_iAnimationID >> entry.m_bAttached >>
        entry.m_iLastUsedTick;
}

void GameEntity::FindTypedComponents()
{
    Refind(m_spPoseDriver, GetComponentOfType<Nimbral::PoseDriverComponent>());
    Refind(m_spScanner, ExactComponent<ScannerComponent>(*this));
    Refind(m_spLockstep, GetLockstepTransform());
    Refind(m_spShaderAssignment, ExactComponent<ShaderAssignmentComponent>(*this));
    Refind(m_spAnimationDriver, ExactComponent<VisionPoseDriver>(*this));
    Refind(m_spPhysicsPoseDriver, ExactComponent<Nimbral::PhysicsPoseDriverComponent>(*this));
    Refind(m_spFade, ExactComponent<FadeComponent>(*this));
    Refind(m_spHighlight, ExactComponent<HighlightComponent>(*this));
}

bool GameEntity::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    return true;
}

void GameEntity::OnDeserializationCallback(const VSerializationContext& context)
{
    HeavyEntity::OnDeserializationCallback(context);
    UpdateLocationFromPosition(GetPosition());
    // A record names its model but not the mesh: units need it to play their animations.
    if (m_iModelID != 0 && !GetMesh())
        ApplyModelMesh();
    // The entity names its estate by a plain pointer: one the estate manager does not hold
    // (only a damaged or foreign save has that) would die with the archive.
    if (m_pEstate && EstateManager::sm_instance.GetEstateFromID(m_pEstate->GetID()) != m_pEstate)
    {
        Vision::Error.Warning(
            "GameEntity::OnDeserializationCallback : Entity %llu names an estate the game does "
            "not hold; it is left without one",
            static_cast<unsigned long long>(GetUniqueID()));
        m_pEstate = nullptr;
    }
}

void GameEntity::OnDeserializationFailed()
{
    // The half-read graph is dropped: let go of the groups and props that may hold this entity
    // in turn.
    m_Groups.clear();
    ClearAnimationProps();
    m_AnimationQueue.clear();
    m_pEstate = nullptr;
    m_pDefinition = nullptr;
    delete m_pAttachments;
    m_pAttachments = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool GameEntity::BaseInit()
{
    HeavyEntity::BaseInit();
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
            AskAttackable();
            CreatePhysicsFromDefinition();
        }
    }
    else
    {
        SetMaxHealth(100.0f, -1.0f);
        SetHealth(100.0f, true);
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

void GameEntity::SetDefinition(GameEntityDefinition* pDefinition)
{
    if (pDefinition == m_pDefinition)
        return;
    if (m_pDefinition)
    {
        ClearAnimationProps();
        RemoveAllAttachments();
        RemoveFromAllGroups();
        if (m_bInWorld)
            AddToGroup(GROUP_GAME_ENTITY);
        delete m_pAttachments;
        m_pAttachments = nullptr;
    }
    m_pDefinition = pDefinition;
    // A listed entity keeps its slot; whether the ground search sees it follows the definition.
    if (m_pQuadTreeEntry)
        static_cast<QuadTreeNode*>(m_pQuadTreeEntry)->RefreshPlanes(this);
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
    AskAttackable();
}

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
    if (Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform())
        pLockstep->SetPosition(GetPosition(), true, true);
    CopyLastPosition();
    RestartLightFlicker();
    if (m_pEstate)
        UpdateOccupation(+1);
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
    if (!m_bInWorld)
        return;
    RaiseEvent(GameFramework::s_iEventOnRemoveFromWorld);
    CallScript(ON_REMOVE_FROM_WORLD, "*");
    if (m_pQuadTreeEntry)
        GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
    for (uint32_t iID : m_DetailTextures)
        TerrainManager::sm_singleton.RemoveDetailTexture(iID);
    m_DetailTextures.clear();
    if (!IsReducedMode())
        DeletePathFindingShape();
    if (m_pEstate)
    {
        UpdateOccupation(-1);
        m_pEstate->RemoveEntity(this);
        m_pEstate = nullptr;
    }
    if (Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform())
        if (pLockstep->IsEnabled())
            SetPosition(pLockstep->GetPosition());
    m_bInWorld = false;
}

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
        VSmartPtr<VScriptInstance> keep(pInstance);
        Nimbral::ScriptTools::RemoveAllFor(pInstance);
        CallScript(ON_DE_INIT, "*");
    }
    // The selection lets go of the entity (its list holds plain pointers).
    EntitySelectionManager::Instance().OnEntityRemoved(this);
    if (m_bSelected)
        OnDeselect();
    const unsigned int iNoModel = 0;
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
        if (m_bMovePending && bPosition)
            FinishMove();
        else if (IsStaticOrLockstep() && m_bInWorld)
        {
            if (!m_pQuadTreeEntry)
                GameEntityManager::sm_singleton.InsertIntoQuadTree(this);
            if (m_pEstate)
            {
                if (bPosition || m_bUseBoundingBoxForShroud)
                    UpdateOccupation(+1);
                if (m_bStatic)
                {
                    DoFunction("OnAfterLockstepChange");
                    PlaceDetailTextures();
                    if (!IsReducedMode() && !m_bInRagdoll && m_bHasPathFindingShape)
                        m_bHasPathFindingShape = CreatePathFindingShape();
                }
            }
        }
    }
    if (iFlags & BEFORE)
    {
        if (IsStaticOrLockstep() && m_bInWorld)
        {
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
        if (m_pEstate && m_bAttackable)
            OccupationGrid::ms_instance.UpdatePosition(m_vMoveFrom, -1, m_pEstate->GetPlayer());
        return;
    }
    GameEntityManager::sm_singleton.MoveInQuadTree(this);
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
        int iHandled = 0;
        CallScript(ON_EVENT, "*o>i", static_cast<VisTypedEngineObject_cl*>(pEvent), &iHandled);
        if (iHandled == 0)
            Log("WARNING",
                "GameEntity::MessageFunction : Event '%s' was not handled! (GameEntity default class= '%s')",
                pEvent->GetName().c_str(), m_pDefinition ? m_pDefinition->GetDefaultClassName() : "NULL");
        return;
    }
    case MESSAGE_SHADER_CHANGED:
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
    if (m_spPoseDriver && m_spPoseDriver->NeedsUpdateAndApplyPoseToAnimConfig())
    {
        m_spPoseDriver->Update();
        m_spPoseDriver->ApplyPoseToAnimConfig();
    }
}

void GameEntity::PreThinkFunction()
{
    SetPreThinkFunctionStatus(false);
}

bool GameEntity::IsVisible() const
{
    if (m_pDefinition &&
        !(IsReducedMode() ? m_pDefinition->IsVisibleInEditor() : m_pDefinition->IsVisibleInGame()))
        return false;
    return m_bFadeVisible ? HeavyEntity::IsVisible() : false;
}

// ---------------------------------------------------------------------------------------------
// Health and estate

void GameEntity::SetHealth(float fValue, bool bForce)
{
    Trace("GameEntity::SetHealth(%f)", static_cast<double>(fValue));
    const float fClamped = std::clamp(fValue, 0.0f, std::max(m_fMaxHealth, 0.0f));
    if (fClamped == m_fHealth && !bForce)
        return;
    m_fHealth = fClamped;
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
        pList->SetFloat("m_fHealth", m_fHealth);
    DoFunction("OnHealthChanged");
}

void GameEntity::SetMaxHealth(float fMax, float fBarMax)
{
    m_fMaxHealth = fMax;
    SetHealth(m_fHealth, false);
    m_fHealthBarMax = fBarMax >= 0.0f ? fBarMax : fMax;
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
        pList->SetFloat("m_fMaxHealth", m_fMaxHealth);
}

bool GameEntity::ModifyHealth(float fDelta)
{
    Trace("GameEntity::ModifyHealth(%f)", static_cast<double>(fDelta));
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
    if (pEstate == m_pEstate)
        return;
    VSmartPtr<GameEntity> self(this);
    // The estates call back here while the entity moves: only the outermost call sees the final owner.
    static int s_iSetEstateDepth = 0;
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
        pList->SetFloat("m_iEstateID", pEstate ? static_cast<float>(pEstate->GetID()) : -1.0f);
        pList->SetFloat("m_iPlayerID", owner ? static_cast<float>(owner->GetID()) : -1.0f);
    }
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
                pTunnel->SetRestrictedToOwner(pTunnel->IsRestricted());
            }
    CallScript(DO_FUNCTION, "*so", "OnEstateChanged", static_cast<VisTypedEngineObject_cl*>(pEstate));
}

void GameEntity::UpdateTeamColour()
{
    Player* pOwner = GetPlayer();
    if (!pOwner)
        return;
    ApplyTeamShaderSet(this, pOwner);
    // One level deep: the entities on this entity's bones wear its owner's colours too.
    for (GameEntity* pAttached : GetBoneEntities())
        ApplyTeamShaderSet(pAttached, pOwner);
}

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
    const float a = m_fHealthBarMax > 0.0f ? m_fMaxHealth / m_fHealthBarMax : 1.0f;
    const float b = m_fHealthBarMax > 0.0f ? m_fHealth / m_fHealthBarMax : 1.0f;
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    const Player* pOwner = GetPlayer();
    const bool bOwn = !pLocal || !pOwner || pLocal->GetID() == pOwner->GetID();
    if (!(b > 0.0f))
        return;
    VisBoundingBox_cl box;
    const float fHeight = GetBoundingBox(box) ? box.m_vMax.z - box.m_vMin.z : 0.0f;
    const VisVector_cl& p = GetPosition();
    float sx = 0.0f, sy = 0.0f;
    if (!IVRender2DInterface::Project2D(VisVector_cl(p.x, p.y, p.z + fHeight + 38.0f), sx, sy))
        return;
    const uint8_t iAlpha = static_cast<uint8_t>(0.9f * 255.0f);
    // Red and green of the bar by the health's share (above 1, up to 0.3, up to 0.7, the rest):
    // own entities' first, then other players'.
    static constexpr uint8_t SHADES[4][4] = {
        {0, 255, 107, 114}, {255, 0, 170, 35}, {255, 203, 183, 142}, {0, 200, 35, 135}};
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
    pRender->DrawTexturedQuad(VVertex2f(sx - 10.0f, sy - 3.0f), VVertex2f(sx - 10.0f + 20.0f * b, sy + 3.0f),
                              nullptr, uv0, uv1, barColour, state);
    if (a > 0.0f && m_fHealth > m_fHealthBarMax)
        pRender->DrawTexturedQuad(VVertex2f(sx - 10.0f, sy - 7.5f),
                                  VVertex2f(sx - 10.0f + 20.0f * (a - 1.0f), sy - 3.0f), nullptr, uv0, uv1,
                                  barColour, state);
}

// ---------------------------------------------------------------------------------------------
// Nodes

namespace
{
VisMatrix4x4_cl NodeMatrix(const Node& node)
{
    VisMatrix4x4_cl m;
    const float* r = node.GetRotation();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.At(row, col) = r[3 * row + col];
    m.SetTranslation(node.GetPosition());
    return m;
}
} // namespace

const Node* GameEntity::FindNamedNode(const char* szGroup, const char* szNode)
{
    if (m_NodeGroup.GetCount() > 0)
        return m_NodeGroup.FindNode(szNode);
    return m_pDefinition ? m_pDefinition->FindNode(szGroup, szNode) : nullptr;
}

const Node* GameEntity::FindIndexedNode(const char* szGroup, int iIndex, bool bOwnByNameOnly)
{
    if (m_NodeGroup.GetCount() > 0 &&
        (!bOwnByNameOnly ||
         Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szGroup ? szGroup : "")))
    {
        // An index beyond the own group's end warns there and goes on in the definition.
        if (Node* pNode = m_NodeGroup.GetNode(iIndex))
            return pNode;
    }
    NodeGroup* pGroup = m_pDefinition ? m_pDefinition->FindNodeGroup(szGroup) : nullptr;
    return pGroup ? pGroup->GetNode(iIndex) : nullptr;
}

bool GameEntity::GetNodePosition(const Node* pNode, VisVector_cl& vOut, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
        vOut = pNode->GetPosition();
    else if (iSpace == NODE_SPACE_WORLD)
        vOut = GetWorldMatrix().TransformPoint(pNode->GetPosition());
    else if (iSpace == NODE_SPACE_LOCKSTEP)
        vOut = GetLockstepMatrix().TransformPoint(pNode->GetPosition());
    return true;
}

bool GameEntity::GetNodePosition(const char* szGroup, const char* szNode, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition(FindNamedNode(szGroup, szNode), vOut, iSpace);
}

bool GameEntity::GetNodePosition(const char* szNode, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition("", szNode, vOut, iSpace);
}

bool GameEntity::GetNodePosition(const char* szGroup, int iIndex, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition(FindIndexedNode(szGroup, iIndex, true), vOut, iSpace);
}

bool GameEntity::GetNodeTransform(const Node* pNode, VisMatrix4x4_cl& out, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
        out = NodeMatrix(*pNode);
    else if (iSpace == NODE_SPACE_WORLD || iSpace == NODE_SPACE_LOCKSTEP)
    {
        // The node's frame carried into the entity's: the node's point lands where
        // GetNodePosition puts it.
        out = iSpace == NODE_SPACE_WORLD ? GetWorldMatrix() : GetLockstepMatrix();
        MultiplyMatrix4x4(out, NodeMatrix(*pNode));
    }
    return true;
}

bool GameEntity::GetNodeTransform(const char* szGroup, const char* szNode, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform(FindNamedNode(szGroup, szNode), out, iSpace);
}

bool GameEntity::GetNodeTransform(const char* szNode, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform("", szNode, out, iSpace);
}

bool GameEntity::GetNodeTransform(const char* szGroup, int iIndex, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform(FindIndexedNode(szGroup, iIndex, false), out, iSpace);
}

bool GameEntity::GetNodeRotation(const Node* pNode, VisMatrix3x3_cl& out, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
    {
        for (int i = 0; i < 9; ++i)
            out.m[i] = pNode->GetRotation()[i];
        return true;
    }
    if (iSpace != NODE_SPACE_WORLD && iSpace != NODE_SPACE_LOCKSTEP)
        return true;
    VisMatrix4x4_cl transform;
    GetNodeTransform(pNode, transform, iSpace);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.At(r, c) = transform.At(r, c);
    return true;
}

bool GameEntity::GetNodeRotation(const char* szGroup, const char* szNode, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation(FindNamedNode(szGroup, szNode), out, iSpace);
}

bool GameEntity::GetNodeRotation(const char* szNode, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation("", szNode, out, iSpace);
}

bool GameEntity::GetNodeRotation(const char* szGroup, int iIndex, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation(FindIndexedNode(szGroup, iIndex, false), out, iSpace);
}

NodeGroup* GameEntity::GetNodeGroup(const char* szName)
{
    if (m_NodeGroup.GetCount() > 0 &&
        Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szName ? szName : ""))
        return &m_NodeGroup;
    return m_pDefinition ? m_pDefinition->FindNodeGroup(szName) : nullptr;
}

int GameEntity::GetNumNodesInGroup(const char* szName)
{
    if (m_NodeGroup.GetCount() > 0 &&
        Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szName ? szName : ""))
        return m_NodeGroup.GetCount();
    if (!m_pDefinition || !szName)
        return 0;
    for (const VSmartPtr<NodeGroup>& group : m_pDefinition->GetNodeGroups())
        if (group->GetName() == szName)
            return group->GetCount();
    return 0;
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
    return FastAtan2(dy, dx) * 360.0f * (1.0f / (2.0f * Math::PI)) + 90.0f;
}
} // namespace

void GameEntity::SetFacing(const VisVector_cl& vPoint)
{
    const VisVector_cl vReference = GetLockstepPosition();
    const float dx = vPoint.x - vReference.x, dy = vPoint.y - vReference.y, dz = vPoint.z - vReference.z;
    if (!(dx * dx + dy * dy + dz * dz > 0.0001f))
        return;
    SetOrientation(VisVector_cl(YawToward(vReference, vPoint), 0.0f, 0.0f));
}

void GameEntity::SetTargetFacing(const VisVector_cl& vPoint)
{
    const VisVector_cl vReference = GetLockstepPosition();
    const float dx = vPoint.x - vReference.x, dy = vPoint.y - vReference.y, dz = vPoint.z - vReference.z;
    if (!(dx * dx + dy * dy + dz * dz > 0.0001f))
        return;
    SetTargetAngle(YawToward(vReference, vPoint));
}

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

void GameEntity::GetLights(std::vector<VisTypedEngineObject_cl*>& lights)
{
    if (m_pAttachments)
        for (const VSmartPtr<VisLightSource_cl>& spLight : m_pAttachments->GetLights())
            lights.push_back(spLight);
    for (GameEntity* pAttached : GetBoneEntities())
        pAttached->GetLights(lights);
}

void GameEntity::GetParticles(std::vector<VisTypedEngineObject_cl*>& particles)
{
    if (m_pAttachments)
        for (const VSmartPtr<VisParticleEffect_cl>& spEffect : m_pAttachments->GetParticles())
            particles.push_back(spEffect);
    for (GameEntity* pAttached : GetBoneEntities())
        pAttached->GetParticles(particles);
}

void GameEntity::SetVolumetricsEnabled(bool bEnabled)
{
    if (m_pAttachments)
        for (const VSmartPtr<VolumetricCone_cl>& spCone : m_pAttachments->GetVolumetricCones())
            spCone->SetEnabled(bEnabled);
}

void GameEntity::SetLocation(const Location& location)
{
    const float x = location.x * Location::SIZE / location.GetDivisor();
    const float y = location.y * Location::SIZE / location.GetDivisor();
    SetPosition(
        VisVector_cl(x, y, TerrainManager::sm_singleton.GetHeightAtPosition(VisVector_cl(x, y, 0.0f))));
}

Player* GameEntity::GetPlayer() const
{
    return m_pEstate ? m_pEstate->GetPlayer() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Groups

bool GameEntity::AddToGroup(EntityGroup* pGroup)
{
    // What one machine shows for itself (a build preview, in the local GUID bucket) joins no
    // group: the groups are saved and compared between peers, and scripts count their members.
    if (!pGroup || Nimbral::GUIDManager::IsLocalGUID(GetUniqueID()))
        return false;
    for (const VSmartPtr<EntityGroup>& group : m_Groups)
        if (group.GetPtr() == pGroup)
            return false;
    m_Groups.emplace_back(pGroup);
    pGroup->Add(this);
    return true;
}

bool GameEntity::AddToGroup(const char* szName)
{
    if (!szName)
        return false;
    return AddToGroup(GameEntityManager::sm_singleton.GetGroup(szName));
}

bool GameEntity::RemoveFromGroup(EntityGroup* pGroup)
{
    if (!pGroup)
        return false;
    auto it = std::find_if(m_Groups.begin(), m_Groups.end(),
                           [pGroup](const VSmartPtr<EntityGroup>& g) { return g.GetPtr() == pGroup; });
    if (it == m_Groups.end())
        return false;
    // The list's reference may be the group's last one.
    VSmartPtr<EntityGroup> keep = *it;
    m_Groups.erase(it);
    pGroup->Remove(this);
    return true;
}

void GameEntity::RemoveFromAllGroups()
{
    while (!m_Groups.empty())
    {
        VSmartPtr<EntityGroup> spGroup = m_Groups.front();
        m_Groups.erase(m_Groups.begin());
        spGroup->Remove(this);
    }
}

bool GameEntity::IsInGroup(EntityGroup* pGroup)
{
    if (!pGroup)
        return false;
    for (const VSmartPtr<EntityGroup>& group : m_Groups)
        if (group.GetPtr() == pGroup)
            return true;
    if (!pGroup->IsComposite())
        return false;
    pGroup->Update();
    return pGroup->HasMember(this);
}

bool GameEntity::IsInGroup(const char* szName)
{
    if (!szName)
        return false;
    return IsInGroup(GameEntityManager::sm_singleton.GetGroup(szName));
}

// ---------------------------------------------------------------------------------------------
// Quadtree

void GameEntity::AddFlockSteering(int iDelta)
{
    if (m_iFlockSteering <= 0 && iDelta > 0)
    {
        m_vFlockPosition = GetPosition();
        m_vFlockOrientation = GetOrientation();
    }
    m_iFlockSteering = std::max(0, m_iFlockSteering + iDelta);
}

void GameEntity::GetSavedPose(VisVector_cl& vPosition, VisVector_cl& vOrientation) const
{
    if (m_iFlockSteering > 0)
    {
        const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep;
        const bool bLockstep = pLockstep && pLockstep->IsEnabled();
        vPosition = bLockstep ? pLockstep->GetPosition() : m_vFlockPosition;
        vOrientation = bLockstep ? pLockstep->GetOrientation() : m_vFlockOrientation;
        return;
    }
    HeavyEntity::GetSavedPose(vPosition, vOrientation);
}

void GameEntity::PrefetchForQuery(int iStage) const
{
    if (iStage == 0)
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_spLockstep);
        __builtin_prefetch(&m_Groups);
        __builtin_prefetch(&m_pEstate);
        return;
    }
    if (const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep)
    {
        __builtin_prefetch(&pLockstep->GetPosition());
        __builtin_prefetch(reinterpret_cast<const char*>(&pLockstep->GetPosition()) + 32);
    }
    if (!m_Groups.empty())
        __builtin_prefetch(m_Groups.data());
}

void GameEntity::PrefetchMoveState(size_t iObjectBytes) const
{
    const char* pObject = reinterpret_cast<const char*>(this);
    __builtin_prefetch(pObject);
    // The presented position, orientation and rotation, the ID and the trace box follow one
    // another in the engine object.
    const char* pPose = reinterpret_cast<const char*>(&GetPosition());
    for (size_t i = 0; i < 3 * 64; i += 64)
        __builtin_prefetch(pPose + i);
    __builtin_prefetch(static_cast<const Nimbral::QuadTreeItem*>(this));
    const char* pEnd = pObject + iObjectBytes;
    for (const char* p = reinterpret_cast<const char*>(&m_spLockstep); p < pEnd; p += 64)
        __builtin_prefetch(p);
    __builtin_prefetch(pEnd - 1);
}

VisVector_cl GameEntity::GetLockstepPosition() const
{
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep;
    return pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition() : GetPosition();
}

bool GameEntity::GetLocalBoxForWorld(VisBoundingBox_cl& local) const
{
    if (GetBoundingBox(local))
        return true;
    if (!HasCustomTraceBBox())
        return false;
    local = GetCustomTraceBBox();
    return true;
}

VisMatrix4x4_cl GameEntity::LockstepPoseMatrix(const Nimbral::LockstepTransformComponent& lockstep) const
{
    // The presented orientation keeps its rotation worked out, and a walking unit's presented
    // orientation is its lockstep one (the turn applies both): while they are the same to the
    // bit, so is the rotation, and the sines need not be taken again.
    if (!SameBits(lockstep.GetOrientation(), GetOrientation()))
        return lockstep.GetMatrix();
    VisMatrix4x4_cl matrix = GetRotationMatrix();
    matrix.SetTranslation(lockstep.GetPosition());
    return matrix;
}

void GameEntity::GetWorldBoundingBox(VisBoundingBox_cl& box) const
{
    VisBoundingBox_cl local;
    const bool bHasBox = GetLocalBoxForWorld(local);
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();
    const bool bLockstep = pLockstep && pLockstep->IsEnabled();
    if (!bHasBox)
    {
        const VisVector_cl p = bLockstep ? pLockstep->GetPosition() : GetPosition();
        box = VisBoundingBox_cl(p, p);
        return;
    }
    const VisMatrix4x4_cl matrix = bLockstep ? LockstepPoseMatrix(*pLockstep) : GetWorldMatrix();
    // A coordinate of a transformed corner is ((m0 x + m1 y) + m2 z) + m3, and rounded addition
    // never decreases when a term grows: the least and greatest over the eight corners are the
    // sums of each product's smaller or larger choice, added in the same order, the very floats
    // the corners themselves give.
    const float* m = matrix.m;
    const VisVector_cl& lo = local.m_vMin;
    const VisVector_cl& hi = local.m_vMax;
    for (int r = 0; r < 3; ++r)
    {
        const float* row = m + 4 * r;
        float terms[3][2] = {{row[0] * lo.x, row[0] * hi.x}, {row[1] * lo.y, row[1] * hi.y}, {row[2] * lo.z, row[2] * hi.z}};
        for (float(&term)[2] : terms)
            if (term[1] < term[0])
                std::swap(term[0], term[1]);
        box.m_vMin[r] = terms[0][0] + terms[1][0] + terms[2][0] + row[3];
        box.m_vMax[r] = terms[0][1] + terms[1][1] + terms[2][1] + row[3];
    }
}

bool GameEntity::GetWorldBoundingBoxBound(VisBoundingBox_cl& box) const
{
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();
    const VisVector_cl p = pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition() : GetPosition();
    float fReach = 0.0f;
    if (!GameEntity::GetWorldBoundReach(fReach))
    {
        box = VisBoundingBox_cl(p, p);
        return true;
    }
    return BoundAround(p, fReach, box);
}

bool GameEntity::GetWorldBoundReach(float& fReach) const
{
    VisBoundingBox_cl local;
    if (!GetLocalBoxForWorld(local))
        return false;
    // Both poses turn by a rotation (its rows have length one): no corner lands further from the
    // position along an axis than the corner's length, and the sum of the largest magnitudes is
    // no shorter.
    fReach = 0.0f;
    for (int c = 0; c < 3; ++c)
        fReach += std::max(std::fabs(local.m_vMin[c]), std::fabs(local.m_vMax[c]));
    return true;
}

bool GameEntity::BoundAround(const VisVector_cl& vPosition, float fReach, VisBoundingBox_cl& box)
{
    // The hundredth and the margin for the position's size cover the rounding of the matrix, of
    // the corners' transform and of the subtraction below many times over.
    float fFar = 0.0f;
    for (int c = 0; c < 3; ++c)
        fFar = std::max(fFar, std::fabs(vPosition[c]));
    fReach = fReach * 1.01f + fFar * 1e-4f + 1.0f;
    if (!std::isfinite(fReach) || !std::isfinite(vPosition.x) || !std::isfinite(vPosition.y) ||
        !std::isfinite(vPosition.z))
        return false;
    const VisVector_cl vReach(fReach, fReach, fReach);
    box = VisBoundingBox_cl(vPosition - vReach, vPosition + vReach);
    return true;
}

bool GameEntity::HasCollisionPlanes() const
{
    return m_pDefinition && !m_pDefinition->GetCollisionPlanes().empty();
}

bool GameEntity::IsStaticOrLockstep() const
{
    if (m_bStatic)
        return true;
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();
    return pLockstep && pLockstep->IsEnabled();
}

void GameEntity::SetInQuadTree(bool bIn)
{
    if (!m_bInWorld)
        return;
    if (bIn && !m_pQuadTreeEntry)
        GameEntityManager::sm_singleton.InsertIntoQuadTree(this);
    else if (!bIn && m_pQuadTreeEntry)
        GameEntityManager::sm_singleton.RemoveFromQuadTree(this);
}

void GameEntity::SetStatic(bool bStatic)
{
    if (bStatic == m_bStatic)
        return;
    m_bStatic = bStatic;
    SetInQuadTree(IsStaticOrLockstep());
}

// ---------------------------------------------------------------------------------------------
// Selection

int GameEntity::CanSelect()
{
    int iResult = 0;
    CallScript("CanSelect", "*>i", &iResult);
    return iResult;
}

void GameEntity::OnSelect(bool bFlag)
{
    m_bSelected = true;
    if (TargetIndicatorComponent* pIndicator = GetComponentOfType<TargetIndicatorComponent>())
        pIndicator->SetMarkerVisible(true);
    CallScript("OnSelect", "*b", bFlag);
}

void GameEntity::OnDeselect()
{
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
// Model, animation, shapes and definition-made objects

void GameEntity::SetModel(const unsigned int& iModelID)
{
    if (iModelID == m_iModelID)
        return;
    PoseManager::Instance().ReleaseEntity(this);
    m_iPreviousAnimationID = 0;
    m_iAnimationStartTick = 2147483647;
    m_iAnimationTickLength = 0;
    m_iAnimationCompletions = 0;
    m_fAnimationStartTime = 0.0f;
    StopAnimationClock();
    m_iModelID = iModelID;
    if (iModelID == 0)
    {
        SetMesh(nullptr);
        return;
    }
    ApplyModelMesh();
}

void GameEntity::ApplyModelMesh()
{
    ModelManager& models = ModelManager::Instance();
    if (!models.ApplyLODs(this, m_iModelID))
        return;
    if (Player* pOwner = GetPlayer())
        ApplyTeamShaderSet(this, pOwner);
    // The level in use for the base render context: its mesh, loaded on first use.
    const int iLevel = std::max(0, GetLODComponent()->GetCurrentLevel());
    SetMesh(models.GetModel(m_iModelID, iLevel));
}

bool GameEntity::PlayAnimation(const char* szName, bool bRandomStart, bool bShared, bool)
{
    const uint32_t iID = szName && *szName ? AnimationManager::sm_singleton.GetDefinitionID(szName) : 0;
    return PlayAnimation(iID, bRandomStart, bShared, true);
}

bool GameEntity::PlayAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend)
{
    AnimationRequest request;
    request.m_iAnimationID = iAnimationID;
    request.m_bRandomStart = bRandomStart;
    request.m_bShared = bShared;
    request.m_fQueuedMarker = 0.0f;
    request.m_bBlend = bBlend;
    if (!PlayAnimation(request))
        return false;
    m_AnimationQueue.clear();
    if (iAnimationID != 0)
        m_AnimationQueue.push_back(request);
    return true;
}

void GameEntity::QueueAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend)
{
    GameFramework::CheckSimulationTick(
        "void __thiscall TorvaneBase::GameEntity::QueueAnimation(unsigned int,bool,bool,bool)");
    if (m_AnimationQueue.empty())
    {
        PlayAnimation(iAnimationID, bRandomStart, bShared, true);
        return;
    }
    AnimationRequest request;
    request.m_iAnimationID = iAnimationID;
    request.m_bRandomStart = bRandomStart;
    request.m_bShared = bShared;
    request.m_fQueuedMarker = 1.0f;
    request.m_bBlend = bBlend;
    m_AnimationQueue.push_back(request);
}

bool GameEntity::PlayAnimation(const AnimationRequest& request)
{
    Trace("GameEntity::PlayAnimation (%d)", static_cast<int>(request.m_iAnimationID));
    if (!GetMesh())
        return false;
    if (!m_AnimationQueue.empty())
    {
        if (m_AnimationQueue.front().m_iAnimationID == request.m_iAnimationID && m_spAnimationDriver)
        {
            if (m_spAnimationDriver->IsComplete())
            {
                m_spAnimationDriver->Reset();
                ResetAnimationProps();
            }
            return false;
        }
        m_iPreviousAnimationID = m_AnimationQueue.front().m_iAnimationID;
    }
    VisionPoseDriver* pDriver = PoseManager::Instance().RequestPoseDriver(
        this, request.m_iAnimationID, request.m_bShared, request.m_bBlend, request.m_bRandomStart, false);
    if (!pDriver)
    {
        Log("WARNING", "GameEntity::PlayAnimation : Unable to create pose driver for Animation ID '%d'!",
            static_cast<int>(request.m_iAnimationID));
        Trace("GameEntity::PlayAnimation : Unable to create pose driver for Animation ID '%d'!",
              static_cast<int>(request.m_iAnimationID));
        return false;
    }
    m_fAnimationStartTime = pDriver->GetTime();
    m_iAnimationCompletions = 0;
    StartAnimationClock(pDriver->GetLength());
    if (const AnimationDefinition* pDef =
            AnimationManager::sm_singleton.GetDefinition(request.m_iAnimationID))
        for (const std::unique_ptr<AnimationProp>& prop : pDef->m_Props)
            AttachAnimationProp(*prop);
    DetachStaleAnimationProps();
    return true;
}

void GameEntity::ResetAnimationCounter()
{
    GameFramework::CheckSimulationTick(
        "void __thiscall TorvaneBase::GameEntity::ResetAnimationCounter(void)");
    // Ticks are counted as 32-bit signed numbers, as the record stores them.
    m_iAnimationStartTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    if (m_spAnimationDriver)
    {
        // The driver's speed is deliberately left out: every peer counts the written length.
        m_iAnimationTickLength =
            static_cast<int32_t>(m_spAnimationDriver->GetLength() * SIMULATION_TICKS_PER_SECOND);
        Trace("GameEntity::ResetAnimationCounter : Resetting animation counter. Tick length is: %d",
              m_iAnimationTickLength);
    }
    else
    {
        m_iAnimationTickLength = 0;
        Trace("GameEntity::ResetAnimationCounter : No animation playing!");
    }
}

bool GameEntity::AnimationComplete(float fFraction)
{
    GameFramework::CheckSimulationTick("bool __thiscall TorvaneBase::GameEntity::AnimationComplete(float)");
    // In 64 bits: the unset start (2147483647) plus a length would overflow 32 bits.
    const int64_t iFinish = static_cast<int64_t>(m_iAnimationStartTick) +
                            static_cast<int64_t>(static_cast<float>(m_iAnimationTickLength) * fFraction);
    const int64_t iNow = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    const bool bComplete = iNow > iFinish;
    Trace("GameEntity::AnimationComplete : started on %d, animation tick length %d (%f), finishes on tick "
          "%lld, "
          "currently %s",
          m_iAnimationStartTick, m_iAnimationTickLength, static_cast<double>(fFraction),
          static_cast<long long>(iFinish), bComplete ? "true" : "false");
    return bComplete;
}

namespace
{
// Entities whose animation clock runs; visited each tick, the due ones in GUID order.
std::vector<GameEntity*>& AnimationClocks()
{
    // Never destroyed: entities held by other process-wide objects leave it as they go at exit.
    static auto* s_pEntities = new std::vector<GameEntity*>();
    return *s_pEntities;
}
} // namespace

void GameEntity::JoinAnimationClocks(GameEntity* pEntity)
{
    if (!pEntity->m_bOnAnimationClock)
    {
        pEntity->m_bOnAnimationClock = true;
        AnimationClocks().push_back(pEntity);
    }
}

void GameEntity::StartAnimationClock(float fSeconds)
{
    m_iAnimationPlayTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    m_iAnimationPlayTickLength = static_cast<int32_t>(fSeconds * SIMULATION_TICKS_PER_SECOND);
    if (m_iAnimationPlayTickLength > 0)
        JoinAnimationClocks(this);
    else
        StopAnimationClock();
}

void GameEntity::StopAnimationClock()
{
    m_iAnimationPlayTick = 2147483647;
    m_iAnimationPlayTickLength = 0;
    if (m_bOnAnimationClock)
    {
        m_bOnAnimationClock = false;
        std::erase(AnimationClocks(), this);
    }
}

bool GameEntity::IsAnimationCycleDue(int64_t iNow) const
{
    const int64_t iPlayed = m_iAnimationPlayTick;
    return m_iAnimationPlayTickLength > 0 && iNow > iPlayed &&
           (iNow - iPlayed) % m_iAnimationPlayTickLength == 0;
}

void GameEntity::UpdateAnimationClocks()
{
    const int64_t iNow = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    std::vector<VSmartPtr<GameEntity>> due;
    for (GameEntity* pEntity : AnimationClocks())
        if (pEntity->IsAnimationCycleDue(iNow))
            due.emplace_back(pEntity);
    if (due.empty())
        return;
    std::sort(due.begin(), due.end(),
              [](const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b)
              { return static_cast<int64_t>(a->GetUniqueID()) < static_cast<int64_t>(b->GetUniqueID()); });
    // One completion may play, stop or remove another entity's animation: each is asked again.
    for (const VSmartPtr<GameEntity>& sp : due)
        if (sp->m_bOnAnimationClock && sp->IsAnimationCycleDue(iNow))
            sp->OnAnimationComplete();
}

void GameEntity::OnAnimationComplete()
{
    ++m_iAnimationCompletions;
    if (m_AnimationQueue.size() < 2)
        return;
    if (m_bAnimationQueueRandom)
    {
        // The requests after the front, shuffled from the gameplay generator only.
        std::vector<AnimationRequest> rest(std::next(m_AnimationQueue.begin()), m_AnimationQueue.end());
        for (size_t k = 1; k < rest.size(); ++k)
            std::swap(rest[k], rest[static_cast<size_t>(GameplayRandomIndex(static_cast<int>(k) + 1))]);
        std::copy(rest.begin(), rest.end(), std::next(m_AnimationQueue.begin()));
    }
    const AnimationRequest next = *std::next(m_AnimationQueue.begin());
    PlayAnimation(next);
    if (m_bAnimationQueueLooping)
        m_AnimationQueue.push_back(m_AnimationQueue.front());
    m_AnimationQueue.pop_front();
}

void GameEntity::FollowVisibilityWithPoseDriver()
{
    PoseManager& poses = PoseManager::Instance();
    if (!WasVisibleInAnyLastFrame())
    {
        // Off screen a shared driver serves others better.
        if (m_spAnimationDriver && m_spAnimationDriver->IsShared())
            poses.ReleaseEntity(this);
        return;
    }
    if (m_spAnimationDriver)
    {
        const bool bPaused = m_spAnimationDriver->IsPaused();
        const bool bLooping = m_spAnimationDriver->IsLooping();
        const float fSpeed = m_spAnimationDriver->GetSpeed();
        const float fPosition = m_spAnimationDriver->GetPosition();
        VisionPoseDriver* pDriver =
            poses.RequestPoseDriver(this, m_spAnimationDriver->GetAnimationID(), false, true, true, false);
        if (!pDriver)
            return;
        if (bPaused)
            pDriver->Pause();
        pDriver->SetLooping(bLooping);
        pDriver->SetSpeed(fSpeed);
        pDriver->SetPosition(fPosition);
        return;
    }
    if (!m_AnimationQueue.empty())
    {
        const AnimationRequest& front = m_AnimationQueue.front();
        poses.RequestPoseDriver(this, front.m_iAnimationID, front.m_bShared, true, front.m_bRandomStart,
                                false);
    }
}

void GameEntity::OnAnimationChanged()
{
    if (!m_spAnimationDriver)
        return;
    const AnimationDefinition* pDef =
        AnimationManager::sm_singleton.GetDefinition(m_spAnimationDriver->GetAnimationID());
    if (!pDef)
    {
        Log("WARNING", "GameEntity::MessageFunction : Unable to find animation definition for newly attached "
                       "animation!");
        return;
    }
    for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
        m_spAnimationDriver->AddAnimationEvent(this, *pEvent);
}

namespace
{
// Whether a particle effect shows is presentation: it draws from a generator of its own, 0 to
// 32767 like the C runtime's, so that neither the gameplay generator nor the C runtime's numbers
// (which scripts and game rules read inside the tick) depend on which effects happened to play.
int PresentationRand()
{
    static uint32_t s_iState = 1;
    s_iState = s_iState * 1103515245u + 12345u;
    return static_cast<int>((s_iState >> 16) & 0x7FFFu);
}
} // namespace

bool GameEntity::ParticleEventInSight(const Nimbral::ParticleEventArgs& args)
{
    if (!IsVisible())
        return false;
    // A level-of-detail limit, when set, rules alone; only without one does the distance count.
    if (args.m_iLODLimit >= 0)
    {
        const Nimbral::EntityLODComponent* pLOD = GetLODComponent();
        return pLOD && pLOD->GetCurrentLevel() <= args.m_iLODLimit;
    }
    if (args.m_fMaxDistance < 0.0f)
        return true;
    // Without a camera nobody looks, so no distance is near enough.
    const Nimbral::Camera* pCamera = GameFramework::Instance().GetMainCamera();
    if (!pCamera)
        return false;
    return (pCamera->GetPosition() - GetPosition()).GetLengthSquared() <
           args.m_fMaxDistance * args.m_fMaxDistance;
}

void GameEntity::AddPresentationEvent(PresentationEvent_s event)
{
    if (m_PresentationEvents.size() >= MAX_PRESENTATION_EVENTS)
        m_PresentationEvents.erase(m_PresentationEvents.begin());
    m_PresentationEvents.push_back(std::move(event));
}

bool GameEntity::HandlePresentationEvent(int iEventID)
{
    const AnimationDefinition* pDef =
        m_spAnimationDriver
            ? AnimationManager::sm_singleton.GetDefinition(m_spAnimationDriver->GetAnimationID())
            : nullptr;
    if (!pDef)
        return false;
    for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
    {
        if (pEvent->m_iEventID != iEventID || !pEvent->m_spArgs)
            continue;
        const float fNow = static_cast<float>(Vision::Timer.GetTime());
        if (auto* pSound = dynamic_cast<Nimbral::SoundEventArgs*>(pEvent->m_spArgs.GetPtr()))
        {
            if (fNow - m_fLastSoundEventTime > PRESENTATION_EVENT_INTERVAL)
            {
                m_fLastSoundEventTime = fNow;
                AddPresentationEvent({true, pSound->m_sSound, fNow, {}});
            }
            return true;
        }
        if (auto* pParticle = dynamic_cast<Nimbral::ParticleEventArgs*>(pEvent->m_spArgs.GetPtr()))
        {
            if (fNow - m_fLastParticleEventTime > PRESENTATION_EVENT_INTERVAL)
            {
                m_fLastParticleEventTime = fNow;
                float fChance = pParticle->m_fChance;
                if (!(fChance > 0.0f && fChance <= 1.0f))
                    fChance = 1.0f;
                const float r = static_cast<float>(PresentationRand()) / 32767.0f;
                if (!(fChance < r) && ParticleEventInSight(*pParticle) && !pParticle->m_sFile.empty())
                    AddPresentationEvent({false, pParticle->m_sFile, fNow, pParticle->m_sBone});
            }
            return true;
        }
    }
    return false;
}

void GameEntity::ClearAnimationProps()
{
    std::vector<std::unique_ptr<AnimationPropEntry>> props = std::move(m_AnimationProps);
    m_AnimationProps.clear();
    // Every prop entity goes, attached or not: a prop detached when an animation stopped naming
    // it is still an entity of the world, and nothing else would ever remove it.
    for (const std::unique_ptr<AnimationPropEntry>& entry : props)
    {
        if (!entry->m_spProp)
            continue;
        if (entry->m_bAttached)
            Detach(entry->m_spProp);
        if (GameEntity* pProp = AsGameEntity(entry->m_spProp))
            GameEntityManager::sm_singleton.Remove(pProp, true, 0, false);
    }
}

GameEntity* GameEntity::AsGameEntity(VisTypedEngineObject_cl* pObject)
{
    return pObject && pObject->IsOfType(GameEntity::GetClassTypeId()) ? static_cast<GameEntity*>(pObject)
                                                                      : nullptr;
}

GameEntity* GameEntity::AttachProp(const char* szModel, const char* szBone)
{
    const uint32_t iModelID = szModel ? ModelManager::Instance().GetDefinitionID(szModel) : 0;
    return iModelID ? AttachProp(iModelID, szBone) : nullptr;
}

GameEntity* GameEntity::AttachProp(unsigned int iModelID, const char* szBone)
{
    GameEntity* pProp = AsGameEntity(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl(0.0f, 0.0f, 0.0f)));
    if (!pProp)
        return nullptr;
    pProp->SetStatic(false);
    pProp->SetModel(iModelID);
    if (Player* pOwner = GetPlayer())
        ApplyTeamShaderSet(pProp, pOwner);
    Attach(pProp, ANIMATION_PROP_LABEL, szBone);
    return pProp;
}

bool GameEntity::AttachAnimationProp(const AnimationProp& prop)
{
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    AnimationPropEntry* pEntry = nullptr;
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (entry->m_iLastUsedTick != iTick && entry->m_iModelID == prop.m_iModelID)
        {
            pEntry = entry.get();
            break;
        }
    if (pEntry)
    {
        if (!Nimbral::StringUtils::EqualsNoCase(pEntry->m_sBone.c_str(), prop.m_sJoint.c_str()))
        {
            Detach(pEntry->m_spProp);
            pEntry->m_sBone = prop.m_sJoint;
            pEntry->m_bAttached = false;
        }
        if (!pEntry->m_bAttached)
            Attach(pEntry->m_spProp, ANIMATION_PROP_LABEL, pEntry->m_sBone.c_str());
    }
    else
    {
        GameEntity* pNew = AttachProp(prop.m_iModelID, prop.m_sJoint.c_str());
        if (!pNew)
        {
            Vision::Error.Warning(
                "Unable to attach animation prop with model id '%d' to joint '%s'; Skipping...",
                static_cast<int>(prop.m_iModelID), prop.m_sJoint.c_str());
            return false;
        }
        auto entry = std::make_unique<AnimationPropEntry>();
        entry->m_spProp = pNew;
        entry->m_sBone = prop.m_sJoint;
        entry->m_iModelID = prop.m_iModelID;
        // Stored already: a new prop starts its animation once the model's mesh is there.
        entry->m_iAnimationID = prop.m_iAnimationID;
        pEntry = entry.get();
        m_AnimationProps.push_back(std::move(entry));
        if (prop.m_iAnimationID != 0 && pNew->PlayAnimation(prop.m_iAnimationID, false, false, true))
            if (VisionPoseDriver* pDriver = pNew->GetAnimationDriver())
                pDriver->SetLooping(true);
    }
    GameEntity* pPropEntity = AsGameEntity(pEntry->m_spProp);
    if (pPropEntity)
        pPropEntity->SetVisibleBitmask(0xFFFFFFFFu);
    if (pEntry->m_iAnimationID != prop.m_iAnimationID)
    {
        pEntry->m_iAnimationID = prop.m_iAnimationID;
        if (pPropEntity && prop.m_iAnimationID != 0)
        {
            if (pPropEntity->PlayAnimation(prop.m_iAnimationID, false, false, true))
                if (VisionPoseDriver* pDriver = pPropEntity->GetAnimationDriver())
                    pDriver->SetLooping(true);
        }
        else if (pPropEntity)
            PoseManager::Instance().ReleaseEntity(pPropEntity);
    }
    pEntry->m_bAttached = true;
    pEntry->m_iLastUsedTick = iTick;
    return true;
}

void GameEntity::DetachStaleAnimationProps()
{
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (entry->m_bAttached && entry->m_iLastUsedTick != iTick)
        {
            Detach(entry->m_spProp);
            entry->m_bAttached = false;
        }
}

void GameEntity::ResetAnimationProps()
{
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (GameEntity* pProp = entry->m_bAttached ? AsGameEntity(entry->m_spProp) : nullptr)
            if (VisionPoseDriver* pDriver = pProp->GetAnimationDriver())
                pDriver->Reset();
}

void GameEntity::DetachAnimationProp(VisTypedEngineObject_cl* pObject)
{
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
    {
        if (entry->m_spProp.GetPtr() != pObject)
            continue;
        entry->m_bAttached = false;
        entry->m_iAnimationID = 0;
        if (GameEntity* pProp = AsGameEntity(pObject))
        {
            PoseManager::Instance().ReleaseEntity(pProp);
            pProp->SetVisibleBitmask(0);
        }
    }
}

bool GameEntity::CreatePathFindingShape()
{
    if (!m_bStatic)
        return false;
    // A restored entity keeps the tunnels it loaded: saved paths hold references to them.
    RemovePathFindingShapes(!m_bRestoringShapes);
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    if (IsReducedMode() || !finder.IsNavMeshLoaded())
        return false;
    // The editor's animated preview places entities without blocking anything.
    if (Vision::Editor.GetMode() == EDITOR_MODE_WITHOUT_SHAPES)
        return true;
    m_iObstacleGeneration = finder.GetAgentGeneration();
    const VisMatrix4x4_cl world = GetWorldMatrix();
    std::vector<IntegerPoint2D> points;
    if (m_pDefinition && m_pDefinition->GetName() == "Stairs")
    {
        // Stairs block along their sides only: units climb on at either end.
        VisBoundingBox_cl box;
        std::vector<IntegerPolygon2D> quads;
        if (GetMeshBoundingBox(box))
        {
            const float a[2] = {box.m_vMin.x, box.m_vMin.y}, b[2] = {box.m_vMin.x, box.m_vMax.y};
            const float c[2] = {box.m_vMax.x, box.m_vMax.y}, d[2] = {box.m_vMax.x, box.m_vMin.y};
            AppendConvexQuad(a, b, c, d, quads);
        }
        static const uint8_t EDGE_FLAGS[4] = {0, 1, 0, 1};
        for (const IntegerPolygon2D& quad : quads)
        {
            ConvexHull2D hull;
            hull.SetPoints(quad.GetCorners());
            points.clear();
            hull.GetPoints(points, &world);
            const int32_t iSlot = finder.AddCombinedObstacle(int(points.size()), points.data(), EDGE_FLAGS);
            if (iSlot >= 0)
                m_CombinedObstacles.push_back(iSlot);
        }
    }
    else if (m_pDefinition)
    {
        for (const GameEntityDefinition::ObstacleInfo& obstacle : m_pDefinition->GetObstacles())
        {
            points.clear();
            ConvexHull2D::PlaceOutline(obstacle.m_Outline, world, points);
            if (points.empty())
                continue;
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

void GameEntity::CreateTunnels()
{
    // A restored entity brought its tunnels with it (registered again as they load).
    if (!m_pDefinition || GetComponentOfType<TunnelComponent>())
        return;
    const VisMatrix4x4_cl world = GetWorldMatrix();
    for (const GameEntityDefinition::TunnelInfo& info : m_pDefinition->GetTunnels())
    {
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

void GameEntity::RemovePathFindingShapes(bool bTunnels)
{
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
    m_Obstacles.clear();
    m_CombinedObstacles.clear();
    if (!bTunnels)
        return;
    while (TunnelComponent* pTunnel = GetComponentOfType<TunnelComponent>())
    {
        VSmartPtr<TunnelComponent> keep(pTunnel);
        pTunnel->SetEnabled(false);
        RemoveComponent(pTunnel);
    }
}

void GameEntity::UpdateOccupation(int iDelta)
{
    if (!m_bAttackable)
        return;
    const Player* pPlayer = m_pEstate ? m_pEstate->GetPlayer() : nullptr;
    OccupationGrid& grid = OccupationGrid::ms_instance;
    if (m_bUseBoundingBoxForShroud)
    {
        const VisMatrix4x4_cl matrix = GetLockstepMatrix();
        const int8_t iDelta8 = static_cast<int8_t>(iDelta);
        VisBoundingBox_cl meshBox;
        const std::vector<Nimbral::OrientedBoundingBox>& footprints = GetFootprintBoxes();
        if (footprints.empty() && GetMeshBoundingBox(meshBox))
        {
            Nimbral::OrientedBoundingBox box(meshBox);
            box *= matrix;
            grid.UpdateFootprint(box, iDelta8, pPlayer);
        }
        for (Nimbral::OrientedBoundingBox box : footprints)
        {
            box *= matrix;
            grid.UpdateFootprint(box, iDelta8, pPlayer);
        }
        return;
    }
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();
    grid.UpdatePosition(pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition() : GetPosition(),
                        iDelta, pPlayer);
}

void GameEntity::UpdatePerimeterNodes()
{
    if (!m_bStatic || m_NodeGroup.GetCount() > 0 || !m_pDefinition ||
        m_pDefinition->FindNodeGroup("Perimeter"))
        return;
    VSmartPtr<NodeGroup> spGroup = new NodeGroup("Perimeter");
    GameEntityManager::sm_singleton.GeneratePerimeterNodes(this, spGroup, 100.0f, 80.0f);
    m_pDefinition->AddNodeGroup(spGroup);
    DoFunction("OnPerimeterNodesUpdated");
}

VisMatrix4x4_cl GameEntity::GetLockstepMatrix() const
{
    if (const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr())
        return LockstepPoseMatrix(*pLockstep);
    return GetWorldMatrix();
}

void GameEntity::PlaceDetailTextures()
{
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (uint32_t iID : m_DetailTextures)
        terrain.RemoveDetailTexture(iID);
    m_DetailTextures.clear();
    if (!m_pDefinition)
        return;
    const std::vector<GameEntityDefinition::BoxInfo>& infos = m_pDefinition->GetFootprints();
    const VisMatrix4x4_cl& matrix = GetRotationMatrix();
    VisMatrix3x3_cl rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.At(r, c) = matrix.At(r, c);
    const std::vector<Nimbral::OrientedBoundingBox>& boxes = GetFootprintBoxes();
    for (size_t i = 0; i < infos.size() && i < boxes.size(); ++i)
    {
        const GameEntityDefinition::BoxInfo& info = infos[i];
        if (info.m_sShapeTexture.empty() || info.m_sColourTexture.empty())
            continue;
        const uint32_t iID =
            terrain.PlaceDetailTexture(Vision::TextureManager.Load2DTexture(info.m_sShapeTexture.c_str()),
                                       Vision::TextureManager.Load2DTexture(info.m_sColourTexture.c_str()),
                                       Vision::TextureManager.Load2DTexture(info.m_sSecondTexture.c_str()),
                                       boxes[i], GetPosition(), GetScaling(), rotation);
        if (iID != 0)
            m_DetailTextures.push_back(iID);
    }
}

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
    std::snprintf(buffer, sizeof(buffer), "GUID: %llu\nHealth: %f\n",
                  static_cast<unsigned long long>(GetUniqueID()), static_cast<double>(m_fHealth));
    sText += buffer;
    const VisVector_cl p = GetLockstepPosition();
    const Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform();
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
