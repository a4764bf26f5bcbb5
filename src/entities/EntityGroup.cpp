#include "entities/EntityGroup.h"

#include "entities/CompositeEntityGroup.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EntityGroup, VisTypedEngineObject_cl, &g_TorvaneModule)

EntityGroup::EntityGroup() = default;

EntityGroup::EntityGroup(const char* szName) : m_sName(szName)
{
}

EntityGroup::~EntityGroup() = default;

bool EntityGroup::IsBefore(const GameEntity* pA, const GameEntity* pB)
{
    return static_cast<int64_t>(pA->GetUniqueID()) < static_cast<int64_t>(pB->GetUniqueID());
}

size_t EntityGroup::FindMember(const GameEntity* pEntity) const
{
    if (!pEntity)
        return NOT_FOUND;
    // A clean group is in GUID order (an entity whose GUID changes marks its groups dirty), so
    // a member is found by bisection; a dirty one is searched from the front.
    const MemberView members = GetMembers();
    // Members mostly leave from the front (a group emptied in its order, an estate's members
    // leaving it in turn): found there at once, without the bisection's reads of members far
    // apart in memory. Either search would name the same place.
    if (!members.empty() && members.front().GetPtr() == pEntity)
        return 0;
    if (!m_bDirty)
    {
        auto it = std::lower_bound(members.begin(), members.end(), pEntity,
                                   [](const VSmartPtr<GameEntity>& m, const GameEntity* p)
                                   { return IsBefore(m, p); });
        return it != members.end() && it->GetPtr() == pEntity ? static_cast<size_t>(it - members.begin())
                                                              : NOT_FOUND;
    }
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].GetPtr() == pEntity)
            return i;
    return NOT_FOUND;
}

bool EntityGroup::HasMember(const GameEntity* pEntity) const
{
    return FindMember(pEntity) != NOT_FOUND;
}

void EntityGroup::MarkDirty()
{
    m_bDirty = true;
    // Each group is visited once per change: one already dirty has told its listeners.
    for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
        if (!listener->IsDirty())
            listener->MarkDirty();
}

void EntityGroup::OnMemberIDChanged(const GameEntity* pEntity)
{
    // An entity joining an estate takes a GUID from the estate's bucket: marked dirty, the group
    // would be sorted whole on its next use, once per entity made. A clean group is in order
    // but for this member, which moves to where the stable sort would put it: by GUID, and
    // among equal GUIDs after those that stood before it and before those after it.
    if (m_bDirty || IsComposite())
    {
        MarkDirty();
        return;
    }
    CloseFrontGap();
    // Searched from the back: the entity that changes is mostly the one that joined last.
    const auto found =
        std::find_if(m_Members.rbegin(), m_Members.rend(),
                     [pEntity](const VSmartPtr<GameEntity>& m) { return m.GetPtr() == pEntity; });
    if (found == m_Members.rend())
    {
        MarkDirty();
        return;
    }
    const size_t iOld = static_cast<size_t>(m_Members.rend() - found) - 1;
    VSmartPtr<GameEntity> moved = std::move(m_Members[iOld]);
    m_Members.erase(m_Members.begin() + static_cast<std::ptrdiff_t>(iOld));
    const auto lower =
        std::lower_bound(m_Members.begin(), m_Members.end(), pEntity,
                         [](const VSmartPtr<GameEntity>& m, const GameEntity* p) { return IsBefore(m, p); });
    const auto upper =
        std::upper_bound(lower, m_Members.end(), pEntity,
                         [](const GameEntity* p, const VSmartPtr<GameEntity>& m) { return IsBefore(p, m); });
    const size_t iNew = std::clamp(iOld, static_cast<size_t>(lower - m_Members.begin()),
                                   static_cast<size_t>(upper - m_Members.begin()));
    m_Members.insert(m_Members.begin() + static_cast<std::ptrdiff_t>(iNew), std::move(moved));
    // The composites built on this group rebuild as before.
    for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
        if (!listener->IsDirty())
            listener->MarkDirty();
}

void EntityGroup::MarkSelfAndListenersDirty()
{
    m_bDirty = true;
    for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
        listener->MarkDirty();
}

void EntityGroup::AddListener(CompositeEntityGroup* pListener)
{
    if (pListener)
        m_Listeners.emplace_back(pListener);
}

