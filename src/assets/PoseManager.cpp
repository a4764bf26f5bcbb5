/*
 * Gives entities the drivers that play their animations, either shared ones from a pool or private
 * ones. RequestPoseDriver keeps, blends or replaces the current driver. While an entity blends
 * towards a pool driver, a private driver moves it, and a hand-over record holds the target until
 * Update finds the blend finished and switches the entity. ReleasePoseDriver empties the pool slot
 * or drops the private driver once the last user has left. Init has to set the limits before the
 * pool is used.
 */
#include "assets/PoseManager.h"

#include "assets/AnimationManager.h"
#include "entities/GameEntity.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
PoseManager PoseManager::sm_instance;

namespace
{
// A slot or a driver reference costs at least its null marker in the archive.
constexpr size_t MIN_REFERENCE_BYTES = 1;
// A hand-over record: int32 version and three references.
constexpr size_t MIN_HANDOVER_BYTES = 4 + 3 * MIN_REFERENCE_BYTES;

const char* const MISSING_SEQUENCE =
    "PoseManager::GetSequenceFromName : Unable to find sequence for animation '%s'";
} // namespace

void PoseManager::Init()
{
    m_iTakeoverRun = 5;
    m_iUsersPerSharedDriver = 10;
    m_iPoolGrowth = 5;
}

// Leaves the limits at 0, where FindSharedPoseDriver accepts no driver and the pool grows by
// nothing, so Init has to run again before pool drivers can be requested.
void PoseManager::DeInit()
{
    m_Pool.clear();
    m_PrivateDrivers.clear();
    m_HandOvers.clear();
    m_iTakeoverRun = m_iUsersPerSharedDriver = m_iPoolGrowth = 0;
}

const VisAnimSequence_cl* PoseManager::GetSequenceFromName(VDynamicMesh* pMesh, const char* szName)
{
    const VisAnimSequence_cl* pSeq = nullptr;
    if (pMesh)
    {
        pSeq = pMesh->GetSequence(szName, VIS_MODELANIM_SKELETAL);
        if (!pSeq)
            pSeq = pMesh->GetSequence(szName, VIS_MODELANIM_VERTEX);
    }
    if (!pSeq)
        Vision::Error.Warning(MISSING_SEQUENCE, szName ? szName : "");
    return pSeq;
}

// The sequence is looked up before anything is built. The result is not registered here: the
// caller puts it in a pool slot or in m_PrivateDrivers.
VSmartPtr<VisionPoseDriver> PoseManager::CreatePoseDriver(VDynamicMesh* pMesh, uint32_t iAnimationID,
                                                          bool bShared, bool bRandomStart)
{
    const AnimationDefinition* pDef = AnimationManager::sm_singleton.GetDefinition(iAnimationID);
    if (!pDef || !GetSequenceFromName(pMesh, pDef->m_sSequence.c_str()))
        return nullptr;
    VSmartPtr<VisionPoseDriver> spDriver = new VisionPoseDriver(pMesh, bShared);
    spDriver->SetupEventHandler();
    spDriver->SetAnimation(iAnimationID, bRandomStart);
    return spDriver;
}

// Fills the first free slot with a looping driver that starts at random. No user is added here;
// that is left to the caller.
VisionPoseDriver* PoseManager::FillEmptySlot(VDynamicMesh* pMesh, uint32_t iAnimationID)
{
    for (VSmartPtr<VisionPoseDriver>& slot : m_Pool)
    {
        if (slot)
            continue;
        slot = CreatePoseDriver(pMesh, iAnimationID, true, true);
        if (slot)
        {
            slot->SetLooping(true);
            return slot;
        }
    }
    return nullptr;
}

PoseHandOver* PoseManager::FindHandOver(GameEntity* pEntity) const
{
    for (const std::unique_ptr<PoseHandOver>& p : m_HandOvers)
        if (p->m_pEntity.Get() == pEntity)
            return p.get();
    return nullptr;
}

