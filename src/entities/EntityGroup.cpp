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