void EntityGroup::ReleaseListeners()
{
    // A listener released here may be the last holder of this group: let go at the very end.
    std::vector<VSmartPtr<CompositeEntityGroup>> listeners = std::move(m_Listeners);
    m_Listeners.clear();
}

void EntityGroup::OnDeserializationFailed()
{
    ReleaseListeners();
}

bool EntityGroup::Add(GameEntity* pEntity)
{
    if (!pEntity)
        return false;
    Update();
    if (HasMember(pEntity))
        return true;
    // Entities mostly arrive in GUID order. One that does not (estates hand out GUIDs from
    // buckets of their own) takes its place at once, after any of an equal GUID as the stable
    // sort would put it: marked dirty instead, the group would be sorted whole again on the
    // next Add, and making n entities would cost n sorts.
    if (GetMemberCount() > 0 && !IsBefore(m_Members.back(), pEntity))
    {
        if (m_bDirty)
            m_Members.emplace_back(pEntity);
        else
            m_Members.emplace(std::upper_bound(m_Members.begin() + static_cast<std::ptrdiff_t>(m_iFront),
                                               m_Members.end(), pEntity,
                                               [](const GameEntity* p, const VSmartPtr<GameEntity>& m)
                                               { return IsBefore(p, m); }),
                              pEntity);
    }
    else
        m_Members.emplace_back(pEntity);
    ++pEntity->m_iGroupMembershipCount;
    pEntity->AddToGroup(this);
    const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
    for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
        listener->Add(pEntity);
    for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
        listener->MarkDirty();
    return true;
}

bool EntityGroup::Remove(GameEntity* pEntity)
{
    const size_t iIndex = FindMember(pEntity);
    if (iIndex == NOT_FOUND)
        return false;
    // The member's reference may be the last one: keep the entity until its bookkeeping is done.
    const auto front = m_Members.begin() + static_cast<std::ptrdiff_t>(m_iFront);
    const auto at = front + static_cast<std::ptrdiff_t>(iIndex);
    VSmartPtr<GameEntity> keep = std::move(*at);
    // Either way the others keep their order, so the group's own order stays as it was.
    const size_t iLive = m_Members.size() - m_iFront - 1;
    if (iIndex < iLive / 2)
    {
        std::move_backward(front, at, at + 1);
        ++m_iFront;
        // A gap larger than the members left is closed, so members leaving at the front and
        // joining at the back do not grow the list without end.
        if (m_iFront > iLive)
            CloseFrontGap();
    }
    else
        m_Members.erase(at);
    --pEntity->m_iGroupMembershipCount;
    pEntity->RemoveFromGroup(this);
    const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
    for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
        listener->Remove(pEntity);
    for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
        listener->MarkDirty();
    return true;
}

void EntityGroup::Clear()
{
    // A plain group lets go of its members front first, each as Remove would, but from a list
    // taken out whole: removing the front of the list each time shifted every other member
    // down, and clearing a group of n cost n squared. Nothing a step calls reads this group's
    // list (the entity's own list, the listeners' lists), and the entity goes, as before, at
    // the end of its own step.
    CloseFrontGap();
    if (!IsComposite())
    {
        std::vector<VSmartPtr<GameEntity>> members = std::move(m_Members);
        m_Members.clear();
        for (VSmartPtr<GameEntity>& member : members)
        {
            const VSmartPtr<GameEntity> keep = std::move(member);
            GameEntity* pEntity = keep.GetPtr();
            --pEntity->m_iGroupMembershipCount;
            pEntity->RemoveFromGroup(this);
            const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
            for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
                listener->Remove(pEntity);
            for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
                listener->MarkDirty();
        }
    }
    // Members that joined meanwhile, and a composite's, go one by one.
    while (!m_Members.empty())
        Remove(m_Members.front().GetPtr());
    m_bDirty = true;
    ReleaseListeners();
}

namespace
{
// Numbers the distinct entities of the cleared lists in order of first appearance. Looked up by
// address only, never walked in address order: the numbering follows the groups' own order.
class EntityNumbering
{
public:
    // iExpected: about how many distinct entities come; the table grows past it.
    explicit EntityNumbering(size_t iExpected) { Resize(iExpected); }

    // The entity's number, new ones numbered in turn.
    uint32_t Number(GameEntity* pEntity)
    {
        Slot_s& slot = Find(pEntity);
        if (slot.m_pEntity)
            return slot.m_iNumber;
        slot = {pEntity, static_cast<uint32_t>(m_Entities.size())};
        m_Entities.push_back(pEntity);
        // At most half full, so a probe ends soon.
        if (2 * m_Entities.size() > m_Slots.size())
            Resize(2 * m_Entities.size());
        return static_cast<uint32_t>(m_Entities.size() - 1);
    }