// Settles the current driver first, then finds the new one and attaches it or blends towards it.
// When no driver can be had, the entity is left without an animation driver.
VisionPoseDriver* PoseManager::RequestPoseDriver(GameEntity* pEntity, uint32_t iAnimationID, bool bUsePool,
                                                 bool bBlend, bool bRandomStart, bool bRestart)
{
    if (!pEntity)
        return nullptr;
    VSmartPtr<GameEntity> keepEntity(pEntity);
    AnimationManager& anims = AnimationManager::sm_singleton;
    VDynamicMesh* pMesh = pEntity->GetMesh();
    VSmartPtr<VisionPoseDriver> spCurrent = pEntity->GetAnimationDriver();
    const AnimationDefinition* pDef = anims.GetDefinition(iAnimationID);
    if (pDef && pDef->m_bNoBlend)
        bBlend = false;

    bool bRemembered = false;
    uint32_t iRememberedID = 0;
    bool bRememberedLooping = false;
    float fRememberedSpeed = 0.0f, fRememberedPosition = 0.0f;
    PoseHandOver* pHandOver = nullptr;
    if (spCurrent)
    {
        const AnimationDefinition* pCurrentDef = anims.GetDefinition(spCurrent->GetAnimationID());
        if (pCurrentDef && pCurrentDef->m_bNoBlend)
            bBlend = false;
        const bool bChanged = spCurrent->GetAnimationID() != iAnimationID || bRestart;
        // Skeletons are compared rather than meshes, so a different mesh with the same skeleton
        // counts as unchanged.
        VisSkeleton_cl* pOld = spCurrent->GetMesh() ? spCurrent->GetMesh()->GetSkeleton() : nullptr;
        VisSkeleton_cl* pNew = pMesh ? pMesh->GetSkeleton() : nullptr;
        const bool bMeshChanged = pOld != pNew;
        if (!bChanged && !bMeshChanged)
        {
            if (spCurrent->IsComplete())
                spCurrent->Reset();
            return spCurrent;
        }
        pHandOver = FindHandOver(pEntity);
        if (bBlend && pEntity->WasVisibleInAnyLastFrame() && bChanged && !bMeshChanged)
        {
            // Other entities may be playing from a shared driver, so it cannot be blended for one
            // of them. Its state is noted before the release, which may also free a slot for the
            // pool search below.
            if (spCurrent->IsShared())
            {
                bRemembered = true;
                iRememberedID = spCurrent->GetAnimationID();
                bRememberedLooping = spCurrent->IsLooping();
                fRememberedSpeed = spCurrent->GetSpeed();
                fRememberedPosition = spCurrent->GetPosition();
                ReleasePoseDriver(spCurrent, pEntity);
                spCurrent = nullptr;
            }
            // An unfinished earlier blend gives up its target, but its record is kept for the new
            // one. If no pool driver is used this time, Update removes the blank record.
            if (pHandOver)
            {
                VSmartPtr<VisionPoseDriver> spTarget = pHandOver->m_spTarget;
                pHandOver->m_pEntity = nullptr;
                pHandOver->m_spBlending = nullptr;
                pHandOver->m_spTarget = nullptr;
                ReleasePoseDriver(spTarget, pEntity);
            }
        }
        else
        {
            ReleaseEntity(pEntity);
            spCurrent = nullptr;
            pHandOver = nullptr;
        }
    }

    if (!pDef || !GetSequenceFromName(pMesh, pDef->m_sSequence.c_str()))
    {
        ReleaseEntity(pEntity);
        return nullptr;
    }

    VisionPoseDriver* pTarget = nullptr;
    // Free slots are filled before drivers are shared. With an empty pool, one mesh and one
    // animation, the first five requests get a driver each, and the sixth joins the first of them.
    if (bUsePool)
    {
        pTarget = FillEmptySlot(pMesh, iAnimationID);
        if (!pTarget)
            pTarget = FindSharedPoseDriver(pEntity, iAnimationID);
        if (!pTarget)
            pTarget = AllocateSharedPoseDriver(pEntity, iAnimationID);
    }

    // The private copy resumes where the shared driver was left, so the blend starts from the same
    // point of the animation. If it cannot be made, the change happens without a blend.
    if (bRemembered)
    {
        spCurrent = CreatePoseDriver(pMesh, iRememberedID, false, false);
        if (spCurrent)
        {
            spCurrent->SetLooping(bRememberedLooping);
            spCurrent->SetSpeed(fRememberedSpeed);
            spCurrent->SetPosition(fRememberedPosition);
            m_PrivateDrivers.push_back(spCurrent);
        }
    }

    VSmartPtr<VisionPoseDriver> spResult;
    if (!bUsePool)
    {
        // A private driver kept for blending is given the new animation directly and needs no
        // hand-over. bRandomStart matters just for a newly made private driver.
        if (spCurrent)
        {
            spCurrent->SetAnimation(iAnimationID, false);
            spResult = spCurrent;
        }
        else
        {
            spResult = CreatePoseDriver(pMesh, iAnimationID, false, bRandomStart);
            if (!spResult)
            {
                ReleaseEntity(pEntity);
                return nullptr;
            }
            m_PrivateDrivers.push_back(spResult);
        }
    }
    else if (!pTarget)
    {
        ReleaseEntity(pEntity);
        return nullptr;
    }
    else if (!spCurrent)
        spResult = pTarget;
    else
    {
        spCurrent->ChangeAnimation(pTarget);
        if (!pHandOver)
        {
            m_HandOvers.push_back(std::make_unique<PoseHandOver>());
            pHandOver = m_HandOvers.back().get();
        }
        pHandOver->m_pEntity = pEntity;
        pHandOver->m_spBlending = spCurrent;
        pHandOver->m_spTarget = pTarget;
        // Joining the target now, before the switch, keeps its slot from being emptied during the
        // blend and counts this entity against the user limit.
        pTarget->AddUser(pEntity);
        spResult = spCurrent;
    }
    pEntity->SetPoseDriver(spResult);
    return spResult;
}

