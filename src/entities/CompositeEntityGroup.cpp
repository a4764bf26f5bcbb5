/*
 * Keeps a composite's member list in step with its two operands. Construction subscribes to the
 * operands and builds the list; later changes set the dirty flag, and Update empties the list,
 * brings the operands up to date and merges their members in IsBefore order. Removals do not wait
 * for a rebuild: they are applied here and passed on to the listeners straight away. All the
 * merging and searching relies on that common order.
 */
#include "entities/CompositeEntityGroup.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(CompositeEntityGroup, EntityGroup, &g_TorvaneModule)

namespace
{
// Gives the algorithms in Update the same order that RemoveSorted searches by.
bool IsBeforeRef(const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b)
{
    return EntityGroup::IsBefore(a, b);
}
} // namespace

CompositeEntityGroup::CompositeEntityGroup(const char* szText, EntityGroup* pLeft, EntityGroup* pRight,
                                           uint8_t iOperator)
    : EntityGroup(szText), m_iOperator(iOperator), m_spLeft(pLeft), m_spRight(pRight)
{
    if (m_spLeft)
        m_spLeft->AddListener(this);
    if (m_spRight)
        m_spRight->AddListener(this);
    // Update does nothing on a clean group, so the flag is set by hand for the first build.
    m_bDirty = true;
    Update();
}

bool CompositeEntityGroup::Remove(GameEntity* pEntity)
{
    auto it = std::find_if(m_Members.begin(), m_Members.end(),
                           [pEntity](const VSmartPtr<GameEntity>& m) { return m.GetPtr() == pEntity; });
    if (it == m_Members.end())
        return false;
    // The erase may drop the last reference, and the listeners are still to be handed this entity.
    VSmartPtr<GameEntity> keep = *it;
    m_Members.erase(it);
    // The loop walks a copy, so a change to m_Listeners during the calls cannot upset it, and each
    // listener stays referenced until the end.
    const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
    for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
        listener->Remove(pEntity);
    return true;
}

// The input must be in IsBefore order, as it is searched by halves. One pass splits the members
// without changing their order, and only those found here are passed on: with members A, B, D and
// the input B, C, the listeners get just B.
void CompositeEntityGroup::RemoveSorted(const std::vector<GameEntity*>& sorted)
{
    if (sorted.empty() || m_Members.empty())
        return;
    std::vector<GameEntity*> removed;
    std::vector<VSmartPtr<GameEntity>> kept;
    kept.reserve(m_Members.size());
    // Holds the references until the method returns, so that the raw pointers in removed stay
    // valid while the listeners use them.
    std::vector<VSmartPtr<GameEntity>> dropped;
    for (VSmartPtr<GameEntity>& member : m_Members)
    {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), member.GetPtr(), EntityGroup::IsBefore);
        if (it != sorted.end() && *it == member.GetPtr())
        {
            removed.push_back(member.GetPtr());
            dropped.push_back(std::move(member));
        }
        else
            kept.push_back(std::move(member));
    }
    m_Members = std::move(kept);
    if (removed.empty())
        return;
    const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
    for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
        listener->RemoveSorted(removed);
}

void CompositeEntityGroup::RemoveAllMembers()
{
    // The same as removing the members one by one, with each listener told once: the members
    // of a built composite are in GUID order, and removal keeps that order.
    std::vector<VSmartPtr<GameEntity>> old = std::move(m_Members);
    m_Members.clear();
    // These are raw pointers; old owns the entities until every listener has been told.
    std::vector<GameEntity*> sorted;
    sorted.reserve(old.size());
    for (const VSmartPtr<GameEntity>& member : old)
        sorted.push_back(member.GetPtr());
    if (!std::is_sorted(sorted.begin(), sorted.end(), EntityGroup::IsBefore))
        std::stable_sort(sorted.begin(), sorted.end(), EntityGroup::IsBefore);
    const std::vector<VSmartPtr<CompositeEntityGroup>> listeners = m_Listeners;
    for (const VSmartPtr<CompositeEntityGroup>& listener : listeners)
        listener->RemoveSorted(sorted);
}

void CompositeEntityGroup::Clear()
{
    // Releasing an operand may release this composite too: let go at the very end.
    VSmartPtr<EntityGroup> spLeft = std::move(m_spLeft);
    VSmartPtr<EntityGroup> spRight = std::move(m_spRight);
    m_spLeft = nullptr;
    m_spRight = nullptr;
    EntityGroup::Clear();
}

// Lets go in the same order as Clear: the two locals release the operands after the base call has
// returned.
void CompositeEntityGroup::OnDeserializationFailed()
{
    VSmartPtr<EntityGroup> spLeft = std::move(m_spLeft);
    VSmartPtr<EntityGroup> spRight = std::move(m_spRight);
    m_spLeft = nullptr;
    m_spRight = nullptr;
    EntityGroup::OnDeserializationFailed();
}

void CompositeEntityGroup::Update()
{
    if (!m_bDirty || m_bUpdating)
        return;
    // An operand chain that leads back here (only a corrupt save can make one) ends here.
    m_bUpdating = true;
    RemoveAllMembers();
    // Listeners built from the old members must rebuild too. This composite's own flag is cleared
    // again once the new list is complete.
    MarkSelfAndListenersDirty();
    // An operand may be a dirty composite itself, so it has to rebuild before its members are
    // read.
    if (m_spLeft)
        m_spLeft->Update();
    if (m_spRight)
        m_spRight->Update();
    // A missing operand counts as an empty list: a union then yields the other side's members, an
    // intersection none.
    const MemberView left = m_spLeft ? m_spLeft->GetMembers() : MemberView();
    const MemberView right = m_spRight ? m_spRight->GetMembers() : MemberView();
    // Every value other than OPERATOR_UNION is handled as an intersection, which needs both
    // operand lists in IsBeforeRef order.
    if (m_iOperator == OPERATOR_UNION)
    {
        m_Members.reserve(left.size() + right.size());
        m_Members.insert(m_Members.end(), left.begin(), left.end());
        m_Members.insert(m_Members.end(), right.begin(), right.end());
        // std::unique drops equal neighbours only, so the sort has to come first: 1, 3 and 1, 2
        // become 1, 1, 2, 3 and then 1, 2, 3.
        std::stable_sort(m_Members.begin(), m_Members.end(), IsBeforeRef);
        m_Members.erase(std::unique(m_Members.begin(), m_Members.end(),
                                    [](const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b)
                                    { return a.GetPtr() == b.GetPtr(); }),
                        m_Members.end());
    }
    else
        std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(m_Members),
                              IsBeforeRef);
    std::stable_sort(m_Members.begin(), m_Members.end(), IsBeforeRef);
    m_bDirty = false;
    m_bUpdating = false;
}

void CompositeEntityGroup::Serialize(VArchive& ar)
{
    EntityGroup::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spLeft.GetPtr());
        ar.WriteObject(m_spRight.GetPtr());
        ar << m_iOperator;
        return;
    }
    // The fields are read in the order in which the saving branch writes them; a change to one
    // side needs the same change to the other.
    int32_t iVersion = 0;
    ar >> iVersion;
    m_spLeft = ar.ReadObject<EntityGroup>();
    m_spRight = ar.ReadObject<EntityGroup>();
    ar >> m_iOperator;
}
} // namespace TorvaneBase
