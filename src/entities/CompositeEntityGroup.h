#pragma once
// A group expression held as a group: the union (operator 1) or intersection (operator 0) of a
// left and a right operand, either of which may itself be a composite. Its name is the
// expression text it was built for. It listens to both operands: a change of either marks it
// dirty, and it rebuilds from them when it is next read (Update).
//
// Archive record: the EntityGroup record, then int32 version (1), left operand, right operand
// (object references), uint8 operator.

#include "entities/EntityGroup.h"

namespace TorvaneBase
{
class CompositeEntityGroup : public EntityGroup
{
    V_DECLARE_DYNCREATE(CompositeEntityGroup)

public:
    static constexpr uint8_t OPERATOR_INTERSECTION = 0;
    static constexpr uint8_t OPERATOR_UNION = 1;

    CompositeEntityGroup() = default;
    // Listens to both operands and builds its members at once.
    CompositeEntityGroup(const char* szText, EntityGroup* pLeft, EntityGroup* pRight, uint8_t iOperator);

    void Serialize(VArchive& ar) override;
    // A half-read composite lets go of its operands, then as EntityGroup.
    void OnDeserializationFailed() override;

    // Releases both operands, then as EntityGroup.
    void Clear() override;
    // Members come from the operands only.
    bool Add(GameEntity* pEntity) override
    {
        (void)pEntity;
        return false;
    }
    bool Remove(GameEntity* pEntity) override;
    bool IsComposite() const override { return true; }
    // Rebuilds from the operands when dirty.
    void Update() override;

    EntityGroup* GetLeft() const { return m_spLeft; }
    EntityGroup* GetRight() const { return m_spRight; }
    uint8_t GetOperator() const { return m_iOperator; }

private:
    // Drops every member, telling the listeners, as one pass per listener.
    void RemoveAllMembers();
    // Drops the given entities (sorted by GUID) where they are members, and from the listeners.
    void RemoveSorted(const std::vector<GameEntity*>& sorted);

    uint8_t m_iOperator = OPERATOR_UNION;
    bool m_bUpdating = false;
    VSmartPtr<EntityGroup> m_spLeft;
    VSmartPtr<EntityGroup> m_spRight;
};
} // namespace TorvaneBase
