// GameEntity: its membership of entity groups (by group or by name; composite groups asked
// through their members).

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "nimbral/GUIDManager.h"

#include <algorithm>

namespace TorvaneBase
{
bool GameEntity::AddToGroup(EntityGroup* pGroup)
{
    // What one machine shows for itself (a build preview, in the local GUID bucket) joins no
    // group: the groups are saved and compared between peers, and scripts count their members.
    if (!pGroup || Nimbral::GUIDManager::IsLocalGUID(GetUniqueID()))
        return false;
    for (const VSmartPtr<EntityGroup>& group : m_Groups)
        if (group.GetPtr() == pGroup)
            return false;
    m_Groups.emplace_back(pGroup);
    pGroup->Add(this);
    return true;
}

bool GameEntity::AddToGroup(const char* szName)
{
    if (!szName)
        return false;
    return AddToGroup(GameEntityManager::sm_singleton.GetGroup(szName));
}

bool GameEntity::RemoveFromGroup(EntityGroup* pGroup)
{
    if (!pGroup)
        return false;
    auto it = std::find_if(m_Groups.begin(), m_Groups.end(),
                           [pGroup](const VSmartPtr<EntityGroup>& g) { return g.GetPtr() == pGroup; });
    if (it == m_Groups.end())
        return false;
    // The list's reference may be the group's last one.
    VSmartPtr<EntityGroup> keep = *it;
    m_Groups.erase(it);
    pGroup->Remove(this);
    return true;
}

void GameEntity::RemoveFromAllGroups()
{
    while (!m_Groups.empty())
    {
        VSmartPtr<EntityGroup> spGroup = m_Groups.front();
        m_Groups.erase(m_Groups.begin());
        spGroup->Remove(this);
    }
}

bool GameEntity::IsInGroup(EntityGroup* pGroup)
{
    if (!pGroup)
        return false;
    for (const VSmartPtr<EntityGroup>& group : m_Groups)
        if (group.GetPtr() == pGroup)
            return true;
    if (!pGroup->IsComposite())
        return false;
    pGroup->Update();
    return pGroup->HasMember(this);
}

bool GameEntity::IsInGroup(const char* szName)
{
    if (!szName)
        return false;
    return IsInGroup(GameEntityManager::sm_singleton.GetGroup(szName));
}
} // namespace TorvaneBase