// Picks the least used driver, the earliest slot on a tie, for exactly this mesh and animation.
// With a limit of 10, a driver with 9 users can still be chosen and one with 10 cannot.
VisionPoseDriver* PoseManager::FindSharedPoseDriver(GameEntity* pEntity, uint32_t iAnimationID)
{
    VisionPoseDriver* pBest = nullptr;
    for (const VSmartPtr<VisionPoseDriver>& sp : m_Pool)
    {
        if (!sp || sp->GetAnimationID() != iAnimationID || sp->GetMesh() != pEntity->GetMesh() ||
            sp->GetUserCount() >= m_iUsersPerSharedDriver)
            continue;
        if (!pBest || sp->GetUserCount() < pBest->GetUserCount())
            pBest = sp;
    }
    return pBest;
}

// Sorting puts slots of one animation side by side, so the longest run shows which animation holds
// the most. A run of 5 or less makes the pool grow; from 6 on, the run's first driver gives up its
// slot if it has users.
VisionPoseDriver* PoseManager::AllocateSharedPoseDriver(GameEntity* pEntity, uint32_t iAnimationID)
{
    std::stable_sort(m_Pool.begin(), m_Pool.end(),
                     [](const VSmartPtr<VisionPoseDriver>& a, const VSmartPtr<VisionPoseDriver>& b)
                     { return (a ? a->GetAnimationID() : 0u) < (b ? b->GetAnimationID() : 0u); });
    size_t iBestStart = 0;
    int iBestRun = 0;
    for (size_t i = 0; i < m_Pool.size(); ++i)
    {
        if (!m_Pool[i] || m_Pool[i]->GetUserCount() > m_iUsersPerSharedDriver)
            continue;
        const uint32_t iID = m_Pool[i]->GetAnimationID();
        int iRun = 0;
        for (size_t j = i; j < m_Pool.size() && m_Pool[j] && m_Pool[j]->GetAnimationID() == iID; ++j)
            ++iRun;
        if (iRun > iBestRun)
        {
            iBestRun = iRun;
            iBestStart = i;
        }
    }

    VDynamicMesh* pMesh = pEntity->GetMesh();
    if (iBestRun > m_iTakeoverRun && m_Pool[iBestStart]->GetUserCount() > 0)
    {
        VSmartPtr<VisionPoseDriver> spVictim = m_Pool[iBestStart];
        m_Pool[iBestStart] = nullptr;
        // The slot is filled before the old users ask again, or the first of them would take it.
        VisionPoseDriver* pNew = FillEmptySlot(pMesh, iAnimationID);
        const uint32_t iVictimID = spVictim->GetAnimationID();
        // The users ask again for the animation they had, with restart set, or RequestPoseDriver
        // would hand the same driver back. These calls can sort or grow the pool, so slot indices
        // found above no longer hold after them.
        while (spVictim->GetUserCount() > 0)
        {
            GameEntity* pUser = spVictim->GetUser(0);
            if (pUser)
                RequestPoseDriver(pUser, iVictimID, true, true, true, true);
            if (!pUser || spVictim->HasUser(pUser) == 0)
                spVictim->RemoveUser(pUser);
            if (!pUser)
                spVictim->PruneUsers();
        }
        return pNew;
    }

    const size_t iOldSize = m_Pool.size();
    m_Pool.resize(iOldSize + static_cast<size_t>(m_iPoolGrowth));
    Vision::Error.Warning("Shared animation pool resized to %d", static_cast<int>(m_Pool.size()));
    return FillEmptySlot(pMesh, iAnimationID);
}

