#include "commands/ActionList.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ActionList, VTypedObject, &g_TorvaneModule)

void ActionList::Add(Action* pAction)
{
    if (!pAction)
        return;
    if (!m_Actions.empty())
    {
        Action* pLast = m_Actions.back();
        if (pLast != pAction && pLast->CanMerge(pAction))
        {
            pLast->Merge(pAction);
            return;
        }
    }
    m_Actions.emplace_back(pAction);
}

void ActionList::Remove(Action* pAction)
{
    const auto it = std::find_if(m_Actions.begin(), m_Actions.end(),
                                 [pAction](const VSmartPtr<Action>& sp) { return sp.GetPtr() == pAction; });
    if (it == m_Actions.end())
        return;
    // The reference goes once the list is whole again, in case the command dies with it.
    VSmartPtr<Action> spRemoved = std::move(*it);
    m_Actions.erase(it);
}

void ActionList::Clear()
{
    // Released from a moved-out copy: a command's destructor that touches the list again
    // then sees it already empty.
    std::vector<VSmartPtr<Action>> old;
    old.swap(m_Actions);
    old.clear();
}

bool ActionList::Contains(const Action* pAction) const
{
    for (const VSmartPtr<Action>& sp : m_Actions)
        if (sp.GetPtr() == pAction)
            return true;
    return false;
}

void ActionList::SortByIssuerDescending()
{
    std::stable_sort(m_Actions.begin(), m_Actions.end(),
                     [](const VSmartPtr<Action>& a, const VSmartPtr<Action>& b)
                     { return a->GetIssuerID() > b->GetIssuerID(); });
}

void ActionList::RemoveAll(const std::vector<Action*>& actions)
{
    if (actions.empty())
        return;
    if (actions.size() == 1)
    {
        Remove(actions.front());
        return;
    }
    // How many leading entries of each command go; looked up by address, never iterated.
    std::unordered_map<const Action*, size_t> pending;
    pending.reserve(actions.size());
    for (const Action* pAction : actions)
        ++pending[pAction];
    std::vector<VSmartPtr<Action>> kept;
    kept.reserve(m_Actions.size());
    std::vector<VSmartPtr<Action>> dropped;
    dropped.reserve(actions.size());
    for (VSmartPtr<Action>& sp : m_Actions)
    {
        const auto it = pending.find(sp.GetPtr());
        if (it != pending.end() && it->second > 0)
        {
            --it->second;
            dropped.push_back(std::move(sp));
        }
        else
        {
            kept.push_back(std::move(sp));
        }
    }
    m_Actions.swap(kept);
    // The references go last, once the list is whole again.
    dropped.clear();
}

void ActionList::Serialize(VArchive& ar)
{
    VTypedObject::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
            return;
        // Every command takes at least its object tag: a count the archive cannot hold fails it.
        const uint32_t iCount = ar.ReadCount(1);
        for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        {
            Action* pAction = nullptr;
            ar >> pAction;
            if (pAction)
                m_Actions.emplace_back(pAction);
        }
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<int32_t>(m_Actions.size());
        for (const VSmartPtr<Action>& sp : m_Actions)
            ar.WriteObject(sp.GetPtr());
    }
}
} // namespace TorvaneBase
