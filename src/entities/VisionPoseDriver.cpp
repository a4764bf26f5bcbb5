/*
 * Plays one animation of a mesh and supplies its pose to the game entities that use it.
 * SetAnimation builds the config and the control and ends in ChangeAnimation, which feeds the
 * control to the mixer for a skeletal animation or to the deformer for a vertex one. AttachControl
 * and DetachControl keep the event listener and the users' configs in step with the control.
 * Events of the control arrive in MessageFunction and go on through the event handler. Loading
 * reads a record, rebuilds these objects through SetAnimation and then lays the saved playback
 * state over them.
 */
#include "entities/VisionPoseDriver.h"

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "entities/MathUtils.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
using Nimbral::PoseDriverComponent;
V_IMPLEMENT_DYNCREATE(VisionPoseDriver, PoseDriverComponent, &g_TorvaneModule)

namespace
{
// Users may outnumber anything sensible only through a damaged archive: each takes at least a
// reference marker byte.
constexpr size_t MIN_USER_BYTES = 1;

// Skeletal sequences are tried first, so a name that exists in both kinds plays as skeletal. iType
// is written only when a sequence is found.
const VisAnimSequence_cl* FindSequence(VDynamicMesh* pMesh, const char* szName, int& iType)
{
    if (!pMesh)
        return nullptr;
    if (const VisAnimSequence_cl* p = pMesh->GetSequence(szName, VIS_MODELANIM_SKELETAL))
    {
        iType = VisionPoseDriver::ANIMTYPE_SKELETAL;
        return p;
    }
    if (const VisAnimSequence_cl* p = pMesh->GetSequence(szName, VIS_MODELANIM_VERTEX))
    {
        iType = VisionPoseDriver::ANIMTYPE_VERTEX;
        return p;
    }
    return nullptr;
}

// Drops one leading slash or backslash, so "/meshes/a.model" is saved as "meshes/a.model". A path
// that starts with two backslashes is kept whole, and no mesh gives an empty name.
std::string MeshName(const VDynamicMesh* pMesh)
{
    std::string s = pMesh ? std::string(pMesh->GetFilename()) : std::string();
    if (s.rfind("\\\\", 0) != 0 && !s.empty() && (s[0] == '/' || s[0] == '\\'))
        s.erase(0, 1);
    return s;
}
} // namespace

VisionPoseDriver::VisionPoseDriver()
{
    RefreshEventIDs();
}

VisionPoseDriver::VisionPoseDriver(VDynamicMesh* pMesh, bool bShared) : m_spMesh(pMesh), m_bShared(bShared)
{
    RefreshEventIDs();
    // Only a mesh with a skeleton gets a mixer; ChangeAnimation refuses a skeletal animation
    // without one.
    if (pMesh && pMesh->GetSkeleton())
        m_spMixer = new VisAnimNormalizeMixerNode_cl();
}

VisionPoseDriver::~VisionPoseDriver()
{
    if (m_spMixer)
        m_spMixer->DisposeObject();
    m_spMixer = nullptr;
    // Stops the control from sending events to this object once it is gone, and takes the config
    // back from the users still alive.
    DetachControl();
}

void VisionPoseDriver::RefreshEventIDs()
{
    auto& events = Nimbral::EventDefinitionManager::Instance();
    s_iEventComplete = events.GetEventID("OnAnimationComplete", true);
    s_iEventChanged = events.GetEventID("OnAnimationChanged", true);
}

// ---------------------------------------------------------------------------------------------
// Components and event handler

bool VisionPoseDriver::AddComponent(IVObjectComponent* pComponent)
{
    const bool bAdded = VisTypedEngineObject_cl::AddComponent(pComponent);
    // Remembers a handler added from outside as well, so SetupEventHandler does not add a second
    // one.
    if (bAdded && pComponent->IsOfType(Nimbral::EventHandlerComponent::GetClassTypeId()))
        m_spEventHandler = static_cast<Nimbral::EventHandlerComponent*>(pComponent);
    return bAdded;
}

