#pragma once

#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "grid/LineOfSightManager.h"

#include <vector>

namespace TorvaneBase
{
class EntityGroup;

// The filters of a spatial query, in the order it applies them. The manager's query and the
// scans' candidate index both pass their candidates through this one function: their answers
// must agree entity for entity. The filters are pure, so their order changes no result: the
// spatial test, which turns most candidates away, goes first; the condition (which may warn)
// and line of sight stay last. A caller that knows the condition passes every candidate, and
// passes it without a warning, may leave it out (bCondition false): it would change nothing.
template <bool bCondition = true>
inline bool PassesSpatialFilters(SpatialTestInfo& info, GameEntityTest& test, EntityGroup* pGroup,
                                 GameEntity* pEntity)
{
    if (!info.Test(pEntity) || !test.Test(pEntity) || (pGroup && !pEntity->IsInGroup(pGroup)) ||
        test.IsExcluded(pEntity) || (bCondition && !test.TestCondition(pEntity)))
        return false;
    return !info.m_bTestLineOfSight ||
           LineOfSightManager::Instance().TestLineOfSightToEntity(info.m_pLineOfSightSource, pEntity);
}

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
