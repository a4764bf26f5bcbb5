#pragma once

#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "grid/LineOfSightManager.h"

namespace TorvaneBase
{
class EntityGroup;

// The filters of a spatial query, in the order it applies them. The manager's query and the
// scans' candidate index both pass their candidates through this one function: their answers
// must agree entity for entity. The filters are pure, so their order changes no result: the
// spatial test, which turns most candidates away, goes first; the condition (which may warn)
// and line of sight stay last.
inline bool PassesSpatialFilters(SpatialTestInfo& info, GameEntityTest& test, EntityGroup* pGroup,
                                 GameEntity* pEntity)
{
    if (!info.Test(pEntity) || !test.Test(pEntity) || (pGroup && !pEntity->IsInGroup(pGroup)) ||
        test.IsExcluded(pEntity) || !test.TestCondition(pEntity))
        return false;
    return !info.m_bTestLineOfSight ||
           LineOfSightManager::Instance().TestLineOfSightToEntity(info.m_pLineOfSightSource, pEntity);
}
} // namespace TorvaneBase