bool VisionPoseDriver::RemoveComponent(IVObjectComponent* pComponent)
{
    // The base call may drop the component's last other reference, so this one keeps it alive
    // until the comparison below is done.
    VSmartPtr<IVObjectComponent> keep(pComponent);
    const bool bRemoved = VisTypedEngineObject_cl::RemoveComponent(pComponent);
    if (m_spEventHandler.GetPtr() == pComponent)
        m_spEventHandler = nullptr;
    return bRemoved;
}

// The flag makes this a one-time step: a handler that is removed later is not replaced by another
// call.
void VisionPoseDriver::SetupEventHandler()
{
    if (m_bEventHandlerSetUp)
        return;
    m_bEventHandlerSetUp = true;
    if (!m_spEventHandler)
        AddComponent(new Nimbral::EventHandlerComponent());
}

// Null always passes, which is how ValidateOwner clears the owner when the last user has gone.
void VisionPoseDriver::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    // A driver with users keeps its first owner until it is cleared.
    if (!pOwner || m_Users.empty() || !GetOwner())
        PoseDriverComponent::SetOwner(pOwner);
}

// ---------------------------------------------------------------------------------------------
// Playback

void VisionPoseDriver::RestartIfHeld()
{
    // m_bPaused is the driver's own state and IsPaused the control's. When only the control stands
    // still, a seek has to set it going again; a driver that was paused itself stays paused.
    if (!m_bPaused && m_spControl && m_spControl->IsPaused())
        Play();
}

void VisionPoseDriver::Play()
{
    // With nothing to run the driver counts as paused. SetAnimation calls Play again once it has
    // made a control.
    if (!m_spControl)
    {
        m_bPaused = true;
        return;
    }
    m_spControl->Play(false);
    m_bPaused = false;
}

void VisionPoseDriver::Pause()
{
    if (m_spControl)
        m_spControl->Pause();
    m_bPaused = true;
}

void VisionPoseDriver::Reset()
{
    if (!m_spControl)
        return;
    m_bComplete = false;
    // Positions are fractions of the length, so an animation that runs backwards begins at 1.
    m_spControl->SetCurrentSequencePosition(m_bReversed ? 1.0f : 0.0f);
    RestartIfHeld();
}

void VisionPoseDriver::SetReversed(bool bReversed, bool bReset)
{
    if (bReversed == m_bReversed)
        return;
    m_bReversed = bReversed;
    // The flag is kept even without a control, because SetAnimation reads it for the next one.
    if (!m_spControl || !m_spControl->GetSequence())
        return;
    m_bComplete = false;
    m_spControl->SetSpeed(-m_spControl->GetSpeed());
    const float fLength = m_spControl->GetLength();
    // The completion marker has to sit at the end the animation runs towards. Reversing a 2 s
    // sequence takes it from 2 and puts it at 0; turning back does the opposite.
    m_spControl->RemoveEvent(bReversed ? fLength : 0.0f, s_iEventComplete);
    m_spControl->AddEvent(bReversed ? 0.0f : fLength, s_iEventComplete, false);
    if (bReset)
        Reset();
}

void VisionPoseDriver::SetLooping(bool bLooping)
{
    if (!m_spControl)
        return;
    m_spControl->SetLooped(bLooping);
    if (IsComplete())
        Play();
}

bool VisionPoseDriver::IsLooping() const
{
    return m_spControl && m_spControl->IsLooped();
}

// The sign is passed on as given and m_bReversed is not consulted, so a caller must use a negative
// speed to keep a reversed animation running backwards.
void VisionPoseDriver::SetSpeed(float fSpeed)
{
    if (m_spControl)
        m_spControl->SetSpeed(fSpeed);
}

float VisionPoseDriver::GetSpeed() const
{
    return m_spControl ? m_spControl->GetSpeed() : 0.0f;
}

void VisionPoseDriver::SetPosition(float fFraction)
{
    if (!m_spControl)
        return;
    m_bComplete = false;
    m_spControl->SetCurrentSequencePosition(fFraction);
    RestartIfHeld();
}

float VisionPoseDriver::GetPosition() const
{
    if (!m_spControl)
        return 0.0f;
    const float fLength = m_spControl->GetLength();
    // This is a fraction, as SetPosition takes it: 1.5 s into a 6 s sequence gives 0.25. A length
    // of 0 gives 0 instead of a division by zero.
    return fLength > 0.0f ? m_spControl->GetCurrentSequenceTime() / fLength : 0.0f;
}

