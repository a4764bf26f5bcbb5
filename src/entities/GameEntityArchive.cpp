// GameEntity: the save-game record (its request and prop sub-records, names written for ids),
// and what a loaded entity finds again: its typed components, its mesh and its estate.

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "entities/EntityGroup.h"
#include "entities/FadeComponent.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/HighlightComponent.h"
#include "entities/ScannerComponent.h"
#include "entities/ShaderAssignmentComponent.h"
#include "entities/VisionPoseDriver.h"
#include "nimbral/PoseDriverComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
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
} // namespace TorvaneBase