// A driver attached to the entity takes two passes: the first detaches it, and the second, called
// from the removal, takes the entity off its users. A hand-over target is not attached and goes
// straight to the second part.
void PoseManager::ReleasePoseDriver(VisionPoseDriver* pDriver, GameEntity* pEntity)
{
    if (!pDriver)
        return;
    VSmartPtr<VisionPoseDriver> keep(pDriver);
    if (pEntity && pEntity->GetAnimationDriver() == pDriver)
    {
        // Removing the component calls back here with the attachment cleared.
        pEntity->ClearPoseDriver();
        pEntity->RemoveComponent(pDriver);
        return;
    }
    pDriver->RemoveUser(pEntity);
    if (pDriver->GetUserCount() > 0)
        return;
    // The slot is emptied, not erased, so the pool keeps its size and FillEmptySlot can use it
    // again.
    if (pDriver->IsShared())
    {
        for (VSmartPtr<VisionPoseDriver>& slot : m_Pool)
            if (slot.GetPtr() == pDriver)
                slot = nullptr;
    }
    else
        std::erase_if(m_PrivateDrivers,
                      [pDriver](const VSmartPtr<VisionPoseDriver>& sp) { return sp == pDriver; });
}

void PoseManager::ReleaseEntity(GameEntity* pEntity)
{
    if (!pEntity || !pEntity->GetAnimationDriver())
        return;
    VSmartPtr<VisionPoseDriver> spDriver = pEntity->GetAnimationDriver();
    // RequestPoseDriver blends with private drivers, so an entity on a shared one has no record to
    // look for.
    if (!spDriver->IsShared())
    {
        auto it = std::find_if(m_HandOvers.begin(), m_HandOvers.end(),
                               [pEntity](const std::unique_ptr<PoseHandOver>& p)
                               { return p->m_pEntity.Get() == pEntity; });
        if (it != m_HandOvers.end())
        {
            // Copied out first, because erasing the record drops its reference to the target.
            VSmartPtr<VisionPoseDriver> spTarget = (*it)->m_spTarget;
            m_HandOvers.erase(it);
            ReleasePoseDriver(spTarget, pEntity);
        }
    }
    ReleasePoseDriver(spDriver, pEntity);
}