// Takes seconds, where SetPosition takes a fraction. The result is true even when there is no
// control to move.
bool VisionPoseDriver::Drive(float fSeconds)
{
    if (!m_spControl)
        return true;
    m_bComplete = false;
    m_spControl->SetCurrentSequenceTime(fSeconds);
    RestartIfHeld();
    return true;
}

float VisionPoseDriver::GetLength() const
{
    return m_spControl ? m_spControl->GetLength() : 0.0f;
}

float VisionPoseDriver::GetTime() const
{
    return m_spControl ? m_spControl->GetCurrentSequenceTime() : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Bones

int VisionPoseDriver::FindJoint(const char* szName, int) const
{
    VisSkeleton_cl* pSkeleton = m_spMesh ? m_spMesh->GetSkeleton() : nullptr;
    return pSkeleton ? pSkeleton->GetBoneIndexByName(szName) : -1;
}

int VisionPoseDriver::GetBoneCount() const
{
    VisSkeleton_cl* pSkeleton = m_spMesh ? m_spMesh->GetSkeleton() : nullptr;
    return pSkeleton ? pSkeleton->GetBoneCount() : 0;
}

// The pointer leads into the skeleton's own bone record, so it must not be kept longer than the
// skeleton. An index out of range gives an empty string.
const char* VisionPoseDriver::GetBoneNameFromIndex(int iBone) const
{
    VisSkeleton_cl* pSkeleton = m_spMesh ? m_spMesh->GetSkeleton() : nullptr;
    if (!pSkeleton || iBone < 0 || iBone >= pSkeleton->GetBoneCount())
        return "";
    return pSkeleton->m_Bones[static_cast<size_t>(iBone)].m_sName.c_str();
}

int VisionPoseDriver::GetBoneParent(int iBone) const
{
    VisSkeleton_cl* pSkeleton = m_spMesh ? m_spMesh->GetSkeleton() : nullptr;
    if (!pSkeleton || iBone < 0 || iBone >= pSkeleton->GetBoneCount())
        return -1;
    return pSkeleton->m_Bones[static_cast<size_t>(iBone)].m_iParent;
}

VisMatrix4x4_cl VisionPoseDriver::GetBoneTransform(int iBone, int iSpace, int iLOD) const
{
    (void)iSpace;
    (void)iLOD;
    // Only a skeletal animation has a final result; with a vertex animation, or none, each bone
    // gets the default matrix.
    if (!m_spFinalResult || iBone < 0)
        return VisMatrix4x4_cl();
    const std::vector<VisMatrix4x4_cl>& pose = m_spFinalResult->GetCurrentObjectSpaceResult();
    return static_cast<size_t>(iBone) < pose.size() ? pose[static_cast<size_t>(iBone)] : VisMatrix4x4_cl();
}

VisVector_cl VisionPoseDriver::GetTranslationChange() const
{
    VisVector_cl vDelta;
    if (!m_spConfig || !m_spConfig->GetOffsetDelta(vDelta))
        return VisVector_cl();
    return vDelta;
}

// ---------------------------------------------------------------------------------------------
// Users

void VisionPoseDriver::AddUser(GameEntity* pEntity)
{
    if (!pEntity || HasUser(pEntity) >= 0)
        return;
    m_Users.emplace_back(pEntity);
    ValidateOwner();
}

void VisionPoseDriver::RemoveUser(GameEntity* pEntity)
{
    const int i = HasUser(pEntity);
    if (i < 0)
        return;
    m_Users.erase(m_Users.begin() + i);
    // The owner has to be cleared first, since SetOwner refuses a new one while users remain and
    // an owner is set. With users A and B and A the owner, removing A makes B the owner.
    if (GetOwner() == static_cast<VisTypedEngineObject_cl*>(pEntity))
        PoseDriverComponent::SetOwner(nullptr);
    ValidateOwner();
}

// An entry whose entity has gone reads as null, so a null argument finds the first such entry.
int VisionPoseDriver::HasUser(GameEntity* pEntity) const
{
    for (size_t i = 0; i < m_Users.size(); ++i)
        if (m_Users[i].Get() == pEntity)
            return static_cast<int>(i);
    return -1;
}

// The index is not checked and must be below the number of users. The result is null when that
// entity has gone.
GameEntity* VisionPoseDriver::GetUser(int i) const
{
    return m_Users[static_cast<size_t>(i)].Get();
}

// If the first user has gone its pointer reads as null and the owner is cleared, even with live
// users behind it. PruneUsers must run first for the next one to take over.
void VisionPoseDriver::ValidateOwner()
{
    SetOwner(m_Users.empty() ? nullptr : m_Users.front().Get());
}

// Keeps the order of the remaining users, on which the choice of owner rests, but does not update
// the owner.
void VisionPoseDriver::PruneUsers()
{
    std::erase_if(m_Users, [](const VWeakPtr<GameEntity>& w) { return w.Get() == nullptr; });
}

void VisionPoseDriver::AddAnimationEvent(GameEntity* pEntity, const AnimationEvent& event)
{
    // The marker sits on the present control and not on the driver, so an animation set later
    // needs its events added again.
    if (m_spControl)
        m_spControl->AddEvent(event.m_fTime, event.m_iEventID, true);
    // The entity hears this id alone, with the event's own arguments: what the definition says
    // of the moment (a sound, a particle effect) travels with it to the entity's script.
    // (A driver without an event handler raises nothing; listening to it registers nothing.)
    if (Nimbral::EventHandlerComponent* pListener = pEntity ? pEntity->GetEventHandler() : nullptr)
        pListener->ListenForEvent(this, event.m_iEventID, event.m_spArgs);
}

// ---------------------------------------------------------------------------------------------
// Controls and blending

void VisionPoseDriver::AttachControl()
{
    if (!m_spControl)
        return;
    m_spControl->AddEventListener(this);
    for (const VWeakPtr<GameEntity>& user : m_Users)
        if (GameEntity* pEntity = user.Get())
            pEntity->SetAnimConfig(m_spConfig);
    // Raised last, so that whoever hears of the change finds the users already on the new config.
    if (m_spEventHandler)
        m_spEventHandler->RaiseEvent(s_iEventChanged);
}

// Undoes AttachControl for the users still alive. m_spConfig stays with the driver, as
// ChangeAnimation attaches another control to the same config right after.
void VisionPoseDriver::DetachControl()
{
    if (!m_spControl)
        return;
    m_spControl->RemoveEventListener(this);
    m_spControl = nullptr;
    for (const VWeakPtr<GameEntity>& user : m_Users)
        if (GameEntity* pEntity = user.Get())
            pEntity->SetAnimConfig(nullptr);
}

VisAnimControl_cl* VisionPoseDriver::SetAnimation(uint32_t iAnimationID, bool bRandomStart)
{
    // Asking for the animation that is already set changes nothing, so it does not start again
    // from the beginning.
    if (iAnimationID == m_iAnimationID)
        return m_spControl;
    DetachControl();
    // A vertex input is removed at once together with its deformer. A skeletal input keeps its
    // index in m_iMixerInput, which ChangeAnimation needs to ease the old animation out.
    if (m_spDeformer)
    {
        if (m_iMixerInput >= 0)
            m_spDeformer->RemoveVertexAnimControl(m_iMixerInput);
        m_iMixerInput = -1;
        m_spDeformer = nullptr;
    }
    m_spFinalResult = nullptr;
    m_spConfig = nullptr;
    m_bComplete = false;

    const AnimationDefinition* pDef = AnimationManager::sm_singleton.GetDefinition(iAnimationID);
    int iType = ANIMTYPE_SKELETAL;
    const VisAnimSequence_cl* pSequence =
        pDef ? FindSequence(m_spMesh, pDef->m_sSequence.c_str(), iType) : nullptr;
    // The old animation has been taken down by now, so from here a null result means the driver
    // has no control.
    if (!pSequence)
        return nullptr;
    const float fSpeed = m_bReversed ? -1.0f : 1.0f;
    if (iType == ANIMTYPE_SKELETAL)
    {
        m_eType = ANIMTYPE_SKELETAL;
        m_spConfig = VisAnimConfig_cl::CreateSkeletalConfig(m_spMesh);
        if (!m_spConfig)
            return nullptr;
        m_spFinalResult = m_spConfig->GetFinalResult();
        // The pose is read from the mixer and not from the control. The mixer outlives the config,
        // which is what lets the old and the new animation blend.
        m_spFinalResult->SetSkeletalAnimInput(m_spMixer);
        m_spControl = new VisSkeletalAnimControl_cl(pSequence, fSpeed);
    }
    else
    {
        m_eType = ANIMTYPE_VERTEX;
        m_spConfig = VisAnimConfig_cl::CreateVertexConfig(m_spMesh);
        m_spDeformer = m_spConfig->GetVertexDeformer();
        m_spControl = new VisVertexAnimControl_cl(pSequence, fSpeed);
    }
    m_spConfig->SetFlags(m_bShared ? SHARED_CONFIG_FLAGS : 0);
    m_spConfig->SetSkinningMode(0, -1);
    // Set before AttachControl raises the change event, so listeners that ask for the animation
    // get the new id.
    m_iAnimationID = iAnimationID;
    AttachControl();
    m_spControl->AddEvent(m_bReversed ? 0.0f : pSequence->GetLength(), s_iEventComplete, false);
    // Play clears m_bPaused, so setting an animation starts a paused driver too. Serialize
    // restores the saved flag afterwards for that reason.
    Reset();
    Play();
    if (bRandomStart)
        Drive(GetLength() * RandomPhase());
    // The control is already attached, so passing this driver itself leaves only the mixing step
    // to be done.
    return ChangeAnimation(this);
}

float VisionPoseDriver::RandomPhase()
{
    // Where a driver starts is saved with it and decides where it stands on every later tick,
    // so inside a tick it is drawn from the gameplay generator; the scripts' C-runtime numbers
    // must not depend on how many drivers the pool happened to make. Outside a tick (a driver
    // for an entity coming on screen) it is presentation and the C runtime's.
    constexpr int PHASES = 32768; // the C runtime's range, 0 to 32767
    const int iPhase = Nimbral::SimulationManager::Instance().IsInSimulationTick() ? GameplayRandomIndex(PHASES)
                                                                                   : OS::Rand();
    // Dividing by the largest draw, and not by the number of draws, makes both ends possible: 0
    // gives 0 and 32767 gives 1, the end of the sequence.
    return static_cast<float>(iPhase) / 32767.0f;
}

VisAnimControl_cl* VisionPoseDriver::ChangeAnimation(VisionPoseDriver* pSource)
{
    if (!pSource)
        return nullptr;
    m_iPreviousAnimationID = m_iAnimationID;
    m_iAnimationID = pSource->m_iAnimationID;
    if (pSource != this)
    {
        // The source is not detached, so afterwards both drivers listen to the same control. The
        // users here get this driver's own config.
        VSmartPtr<VisAnimControl_cl> spControl = pSource->m_spControl;
        DetachControl();
        m_spControl = spControl;
        AttachControl();
    }
    if (m_eType == ANIMTYPE_SKELETAL)
    {
        if (!m_spMixer)
        {
            Vision::Error.Warning("VisionPoseDriver::ChangeAnimation : No mixer node found for pose driver!");
            return nullptr;
        }
        float fWeight = 1.0f;
        if (m_iMixerInput >= 0)
        {
            // The time is scaled by how far the input has come in: one that has eased in to 0.5
            // goes out in half of BLEND_SECONDS. The new input then starts at weight 0, while a
            // first animation, with nothing to blend from, starts at 1.
            m_spMixer->EaseOut(m_iMixerInput, BLEND_SECONDS * m_spMixer->GetEaseValue(m_iMixerInput), true);
            fWeight = 0.0f;
        }
        m_iMixerInput = m_spMixer->AddMixerInput(m_spControl, fWeight);
        m_spMixer->EaseIn(m_iMixerInput, BLEND_SECONDS, true);
    }
    else if (m_spDeformer)
    {
        // Vertex animations are not blended: the old input goes and the new one has full weight at
        // once.
        if (m_iMixerInput >= 0)
            m_spDeformer->RemoveVertexAnimControl(m_iMixerInput);
        m_iMixerInput = m_spDeformer->AddVertexAnimControl(m_spControl, 1.0f);
    }
    return m_spControl;
}

bool VisionPoseDriver::IsBlending() const
{
    // A blend needs at least two inputs in the mixer, the one coming in and one going out.
    if (!m_spMixer || m_spMixer->GetInputCount() <= 1 || m_iMixerInput < 0)
        return false;
    float times[4];
    m_spMixer->GetEaseTimes(m_iMixerInput, times);
    return times[0] != -1.0f && times[1] != -1.0f && times[2] != -1.0f && times[3] != -1.0f;
}

void VisionPoseDriver::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    if (iID != VisAnimControl_cl::ANIM_EVENT_MESSAGE)
        return;
    const int iEvent = static_cast<int>(iParamA);
    // A looping animation passes its marker on every round without being complete, yet the event
    // below is raised each time.
    if (iEvent == s_iEventComplete && !IsLooping())
        m_bComplete = true;
    // A listener may let go of the last reference to this driver while it handles the event; this
    // one holds it until the call returns.
    VSmartPtr<VisionPoseDriver> keep(this);
    if (m_spEventHandler)
        m_spEventHandler->RaiseEvent(iEvent);
}

