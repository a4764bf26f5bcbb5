#pragma once
// An ordered list of commands, each held by one reference: the execution, outgoing and history
// lists of the command manager, and the command history of a replay. Order is insertion order
// until the manager sorts its execution list for a tick.
//
// Archive form (after the typed-object base's part, which has no data):
//   int32 version (1; any other version reads nothing more)
//   int32 command count
//   the commands in the engine archive's object form (class name, then Action::Serialize)

#include "commands/Action.h"
#include "vision/VTypedObject.h"

#include <cstddef>
#include <vector>

namespace TorvaneBase
{
class ActionList : public VTypedObject
{
    V_DECLARE_DYNCREATE(ActionList)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    ActionList() = default;
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // Appends the command with a new reference, unless the list's last command can absorb it
    // (Action::CanMerge); then that command's Merge takes it and the list is unchanged.
    void Add(Action* pAction);
    // Appends the command with a new reference, without asking to merge (as a read list does).
    void Append(Action* pAction)
    {
        if (pAction)
            m_Actions.emplace_back(pAction);
    }
    // Releases and erases the first entry holding the command; nothing when it is not listed.
    void Remove(Action* pAction);
    // Releases every reference, then empties the list.
    void Clear();
    void Serialize(VArchive& ar) override;

    size_t GetCount() const { return m_Actions.size(); }
    bool IsEmpty() const { return m_Actions.empty(); }
    // The command at the index, or null when out of range.
    Action* GetAt(size_t iIndex) const
    {
        return iIndex < m_Actions.size() ? m_Actions[iIndex].GetPtr() : nullptr;
    }
    bool Contains(const Action* pAction) const;

    // Stable sort by the issuer's player ID, highest first (commands without issuer count as
    // 0 and come last). Commands of one issuer keep their order. The key is the ID alone, so
    // the result is the same on every machine.
    void SortByIssuerDescending();
    // As Remove for each command in turn (for a command listed n times: its first n entries),
    // in one pass over the list.
    void RemoveAll(const std::vector<Action*>& actions);

private:
    std::vector<VSmartPtr<Action>> m_Actions;
};
} // namespace TorvaneBase
