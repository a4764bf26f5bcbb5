#pragma once

#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "grid/LineOfSightManager.h"
#include "nimbral/LockstepTransformComponent.h"

#include <vector>

namespace TorvaneBase
{
class EntityGroup;

// GameEntity::GetLockstepPosition read in line: the candidates' loops ask it of every candidate,
// most of which they then turn away, and the call costs as much as the reading.
inline const VisVector_cl& LockstepPositionOf(const GameEntity* pEntity)
{
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    return pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition() : pEntity->GetPosition();
}

// The filters of a spatial query, in the order it applies them. The manager's query and the
// scans' candidate index both pass their candidates through this one function: their answers
// must agree entity for entity. The filters are pure, so their order changes no result: the
// spatial test, which turns most candidates away, goes first; the condition (which may warn)
// and line of sight stay last. A caller that knows the condition passes every candidate, and
// passes it without a warning, may leave it out (bCondition false): it would change nothing.
// A caller that has already asked the spatial test (a RangeBand) leaves it out (bSpatial false).
template <bool bCondition = true, bool bSpatial = true>
inline bool PassesSpatialFilters(SpatialTestInfo& info, GameEntityTest& test, EntityGroup* pGroup,
                                 GameEntity* pEntity)
{
    if ((bSpatial && !info.Test(pEntity)) || !test.Test(pEntity) || (pGroup && !pEntity->IsInGroup(pGroup)) ||
        test.IsExcluded(pEntity) || (bCondition && !test.TestCondition(pEntity)))
        return false;
    return !info.m_bTestLineOfSight ||
           LineOfSightManager::Instance().TestLineOfSightToEntity(info.m_pLineOfSightSource, pEntity);
}

// SpatialTestInfo::Test for a query whose test is a plain range band (no height band, no
// bounding boxes, a maximum above 0), settled once for the query so that each candidate is
// measured in line: the same arithmetic, so the same answer. Most of a scan's candidates are
// turned away here, outside its circle but in a list that meets it.
class RangeBand
{
public:
    explicit RangeBand(const SpatialTestInfo& info)
        : m_vPoint(info.m_vPoint), m_fMinSquared(info.GetMinRangeSquared()),
          m_fMaxSquared(info.GetMaxRangeSquared()), m_bFlat(info.m_iDimension == SpatialTestInfo::TEST_2D),
          m_bApplies(!info.m_bTestBoundingBox && info.m_iDimension != SpatialTestInfo::TEST_3D_HORIZONTAL &&
                     info.GetMaxRange() > 0.0f && !(info.GetMaxRangeSquared() < 0.0f))
    {
    }
    // Whether Holds answers as the test would; otherwise ask the test.
    bool Applies() const { return m_bApplies; }
    bool Holds(const GameEntity* pEntity) const { return HoldsAt(LockstepPositionOf(pEntity)); }
    // For an entity at the position.
    bool HoldsAt(const VisVector_cl& vPosition) const
    {
        const float dx = vPosition.x - m_vPoint.x;
        const float dy = vPosition.y - m_vPoint.y;
        const float dz = m_bFlat ? 0.0f : vPosition.z - m_vPoint.z;
        const float s = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                                           static_cast<double>(dz) * dz);
        return m_fMinSquared <= s && s <= m_fMaxSquared;
    }

private:
    VisVector_cl m_vPoint;
    float m_fMinSquared;
    float m_fMaxSquared;
    bool m_bFlat;
    bool m_bApplies;
};

// Walks the candidates in order, asking for each one's memory a few candidates ahead: they lie
// all over memory and the filters read a few lines of each, so the reads then overlap instead
// of waiting one by one. Stops when visit returns false.
template <class Visit> inline void VisitPrefetched(const std::vector<GameEntity*>& candidates, Visit visit)
{
    constexpr size_t OBJECT_AHEAD = 8, LINKS_AHEAD = 4;
    const size_t iCount = candidates.size();
    for (size_t i = 0; i < iCount; ++i)
    {
        if (i + OBJECT_AHEAD < iCount)
            candidates[i + OBJECT_AHEAD]->PrefetchForQuery(0);
        if (i + LINKS_AHEAD < iCount)
            candidates[i + LINKS_AHEAD]->PrefetchForQuery(1);
        if (!visit(candidates[i]))
            return;
    }
}
} // namespace TorvaneBase