// ---------------------------------------------------------------------------------------------
// Archive

const IVObjectComponent* VisionPoseDriver::GetSavedStandIn() const
{
    return PoseManager::Instance().GetSavedStandIn(this);
}

void VisionPoseDriver::Serialize(VArchive& ar)
{
    PoseDriverComponent::Serialize(ar);
    AnimationManager& anims = AnimationManager::sm_singleton;
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << static_cast<bool>(m_spConfig) << static_cast<bool>(m_spFinalResult)
           << static_cast<bool>(m_spDeformer);
        // A name goes with each non-zero id because ids are not relied on between sessions: the
        // reader looks the id up again by name. An empty name reads back as id 0.
        for (uint32_t iID : {m_iPreviousAnimationID, m_iAnimationID})
        {
            ar << iID;
            if (iID != 0)
            {
                const char* szName = anims.GetDefinitionName(iID);
                ar << std::string(szName ? szName : "");
            }
        }
        ar << static_cast<int32_t>(m_eType) << static_cast<bool>(m_spControl);
        if (m_spControl)
            ar << m_spControl->GetCurrentSequenceTime() << m_spControl->GetSpeed() << m_spControl->IsLooped()
               << m_spControl->IsPaused();
        ar << static_cast<bool>(m_spMixer) << static_cast<int32_t>(m_iMixerInput) << MeshName(m_spMesh);
        ar << m_bShared << m_bPaused << m_bReversed << m_bComplete;
        ar.WriteCount(static_cast<uint32_t>(m_Users.size()));
        for (const VWeakPtr<GameEntity>& user : m_Users)
            ar.WriteObject(user.Get());
        return;
    }

    // From here on the fields are read into locals, in the order they were written. The members
    // change only after the last read has succeeded, so a damaged record does not leave them half
    // replaced.
    int32_t iVersion = 0;
    bool bConfig = false, bFinal = false, bDeformer = false;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion < 1 || iVersion > ARCHIVE_VERSION)
    {
        ar.Fail("pose driver record of an unknown version");
        return;
    }
    ar >> bConfig >> bFinal >> bDeformer;
    uint32_t ids[2] = {0, 0};
    for (uint32_t& iID : ids)
    {
        ar >> iID;
        if (iID != 0)
        {
            std::string sName;
            ar >> sName;
            iID = sName.empty() ? 0 : anims.GetDefinitionID(sName.c_str());
        }
    }
    int32_t iType = 0;
    bool bControl = false;
    float fTime = 0.0f, fSpeed = 1.0f;
    bool bLooping = false, bControlPaused = true;
    ar >> iType >> bControl;
    if (bControl)
        ar >> fTime >> fSpeed >> bLooping >> bControlPaused;
    // Version 1 carried a vertex control of its own after the state; the control is rebuilt from
    // the animation either way, so its copy is read past.
    if (iVersion == 1 && bControl && iType == ANIMTYPE_VERTEX)
    {
        float fInlineTime = 0.0f, fInlineSpeed = 0.0f;
        bool bInlineLooping = false, bInlinePaused = false;
        ar >> fInlineTime >> fInlineSpeed >> bInlineLooping >> bInlinePaused;
    }
    bool bMixer = false;
    int32_t iMixerInput = -1;
    std::string sMesh;
    ar >> bMixer >> iMixerInput >> sMesh;
    bool bShared = false, bPaused = true, bReversed = false, bComplete = false;
    ar >> bShared >> bPaused >> bReversed >> bComplete;
    const uint32_t iUsers = ar.ReadCount(MIN_USER_BYTES);
    std::vector<GameEntity*> users;
    for (uint32_t i = 0; i < iUsers && !ar.IsFailed(); ++i)
        users.push_back(ar.ReadObject<GameEntity>());
    if (ar.IsFailed())
        return;

    // The engine objects are rebuilt from the mesh and the animation, then given the saved
    // playback state.
    m_bShared = bShared;
    // Has to be set before SetAnimation below, which takes the sign of the speed and the place of
    // the completion marker from it.
    m_bReversed = bReversed;
    m_spMesh = ModelManager::Instance().GetModelByPath(sMesh.c_str());
    // The mixer must exist before SetAnimation runs, or ChangeAnimation would turn the skeletal
    // animation down.
    if (m_spMesh && m_spMesh->GetSkeleton())
        m_spMixer = new VisAnimNormalizeMixerNode_cl();
    // Users read in place here have joined already, through their own records: the saved
    // order is the order.
    m_Users.clear();
    // Users that did not come back are left out, and so are repeats, so the list keeps AddUser's
    // rule of one entry for each entity.
    for (GameEntity* pUser : users)
        if (pUser && HasUser(pUser) < 0)
            m_Users.emplace_back(pUser);
    // When no handler has come with the components the flag stays off, and SetupEventHandler makes
    // one in OnDeserializationCallback.
    m_spEventHandler = GetComponentOfType<Nimbral::EventHandlerComponent>();
    m_bEventHandlerSetUp = m_spEventHandler != nullptr;
    if (bControl && ids[1] != 0 && m_spMesh)
    {
        // No random start, which would use up a draw for nothing: the saved time is set below.
        SetAnimation(ids[1], false);
        if (m_spControl)
        {
            m_spControl->SetLooped(bLooping);
            m_spControl->SetSpeed(fSpeed);
            m_spControl->SetCurrentSequenceTime(fTime);
            // The control's own pause is saved apart from m_bPaused, as the two can differ (see
            // RestartIfHeld).
            if (bControlPaused)
                m_spControl->Pause();
        }
    }
    // These come last because SetAnimation writes all four on its way. They also keep the saved
    // ids when no control could be rebuilt.
    m_iAnimationID = ids[1];
    m_iPreviousAnimationID = ids[0];
    m_bPaused = bPaused;
    m_bComplete = bComplete;
    (void)iType;
    (void)iMixerInput;
}

bool VisionPoseDriver::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // Each loaded driver needs the callback, since its owner and its listeners are set up only
    // there.
    return true;
}

void VisionPoseDriver::OnDeserializationCallback(const VSerializationContext& context)
{
    PoseDriverComponent::OnDeserializationCallback(context);
    // The event handler is runtime state: made again, and the entities this driver animates
    // listen to it again, so their animation events reach them as before the save.
    SetupEventHandler();
    // The owner is the first user in the saved order, whichever record was read first.
    SetOwner(nullptr);
    ValidateOwner();
    // Held as strong references in a list of their own, so the loop below stays valid even if
    // listening again changes m_Users or releases an entity.
    std::vector<VSmartPtr<GameEntity>> users;
    for (const VWeakPtr<GameEntity>& user : m_Users)
        if (GameEntity* pEntity = user.Get())
            users.emplace_back(pEntity);
    // A user that names another driver as its animation driver is passed over.
    for (GameEntity* pEntity : users)
        if (pEntity->GetAnimationDriver() == this)
            pEntity->ListenToAnimationDriver();
}
} // namespace TorvaneBase
