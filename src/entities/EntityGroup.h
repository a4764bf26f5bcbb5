#pragma once
// A named set of entities, held in ascending order of the entity GUID compared as a signed
// 64-bit number, so every machine of a lockstep game walks a group in the same order. Groups
// are made on demand and cached by GameEntityManager::GetGroup; group expressions ("A&B|C")
// are CompositeEntityGroups that listen to their operands.
//
// Order is restored lazily: a change that may break the order only sets the dirty flag, and
// Update sorts (or, for a composite, rebuilds) before anyone walks the members. Readers call
// Update first. Every change of a group marks the composites built on it dirty, however deep.
//
// Archive record (after the engine object's own):
//   int32 version (1), uint8 dirty, VString name, uint32 member count, member object
//   references (GameEntity), uint32 listener count, listener object references.

#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <span>
#include <vector>

namespace TorvaneBase
{
class CompositeEntityGroup;
class GameEntity;

class EntityGroup : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EntityGroup)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    EntityGroup();
    explicit EntityGroup(const char* szName);
    ~EntityGroup() override;

    void Serialize(VArchive& ar) override;
    // A half-read group is dropped with its archive: let go of the listeners, which hold this
    // group in turn through their operands.
    void OnDeserializationFailed() override;

    // Removes every member, marks dirty, releases every listener.
    virtual void Clear();
    // Clears the given groups as calling Clear on each in turn would, but entity by entity:
    // one after another, each group visited every member again, and in a large world the
    // members had left the cache since the group before. Only plain groups without listeners
    // are cleared so; false, with nothing changed, when any group is another kind.
    static bool ClearPlainGroups(std::span<const VSmartPtr<EntityGroup>> groups);
    // Makes the entity a member (once); true when it is one afterwards.
    virtual bool Add(GameEntity* pEntity);
    // False when the entity is not a member.
    virtual bool Remove(GameEntity* pEntity);
    virtual bool IsComposite() const { return false; }
    // Sorts the members when dirty.
    virtual void Update();

    const VString& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName; }
    // The members as they stand; call Update first for GUID order. Like an iterator, the view
    // is good until the group next changes.
    using MemberView = std::span<const VSmartPtr<GameEntity>>;
    MemberView GetMembers() const
    {
        return MemberView(m_Members.data() + m_iFront, m_Members.size() - m_iFront);
    }
    int GetMemberCount() const { return static_cast<int>(m_Members.size() - m_iFront); }
    bool HasMember(const GameEntity* pEntity) const;
    // The index of a member, NOT_FOUND when the entity is none.
    static constexpr size_t NOT_FOUND = static_cast<size_t>(-1);
    size_t FindMember(const GameEntity* pEntity) const;
    bool IsDirty() const { return m_bDirty; }
    const std::vector<VSmartPtr<CompositeEntityGroup>>& GetListeners() const { return m_Listeners; }

    // Marks the group dirty and, through them, every composite built on it, however deep:
    // a composite of composites must rebuild when any operand below it changed.
    void MarkDirty();
    // A member's GUID changed: the group is put in order again (see the source) or marked dirty.
    void OnMemberIDChanged(const GameEntity* pEntity);
    void AddListener(CompositeEntityGroup* pListener);

    // Signed 64-bit GUID order.
    static bool IsBefore(const GameEntity* pA, const GameEntity* pB);

protected:
    // Sets the own flag and marks every listener dirty.
    void MarkSelfAndListenersDirty();
    void ReleaseListeners();
    // Drops the emptied slots at the front of m_Members (see m_iFront).
    void CloseFrontGap();

    VString m_sName;
    // A plain group's members are m_Members from m_iFront on: the slots before it are empty.
    // A member removed from the front half moves the members before it up one slot instead of
    // every member after it down, so taking members out from the front (an estate giving up
    // its members, oldest first) costs nothing per member. A composite keeps no gap.
    std::vector<VSmartPtr<GameEntity>> m_Members;
    size_t m_iFront = 0;
    bool m_bDirty = false;
    std::vector<VSmartPtr<CompositeEntityGroup>> m_Listeners;
};
} // namespace TorvaneBase