// The index moves on just past records that stay; after an erase the next record has slid into the
// same place.
void PoseManager::Update()
{
    for (size_t i = 0; i < m_HandOvers.size();)
    {
        PoseHandOver* p = m_HandOvers[i].get();
        GameEntity* pEntity = p->m_pEntity.Get();
        if (pEntity)
        {
            if (p->m_spBlending && p->m_spBlending->IsBlending())
            {
                ++i;
                continue;
            }
            VSmartPtr<GameEntity> keepEntity(pEntity);
            // The record is taken out before the release, so a ReleaseEntity reached from there
            // cannot find it and give up the target as well.
            VSmartPtr<VisionPoseDriver> spBlending = std::move(p->m_spBlending);
            VSmartPtr<VisionPoseDriver> spTarget = std::move(p->m_spTarget);
            m_HandOvers.erase(m_HandOvers.begin() + static_cast<std::ptrdiff_t>(i));
            ReleasePoseDriver(spBlending, pEntity);
            // The entity stays where it joined the target's users when it asked: leaving and
            // joining again would put it last, and the users' order is saved, so a machine that
            // drew the entity would save another order than one that switched it at once.
            if (spTarget)
                pEntity->SetPoseDriver(spTarget);
            continue;
        }
        if (p->m_spBlending)
            p->m_spBlending->PruneUsers();
        if (p->m_spTarget)
            p->m_spTarget->PruneUsers();
        m_HandOvers.erase(m_HandOvers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// For a driver blending towards a target, the target is what gets saved, as though the switch had
// already happened. So no hand-over record needs saving.
const VisionPoseDriver* PoseManager::GetSavedStandIn(const VisionPoseDriver* pDriver) const
{
    for (const std::unique_ptr<PoseHandOver>& p : m_HandOvers)
        if (p->m_spBlending.GetPtr() == pDriver && p->m_spTarget && p->m_pEntity.Get())
            return p->m_spTarget;
    return pDriver;
}

void PoseManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Pool.size()));
        for (const VSmartPtr<VisionPoseDriver>& sp : m_Pool)
            ar.WriteObject(sp.GetPtr());
        // Left out are private drivers whose target stands in for them; the list is gathered first
        // because the count is written ahead of the objects.
        std::vector<const VisionPoseDriver*> privates;
        for (const VSmartPtr<VisionPoseDriver>& sp : m_PrivateDrivers)
            if (GetSavedStandIn(sp) == sp.GetPtr())
                privates.push_back(sp);
        ar.WriteCount(static_cast<uint32_t>(privates.size()));
        for (const VisionPoseDriver* pDriver : privates)
            ar.WriteObject(pDriver);
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion <= 0)
        return;
    if (iVersion > ARCHIVE_VERSION)
    {
        ar.Fail("unknown pose manager version");
        return;
    }
    std::vector<VSmartPtr<VisionPoseDriver>> pool(ar.ReadCount(MIN_REFERENCE_BYTES));
    for (VSmartPtr<VisionPoseDriver>& sp : pool)
        if (!ar.IsFailed())
            sp = ar.ReadObject<VisionPoseDriver>();
    std::vector<VSmartPtr<VisionPoseDriver>> privates(ar.IsFailed() ? 0 : ar.ReadCount(MIN_REFERENCE_BYTES));
    for (VSmartPtr<VisionPoseDriver>& sp : privates)
        if (!ar.IsFailed())
            sp = ar.ReadObject<VisionPoseDriver>();
    // Versions below 2 hold hand-over records after the two lists; the record version is read to
    // move past it.
    const uint32_t iHandOvers = ar.IsFailed() || iVersion >= 2 ? 0 : ar.ReadCount(MIN_HANDOVER_BYTES);
    std::vector<std::unique_ptr<PoseHandOver>> handOvers;
    for (uint32_t i = 0; i < iHandOvers && !ar.IsFailed(); ++i)
    {
        int32_t iRecordVersion = 0;
        ar >> iRecordVersion;
        auto p = std::make_unique<PoseHandOver>();
        p->m_pEntity = ar.ReadObject<GameEntity>();
        p->m_spBlending = ar.ReadObject<VisionPoseDriver>();
        p->m_spTarget = ar.ReadObject<VisionPoseDriver>();
        handOvers.push_back(std::move(p));
    }
    if (ar.IsFailed())
        return;
    // Installed together after the last failure check: a broken archive leaves the old pool,
    // drivers and hand-overs untouched.
    m_Pool = std::move(pool);
    m_PrivateDrivers = std::move(privates);
    m_HandOvers = std::move(handOvers);
}
} // namespace TorvaneBase