    const std::vector<GameEntity*>& GetEntities() const { return m_Entities; }

private:
    struct Slot_s
    {
        GameEntity* m_pEntity = nullptr;
        uint32_t m_iNumber = 0;
    };

    Slot_s& Find(const GameEntity* pEntity)
    {
        const size_t iMask = m_Slots.size() - 1;
        size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(pEntity) >> 4) * 0x9E3779B97F4A7C15ull >>
                                       (64 - m_iBits));
        while (m_Slots[i].m_pEntity && m_Slots[i].m_pEntity != pEntity)
            i = (i + 1) & iMask;
        return m_Slots[i];
    }

    // Room for twice iEntities (at least 16 slots), every entity placed again.
    void Resize(size_t iEntities)
    {
        m_iBits = 4;
        while ((size_t{1} << m_iBits) < 2 * iEntities)
            ++m_iBits;
        m_Slots.assign(size_t{1} << m_iBits, Slot_s{});
        for (uint32_t i = 0; i < m_Entities.size(); ++i)
            Find(m_Entities[i]) = {m_Entities[i], i};
    }

    unsigned m_iBits = 4;
    std::vector<Slot_s> m_Slots;
    std::vector<GameEntity*> m_Entities;
};
} // namespace

bool EntityGroup::ClearPlainGroups(std::span<const VSmartPtr<EntityGroup>> groups)
{
    // A listener or a composite would be told of each removal in the one-by-one order.
    for (const VSmartPtr<EntityGroup>& group : groups)
        if (!group || group->IsComposite() || !group->m_Listeners.empty())
            return false;
    // Every list taken out whole, as Clear takes its own: nothing below reads a group's list.
    std::vector<std::vector<VSmartPtr<GameEntity>>> lists;
    lists.reserve(groups.size());
    size_t iPairs = 0, iLongest = 0;
    for (const VSmartPtr<EntityGroup>& group : groups)
    {
        group->CloseFrontGap();
        lists.push_back(std::move(group->m_Members));
        group->m_Members.clear();
        iPairs += lists.back().size();
        iLongest = std::max(iLongest, lists.back().size());
    }
    // Each entity's memberships, in the order of the groups: (group, place in its list).
    struct Membership_s
    {
        uint32_t m_iGroup;
        uint32_t m_iPlace;
    };
    EntityNumbering numbering(iLongest);
    std::vector<uint32_t> numbers;
    numbers.reserve(iPairs);
    for (const std::vector<VSmartPtr<GameEntity>>& list : lists)
        for (const VSmartPtr<GameEntity>& member : list)
            numbers.push_back(numbering.Number(member.GetPtr()));
    const std::vector<GameEntity*>& entities = numbering.GetEntities();
    std::vector<uint32_t> starts(entities.size() + 1, 0);
    for (uint32_t iNumber : numbers)
        ++starts[iNumber + 1];
    for (size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    std::vector<Membership_s> memberships(iPairs);
    {
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        size_t iPair = 0;
        for (uint32_t iGroup = 0; iGroup < lists.size(); ++iGroup)
            for (uint32_t iPlace = 0; iPlace < lists[iGroup].size(); ++iPlace)
                memberships[next[numbers[iPair++]]++] = {iGroup, iPlace};
    }
    // Each entity leaves all its groups at once, in the groups' order, as the group-by-group
    // clear took it out of each. Only whether and when an entity is deleted could tell the two
    // orders apart: one that the engine does not keep and that only these lists hold is left
    // for the group-by-group pass below, so such entities go in the order they went before.
    constexpr size_t AHEAD = 8;
    for (size_t iEntity = 0; iEntity < entities.size(); ++iEntity)
    {
        if (iEntity + AHEAD < entities.size())
        {
            const GameEntity* pAhead = entities[iEntity + AHEAD];
            __builtin_prefetch(static_cast<const VRefCounter*>(pAhead), 1);
            __builtin_prefetch(&pAhead->m_Groups, 1);
        }
        GameEntity* pEntity = entities[iEntity];
        const uint32_t iCount = starts[iEntity + 1] - starts[iEntity];
        if (!pEntity->IsEngineOwned() && pEntity->GetRefCount() <= static_cast<int>(iCount))
            continue;
        for (uint32_t i = starts[iEntity]; i < starts[iEntity + 1]; ++i)
        {
            const Membership_s& membership = memberships[i];
            VSmartPtr<GameEntity>& member = lists[membership.m_iGroup][membership.m_iPlace];
            --pEntity->m_iGroupMembershipCount;
            pEntity->RemoveFromGroup(groups[membership.m_iGroup].GetPtr());
            member = nullptr;
        }
    }
    // What is left, group by group as Clear goes.
    for (size_t iGroup = 0; iGroup < groups.size(); ++iGroup)
    {
        EntityGroup* pGroup = groups[iGroup].GetPtr();
        for (VSmartPtr<GameEntity>& member : lists[iGroup])
        {
            if (!member)
                continue;
            const VSmartPtr<GameEntity> keep = std::move(member);
            GameEntity* pEntity = keep.GetPtr();
            --pEntity->m_iGroupMembershipCount;
            pEntity->RemoveFromGroup(pGroup);
        }
        while (!pGroup->m_Members.empty())
            pGroup->Remove(pGroup->m_Members.front().GetPtr());
        pGroup->m_bDirty = true;
        pGroup->ReleaseListeners();
    }
    return true;
}

void EntityGroup::CloseFrontGap()
{
    if (m_iFront == 0)
        return;
    m_Members.erase(m_Members.begin(), m_Members.begin() + static_cast<std::ptrdiff_t>(m_iFront));
    m_iFront = 0;
}

void EntityGroup::Update()
{
    if (!m_bDirty)
        return;
    CloseFrontGap();
    std::stable_sort(m_Members.begin(), m_Members.end(),
                     [](const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b) { return IsBefore(a, b); });
    m_bDirty = false;
}

void EntityGroup::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    CloseFrontGap();
    if (ar.IsSaving())
    {
        // Every ordered reader sorts first, so sorting here changes nothing a game sees, and the
        // record no longer depends on whether a lookup happened to run since the last change:
        // a game saved, loaded and saved again writes the same bytes.
        Update();
        ar.WriteValues(ARCHIVE_VERSION, static_cast<uint8_t>(m_bDirty ? 1 : 0));
        ar << m_sName;
        ar.WriteCount(static_cast<uint32_t>(m_Members.size()));
        // Members lie all over memory: each is fetched a few references ahead of its turn (its
        // first bytes, where the archive notes whether and where it was written).
        constexpr size_t AHEAD = 8;
        for (size_t i = 0; i < m_Members.size(); ++i)
        {
            if (i + AHEAD < m_Members.size())
                __builtin_prefetch(m_Members[i + AHEAD].GetPtr());
            ar.WriteObject(m_Members[i].GetPtr());
        }
        ar.WriteCount(static_cast<uint32_t>(m_Listeners.size()));
        for (const VSmartPtr<CompositeEntityGroup>& listener : m_Listeners)
            ar.WriteObject(listener.GetPtr());
        return;
    }

    int32_t iVersion = 0;
    uint8_t iDirty = 0;
    ar >> iVersion >> iDirty >> m_sName;
    m_bDirty = iDirty != 0;
    // Replace what the object held; members read below count this group again.
    for (const VSmartPtr<GameEntity>& member : m_Members)
        --member->m_iGroupMembershipCount;
    m_Members.clear();
    // Each reference takes at least its one-byte tag.
    const uint32_t iMembers = ar.ReadCount(1);
    for (uint32_t i = 0; i < iMembers && !ar.IsFailed(); ++i)
        if (GameEntity* pEntity = ar.ReadObject<GameEntity>())
        {
            m_Members.emplace_back(pEntity);
            ++pEntity->m_iGroupMembershipCount;
        }
    // Lookups bisect a clean group: a record out of GUID order must be sorted before use.
    if (!std::is_sorted(m_Members.begin(), m_Members.end(),
                        [](const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b) { return IsBefore(a, b); }))
        m_bDirty = true;
    m_Listeners.clear();
    const uint32_t iListeners = ar.ReadCount(1);
    for (uint32_t i = 0; i < iListeners && !ar.IsFailed(); ++i)
    {
        EntityGroup* pGroup = ar.ReadObject<EntityGroup>();
        if (pGroup && pGroup->IsComposite())
            m_Listeners.emplace_back(static_cast<CompositeEntityGroup*>(pGroup));
    }
}
} // namespace TorvaneBase
