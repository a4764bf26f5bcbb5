#include "entities/GameEntityTest.h"

#include "entities/GameEntity.h"
#include "nimbral/PropertyListComponent.h"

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
    return pEntity->PassesCondition(*m_spCondition);
}

bool GameEntity::PassesCondition(const Condition& condition) const
{
    const uint64_t iChanges = Nimbral::PropertyListComponent::GetChangeCount();
    const uint32_t iKey = condition.GetProgramKey();
    if (iKey != 0)
        for (const ConditionAnswer_s& answer : m_ConditionAnswers)
            if (answer.m_iProgramKey == iKey && answer.m_iChangeCount == iChanges)
                return answer.m_bPasses;
    const Nimbral::PropertyListComponent* pProperties = GetPropertyList();
    if (!pProperties)
        return false;
    bool bWarned = false;
    const bool bPasses = condition.Evaluate(pProperties, bWarned);
    if (bWarned || iKey == 0)
        return bPasses;
    ConditionAnswer_s* pSlot = nullptr;
    for (ConditionAnswer_s& answer : m_ConditionAnswers)
        if (answer.m_iProgramKey == iKey)
            pSlot = &answer;
    if (!pSlot)
    {
        pSlot = &m_ConditionAnswers[m_iNextConditionAnswer];
        m_iNextConditionAnswer = static_cast<uint8_t>((m_iNextConditionAnswer + 1) % CONDITION_ANSWERS);
    }
    *pSlot = {iChanges, iKey, bPasses};
    return bPasses;
}
} // namespace TorvaneBase
