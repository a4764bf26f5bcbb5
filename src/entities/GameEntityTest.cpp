#include "entities/GameEntityTest.h"

#include "entities/GameEntity.h"

#include <algorithm>

namespace TorvaneBase
{
bool GameEntityTest::Test(const GameEntity* pEntity) const
{
    if (!pEntity)
        return false;
    if (m_pExcludedPlayer && pEntity->GetPlayer() == m_pExcludedPlayer)
        return false;
    if (m_bInWorldOnly && !pEntity->IsInWorld())
        return false;
    if (m_bCollisionPlanesOnly && !pEntity->HasCollisionPlanes())
        return false;
    if (m_pExcludedEstate && pEntity->GetEstate() == m_pExcludedEstate)
        return false;
    if (m_pRequiredEstate && pEntity->GetEstate() != m_pRequiredEstate)
        return false;
    if (m_pRequiredPlayer && pEntity->GetPlayer() != m_pRequiredPlayer)
        return false;
    if (m_bExcludeDying && pEntity->IsDying())
        return false;
    if (m_bAttackableOnly && !pEntity->IsAttackable())
        return false;
    return true;
}

bool GameEntityTest::IsExcluded(const GameEntity* pEntity) const
{
    return std::find(m_ExcludedEntities.begin(), m_ExcludedEntities.end(), pEntity) !=
           m_ExcludedEntities.end();
}

bool GameEntityTest::TestCondition(const GameEntity* pEntity) const
{
    if (!m_spCondition)
        return true;
    const Nimbral::PropertyListComponent* pProperties = pEntity->GetPropertyList();
    return pProperties && m_spCondition->Evaluate(pProperties);
}
} // namespace TorvaneBase
