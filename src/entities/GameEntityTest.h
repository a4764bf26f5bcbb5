#pragma once
// The filter of an entity query, built by the caller on the stack for one call. Test() applies
// the flag and ownership filters; the queries then check the excluded list and the condition,
// the costlier parts, only for entities that passed everything else.

#include "entities/Condition.h"

#include <vector>

namespace TorvaneBase
{
class Estate;
class GameEntity;
class Player;

class GameEntityTest
{
public:
    GameEntityTest() = default;

    // In this order: entity present, excluded player, in world, collision planes, excluded
    // estate, required estate, required player, dying, attackable.
    bool Test(const GameEntity* pEntity) const;
    // Whether the entity is in the excluded list (a linear search: the list is short).
    bool IsExcluded(const GameEntity* pEntity) const;
    // True without a condition; false for an entity without a property list.
    bool TestCondition(const GameEntity* pEntity) const;
    // No filter set but the in-world, dying, collision-plane and attackable flags of which
    // only the first two may be on: Test, IsExcluded and TestCondition then come down to those two.
    bool HasFlagsOnly() const
    {
        return !m_pExcludedEstate && !m_pRequiredEstate && !m_pExcludedPlayer && !m_pRequiredPlayer &&
               m_ExcludedEntities.empty() && !m_spCondition && !m_bCollisionPlanesOnly && !m_bAttackableOnly;
    }

    Estate* m_pExcludedEstate = nullptr;
    Estate* m_pRequiredEstate = nullptr;
    Player* m_pExcludedPlayer = nullptr;
    Player* m_pRequiredPlayer = nullptr;
    std::vector<GameEntity*> m_ExcludedEntities;
    VSmartPtr<Condition> m_spCondition;
    bool m_bExcludeDying = true;
    bool m_bInWorldOnly = true;
    bool m_bCollisionPlanesOnly = false;
    bool m_bAttackableOnly = false;
};
} // namespace TorvaneBase
