// GameEntity: where spatial queries find it: its lockstep pose, its world box and the bound
// around it, its quadtree membership, the pose saved while a flock steers it, and prefetching.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "vision/VisMatrix.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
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
VisMatrix4x4_cl GameEntity::GetLockstepMatrix() const
{
    if (const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr())
        return LockstepPoseMatrix(*pLockstep);
    return GetWorldMatrix();
}
} // namespace TorvaneBase
