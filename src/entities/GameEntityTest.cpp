/*
 * Filters entities for a query and remembers recent condition results on the entity itself.
 * TestCondition hands over to GameEntity::PassesCondition, which keeps program keys in a small
 * ring with one pass bit per slot. The ring holds for a single value of the property lists' shared
 * change count, so a change to some list empties it at the entity's next question.
 */
#include "entities/GameEntityTest.h"

#include "entities/GameEntity.h"
#include "nimbral/PropertyListComponent.h"

#include <algorithm>
#include <iterator>

namespace TorvaneBase
{
bool GameEntityTest::Test(const GameEntity* pEntity) const
{
    if (!pEntity)
        return false;
    // An ownership filter left null is off. An entity without a player therefore passes this one
    // but fails a required player; estates work the same way.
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
    // The entity is dereferenced here, so it must not be null once a condition is set; Test
    // rejects null beforehand.
    return pEntity->PassesCondition(*m_spCondition);
}

bool GameEntity::PassesCondition(const Condition& condition) const
{
    const uint64_t iChanges = Nimbral::PropertyListComponent::GetChangeCount();
    const uint32_t iKey = condition.GetProgramKey();
    if (m_iAnswersChangeCount != iChanges)
    {
        // Given before some list changed: none holds any more.
        m_iAnswersChangeCount = iChanges;
        // Key 0 marks an empty slot. The pass bits can stay as they are, since a bit is read only
        // behind a matching key.
        std::fill(std::begin(m_AnswerKeys), std::end(m_AnswerKeys), 0u);
    }
    else if (iKey != 0)
        for (size_t i = 0; i < CONDITION_ANSWERS; ++i)
            if (m_AnswerKeys[i] == iKey)
                return (m_iAnswersPassed >> i) & 1u;
    const Nimbral::PropertyListComponent* pProperties = GetPropertyList();
    if (!pProperties)
        return false;
    bool bWarned = false;
    const bool bPasses = condition.Evaluate(pProperties, bWarned);
    // Such a result is not stored, so the next call evaluates the condition again.
    if (bWarned || iKey == 0)
        return bPasses;
    // Slots are filled in turn, replacing the oldest. For slot 2 the bit is 4: a pass sets it, a
    // fail clears it, and the other slots keep theirs. The 8-bit mask allows at most eight slots.
    const size_t iSlot = m_iNextAnswer;
    m_iNextAnswer = static_cast<uint8_t>((iSlot + 1) % CONDITION_ANSWERS);
    m_AnswerKeys[iSlot] = iKey;
    const uint8_t iBit = static_cast<uint8_t>(1u << iSlot);
    m_iAnswersPassed = static_cast<uint8_t>(bPasses ? m_iAnswersPassed | iBit : m_iAnswersPassed & ~iBit);
    return bPasses;
}
} // namespace TorvaneBase
